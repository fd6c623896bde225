/*
 * Runs the borderless main window: a navigation column of first-level, tool and second-level
 * entries, a header of picture buttons, a size grip, and a content panel holding one module page
 * at a time. Navigation clicks do not switch pages directly. ChangeModule hands the page class to
 * a switcher thread, which waits until a request has stood 50 ms and then posts ChangeModule_Real
 * to the main thread. There the old page is freed and the new one is created, translated and laid
 * out. Perform_EveryThingAfterOnCreate must run once the window exists; it loads skin pictures and
 * starts the switcher.
 */
#include "app/main_window.h"
#include "app/apps_uninstall.h"

#include <algorithm>
#include <chrono>

#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "app/page_registry.h"
#include "app/uninstall_plugins.h"
#include "foundation/textutil.h"
#include "foundation/languages.h"
#include "foundation/registry.h"
#include "app/options_window.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "app/statistics_window.h"
#include "app/about_window.h"
#include "ui/dialogs.h"
#include "backup/ui/backups_page.h"
#include "cleaners/ui/file_wiper_page.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/uninstalled_page.h"
#include "uninstall/ui/uninstall_dialog.h"
#include "uninstall/ui/uninstall_programs.h"
#include "uninstall/ui/start_page.h"
#include "ui/skinning.h"
#include "ui/theme.h"

#include <shellapi.h>

namespace pv {

namespace {
// The content panel, the header fill and the hit test all begin at this x.
constexpr int kNaviWidth = 196;
// Height of the header strip. It is the content panel's top and the area that WM_NCHITTEST lets
// move the window.
constexpr int kHeaderHeight = 36;
constexpr COLORREF kFrameColor = RGB(42, 46, 56);

// Header buttons are square; LayoutFrame steps them leftwards by this size.
constexpr int kHeaderButton = 32;
constexpr int kLogoHeight = 80;

// One first-level entry: the name of its label control, the design caption (replaced by
// translation), the page class a click opens, and the help topic.
struct PageRow {
    const wchar_t* label;
    const wchar_t* caption;
    const wchar_t* pageClass;
    const wchar_t* help;  // nullptr: the help topic stays as it is
};
// First-level entries. The overview, plug-ins and snapshots entries are offered too.
const PageRow kFirstLevel[] = {
    {L"Label_BreadNavi_Big1", L"Übersicht", L"TForm_PV7Start", nullptr},
    {L"Label_BreadNavi_Big2", L"Programme", L"TForm_PV7_Uninstall", L"uninstall"},
    {L"Label_BreadNavi_Big3", L"Installieren", L"TForm_PV7Install", L"install"},
    {L"Label_BreadNavi_Big4", L"Windows Apps", L"TForm_PV7Apps", L"apps"},
    {L"Label_BreadNavi_Big5", L"Browser Plug-Ins", L"TForm_PV7Toolbars", L"toolbars"},
    {L"Label_BreadNavi_Big6", L"Snapshots", L"TForm_Snapshots", L"snapshots"},
    {L"Label_BreadNavi_Big7", L"Tools", L"TForm_PV7Tools", L"tools"},
};
// These values index both kFirstLevel and navi_, so their order must match the table's rows.
enum First { Overview, Programs, Install, Apps, Toolbars, Snapshots, Tools };
// Second-level entries of Programs, Windows Apps and Browser Plug-Ins; a caption that is a
// message key takes the message's text.
struct SubRow {
    // group holds a First value. The rows of one group must stand together, because
    // BuildNavigation restarts the sub counter whenever the group changes.
    int group;
    const wchar_t* label;
    const wchar_t* caption;
};
// A row's position within its group is the sub index that pages receive as their category or
// filter. SubClick treats Programs sub 6 as a page of its own, so that row must stay the seventh
// of Programs.
const SubRow kSubLevel[] = {
    {Programs, L"Label_BreadNavi_Programs_All", L"Alle"},
    {Programs, L"Label_BreadNavi_Programs_Latest", L"MESSAGE_MAINNAVI_LAST_INSTALLS"},
    {Programs, L"Label_BreadNavi_Programs_Logged", L"Protokollierte"},
    {Programs, L"Label_BreadNavi_Programs_Large", L"Große"},
    {Programs, L"Label_BreadNavi_Programs_BadRated", L"Schlecht bewertete"},
    {Programs, L"Label_BreadNavi_Programs_Updates", L"Updates"},
    {Programs, L"Label_BreadNavi_Programs_Uninstalled", L"Deinstallierte"},
    {Apps, L"Label_BreadNavi_Apps_All", L"Alle"},
    {Apps, L"Label_BreadNavi_Apps_Latest", L"MESSAGE_MAINNAVI_LAST_INSTALLS_APPS"},
    {Apps, L"Label_BreadNavi_Apps_Large", L"Große"},
    {Apps, L"Label_BreadNavi_Apps_BadRated", L"Schlecht bewertete"},
    {Toolbars, L"Label_BreadNavi_Toolbars_All", L"Alle"},
    {Toolbars, L"Label_BreadNavi_Toolbars_IE", L"Internet Explorer"},
    {Toolbars, L"Label_BreadNavi_Toolbars_Chrome", L"Google Chrome"},
    {Toolbars, L"Label_BreadNavi_Toolbars_Firefox", L"Mozilla Firefox"},
    {Toolbars, L"Label_BreadNavi_Toolbars_Edge", L"Microsoft Edge"},
    {Toolbars, L"Label_BreadNavi_Toolbars_BadRated", L"Schlecht bewertete"},
    {Toolbars, L"Label_BreadNavi_Toolbars_Opera", L"Opera"},
};
// Header buttons, right to left: picture stem of the normal and hover pictures.
struct HeaderRow {
    const wchar_t* name;
    const wchar_t* normal;
    const wchar_t* hover;
    bool hoverPressed;  // the pressed picture is the hover one (else the normal one)
};
// Order matters. LayoutFrame places index 0 rightmost and leaves a gap before index 3, and
// BuildHeader wires clicks by index: 0 close, 1 maximise, 2 minimise, 3 options, 4 help.
const HeaderRow kHeader[] = {
    {L"Image_Close", L"but_close.png", L"but_close_hover.png", false},
    {L"Image_Maximize", L"but_maximize.png", L"but_maximize_hover.png", false},
    {L"Image_Minimize", L"but_minimize.png", L"but_minimize_hover.png", false},
    {L"Image_Settings", L"but_settings_normal.png", L"but_settings_hover.png", true},
    {L"Image_Help", L"but_help_normal.png", L"but_help_hover.png", true},
};
// The commands start at 1, so none of them equals 0.
enum MenuCommand { kMenuHelp = 1, kMenuStatistics, kMenuAbout };
// Posted to the window itself, so the navigation is laid out only after the messages already
// waiting have been handled.
constexpr UINT kLayoutMessage = WM_APP + 41;

// A missing file is logged and the empty image is still converted, so callers get an empty picture
// rather than a failure.
ui::TPicture SkinPicture(const std::wstring& file) {
    SkinImage image;
    if (!LoadImageFile(SkinFolder + L"\\" + file, image)) DebugLine(L"*** Skin picture missing: " + file);
    return ui::PictureFromSkinImage(image);
}

// A key the active skin lacks leaves the fallback, so a skin need not define every colour.
COLORREF SkinRgb(const wchar_t* section, const wchar_t* key, COLORREF fallback) {
    const std::wstring ini = ActiveSkinIni();
    if (!SkinValueExists(ini, section, key)) return fallback;
    return SkinColorToRGB(ReadSkinColor(ini, section, key));
}

// The navigation column: the logo on top, the tile below it, and the marker beside the
// highlighted entry. Mouse-downs on the logo and the tile move the window.
class TNaviPanel : public ui::TPanel {
public:
    using ui::TPanel::TPanel;
    ui::TPicture Logo, Tile, Marker;
    int MarkerTop = -1;

protected:
    void Paint(HDC dc) override {
        ui::TPanel::Paint(dc);
        // The tile picture repeats downwards from the bottom of the logo to the panel's height.
        // The height check stops an endless loop when the tile picture is empty.
        for (int y = Logo.height; Tile.height > 0 && y < Height(); y += Tile.height) Tile.Draw(dc, 0, y);
        Logo.Draw(dc, 0, 0);
        // A MarkerTop of -1 means no marker; otherwise the marker is aligned to the panel's right
        // edge.
        if (MarkerTop >= 0) Marker.Draw(dc, Width() - Marker.width, MarkerTop);
    }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_NCHITTEST) return HTTRANSPARENT;  // the main window answers for the free area
        return ui::TPanel::HandleMessage(msg, wp, lp);
    }
};

