// The control gallery: every control of the suite in one window, for looking at them and for
// the driver tests. Not part of the product.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include <shellapi.h>

#include "foundation/environment.h"
#include "ui/controls.h"
#include "ui/skinning.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

using namespace pv::ui;

namespace {
// Fills a w×h pixel buffer with one BGRA colour and makes a picture from it; the width is widened
// to size_t before multiplying, so the count is taken in size_t.
TPicture Solid(int w, int h, uint32_t bgra) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, bgra);
    return TPicture::FromPixels(w, h, px.data());
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    InitMainThreadDispatch();
    // "--skin NAME" shows the controls in another skin of the program folder beside the tests.
    std::wstring skin = L"default";
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        // Stops one before the last argument so argv[i + 1] always exists. A trailing "--skin"
        // with no name is ignored, and if "--skin" appears twice the last one wins.
        for (int i = 1; i + 1 < argc; ++i)
            if (std::wstring(argv[i]) == L"--skin") skin = argv[i + 1];
        ::LocalFree(argv);
    }
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // Cuts the module path at its last backslash to get the exe's folder. The program folder is
    // then the sibling "..\Purvane".
    const std::wstring folder = std::wstring(exe, n).substr(0, std::wstring(exe, n).find_last_of(L'\\'));
    pv::ProgramFolder = folder + L"\\..\\Purvane";
    pv::SkinFolder = pv::ProgramFolder + L"\\skins\\" + skin;
    // Runs only after both folders are set, so the theme is applied for the chosen skin.
    ApplySkinTheme();

    TForm form(L"TForm_Gallery", L"Form_Gallery", 1000, 480);
    form.SetCaption(L"Purvane control gallery - " + skin);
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

    struct Program {
        std::wstring name;
        int sizeKB;
    };
    std::vector<Program> programs;
    // 37 and 200 share no factor, so for i = 0..199 the names cover Program 1000..1199 once each,
    // in shuffled order. For example, i = 1 gives "Program 1037" with 7919 % 5000 = 2919 KB.
    for (int i = 0; i < 200; ++i) programs.push_back({L"Program " + std::to_wstring(1000 + (i * 37) % 200), (i * 7919) % 5000});
    // Each node's Data points into programs. The vector gets no more elements after this point and
    // lives until wWinMain returns, so those pointers stay valid for the tree's whole life.
    auto& tree = form.Add<TTreeList>(L"VirtualTree_Programs", 1, 20, 180, 660, 240);
    tree.Columns = {{L"Name", 400}, {L"Größe", 150}};
    tree.OnGetText = [](TTreeNode& n, int col) {
        const auto& p = *static_cast<Program*>(n.Data);
        return col == 0 ? p.name : std::to_wstring(p.sizeKB) + L" KB";
    };
    tree.OnCompareNodes = [](TTreeNode& a, TTreeNode& b, int col) {
        const auto &x = *static_cast<Program*>(a.Data), &y = *static_cast<Program*>(b.Data);
        // Returns -1, 0 or 1, since the bool from the second comparison converts to 0 or 1. Column
        // 1 orders by size and every other column by name.
        if (col == 1) return x.sizeKB < y.sizeKB ? -1 : x.sizeKB > y.sizeKB;
        return x.name < y.name ? -1 : x.name > y.name;
    };
    // The 200 root nodes are added between BeginUpdate and EndUpdate as one batch.
    tree.BeginUpdate();
    for (auto& p : programs) tree.AddChild(nullptr, &p);
    tree.EndUpdate();

    // Standard controls on the right.
    form.Add<TCheckBox>(L"CheckBox_Wipe", 1, 720, 20, 240, L"Dateien vor dem Löschen überschreiben", true);
    form.Add<TRadioButton>(L"RadioButton_Fast", 1, 720, 45, 120, L"Schnell", true);
    form.Add<TRadioButton>(L"RadioButton_Secure", 1, 840, 45, 120, L"Sicher");
    form.Add<TEdit>(L"Edit_Search", 1, 720, 75, 240, L"Suchbegriff");
    form.Add<TSpinEdit>(L"AdvSpinEdit_Days", 1, 720, 105, 80, 0, 365, 30);
    form.Add<TDirectoryEdit>(L"AdvDirectoryEdit_Target", 1, 720, 135, 240, L"C:\\Backups");
    auto& progress = form.Add<TProgressBar>(L"ProgressBar_Search", 720, 170, 240, 18);
    progress.SetRange(100);
    progress.SetPosition(42);
    auto& tabs = form.Add<TTabSet>(L"AdvOfficeTabSet_Filter", 1, 720, 200, 260, 28);
    tabs.Tabs = {L"Alle", L"Neu", L"Groß"};
    auto& bar = form.Add<TCapacityBar>(L"CapacityBar_Registry", 0, 720, 240, 260, 40);
    bar.Items = {{L"Belegt", 60, RGB(0xF7, 0xA4, 0x0B)}, {L"Lücken", 15, RGB(0xD0, 0x40, 0x40)}};
    bar.Total = 100;
    auto& panel = form.Add<TPanel>(L"Panel_Info", 0, 720, 290, 260, 40);
    panel.Border = true;
    panel.SetCaption(L"Info-Leiste");
    auto& info = form.Add<THTMLabel>(L"HTMLabel_Info", 1, 720, 340, 260, 60,
                                     L"<b>3</b> Programme markiert.<br><font color=\"#D04040\">1 Eintrag ist defekt</font> "
                                     L"- <a href=\"details\">Details</a>");
    // The tooltips object lives on this stack frame, which lasts until the message loop ends.
    TToolTips tips(form);
    tips.Add(uninstall, L"Entfernt die markierten Programme");

    int count = 0;
    // count and clicks are captured by reference. This works because both outlive the form's
    // events, which only arrive inside the loop below.
    uninstall.OnClick = [&](TWinControl&) { clicks.SetCaption(L"Clicks: " + std::to_wstring(++count)); };
    form.OnClose = [](TForm&) { ::PostQuitMessage(0); };
    ApplyButtonSkin(form);
    info.OnAnchorClick = [&](THTMLabel&, const std::wstring& href) { clicks.SetCaption(L"Link: " + href); };
    form.Show();

    MSG msg;
    // GetMessageW returns 0 on the WM_QUIT posted by OnClose and -1 on failure. The test for > 0
    // ends the loop in both cases.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
