// The control gallery: every control of the suite in one window, for looking at them and for
// the driver tests. Not part of the product.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "shell/ui/controls.h"

using namespace pv::ui;

namespace {
TPicture Solid(int w, int h, uint32_t bgra) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, bgra);
    return TPicture::FromPixels(w, h, px.data());
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    InitMainThreadDispatch();

    TForm form(L"TForm_Gallery", L"Form_Gallery", 720, 480);
    form.SetCaption(L"Purvane control gallery");
    auto& uninstall = form.Add<TBrioButton>(L"BrioButton_Uninstall", 1, 20, 20, L"Deinstallieren");
    auto& action = form.Add<TBrioButton>(L"BrioButton_Action", 1, 200, 20, L"Jetzt entfernen");
    action.SetActionButton(true);
    auto& disabled = form.Add<TBrioButton>(L"BrioButton_Disabled", 1, 380, 20, L"Gesperrt");
    disabled.SetEnabled(false);
    auto& drop = form.Add<TBrioButton>(L"BrioButton_DropDown", 1, 520, 20, L"Mehr");
    drop.SetDropDownArrow(true);
    form.Add<TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_Link", 1, 20, 80, L"Details anzeigen");
    auto& image = form.Add<TOskevMouseImage3State>(L"Image_Category", 0, 200, 80, 120, 42);
    image.SetPicture_Normal(Solid(120, 42, 0xFFE0E0E0));
    image.Picture_Highlight = Solid(120, 42, 0xFFB0D0F0);
    image.Picture_Pressed = Solid(120, 42, 0xFF7090C0);
    auto& clicks = form.Add<TLabel>(L"Label_Clicks", 0, 20, 140, 300, 20, L"Clicks: 0");

    int count = 0;
    uninstall.OnClick = [&](TWinControl&) { clicks.SetCaption(L"Clicks: " + std::to_wstring(++count)); };
    form.OnClose = [](TForm&) { ::PostQuitMessage(0); };
    form.Show();

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
