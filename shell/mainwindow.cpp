/*
 * Builds a borderless main window with three parts: a header strip that drags the window and holds
 * the close and minimize buttons, a navigation column of first-level entries with the tool entries
 * nested under Tools, and a content panel that shows one module page at a time. A click only
 * records a request with the switcher thread. That thread polls every 50 ms and posts the switch
 * back to the main thread. There ChangeModule_Real replaces the page through CreatePage,
 * translates and skins it, lays out the navigation again and calls PageShown. The switcher is torn
 * down before the window goes, both on WM_CLOSE and in the destructor.
 */
#include "shell/mainwindow.h"

#include "foundation/ProjectMessages.h"
#include "foundation/abort.h"
#include "foundation/debuglog.h"
#include "foundation/nLang3.h"
#include "shell/global.h"
#include "shell/modulestats.h"
#include "foundation/textutil.h"
#include "shell/ui/skinning.h"
#include "shell/ui/theme.h"

namespace pv {

namespace {
// Width of the navigation column; the content panel starts at this x.
constexpr int kNaviWidth = 196;
// Height of the header strip; WM_NCHITTEST treats client rows above it as caption.
constexpr int kHeaderHeight = 36;
constexpr COLORREF kFrameColor = RGB(42, 46, 56);

// One first-level entry: the label's control name, its caption, and the page class handed to
// CreatePage.
struct PageRow {
    const wchar_t* label;
    const wchar_t* caption;
    const wchar_t* pageClass;
};
// First-level entries. The overview, plug-ins and snapshots entries are offered too.
const PageRow kFirstLevel[] = {
    {L"Label_BreadNavi_Big1", L"Übersicht", L"TForm_PV7Start"},
    {L"Label_BreadNavi_Big2", L"Programme", L"TForm_PV7_Uninstall"},
    {L"Label_BreadNavi_Big3", L"Installieren", L"TForm_PV7Install"},
    {L"Label_BreadNavi_Big4", L"Windows Apps", L"TForm_PV7Apps"},
    {L"Label_BreadNavi_Big5", L"Browser Plug-Ins", L"TForm_PV7Toolbars"},
    {L"Label_BreadNavi_Big6", L"Snapshots", L"TForm_Snapshots"},
    {L"Label_BreadNavi_Big7", L"Tools", L"TForm_PV7Tools"},
};
// Entries with listed false get a label that LayoutNavigation never shows. The tools page's
// callback can still open them, because it matches ids over all of tools_.
struct ToolRow {
    const wchar_t* label;
    const wchar_t* pageClass;
    const wchar_t* id;
    bool listed;  // shown under Tools
};
// LayoutNavigation reads kTools[i] alongside tools_[i], so tools_ must be built in this array's
// order, as BuildNavigation does.
const ToolRow kTools[] = {
    {L"Label_BreadNavi_Tools_IC", L"TForm_IC", L"IC", true},
    {L"Label_BreadNavi_Tools_ST", L"TForm_ST", L"ST", true},
    {L"Label_BreadNavi_Tools_SM", L"TForm_SM", L"SM", true},
    {L"Label_BreadNavi_Tools_FA", L"TForm_FA", L"FA", true},
    {L"Label_BreadNavi_Tools_FW", L"TForm_FW", L"FW", true},
    {L"Label_BreadNavi_Tools_Backups", L"TForm_MainNavi_Backups", L"BACKUPS", true},
    {L"Label_BreadNavi_Tools_DC", L"TForm_DC", L"DC", false},
    {L"Label_BreadNavi_Tools_RC", L"TForm_RC", L"RC", false},
    {L"Label_BreadNavi_Tools_UNDELETE", L"TForm_UNDELETE", L"UNDELETER", false},
    {L"Label_BreadNavi_Tools_RegDefrag", L"TForm_RegDefrag", L"REGDEFRAG", false},
};
}  // namespace

// ---- switcher thread -------------------------------------------------------------------

TMainMenuSwitcherThread::TMainMenuSwitcherThread(TForm_HX7& mainForm) : main_(mainForm) {
    // Every 50 ms the loop takes the pending request and clears its flag under the lock. A request
    // made after that is kept for the next round. The continue leaves the block, so the guard
    // releases the lock.
    thread_ = std::thread([this] {
        while (!terminated_) {
            ::Sleep(50);
            std::wstring pageClass;
            bool resizeable = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!flag_ChangeModuleNow) continue;
                flag_ChangeModuleNow = false;
                pageClass = ChangeTo_FormClass;
                resizeable = ChangeTo_Resizeable;
            }
            // The posted closure holds its own copy of the shared alive flag. It therefore checks
            // on the main thread whether the switcher was destroyed between posting and running.
            // If so, the switch is dropped and main is never used.
            auto alive = alive_;
            TForm_HX7* main = &main_;
            ui::PostToMainThread([alive, main, pageClass, resizeable] {
                if (*alive) main->ChangeModule_Real(pageClass, resizeable);
            });
        }
    });
}

