// Pages open the Options window through this hook, which the program sets at start-up; a page
// shown without the program (a test host) finds none and hides its Options button.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace pv::ui {

// Shows the Options window over owner with the category of the given page class first.
using OptionsOpener = std::function<void(HWND owner, const std::wstring& pageClass)>;
void SetOptionsOpener(OptionsOpener opener);
bool CanOpenOptions();
// False when no opener is set.
bool OpenOptions(HWND owner, const std::wstring& pageClass);

}  // namespace pv::ui