// The size grip: a mouse-down starts sizing from the bottom-right corner.
class TSizeGrip : public ui::TOskevMouseImage3State {
public:
    using ui::TOskevMouseImage3State::TOskevMouseImage3State;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_SETCURSOR) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENWSE));
            return TRUE;
        }
        // Releasing the capture and sending SC_SIZE with WMSZ_BOTTOMRIGHT to the top-level window
        // starts the system's sizing loop, as if the bottom-right border were dragged.
        if (msg == WM_LBUTTONDOWN) {
            ::ReleaseCapture();
            ::SendMessageW(::GetAncestor(Handle(), GA_ROOT), WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT, 0);
            return 0;
        }
        return ui::TOskevMouseImage3State::HandleMessage(msg, wp, lp);
    }
};
// A tool entry. Its id also selects the display name and the start counter.
struct ToolRow {
    const wchar_t* label;
    const wchar_t* pageClass;
    const wchar_t* id;
    bool listed;  // shown under Tools
};
// LayoutNavigation walks kTools[i] beside tools_[i], so the two must keep the same order. Only the
// first six rows are listed in the column; the rest are opened from the tools page.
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
    // The loop polls every 10 ms under lock_, the same lock Request takes, so a switch runs no
    // sooner than 50 ms after the latest request.
    thread_ = std::thread([this] {
        while (!terminated_) {
            ::Sleep(10);
            std::wstring pageClass;
            bool resizeable = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!flag_ChangeModuleNow) continue;
                // A request is carried out once it has stood for 50 ms: a second request within
                // that time replaces it, so two quick clicks always open only the second page.
                if (std::chrono::steady_clock::now() - requestedAt_ < std::chrono::milliseconds(50)) continue;
                flag_ChangeModuleNow = false;
                pageClass = ChangeTo_FormClass;
                resizeable = ChangeTo_Resizeable;
            }
            // A copy of alive_ travels with the posted call. The destructor sets it to false, so a
            // call still waiting in the main thread's queue does nothing.
            auto alive = alive_;
            TForm_HX7* main = &main_;
            ui::PostToMainThread([alive, main, pageClass, resizeable] {
                if (*alive) main->ChangeModule_Real(pageClass, resizeable);
            });
        }
    });
}