// alive_ goes false first, so switches already posted become no-ops. Then the loop is told to
// stop, and the join waits at most about one 50 ms sleep.
TMainMenuSwitcherThread::~TMainMenuSwitcherThread() {
    *alive_ = false;
    terminated_ = true;
    if (thread_.joinable()) thread_.join();
}

void TMainMenuSwitcherThread::Request(const std::wstring& pageClass, bool resizeable) {
    std::lock_guard<std::mutex> guard(lock_);
    ChangeTo_FormClass = pageClass;  // the last request wins
    ChangeTo_Resizeable = resizeable;
    flag_ChangeModuleNow = true;
}

// ---- main window -----------------------------------------------------------------------

TForm_HX7::TForm_HX7() : ui::TForm(L"TForm_HX7", L"Form_HX7", 1050, 732) {
    caption_ = ProgramTitle;
    BuildNavigation();
}

TForm_HX7::~TForm_HX7() {
    // The switcher goes before the page, so no new switch is posted while the page is being torn
    // down.
    switcher_.reset();
    currentOwned_.reset();
}

void TForm_HX7::BuildNavigation() {
    // Both panels start below the header and leave one pixel at each outer edge for the frame that
    // Paint draws. Worked through: the navigation panel is 195 wide; the content panel starts at x
    // 196 and is 853 wide and 695 high.
    naviPanel_ = &Add<ui::TPanel>(L"Panel_Navi", 0, 1, kHeaderHeight, kNaviWidth - 1, 732 - kHeaderHeight - 1);
    content_ = &Add<ui::TPanel>(L"Panel_Content", 0, kNaviWidth, kHeaderHeight, 1050 - kNaviWidth - 1, 732 - kHeaderHeight - 1);
    // Close sits at x 1016 and minimize at 982, each 32 by 32 in the header. AutoWidth is off so
    // that these sizes hold. Close posts WM_CLOSE and so takes the same path as a system close.
    auto& close = Add<ui::TBrioButton>(L"BrioButton_Close", 0, 1050 - 34, 2, L"\u00D7");
    close.AutoWidth = false;
    close.SetBounds(1050 - 34, 2, 32, 32);
    close.OnClick = [this](ui::TWinControl&) { ::PostMessageW(Handle(), WM_CLOSE, 0, 0); };
    auto& minimize = Add<ui::TBrioButton>(L"BrioButton_Minimize", 0, 1050 - 68, 2, L"_");
    minimize.AutoWidth = false;
    minimize.SetBounds(1050 - 68, 2, 32, 32);
    minimize.OnClick = [this](ui::TWinControl&) { ::ShowWindow(Handle(), SW_MINIMIZE); };
    auto& title = Add<ui::TLabel>(L"Label_Title", 0, 12, 10, 400, 20, ProgramTitle);
    (void)title;

    for (const auto& row : kFirstLevel) {
        auto& label = naviPanel_->Add<ui::TBrioUnicodeSTButton>(row.label, 1, 16, 0, row.caption);
        navi_.push_back({&label, row.pageClass, L""});
    }
    // Tool labels are indented to x 32 and start hidden; LayoutNavigation decides which of them
    // show.
    for (const auto& row : kTools) {
        auto& label = naviPanel_->Add<ui::TBrioUnicodeSTButton>(row.label, 1, 32, 0, ui::ModuleDisplayName(row.id));
        label.SetVisible(false);
        tools_.push_back({&label, row.pageClass, row.id});
    }
    // Each handler captures a copy of its entry and routes the click through NaviClick.
    for (auto& e : navi_) e.label->OnClick = [this, e](ui::TWinControl&) { NaviClick(e); };
    for (auto& e : tools_) e.label->OnClick = [this, e](ui::TWinControl&) { NaviClick(e); };
    LayoutNavigation();
}

