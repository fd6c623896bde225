// Which registry keys are file types and classes that Windows or other programs own. A program
// may take over a verb of such a key ("txtfile\shell\open"), but the key itself is never its own
// to remove. Pure: names in, answer out.
#pragma once
#include <string_view>

namespace pv::classkeys {

// Whether `key` under the root named `rootName` ("HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE",
// "HKEY_CURRENT_USER", "HKEY_USERS") is a whole class: a key right below a Classes branch
// (".txt", "txtfile", "Directory", "CLSID", "*"), below its WOW6432Node, or a Classes branch
// itself. Names compare without case; backslashes at the ends do not matter.
bool IsWholeClassKey(std::u16string_view rootName, std::u16string_view key);

}  // namespace pv::classkeys