// Posted calls are voided first, then the loop is told to stop. The join then waits for about one
// 10 ms sleep.
TMainMenuSwitcherThread::~TMainMenuSwitcherThread() {
    *alive_ = false;
    terminated_ = true;
    if (thread_.joinable()) thread_.join();
}

// Called on the main thread. Each call restarts the 50 ms wait; clicks at 0 and 30 ms open only
// the second page, at about 80 ms.
void TMainMenuSwitcherThread::Request(const std::wstring& pageClass, bool resizeable) {
    std::lock_guard<std::mutex> guard(lock_);
    ChangeTo_FormClass = pageClass;  // the last request wins
    ChangeTo_Resizeable = resizeable;
    flag_ChangeModuleNow = true;
    requestedAt_ = std::chrono::steady_clock::now();
}

// ---- main window -----------------------------------------------------------------------

TForm_HX7::TForm_HX7() : ui::TForm(L"TForm_HX7", L"Form_HX7", 1050, 732) {
    // The plain title is set here; Perform_EveryThingAfterOnCreate later replaces it with the
    // title that carries the version.
    caption_ = ProgramTitle;
    BuildNavigation();
    BuildHeader();
}

// The switcher goes first, so its alive flag voids any queued page change before the current page
// is freed.
TForm_HX7::~TForm_HX7() {
    switcher_.reset();
    currentOwned_.reset();
}

void TForm_HX7::BuildHeader() {
    for (const HeaderRow& row : kHeader) {
        // LayoutFrame moves the buttons to their places in the header once the client size is
        // known.
        auto& b = Add<ui::TOskevMouseImage3State>(row.name, 0, 0, 2, kHeaderButton, kHeaderButton);
        b.Move_If_MousePressed = false;
        b.ParentBackground = true;
        headerButtons_.push_back(&b);
    }
    // The indices follow kHeader's order.
    maximize_ = headerButtons_[1];
    headerButtons_[0]->OnClick = [this](ui::TWinControl&) { ::PostMessageW(Handle(), WM_CLOSE, 0, 0); };
    maximize_->OnClick = [this](ui::TWinControl&) {
        // On a fixed-size page the maximise button does nothing.
        if (!resizeable_) return;
        ::ShowWindow(Handle(), ::IsZoomed(Handle()) ? SW_RESTORE : SW_MAXIMIZE);
        Update_MaximizeButtons_and_Sizegrip();
    };
    headerButtons_[2]->OnClick = [this](ui::TWinControl&) { ::ShowWindow(Handle(), SW_MINIMIZE); };
    headerButtons_[3]->OnClick = [this](ui::TWinControl&) { OpenOptions(); };
    headerButtons_[4]->OnClick = [this](ui::TWinControl&) { ShowHelpMenu(); };
    // The grip starts 2 pixels in from the bottom-right corner of the 1050 x 732 client: 1050 - 26
    // = 1024. LayoutFrame keeps the same margin.
    grip_ = &Add<TSizeGrip>(L"Image_SizeGrip", 0, 1050 - 26, 732 - 26, 24, 24);
    grip_->ParentBackground = true;
    // The help menu (its captions are translated with the window).
    auto item = [&](const wchar_t* name, const wchar_t* caption, int command) {
        // helpMenu_ holds the items, and the form gets a pointer to each through Own.
        helpMenu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(helpMenu_.back().get());
    };
    item(L"MenuItem_Help", L"&Hilfe", kMenuHelp);
    item(L"MenuItem_Statistics", L"&Statistik", kMenuStatistics);
    item(L"MenuItem_About", L"Ü&ber...", kMenuAbout);
}

void TForm_HX7::BuildNavigation() {
    naviPanel_ = &Add<TNaviPanel>(L"Panel_Navi", 0, 1, 1, kNaviWidth - 1, 732 - 2);
    content_ = &Add<ui::TPanel>(L"Panel_Content", 0, kNaviWidth + 14, kHeaderHeight, 1050 - kNaviWidth - 28, 732 - 40);
    for (size_t i = 0; i < std::size(kFirstLevel); ++i) {
        const auto& row = kFirstLevel[i];
        // Every label starts at y 0; LayoutNavigation places them.
        auto& label = naviPanel_->Add<ui::TBrioUnicodeSTButton>(row.label, 1, 16, 0, row.caption);
        label.UnderlineHot = false;
        label.ParentBackground = true;
        // first is the row index i. SetEntryIcon picks the icon by it, and LayoutNavigation finds
        // the entry through navi_[First value].
        navi_.push_back({&label, row.pageClass, L"", row.help ? row.help : L"", static_cast<int>(i)});
    }
    for (const auto& row : kTools) {
        auto& label = naviPanel_->Add<ui::TBrioUnicodeSTButton>(row.label, 1, 40, 0, ui::ModuleDisplayName(row.id));
        label.UnderlineHot = false;
        label.ParentBackground = true;
        label.SetVisible(false);
        // first is -1, so NaviClick treats the entry as a tool and counts its start.
        tools_.push_back({&label, row.pageClass, row.id, L"", -1, Tools});
    }
    int sub = 0, lastGroup = -1;
    for (const auto& row : kSubLevel) {
        // sub restarts at 0 for each new group; for example, Apps Alle gets 0 and Apps Große gets
        // 2.
        if (row.group != lastGroup) sub = 0;
        lastGroup = row.group;
        // A caption naming a message key is left empty here. Perform_EveryThingAfterOnCreate fills
        // it from the message table after translation has run.
        const std::wstring caption = StartsWith(row.caption, L"MESSAGE") ? L"" : row.caption;
        auto& label = naviPanel_->Add<ui::TBrioUnicodeSTButton>(row.label, caption.empty() ? 0 : 1, 48, 0, caption);
        label.UnderlineHot = false;
        label.ParentBackground = true;
        label.SetVisible(false);
        subs_.push_back({&label, L"", L"", L"", -1, row.group, sub++});
    }
    // The handlers are bound only after all three vectors are filled, and each captures its entry
    // by value.
    for (auto& e : navi_) e.label->OnClick = [this, e](ui::TWinControl&) { NaviClick(e); };
    for (auto& e : tools_) e.label->OnClick = [this, e](ui::TWinControl&) { NaviClick(e); };
    for (auto& e : subs_) e.label->OnClick = [this, e](ui::TWinControl&) { SubClick(e); };
    LayoutNavigation();
}