void TForm_HX7::LayoutNavigation() {
    // First-level entries top-down; the tool entries below Tools while a tool or Tools is open.
    const bool toolsOpen = current_ && (current_->ClassName() == L"TForm_PV7Tools" ||
                                        [&] {
                                            for (const auto& t : tools_)
                                                if (current_->ClassName() == t.pageClass) return true;
                                            return false;
                                        }());
    // y starts at 20. First-level rows are 34 apart, and tool rows 28 apart, inserted right after
    // Tools. On Windows 8 or later with a tool open, Tools lands at y 224 and the six listed tools
    // at 258 through 398. Without Windows Apps, Tools is at 190.
    int y = 20;
    for (const auto& e : navi_) {
        // The Windows Apps entry is shown only on Windows 8 or later, and a hidden entry takes no
        // space.
        const bool visible = e.pageClass != L"TForm_PV7Apps" || IsWindows8OrLater;
        e.label->SetVisible(visible);
        if (!visible) continue;
        e.label->TextChanged();  // the width follows the (translated) caption
        e.label->SetBounds(16, y, e.label->Width(), 25);
        y += 34;
        if (e.pageClass == L"TForm_PV7Tools") {
            for (size_t i = 0; i < tools_.size(); ++i) {
                const bool show = toolsOpen && kTools[i].listed;
                tools_[i].label->SetVisible(show);
                if (!show) continue;
                tools_[i].label->SetBounds(32, y, tools_[i].label->Width(), 25);
                y += 28;
            }
        }
    }
}

