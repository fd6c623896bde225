/*
 * One process-wide opener lives in a function-local static; OpenOptions calls it when set and
 * reports whether one was.
 */
#include "ui/options_opener.h"

namespace pv::ui {

namespace {
OptionsOpener& Opener() {
    static OptionsOpener opener;
    return opener;
}
}  // namespace

void SetOptionsOpener(OptionsOpener opener) { Opener() = std::move(opener); }
bool CanOpenOptions() { return static_cast<bool>(Opener()); }

bool OpenOptions(HWND owner, const std::wstring& pageClass) {
    if (!Opener()) return false;
    Opener()(owner, pageClass);
    return true;
}

}  // namespace pv::ui