void TForm_HX7::SetEntryIcon(const NaviEntry& e, bool active) {
    const auto& icons = active ? activeIcons_ : normalIcons_;
    // Only first-level entries get an icon. If the stripe did not load, the icon lists are empty
    // and the glyph stays unchanged.
    if (e.first >= 0 && static_cast<size_t>(e.first) < icons.size()) e.label->SetGlyph(icons[static_cast<size_t>(e.first)]);
}

void TForm_HX7::Highlight(ui::TBrioUnicodeSTButton* label) {
    const COLORREF normal = ui::CurrentTheme().text;
    for (auto* list : {&navi_, &tools_, &subs_})
        for (const auto& e : *list) {
            // The selected second-level label also takes the down colour, so the chosen filter
            // stays marked while its first-level entry is highlighted.
            const bool on = e.label == label || (list == &subs_ && e.label == subLabel_);
            e.label->FontColor = on ? naviDown_ : normal;
            e.label->Invalidate();
        }
    // Only first-level entries switch between normal and active icons.
    for (const auto& e : navi_) SetEntryIcon(e, e.label == label);
}

void TForm_HX7::LayoutNavigation() {
    // First-level entries at their places; the second level of the expanded entry below it.
    auto place = [](const NaviEntry& e, int y, int x, int h) {
        e.label->SetVisible(true);
        e.label->TextChanged();  // the width follows the (translated) caption
        // Each label is at least 40 pixels wide.
        e.label->SetBounds(x, y, std::max(e.label->Width(), 40), h);
    };
    // Everything that depends on expansion is hidden first; place shows only what the current
    // expansion needs.
    for (const auto& e : subs_) e.label->SetVisible(false);
    for (const auto& e : tools_) e.label->SetVisible(false);
    auto subsOf = [&](int group, int top) {
        int y = top;
        for (const auto& e : subs_)
            if (e.group == group) {
                place(e, y, 48, 32);
                y += 32;
            }
        return y;
    };
    // Programs sits at y 80. Collapsed, Install follows at 128. Expanded, the seven Programs sub
    // entries fill 112 to 336 and Install moves to 352.
    place(navi_[Programs], 80, 16, 32);
    int install = 128;
    if (expanded_ == Programs) {
        subsOf(Programs, 112);
        install = 352;
    }
    place(navi_[Install], install, 16, 32);
    int tools = install + 48;
    // Apps is shown only when IsWindows8OrLater is set. Tools then sits 96 below Install, or 224
    // below when the four Apps sub entries are expanded from Install + 80.
    if (IsWindows8OrLater) {
        place(navi_[Apps], install + 48, 16, 32);
        tools = install + 96;
        if (expanded_ == Apps) {
            subsOf(Apps, install + 80);
            tools = install + 224;
        }
    } else {
        navi_[Apps].label->SetVisible(false);
    }
    place(navi_[Tools], tools, 16, 32);
    int y = tools + 48;
    // Expanded Tools lists the six listed tools from Tools + 32, then leaves a 16-pixel gap.
    if (expanded_ == Tools) {
        y = tools + 32;
        for (size_t i = 0; i < tools_.size(); ++i)
            if (kTools[i].listed) {
                place(tools_[i], y, 40, 32);
                y += 32;
            }
        y += 16;
    }
    // The entries this program offers beyond the usual ones follow.
    place(navi_[Overview], y, 16, 32);
    place(navi_[Toolbars], y + 48, 16, 32);
    y += 96;
    // The Toolbars sub entries start 32 below the Toolbars entry, and Snapshots follows 16 pixels
    // below the last of them.
    if (expanded_ == Toolbars) y = subsOf(Toolbars, y - 16) + 16;
    place(navi_[Snapshots], y, 16, 32);
    // The marker stands beside the highlighted first-level entry.
    auto* panel = static_cast<TNaviPanel*>(naviPanel_);
    panel->MarkerTop = -1;
    for (const auto& e : navi_)
        if (e.label == highlighted_ && e.label->Visible()) panel->MarkerTop = e.label->Top() - 2;
    naviPanel_->Invalidate();
}