bool TForm_HX7::CreateMainWindow() {
    if (!CreateHandle()) return false;
    // The client area is 1050 x 732 and the window has no border, so the window is that size.
    ::SetWindowPos(Handle(), nullptr, 0, 0, 1050, 732, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The switcher exists only after the handle does; until then ChangeModule does nothing because
    // switcher_ is null.
    switcher_ = std::make_unique<TMainMenuSwitcherThread>(*this);
    return true;
}

void TForm_HX7::EnableDisable_Modulwechsel(bool enable) {
    // Only NaviClick checks this flag; ChangeModule and OpenProgramsModule called directly are
    // unaffected.
    switchingEnabled_ = enable;
    ProcessMessages();
}

void TForm_HX7::NaviClick(const NaviEntry& entry) {
    if (!switchingEnabled_) return;
    if (highlighted_) highlighted_->SetFont(nullptr);
    highlighted_ = entry.label;
    // Only tool entries carry an id, so only they count a start, and they count it at click time,
    // before the switch has happened.
    if (!entry.id.empty()) CountModuleStart(entry.id);
    ChangeModule(entry.pageClass, true);
}

void TForm_HX7::ChangeModule(const std::wstring& pageClass, bool resizeable) {
    if (switcher_) switcher_->Request(pageClass, resizeable);
}

// Any class other than Programs and Tools gets a not-available page. Its name comes from the
// matching tool's display name or first-level caption, otherwise the class name. The navi_ loop
// runs last, so its caption wins.
std::unique_ptr<TModulePage> TForm_HX7::CreatePage(const std::wstring& pageClass) {
    if (pageClass == L"TForm_PV7_Uninstall") {
        auto page = std::make_unique<TForm_PV7_Uninstall>(content_);
        page->OnFirstRead = [this](TForm_PV7_Uninstall& p) {
            if (OnProgramsFirstRead) OnProgramsFirstRead(p);
        };
        return page;
    }
    if (pageClass == L"TForm_PV7Tools") {
        return std::make_unique<TForm_PV7Tools>(content_, [this](const std::wstring& id) {
            // The tools page opens a tool by id, compared after Upper, and goes through NaviClick
            // like a navigation click.
            for (const auto& t : tools_)
                if (t.id == Upper(id)) NaviClick(t);
        });
    }
    std::wstring name = pageClass;
    for (const auto& t : tools_)
        if (t.pageClass == pageClass) name = ui::ModuleDisplayName(t.id);
    for (size_t i = 0; i < navi_.size(); ++i)
        if (navi_[i].pageClass == pageClass) name = navi_[i].label->Caption();
    return std::make_unique<TForm_NotAvailable>(content_, pageClass, name);
}

void TForm_HX7::ChangeModule_Real(const std::wstring& pageClass, bool resizeable) {
    const DWORD t0 = ::GetTickCount();
    ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
    // current_ is cleared before the old page is destroyed, so nothing can reach it during
    // destruction, and at most one page exists at a time.
    current_ = nullptr;
    currentOwned_.reset();
    currentOwned_ = CreatePage(pageClass);
    current_ = currentOwned_.get();
    current_->SetBounds(0, 0, content_->Width(), content_->Height());
    current_->CreateHandle();
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *current_);
    ui::ApplyButtonSkin(*current_);
    // LayoutNavigation reads current_'s class to decide whether the tools show, so it runs after
    // current_ is set.
    LayoutNavigation();
    ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    (void)resizeable;
    DebugLine(L"ChangeModule_Real " + pageClass + L" took " + std::to_wstring(::GetTickCount() - t0) + L" ms");
    // PageShown comes last, after the handle, translation and skin, because pages start their work
    // there.
    current_->PageShown();
}

// Switches at once, bypassing the switcher and switchingEnabled_, and counts no module start.
void TForm_HX7::OpenProgramsModule() {
    for (const auto& e : navi_)
        if (e.pageClass == L"TForm_PV7_Uninstall") {
            highlighted_ = e.label;
            ChangeModule_Real(e.pageClass, true);
        }
}

// Null while the current page is not the Programs page.
TForm_PV7_Uninstall* TForm_HX7::ProgramsPage() const { return dynamic_cast<TForm_PV7_Uninstall*>(current_); }

// Fills the window with the theme's face colour and frames it one pixel wide in kFrameColor, the
// pixel the panels leave free. The brush is held by UniqueGdiObject.
void TForm_HX7::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    ::FillRect(dc, &rc, ui::ThemeBrush(ui::CurrentTheme().face));
    UniqueGdiObject brush(::CreateSolidBrush(kFrameColor));
    ::FrameRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}

LRESULT TForm_HX7::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SHOWWINDOW:
            if (wp && !shown_) {
                shown_ = true;
                ::SetForegroundWindow(Handle());
                DebugLine(L"MainForm -> OnShow Done");
            }
            break;
        // lp carries screen coordinates as signed 16-bit values; the short casts keep negative
        // coordinates on monitors left of or above the primary. Client rows 0 to 35 return
        // HTCAPTION, so dragging there moves the window. Everywhere else returns HTCLIENT, which
        // offers no resize edges.
        case WM_NCHITTEST: {
            // The header strip moves the window.
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ::ScreenToClient(Handle(), &p);
            if (p.y >= 0 && p.y < kHeaderHeight) return HTCAPTION;
            return HTCLIENT;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(Handle(), &ps);
            Paint(dc);
            ::EndPaint(Handle(), &ps);
            return 0;
        }
        case WM_CLOSE:
            Terminating = true;
            AbortRequested = true;
            // Stopping the switcher before DestroyWindow drops any switch already posted and posts
            // no new one during teardown.
            switcher_.reset();
            ::DestroyWindow(Handle());
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            break;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

}  // namespace pv
