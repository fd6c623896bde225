#include "uninstall/class_keys.h"

#include <vector>

#include "foundation/text_parse.h"

namespace pv::classkeys {

namespace {

std::vector<std::u16string_view> Names(std::u16string_view key) { return text::SplitNonEmpty(key, u'\\'); }

bool Is(std::u16string_view a, std::u16string_view b) { return text::EqualsI(a, b); }

// How many names of `names`, from `at` on, lie below the Classes branch that starts there; -1
// when no Classes branch starts there.
int DepthBelowClasses(const std::vector<std::u16string_view>& names, size_t at) {
    // SOFTWARE\Classes or SOFTWARE\WOW6432Node\Classes
    if (at < names.size() && Is(names[at], u"SOFTWARE")) {
        ++at;
        if (at < names.size() && Is(names[at], u"WOW6432Node")) ++at;
        if (at < names.size() && Is(names[at], u"Classes")) return static_cast<int>(names.size() - at - 1);
    }
    return -1;
}

}  // namespace

bool IsWholeClassKey(std::u16string_view rootName, std::u16string_view key) {
    const std::vector<std::u16string_view> names = Names(key);
    int depth = -1;
    size_t first = 0;  // the index of the first name below the branch
    if (Is(rootName, u"HKEY_CLASSES_ROOT")) {
        depth = static_cast<int>(names.size());
        first = 0;
    } else if (Is(rootName, u"HKEY_LOCAL_MACHINE") || Is(rootName, u"HKEY_CURRENT_USER")) {
        depth = DepthBelowClasses(names, 0);
        first = names.size() - (depth < 0 ? 0 : depth);
    } else if (Is(rootName, u"HKEY_USERS") && !names.empty()) {
        // <sid>_Classes is the user's class branch as loaded; <sid>\SOFTWARE\Classes the same.
        const std::u16string_view sid = names[0];
        if (sid.size() > 8 && text::EqualsI(sid.substr(sid.size() - 8), u"_Classes")) {
            depth = static_cast<int>(names.size() - 1);
        } else {
            depth = DepthBelowClasses(names, 1);
        }
        first = names.size() - (depth < 0 ? 0 : depth);
    }
    if (depth < 0) return false;
    // The 32-bit view of the classes is a branch of its own.
    if (depth >= 1 && Is(names[first], u"WOW6432Node")) --depth;
    return depth <= 1;
}

}  // namespace pv::classkeys