bool TForm_HX7::CreateMainWindow() {
    if (!CreateHandle()) return false;
    // The client area is 1050 x 732 and the window has no border, so the window is that size.
    ::SetWindowPos(Handle(), nullptr, 0, 0, 1050, 732, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutFrame();
    return true;
}

void TForm_HX7::Perform_EveryThingAfterOnCreate() {
    // What a page left behind goes before the window is set up again.
    current_ = nullptr;
    CurrentModuleForm_OnOptionsChanged = nullptr;
    helpKeyword_.clear();
    // -1 means no known position, so ChangeModule_Real does not move the window back after a
    // restore.
    lastKnownX_ = lastKnownY_ = -1;
    SetCaption(ProgramTitle + L" (Version 9.00.00)");
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    // Labels still empty after translation take the message text; every group other than Programs
    // takes the Apps message.
    for (const auto& e : subs_)
        if (e.label->Caption().empty())
            e.label->SetCaption(Msg(e.group == Programs ? MessageId::MESSAGE_MAINNAVI_LAST_INSTALLS
                                                        : MessageId::MESSAGE_MAINNAVI_LAST_INSTALLS_APPS));
    // The size grip.
    auto* grip = static_cast<TSizeGrip*>(grip_);
    const ui::TPicture gripPicture = SkinPicture(L"grip.png");
    grip->SetPicture_Normal(gripPicture);
    grip->Picture_Highlight = grip->Picture_Pressed = gripPicture;
    // Skin colours and the header buttons' pictures.
    naviDown_ = SkinRgb(L"PV9", L"NaviFontColorDown", naviDown_);
    headerColor_ = SkinRgb(L"PV9", L"HeaderColor", ui::CurrentTheme().face);
    for (size_t i = 0; i < headerButtons_.size(); ++i) {
        const HeaderRow& row = kHeader[i];
        const ui::TPicture normal = SkinPicture(row.normal), hover = SkinPicture(row.hover);
        headerButtons_[i]->SetPicture_Normal(normal);
        headerButtons_[i]->Picture_Highlight = hover;
        headerButtons_[i]->Picture_Pressed = row.hoverPressed ? hover : normal;
    }
    // The navigation's icons, rendered once.
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) {
        normalIcons_.clear();
        activeIcons_.clear();
        // Seven icons per state, one for each first-level entry in kFirstLevel order: stripe index
        // 230 + i for normal, 223 + i for active.
        for (int i = 0; i < 7; ++i) {
            normalIcons_.push_back(ui::PictureFromSkinImage(stripe.GetOnePngImage(24, 230 + i, false, 1.0f)));
            activeIcons_.push_back(ui::PictureFromSkinImage(stripe.GetOnePngImage(24, 223 + i, false, 1.0f)));
        }
    }
    // The navigation's pictures.
    auto* panel = static_cast<TNaviPanel*>(naviPanel_);
    panel->Logo = SkinPicture(L"breadnavi_logo.bmp");
    panel->Tile = SkinPicture(L"breadnavi_tile.bmp");
    panel->Marker = SkinPicture(L"breadnavi_down.bmp");
    Highlight(highlighted_);
    LayoutNavigation();
    // The switcher is created once; a repeated call keeps the one already running.
    Update_MaximizeButtons_and_Sizegrip();
    // Module switches are carried out from here on.
    if (!switcher_) switcher_ = std::make_unique<TMainMenuSwitcherThread>(*this);
}

void TForm_HX7::LayoutFrame() {
    RECT rc;
    ::GetClientRect(Handle(), &rc);
    const int W = rc.right, H = rc.bottom;
    // Buttons go from right to left. With W = 1050, close is at 1016, maximise at 984 and minimise
    // at 952; the 12-pixel gap puts options at 908 and help at 876.
    int x = W - 2 - kHeaderButton;
    for (size_t i = 0; i < headerButtons_.size(); ++i) {
        if (i == 3) x -= 12;  // a gap between the window buttons and the others
        headerButtons_[i]->SetBounds(x, 2, kHeaderButton, kHeaderButton);
        x -= kHeaderButton;
    }
    grip_->SetBounds(W - 2 - 24, H - 2 - 24, 24, 24);
    naviPanel_->SetBounds(1, 1, kNaviWidth - 1, H - 2);
    // The content area: beside the column on the start page, with a margin on every other page.
    const bool start = current_ && ContainsI(current_->ClassName(), L"FORM_PV7START");
    // The start page uses the full width from the column's edge and is 48 pixels shorter than the
    // client.
    if (start) content_->SetBounds(kNaviWidth, kHeaderHeight, W - kNaviWidth, H - 48);
    else content_->SetBounds(kNaviWidth + 14, kHeaderHeight, W - kNaviWidth - 28, H - 40);
    // The page always fills the content panel. The grip is then raised above it, since the panel
    // reaches into the corner where the grip sits.
    if (current_) current_->SetBounds(0, 0, content_->Width(), content_->Height());
    ::SetWindowPos(grip_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm_HX7::Update_MaximizeButtons_and_Sizegrip() {
    // The grip shows only for a resizeable page that is not maximised. While the window is
    // maximised, the maximise button carries the restore pictures.
    const bool zoomed = ::IsZoomed(Handle()) != FALSE;
    grip_->SetVisible(!zoomed && resizeable_);
    if (resizeable_) {
        maximize_->SetEnabled(true);
        const ui::TPicture normal = SkinPicture(zoomed ? L"but_unmax_normal.png" : L"but_maximize.png");
        maximize_->Picture_Highlight = SkinPicture(zoomed ? L"but_unmax_hover.png" : L"but_maximize_hover.png");
        maximize_->Picture_Pressed = normal;
        maximize_->SetPicture_Normal(normal);
    } else {
        maximize_->SetEnabled(false);
        const ui::TPicture disabled = SkinPicture(L"but_maximize_disabled.png");
        maximize_->Picture_Highlight = maximize_->Picture_Pressed = disabled;
        maximize_->SetPicture_Normal(disabled);
    }
}

// Messages already waiting are handled at once under the new setting; with false, clicks already
// queued are dropped by NaviClick.
void TForm_HX7::EnableDisable_Modulwechsel(bool enable) {
    switchingEnabled_ = enable;
    ProcessMessages();
}

void TForm_HX7::NaviClick(const NaviEntry& entry) {
    // While switching is disabled, navigation clicks are ignored.
    if (!switchingEnabled_) return;
    if (entry.first >= 0) {
        // A first-level entry: its second level opens below it, and Programs and Apps start with "Alle".
        expanded_ = entry.first;
        subLabel_ = nullptr;
        // Only Programs and Apps preselect their first sub entry; other entries leave subLabel_
        // null, so CreatePage passes no category for them.
        for (const auto& s : subs_)
            if (s.group == entry.first && s.sub == 0 && (entry.first == Programs || entry.first == Apps)) subLabel_ = s.label;
        // An entry without a help topic keeps the previous one.
        if (!entry.help.empty()) helpKeyword_ = entry.help;
    } else {
        // A tool entry: it is highlighted, the Tools entry gets its normal colour, the start counts.
        CountModuleStart(entry.id);
    }
    highlighted_ = entry.label;
    ChangeModule(entry.pageClass, true);
    // The column is laid out once the messages already waiting (a second click) are handled.
    RequestNavigationLayout();
}

void TForm_HX7::RequestNavigationLayout() {
    // At most one layout message is queued; further requests before it is handled merge into it.
    if (layoutPending_) return;
    layoutPending_ = true;
    ::PostMessageW(Handle(), kLayoutMessage, 0, 0);
}

void TForm_HX7::SubClick(const NaviEntry& entry) {
    if (!switchingEnabled_) return;
    subLabel_ = entry.label;
    RequestNavigationLayout();
    // Programs sub 6 opens a page of its own.
    if (entry.group == Programs && entry.sub == 6) {
        ChangeModule(L"TForm_PV7Uninstalled", true);
        return;
    }
    const wchar_t* page = entry.group == Programs ? L"TForm_PV7_Uninstall"
                          : entry.group == Apps   ? L"TForm_PV7Apps"
                                                  : L"TForm_PV7Toolbars";
    // The page applies the filter the highlighted entry stands for; another page is opened first.
    if (!current_ || current_->ClassName() != page) ChangeModule(page, true);
    else current_->NavigationFilterChanged(entry.sub);
}

void TForm_HX7::ChangeModule(const std::wstring& pageClass, bool resizeable) {
    // Before Perform_EveryThingAfterOnCreate has started the switcher, requests are dropped.
    if (switcher_) switcher_->Request(pageClass, resizeable);
}

// Collects the callbacks and start categories a page may use and passes them to
// CreateRegisteredPage. When no page is registered for the class, a not-available page is made
// with the best name found.
std::unique_ptr<TModulePage> TForm_HX7::CreatePage(const std::wstring& pageClass) {
    PageServices services;
    services.enableModuleSwitching = [this](bool on) { EnableDisable_Modulwechsel(on); };
    services.uninstallPrograms = [this](const std::vector<const TTreeData_Uninstall*>& chosen) {
        return UninstallPrograms(Handle(), chosen);
    };
    services.uninstallPlugins = [this](TToolBars& engine, const std::vector<const TTreeData_ToolBar*>& chosen) {
        return UninstallPlugins(Handle(), engine, chosen);
    };
    services.openOptions = [this] { OpenOptions(); };
    // Both clicks go through the switcher, so one page is created. CreatePage reads subLabel_ only
    // when the switch runs, by which time SubClick has set it to the chosen category.
    services.openPrograms = [this](int category) {
        NaviClick(navi_[Programs]);
        for (const auto& s : subs_)
            if (s.group == Programs && s.sub == category) SubClick(s);
    };
    services.openTool = [this](const std::wstring& id) {
        // Ids are compared in upper case, so "ic" finds IC; an unknown id does nothing.
        for (const auto& t : tools_)
            if (t.id == Upper(id)) NaviClick(t);
    };
    services.programsFirstRead = [this](TForm_PV7_Uninstall& p) {
        if (OnProgramsFirstRead) OnProgramsFirstRead(p);
    };
    // The Programs page starts in the category of the highlighted second-level entry.
    for (const auto& s : subs_)
        if (s.label == subLabel_ && s.group == Programs) services.programsCategory = s.sub;
    // The Windows apps page likewise, and it removes apps through the uninstall dialog.
    for (const auto& s : subs_)
        if (s.label == subLabel_ && s.group == Apps) services.appsCategory = s.sub;
    services.uninstallApps = [this](TApps& engine, const std::vector<const TTreeData_Apps*>& chosen) {
        return UninstallApps(Handle(), engine, chosen);
    };
    for (const auto& s : subs_)
        if (s.label == subLabel_ && s.group == Toolbars) services.pluginsView = s.sub;
    if (auto page = CreateRegisteredPage(pageClass, content_, services)) return page;
    std::wstring name = pageClass;
    // The name is chosen with later matches winning: the page class, then a tool's display name,
    // then a first-level caption, and for the Uninstalled page the seventh Programs caption.
    for (const auto& t : tools_)
        if (t.pageClass == pageClass) name = ui::ModuleDisplayName(t.id);
    for (size_t i = 0; i < navi_.size(); ++i)
        if (navi_[i].pageClass == pageClass) name = navi_[i].label->Caption();
    for (const auto& s : subs_)
        if (pageClass == L"TForm_PV7Uninstalled" && s.group == Programs && s.sub == 6) name = s.label->Caption();
    return std::make_unique<TForm_NotAvailable>(content_, pageClass, name);
}

// Runs on the main thread. Redraw is off while the page is exchanged, so the states in between are
// not painted.
void TForm_HX7::ChangeModule_Real(const std::wstring& pageClass, bool resizeable) {
    const auto t0 = std::chrono::steady_clock::now();
    ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
    if (current_) DebugLine(L"Close: " + current_->ClassName());
    current_ = nullptr;
    // The old page is freed before the new one is created, so the two never share content_.
    currentOwned_.reset();
    CurrentModuleForm_OnOptionsChanged = nullptr;
    // A fixed page cannot stay maximised.
    if (::IsZoomed(Handle()) && !resizeable) {
        ::ShowWindow(Handle(), SW_RESTORE);
        // After the restore, the window goes back to where it stood when the last page was opened.
        if (lastKnownX_ != -1)
            ::SetWindowPos(Handle(), nullptr, lastKnownX_, lastKnownY_, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT wr;
    ::GetWindowRect(Handle(), &wr);
    lastKnownX_ = wr.left;
    lastKnownY_ = wr.top;
    // resizeable_ is set before the page is created, because hit testing, WM_GETMINMAXINFO and the
    // grip all read it.
    resizeable_ = resizeable;
    currentOwned_ = CreatePage(pageClass);
    current_ = currentOwned_.get();
    DebugLine(L"Created: " + pageClass);
    // The frame is laid out before the page gets its handle and again after a fixed page has reset
    // the window to 1050 x 732.
    LayoutFrame();
    current_->CreateHandle();
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *current_);
    ui::ApplyButtonSkin(*current_);
    Update_MaximizeButtons_and_Sizegrip();
    if (!resizeable) {
        RECT want{0, 0, 1050, 732};
        ::SetWindowPos(Handle(), nullptr, 0, 0, want.right, want.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LayoutFrame();
    LayoutNavigation();
    ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    DebugLine(L"ChangeModule_Real " + pageClass + L" took " + std::to_wstring(ms) + L" ms");
    // PageShown is called only after the window is redrawn and the timing is logged.
    current_->PageShown();
    // Old backup sets are offered for deletion once per run, on the Backups page at the latest.
    if (auto* backups = dynamic_cast<TForm_MainNavi_Backups*>(current_))
        if (RunAutomaticBackupCleanup(StartedWithoutArguments())) backups->Read_Backups();
}

// Unlike NaviClick, this opens Programs at once, without the switcher's 50 ms wait and without
// checking switchingEnabled_.
void TForm_HX7::OpenProgramsModule() {
    const NaviEntry& e = navi_[Programs];
    expanded_ = Programs;
    highlighted_ = e.label;
    helpKeyword_ = e.help;
    for (const auto& s : subs_)
        if (s.group == Programs && s.sub == 0) subLabel_ = s.label;
    Highlight(highlighted_);
    LayoutNavigation();
    ChangeModule_Real(e.pageClass, true);
}

void TForm_HX7::OpenToolModule(const std::wstring& id) {
    // An unknown id changes nothing and counts no start.
    for (const auto& t : tools_)
        if (t.id == Upper(id)) {
            expanded_ = Tools;
            highlighted_ = t.label;
            subLabel_ = nullptr;
            helpKeyword_ = L"tools";
            CountModuleStart(t.id);
            Highlight(highlighted_);
            LayoutNavigation();
            ChangeModule_Real(t.pageClass, true);
            return;
        }
}

TForm_PV7_Uninstall* TForm_HX7::ProgramsPage() const { return dynamic_cast<TForm_PV7_Uninstall*>(current_); }

void TForm_HX7::ShowHelpMenu() {
    RECT rc;
    ::GetWindowRect(headerButtons_[4]->Handle(), &rc);
    std::vector<ui::TMenuItem*> items;
    for (auto& i : helpMenu_) items.push_back(i.get());
    // The menu opens at the help button's bottom-left corner.
    const int chosen = ui::PopupMenu(Handle(), POINT{rc.left, rc.bottom}, items);
    std::wstring caption;
    // The About window gets the chosen caption without ampersands; "Ü&ber..." becomes "Über...".
    for (auto& i : helpMenu_)
        if (i->Command == chosen) caption = ReplaceAll(i->Caption(), L"&", L"");
    switch (chosen) {
        case kMenuHelp: OpenOnlineHelp(); break;
        case kMenuStatistics: ShowStatistics(Handle()); break;
        case kMenuAbout: ShowAbout(Handle(), caption); break;
        default: break;
    }
}

void TForm_HX7::OpenOnlineHelp() {
    // Without a page or a topic, help opens at "main".
    const std::wstring topic = current_ && !helpKeyword_.empty() ? helpKeyword_ : L"main";
    const std::wstring url = HelpAddress + LcidToLinkCode(LanguageLcid) + L"/" + topic;
    DebugLine(L"Call Online Help ; URL=" + url);
    ::ShellExecuteW(Handle(), L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm_HX7::OpenOptions() {
    TForm_Options* options = FormOptions();
    if (!options) return;
    std::vector<std::wstring> captions;
    // The options window receives the captions in this order, which differs from kFirstLevel's
    // order.
    for (int i : {Overview, Programs, Toolbars, Apps, Snapshots, Tools}) captions.push_back(navi_[static_cast<size_t>(i)].label->Caption());
    options->Execute(Handle(), captions, current_ ? current_->ClassName() : L"");
    // A new skin or language takes effect at the next start.
    std::wstring storedSkin = RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin");
    // An unset skin counts as "default". The running skin is the last path part of SkinFolder; for
    // example, a folder ending in \skins\blue gives blue.
    if (storedSkin.empty()) storedSkin = L"default";
    const std::wstring runningSkin = SkinFolder.substr(SkinFolder.find_last_of(L'\\') + 1);
    const std::wstring storedLanguage = RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, L"ForceLanguage_LCID");
    // An empty stored language means none is forced and never counts as a change.
    const bool languageChanged = !storedLanguage.empty() && !EqualsI(storedLanguage, LanguageCode);
    if (!EqualsI(storedSkin, runningSkin) || languageChanged) {
        DebugLine(L"Options: skin or language changed");
        Show_Info(Msg(MessageId::MESSAGEHTML_OPTIONS_SKINORLANG_CHANGED));
    }
    // The page's own callback runs after any notice.
    if (CurrentModuleForm_OnOptionsChanged) CurrentModuleForm_OnOptionsChanged();
}

void TForm_HX7::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    ::GetClientRect(Handle(), &rc);
    ::FillRect(dc, &rc, ui::ThemeBrush(ui::CurrentTheme().face));
    // The header fill stops one pixel short of the right edge and starts at y 1, leaving the frame
    // line free.
    RECT header{kNaviWidth, 1, rc.right - 1, kHeaderHeight};
    ::FillRect(dc, &header, ui::ThemeBrush(headerColor_));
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
        case WM_NCHITTEST: {
            // Casting through short keeps coordinates negative on a monitor left of or above the
            // primary one.
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ::ScreenToClient(Handle(), &p);
            RECT rc;
            ::GetClientRect(Handle(), &rc);
            // The edges resize a window that is not maximised and hosts a resizeable page.
            if (!::IsZoomed(Handle()) && resizeable_) {
                // A 2-pixel band at each client edge sizes the window. Corners are tested first,
                // so two edges together give the diagonal.
                const bool left = p.x <= 1, right = p.x >= rc.right - 2, top = p.y <= 1, bottom = p.y >= rc.bottom - 2;
                if (top && left) return HTTOPLEFT;
                if (top && right) return HTTOPRIGHT;
                if (bottom && left) return HTBOTTOMLEFT;
                if (bottom && right) return HTBOTTOMRIGHT;
                if (left) return HTLEFT;
                if (right) return HTRIGHT;
                if (top) return HTTOP;
                if (bottom) return HTBOTTOM;
            }
            // The header strip and the navigation's free area move the window.
            if (p.y >= 0 && p.y < kHeaderHeight) return HTCAPTION;
            // TNaviPanel answers HTTRANSPARENT, so its free area reaches this test and drags the
            // window.
            if (p.x < kNaviWidth) return HTCAPTION;
            return HTCLIENT;
        }
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            if (resizeable_) {
                mmi->ptMinTrackSize = POINT{1050, 732};
                // Maximised, the window keeps one pixel of the work area free.
                RECT work{};
                ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
                const int desktop = ::GetSystemMetrics(SM_CYSCREEN);
                // Height is the smaller of the work-area height and the screen height, less one
                // pixel; a 1040-pixel work area on a 1080-pixel screen gives 1039.
                mmi->ptMaxSize.y = std::min<LONG>(work.bottom - work.top, desktop) - 1;
                mmi->ptMaxSize.x = work.right - work.left;
                mmi->ptMaxPosition = POINT{work.left, work.top};
            } else {
                // For a fixed page, minimum and maximum track sizes are equal, so the window
                // cannot be sized.
                mmi->ptMinTrackSize = POINT{1050, 732};
                mmi->ptMaxTrackSize = POINT{1050, 732};
            }
            return 0;
        }
        case WM_SIZE:
            // WM_SIZE can arrive during creation, before the grip exists; layout waits until the
            // grip has a handle.
            if (Handle() && grip_ && grip_->Handle()) {
                LayoutFrame();
                Update_MaximizeButtons_and_Sizegrip();
                ::InvalidateRect(Handle(), nullptr, TRUE);
            }
            break;
        case kLayoutMessage:
            // The flag is cleared first, so a layout request made while this one is handled posts
            // a new message.
            layoutPending_ = false;
            Highlight(highlighted_);
            LayoutNavigation();
            return 0;
        case WM_HELP:
            ShowHelpMenu();
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(Handle(), &ps);
            Paint(dc);
            ::EndPaint(Handle(), &ps);
            return 0;
        }
        case WM_CLOSE:
            // The flags are set first and the switcher is joined before DestroyWindow, so no page
            // change is posted to a destroyed window.
            Terminating = true;
            AbortRequested = true;
            switcher_.reset();
            ::DestroyWindow(Handle());
            return 0;
        // Posting the quit message ends the program's message loop.
        case WM_DESTROY:
            ::PostQuitMessage(0);
            break;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

}  // namespace pv
