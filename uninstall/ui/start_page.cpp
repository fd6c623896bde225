/*
 * The start page of the uninstall module: a skinned header with the last logged program, the
 * guard's status and its autostart box, then a row of counter tiles, then a grid of tiles for the
 * first programs of the date-sorted inventory. BrioThreadTimer_StarterTimer reads the inventory,
 * fills the counters and Kachel_Data, and RebuildTiles lays out as many tiles as the page fits. A
 * 2-second timer keeps the last-logged display current, and switching the guard polls
 * QueryGuardActive while dispatching messages. The shared alive_ flag is cleared by the destructor
 * so that posted callbacks, the timer and the polling loops stop before touching a destroyed page.
 * guardBusy_ keeps guard queries from overlapping.
 */
#include "uninstall/ui/start_page.h"
#include "monitoring/ui/protocol_viewer.h"

#include <algorithm>

#include "foundation/message_table.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "foundation/environment.h"
#include "foundation/cancellation.h"
#include "foundation/suite_channels.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"

namespace pv {

namespace {

constexpr int kHeaderHeight = 110;
constexpr int kCounterTop = kHeaderHeight + 16;
constexpr int kCounterWidth = 190, kCounterHeight = 96;
constexpr int kCellWidth = 206, kCellHeight = 182;
constexpr int kLabelLeft = 16;
// Worked: the counters start at 110 + 16 = 126 and the label at 126 + 96 + 16 = 238. RebuildTiles
// starts the tile grid at 238 + 22 + 8 = 268.
constexpr int kLabelTop = kCounterTop + kCounterHeight + 16;
constexpr int kLabelHeight = 22;
// Caps Kachel_Data, so no more than 1000 tiles are ever created, however large the window is.
constexpr int kMaxTiles = 1000;
// Ids of one-shot timers on the page's own window, handled and killed in HandleMessage. They are
// distinct, so one delay never cancels the other.
constexpr UINT_PTR kGuardRefreshTimer = 41, kStartTimer = 42;

// Reads a colour from the [StartPage] section of the active skin's ini. The fallback is used only
// when the key is absent.
COLORREF StartColor(const wchar_t* key, COLORREF fallback) {
    const std::wstring ini = ActiveSkinIni();
    if (!SkinValueExists(ini, L"StartPage", key)) return fallback;
    return SkinColorToRGB(ReadSkinColor(ini, L"StartPage", key));
}

// Copies the default font and sets its height from points using the screen's vertical DPI. For
// example, 10 pt at 96 dpi gives -MulDiv(10, 96, 72) = -13, a character height of 13 px. The
// caller owns the returned font.
HFONT MakeFont(int points, bool bold) {
    LOGFONTW lf{};
    ::GetObjectW(ui::DefaultFont(), sizeof lf, &lf);
    HDC dc = ::GetDC(nullptr);
    lf.lfHeight = -::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, dc);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    return ::CreateFontIndirectW(&lf);
}

// A picture control without text.
class TPictureBox : public ui::TWinControl {
public:
    // A child that lets the parent's background show through; the page's Paint draws on that
    // background under it.
    TPictureBox(ui::TWinControl* parent, std::wstring name, int x, int y, int w, int h)
        : ui::TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {
        ParentBackground = true;
    }
    std::wstring ClassName() const override { return L"TImage"; }
    bool HasCaption() const override { return false; }
    ui::TPicture Picture;
    // When an icon is set it is drawn stretched to the box, and Picture is ignored.
    HICON Icon = nullptr;  // not owned
    std::wstring Description;

protected:
    void Paint(HDC dc) override {
        if (Icon) ::DrawIconEx(dc, 0, 0, Icon, Width(), Height(), 0, nullptr, DI_NORMAL);
        else Picture.Draw(dc, 0, 0, Width(), Height());
    }
    // Answers the text query with Description; every other query goes to the base class.
    bool AnswerQuery(ui::Query q, std::wstring& answer) override {
        if (q != ui::Query::Text) return ui::TWinControl::AnswerQuery(q, answer);
        answer = Description;
        return true;
    }
};

// The uninstall button of a tile: a bordered text.
class TTileButton : public ui::TWinControl {
public:
    TTileButton(ui::TWinControl* parent, std::wstring name, int x, int y, int w, int h)
        : ui::TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}
    std::wstring ClassName() const override { return L"TBrioUnicodeSTButton"; }
    COLORREF Border = RGB(0x2A, 0x7A, 0xB0), Text = RGB(0x2A, 0x7A, 0xB0), Fill = RGB(255, 255, 255);

protected:
    // The fill is lighter while the mouse is inside, and the frame and centred single-line caption
    // use the skin colours set by the tile.
    void Paint(HDC dc) override {
        RECT rc{0, 0, Width(), Height()};
        ::FillRect(dc, &rc, ui::ThemeBrush(mouseInside_ ? RGB(0xEE, 0xF4, 0xFA) : Fill));
        // The frame brush is created on each paint and released when `brush` leaves scope.
        UniqueGdiObject brush(::CreateSolidBrush(Border));
        ::FrameRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, Text);
        ::DrawTextW(dc, caption_.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Always shows the hand cursor. The repaint on mouse move and leave lets the hover fill follow
    // mouseInside_.
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_SETCURSOR) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        const LRESULT r = ui::TWinControl::HandleMessage(msg, wp, lp);
        if (msg == WM_MOUSEMOVE || msg == WM_MOUSELEAVE) Invalidate();
        return r;
    }
};

}  // namespace

// Worked for 854 x 696 with labelLeft 16 and labelBottom 260: (854 - 16 + 12) / 206 = 4 columns,
// and (696 - 260 - 16) / 182 = 2 rows. The max(0, ...) keeps a too-small window at 0 instead of a
// negative count.
TileGrid TileGridFor(int clientWidth, int clientHeight, int labelLeft, int labelBottom) {
    TileGrid g;
    g.columns = std::max(0, (clientWidth - labelLeft + 12) / kCellWidth);
    g.rows = std::max(0, (clientHeight - labelBottom - 16) / kCellHeight);
    return g;
}

// ---- counter tile ---------------------------------------------------------------------------

class TForm_PV7Start::TCounterTile : public ui::TWinControl {
public:
    // Each counter tile is a fixed 190 x 96. The box pictures, the icon, two fonts and both
    // colours are loaded once here from the active skin.
    TCounterTile(ui::TWinControl* parent, std::wstring name, int x, int y, const std::wstring& icon, MessageId line1,
                 MessageId line2)
        : ui::TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, kCounterWidth, kCounterHeight),
          line1_(line1),
          line2_(line2) {
        normal_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\statistic_box_normal.bmp"));
        hover_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\statistic_box_hover.bmp"));
        icon_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\" + icon));
        big_.reset(MakeFont(26, true));
        small_.reset(MakeFont(10, false));
        bigColor_ = StartColor(L"InfoBoxFontColorBIG", RGB(0x1D, 0x2A, 0x36));
        color_ = StartColor(L"InfoBoxFontColor", RGB(0x6B, 0x7A, 0x89));
    }
    std::wstring ClassName() const override { return L"TOskevMouseImage3State"; }
    bool HasCaption() const override { return false; }
    bool Available = true;  // the module behind the count exists in this build
    // Stores the count and repaints; the tile does not format or check it here.
    void SetCount(int64_t count) {
        count_ = count;
        Invalidate();
    }
    int64_t Count() const { return count_; }
    bool Clickable = false;

protected:
    // The hover picture is used only when the tile is Clickable and the mouse is inside. The icon
    // sits 48 px from the right edge, and the count is drawn in the big font at (16, 40).
    void Paint(HDC dc) override {
        const ui::TPicture& back = Clickable && mouseInside_ ? hover_ : normal_;
        back.Draw(dc, 0, 0, Width(), Height());
        icon_.Draw(dc, Width() - 48, 14, 32, 32);
        ::SetBkMode(dc, TRANSPARENT);
        // A negative count shows as a dash rather than a number.
        const std::wstring count = count_ < 0 ? L"-" : std::to_wstring(count_);
        HGDIOBJ old = ::SelectObject(dc, big_.get());
        SIZE s{};
        ::GetTextExtentPoint32W(dc, count.c_str(), static_cast<int>(count.size()), &s);
        ::SetTextColor(dc, bigColor_);
        ::TextOutW(dc, 16, 40, count.c_str(), static_cast<int>(count.size()));
        ::SelectObject(dc, small_.get());
        ::SetTextColor(dc, color_);
        // Both caption lines start 12 px after the measured width of the count. For example, a
        // count 40 px wide puts them at x = 68, in two 16 px bands, cut with an ellipsis at the
        // right.
        RECT r1{16 + s.cx + 12, 46, Width() - 4, 62}, r2{16 + s.cx + 12, 62, Width() - 4, 78};
        ::DrawTextW(dc, Msg(line1_).c_str(), -1, &r1, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        ::DrawTextW(dc, Msg(line2_).c_str(), -1, &r2, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        ::SelectObject(dc, old);
    }
    // The hand cursor appears only for clickable tiles; the others keep the default cursor.
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_SETCURSOR && Clickable) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        const LRESULT r = ui::TWinControl::HandleMessage(msg, wp, lp);
        if (msg == WM_MOUSEMOVE || msg == WM_MOUSELEAVE) Invalidate();
        return r;
    }
    // The text answer joins the raw count and both caption lines, so a negative count appears as
    // its number here, not as a dash.
    bool AnswerQuery(ui::Query q, std::wstring& answer) override {
        if (q != ui::Query::Text) return ui::TWinControl::AnswerQuery(q, answer);
        answer = std::to_wstring(count_) + L" " + Msg(line1_) + L" " + Msg(line2_);
        return true;
    }

private:
    MessageId line1_, line2_;
    int64_t count_ = 0;
    ui::TPicture normal_, hover_, icon_;
    UniqueGdiObject big_, small_;
    COLORREF bigColor_, color_;
};

// ---- program tile ---------------------------------------------------------------------------

class TForm_PV7Start::TKachel : public ui::TWinControl {
public:
    // A tile is 196 x 172. Its button is 120 x 28 at x = 38, y = 132. A click passes the tile's
    // position, which UninstallTile resolves through TileData when clicked, so the record follows
    // the current Kachel_Data.
    TKachel(ui::TWinControl* parent, std::wstring name, TForm_PV7Start& page, int index)
        : ui::TWinControl(parent, name, ComponentClass::Other, 0, 0, 0, kCellWidth - 10, kCellHeight - 10),
          page_(page),
          index_(index),
          button_(Add<TTileButton>(name + L"_Uninstall", 38, kCellHeight - 10 - 40, kCellWidth - 10 - 76, 28)) {
        button_.Border = StartColor(L"UninstallButton_BorderColor", RGB(0x2A, 0x7A, 0xB0));
        button_.Text = StartColor(L"UninstallButton_FontColor", RGB(0x2A, 0x7A, 0xB0));
        button_.Fill = StartColor(L"IconBackgroundKacheln", RGB(0xF5, 0xF8, 0xFB));
        button_.SetCaption(Msg(MessageId::MESSAGE_PV7_STARTPAGE_BUTTONS_UNINSTALL));
        button_.OnClick = [this](ui::TWinControl&) { page_.UninstallTile(index_); };
        fontColor_ = StartColor(L"UninstallKachel_FontColor", RGB(0x1D, 0x2A, 0x36));
    }
    std::wstring ClassName() const override { return L"TPanel"; }
    bool HasCaption() const override { return false; }
    // With no record the button is hidden and Paint leaves only the background. The button is also
    // hidden for the suite's own entry.
    void Show(const TTreeData_Uninstall* d) {
        data_ = d;
        // This product is not offered for removal from its own start page.
        button_.SetVisible(d && !EqualsI(Trim(d->DisplayName), L"Korvath Purvane FREE"));
        Invalidate();
    }

protected:
    // The box picture shows whether the program has an install protocol. The icon is centred at
    // the top, and the name wraps in the band from y = 54 to 48 px above the bottom, ending in an
    // ellipsis when it is too long.
    void Paint(HDC dc) override {
        RECT rc{0, 0, Width(), Height()};
        ::FillRect(dc, &rc, ui::ThemeBrush(page_.background_));
        if (!data_) return;
        const ui::TPicture& box = data_->Protokollfile.empty() ? page_.boxNoProtocol_ : page_.boxProtocol_;
        box.Draw(dc, 0, 0, Width(), Height());
        page_.icons_.Draw(dc, *data_, (Width() - 32) / 2, 14, page_.defaultIcon_);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, fontColor_);
        HGDIOBJ old = ::SelectObject(dc, ui::DefaultFont());
        RECT text{10, 54, Width() - 10, Height() - 48};
        ::DrawTextW(dc, data_->DisplayName.c_str(), static_cast<int>(data_->DisplayName.size()), &text,
                    DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
        ::SelectObject(dc, old);
    }
    bool AnswerQuery(ui::Query q, std::wstring& answer) override {
        if (q != ui::Query::Text) return ui::TWinControl::AnswerQuery(q, answer);
        answer = data_ ? data_->DisplayName : std::wstring();
        return true;
    }

private:
    TForm_PV7Start& page_;
    // Position in the page's Kachel_Data, not a record: a tile keeps its index while the records
    // behind it change.
    int index_;
    TTileButton& button_;
    const TTreeData_Uninstall* data_ = nullptr;
    COLORREF fontColor_;
};

// ---- the page -------------------------------------------------------------------------------

TForm_PV7Start::TForm_PV7Start(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7Start", 854, 696),
      UNINSTALL(&list_, nullptr),
      recentLabel_(Add<ui::TLabel>(L"Label_RecentPrograms", 1, kLabelLeft, kLabelTop, 400, kLabelHeight,
                                   L"Zuletzt installierte Programme")),
      lastLoggedIcon_(Add<TPictureBox>(L"Image_LastLogged", 120, 38, 32, 32)),
      lastLogged_(Add<ui::THTMLabel>(L"HTMLabel_LastLogged", 0, 162, 24, 330, 70, L"")),
      guardImage_(Add<TPictureBox>(L"Image_GuardStatus", 520, 30, 16, 16)),
      guardStatus_(Add<ui::THTMLabel>(L"HTMLabel_GuardStatus", 0, 544, 24, 300, 70, L"")),
      guardAutostart_(Add<ui::TCheckBox>(L"CheckBox_GuardAutostart", 0, 544, 84, 300, L"W\u00e4chter mit Windows starten")) {
    // All start-page colours and header pictures come from the active skin, with the built-in
    // colours as fallbacks.
    background_ = StartColor(L"BackgroundColor", RGB(255, 255, 255));
    recentLabel_.FontColor = StartColor(L"FontColorOnBackground", RGB(0x1D, 0x2A, 0x36));
    headerLeft_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\headerbg_left.gif"));
    headerTile_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\headerbg_tile.bmp"));
    boxProtocol_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\app_box_protocol.bmp"));
    boxNoProtocol_ = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\app_box_noprotocol.bmp"));
    // Without the main stripe, defaultIcon_ stays an empty picture, and records without an icon
    // draw nothing.
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) defaultIcon_ = ui::PictureFromSkinImage(stripe.GetOnePngImage(32, 100, false, 1.0f));

    // Both HTML labels sit on the header: white 9 pt text instead of the theme's text colour.
    for (ui::THTMLabel* l : {&lastLogged_, &guardStatus_}) {
        l->ParentBackground = true;
        l->ThemeTextColor = false;
        l->Style.color = RGB(255, 255, 255);
        l->Style.fontSizePt = 9;
    }
    // Opens the protocol of the program currently shown. It does nothing while no program is shown
    // (working or none) or when no protocol handler is set.
    lastLogged_.OnClick = [this](ui::TWinControl&) {
        if (FLastLoggedObenRechts && OnOpenProtocol) OnOpenProtocol(FLastLoggedObenRechts->Protokollfile);
    };
    // The icon and its label share one click action, as do the guard image and its label below.
    lastLoggedIcon_.OnClick = lastLogged_.OnClick;
    guardStatus_.OnClick = [this](ui::TWinControl&) { SwitchGuard(); };
    guardImage_.OnClick = guardStatus_.OnClick;
    guardAutostart_.OnClick = [this](ui::TWinControl&) { ToggleGuardAutostart(); };
    // Files that the locator places outside both logs folders are ignored. Others open in the
    // viewer under the page's root window.
    OnOpenProtocol = [this](const std::wstring& file) {
        if (LocateProtocolFile(file, LogsFolder, LegacyLogsFolder) == ProtocolLocation::Outside) return;
        ShowInstallProtocol(::GetAncestor(Handle(), GA_ROOT), file);
    };

    // The order of this table fixes the indices used through counters_: 0 programs, 1 logged, 2
    // plug-ins, 3 apps, 4 snapshots, 5 updates.
    struct CounterRow {
        const wchar_t* name;
        const wchar_t* icon;
        MessageId a, b;
    };
    const CounterRow rows[] = {
        {L"Kachel_Counter_Programs", L"stat_icon_install.png", MessageId::MESSAGE_STARTPAGE_PV8_PROGS1,
         MessageId::MESSAGE_STARTPAGE_PV8_PROGS2},
        {L"Kachel_Counter_Logged", L"stat_icon_protocol.png", MessageId::MESSAGE_STARTPAGE_PV8_PROTS1,
         MessageId::MESSAGE_STARTPAGE_PV8_PROTS2},
        {L"Kachel_Counter_Plugins", L"stat_icon_plugin.png", MessageId::MESSAGE_STARTPAGE_PV8_PLUGINS1,
         MessageId::MESSAGE_STARTPAGE_PV8_PLUGINS2},
        {L"Kachel_Counter_Apps", L"stat_icon_apps.png", MessageId::MESSAGE_STARTPAGE_PV8_APPS1,
         MessageId::MESSAGE_STARTPAGE_PV8_APPS2},
        {L"Kachel_Counter_Snapshots", L"stat_icon_snapshots.png", MessageId::MESSAGE_STARTPAGE_PV8_SNAPSHOTS1,
         MessageId::MESSAGE_STARTPAGE_PV8_SNAPSHOTS2},
        {L"Kachel_Counter_Updates", L"stat_icon_update.png", MessageId::MESSAGE_STARTPAGE_PV8_UPDATES1,
         MessageId::MESSAGE_STARTPAGE_PV8_UPDATES2},
    };
    // Every counter is created at the counter row with x = 0; RebuildTiles gives each one its
    // column.
    for (const CounterRow& r : rows) counters_.push_back(&Add<TCounterTile>(r.name, 0, kCounterTop, r.icon, r.a, r.b));
    // The plug-in list is not part of this build: its tile would show a count nobody made. The
    // apps tile shows once CountApps is connected.
    counters_[2]->Available = false;
    counters_[3]->Available = false;
    // Only the programs and logged counters react to clicks; they open the Programs page at the
    // All and Logged categories.
    counters_[0]->Clickable = counters_[1]->Clickable = true;
    counters_[0]->OnClick = [this](ui::TWinControl&) {
        if (OnOpenPrograms) OnOpenPrograms(kCategoryAll);
    };
    counters_[1]->OnClick = [this](ui::TWinControl&) {
        if (OnOpenPrograms) OnOpenPrograms(kCategoryLogged);
    };
    // Hidden until the first read: RebuildTiles shows counters only once read_ is set.
    for (auto* c : counters_) c->SetVisible(false);

    // Set before the first Read in BrioThreadTimer_StarterTimer, so every read of the start page's
    // inventory uses these flags.
    UNINSTALL.FLAG_DO_NOT_USE_DB = true;
    UNINSTALL.FLAG_FIND_SYSTEMCOMPONENTS_MS = false;
    UNINSTALL.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = false;
}

// The flag is cleared first, so posted callbacks, the timer callback and the guard polling loops
// all see the page as gone. Resetting the timer then stops its callbacks.
TForm_PV7Start::~TForm_PV7Start() {
    *alive_ = false;
    timer_.reset();
}

// Each showing lays out the page, posts a fresh read, and replaces the previous timer. starting_
// stays true until the posted read finishes.
void TForm_PV7Start::PageShown() {
    Layout();
    // The first read starts once the page has been drawn.
    std::weak_ptr<bool> alive = alive_;
    starting_ = true;
    // Runs only if the page still exists when the posted callback is handled.
    ui::PostToMainThread([this, alive] {
        if (auto a = alive.lock(); a && *a) BrioThreadTimer_StarterTimer();
    });
    timer_ = std::make_unique<ui::TBrioThreadTimer>();
    timer_->SetInterval(2000);
    // Every 2 s the last-logged display is re-checked, but only after a read has filled
    // Kachel_Data.
    timer_->SetOnTimer([this, alive] {
        if (auto a = alive.lock(); a && *a && read_) RefreshLastLogged();
    });
    timer_->SetEnabled(true);
}

// Everything that points at inventory records (the last-logged pointer, the tile data, the tiles,
// and the icons cached per record) is dropped before Read. That way nothing refers to a record of
// the previous read while the list is refilled.
void TForm_PV7Start::BrioThreadTimer_StarterTimer() {
    starting_ = true;
    FLastLoggedObenRechts = nullptr;
    lastLoggedShown_.clear();
    Kachel_Data.clear();
    for (TKachel* k : Kacheln) k->Show(nullptr);
    icons_.Clear();
    UNINSTALL.Read();
    UNINSTALL.Sort_by_Date();
    read_ = true;

    // Snapshots are counted as the *.snapshot files in the SnapShots folder under the program
    // folder.
    std::vector<std::wstring> snapshots;
    FindFiles(ProgramFolder + L"\\SnapShots", L"*.snapshot", snapshots);
    counters_[0]->SetCount(static_cast<int64_t>(list_.Count()));
    counters_[1]->SetCount(UNINSTALL.ProtokolliertCount);
    counters_[4]->SetCount(static_cast<int64_t>(snapshots.size()));
    counters_[5]->SetCount(UNINSTALL.Updates);
    // The apps counter is available only while CountApps is connected; RebuildTiles adds the
    // Windows 10 condition.
    counters_[3]->Available = static_cast<bool>(CountApps);
    if (CountApps) counters_[3]->SetCount(CountApps());
    DebugLine(L"Startpage: " + std::to_wstring(list_.Count()) + L" programs, " +
              std::to_wstring(UNINSTALL.ProtokolliertCount) + L" logged, " + std::to_wstring(UNINSTALL.Updates) +
              L" updates, " + std::to_wstring(snapshots.size()) + L" snapshots");
    // The tiles take the records in list order after Sort_by_Date, up to kMaxTiles.
    for (size_t i = 0; i < list_.Count() && Kachel_Data.size() < static_cast<size_t>(kMaxTiles); ++i)
        Kachel_Data.push_back(&list_.At(i).data);
    // Forced, because the data changed even if the grid did not.
    RebuildTiles(true);
    RefreshLastLogged();
    RefreshGuardDisplay();
    starting_ = false;
}

// lastLoggedShown_ holds one of three states: "working" while PVFREELog.exe runs, the protocol
// path of the newest logged program, or "none". The label is rewritten only when that state
// changes, so the 2-second timer causes no repaint while nothing changes.
void TForm_PV7Start::RefreshLastLogged() {
    const ui::TPicture none;
    if (ProcessRunning(L"PVFREELog.exe")) {
        if (lastLoggedShown_ != L"working") {
            lastLoggedShown_ = L"working";
            FLastLoggedObenRechts = nullptr;
            lastLogged_.SetHtmlText(L"<b>" + HtmlEscape(Msg(MessageId::MESSAGE_STARTPAGE_LASTLOGGED_WORKING)) + L"</b><br>" +
                                    HtmlEscape(Msg(MessageId::MESSAGE_STARTPAGE_LASTLOGGED_WORKING_DESC)));
            // The box switches from a program's icon to the wait picture.
            static_cast<TPictureBox&>(lastLoggedIcon_).Icon = nullptr;
            static_cast<TPictureBox&>(lastLoggedIcon_).Picture = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\status_wait.gif"));
            lastLoggedIcon_.Invalidate();
        }
    } else {
        // Only records in Kachel_Data are searched. The one with the latest InstallDate wins, and
        // on a tie the first one found stays.
        const TTreeData_Uninstall* newest = nullptr;
        for (const TTreeData_Uninstall* d : Kachel_Data)
            if (!d->Protokollfile.empty() && (!newest || d->InstallDate > newest->InstallDate)) newest = d;
        if (newest) {
            // Left as it is when the same program is already shown.
            if (newest != FLastLoggedObenRechts || lastLoggedShown_ != newest->Protokollfile) {
                FLastLoggedObenRechts = newest;
                lastLoggedShown_ = newest->Protokollfile;
                lastLogged_.SetHtmlText(HtmlEscape(Msg(MessageId::MESSAGE_STARTPAGE_LASTLOGGED_LAST)) + L"<br><b>" +
                                        HtmlEscape(newest->DisplayName) + L"</b>");
                auto& box = static_cast<TPictureBox&>(lastLoggedIcon_);
                // The box's own picture is emptied; the page's Paint draws this program's icon at
                // the box's position.
                box.Picture = {};
                box.Icon = nullptr;
                box.Description = newest->DisplayName;
                lastLoggedIcon_.Invalidate();
            }
        } else if (lastLoggedShown_ != L"none") {
            lastLoggedShown_ = L"none";
            FLastLoggedObenRechts = nullptr;
            lastLogged_.SetHtmlText(L"<b>" + HtmlEscape(Msg(MessageId::MESSAGE_STARTPAGE_LASTLOGGED_NONE)) + L"</b><br>" +
                                    HtmlEscape(Msg(MessageId::MESSAGE_STARTPAGE_LASTLOGGED_NONE_DESC)));
            auto& box = static_cast<TPictureBox&>(lastLoggedIcon_);
            box.Picture = ui::PictureFromSkinImage(LoadSkinPicture(L"startpage\\status_off.gif"));
            box.Description.clear();
            lastLoggedIcon_.Invalidate();
        }
    }
}

// Description doubles as the current state, so repeating a state does nothing. Any state other
// than "on" or "wait" shows as off. "wait" changes only the picture and keeps the text.
void TForm_PV7Start::ShowGuardState(const std::wstring& state) {
    auto& g = static_cast<TPictureBox&>(guardImage_);
    if (g.Description == state) return;
    g.Description = state;
    const bool on = state == L"on";
    g.Picture = ui::PictureFromSkinImage(LoadSkinPicture(state == L"wait" ? L"startpage\\status_wait.gif"
                                                         : on            ? L"startpage\\status_on.gif"
                                                                         : L"startpage\\status_off.gif"));
    guardImage_.Invalidate();
    if (state != L"wait")
        guardStatus_.SetHtmlText(Msg(MessageId::MESSAGEHTML_PV7_STARTPAGE_GUARDSTATUS) + L"<br>" +
                                 Msg(on ? MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_ON
                                        : MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_OFF));
}

// QueryGuardActive dispatches messages while it waits, so the page can be destroyed during the
// call. The local copy keeps the flag alive to be checked, and only the answer 1 counts as on.
void TForm_PV7Start::RefreshGuardDisplay() {
    // The question waits up to a second while messages are dispatched: not twice at once.
    if (guardBusy_) return;
    guardBusy_ = true;
    const std::shared_ptr<bool> alive = alive_;
    const bool on = QueryGuardActive() == 1;
    if (!*alive) return;
    guardBusy_ = false;
    ShowGuardState(on ? L"on" : L"off");
    guardAutostart_.SetChecked(GuardAutostartRegistered());
}

// One-shot: the WM_TIMER handler kills it. Calling again before it fires restarts the delay, and
// without a window nothing happens.
void TForm_PV7Start::RefreshGuardDisplayAfter(UINT ms) {
    if (Handle()) ::SetTimer(Handle(), kGuardRefreshTimer, ms, nullptr);
}

// starting_ is set at once, although the read happens only when the timer fires.
void TForm_PV7Start::StartTimerAfter(UINT ms) {
    if (!Handle()) return;
    starting_ = true;
    ::SetTimer(Handle(), kStartTimer, ms, nullptr);
}

// Module switching is forbidden, and the image shows "wait", for the whole switch. The direction
// is chosen from the guard's current answer: on means quit and remove autostart; anything else
// means start the guard and register autostart. Failures are only logged.
void TForm_PV7Start::SwitchGuard() {
    if (guardBusy_) return;
    guardBusy_ = true;
    const std::shared_ptr<bool> alive = alive_;
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    ShowGuardState(L"wait");
    bool wantOn;
    if (QueryGuardActive() == 1) {
        if (!*alive) return;
        DebugLine(L"Startpage: guard off");
        if (!TellGuardToQuit()) DebugLine(L"Startpage: the guard did not take the quit message");
        if (!RemoveGuardAutostart()) DebugLine(L"Startpage: the guard's automatic start could not be removed");
        wantOn = false;
    } else {
        if (!*alive) return;
        DebugLine(L"Startpage: guard on");
        std::wstring error;
        // A missing guard leaves monitoring off; the display then says so.
        if (!ShellOpen(Handle(), ProgramFolder + L"\\" + kGuardExeName, L"", &error))
            DebugLine(L"Startpage: the guard could not be started: " + error);
        if (!RegisterGuardAutostart(ProgramFolder)) DebugLine(L"Startpage: the guard's automatic start could not be registered");
        wantOn = true;
    }
    // The text shows the wanted state right away, while the image stays on "wait" until the guard
    // confirms.
    guardStatus_.SetHtmlText(Msg(MessageId::MESSAGEHTML_PV7_STARTPAGE_GUARDSTATUS) + L"<br>" +
                             Msg(wantOn ? MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_ON
                                        : MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_OFF));
    // The state animation: 13 steps of 20 ms.
    for (int i = 0; i < 13 && *alive; ++i) {
        ::Sleep(20);
        ProcessMessages();
    }
    // A guard just started needs a moment before it answers: asked again for up to 3 seconds
    // while it does not yet say what was asked of it.
    bool on = false;
    // Up to 30 rounds of one query plus 5 x 20 ms of dispatching, about 3 s. If the guard never
    // confirms, the last answer is shown, even when it differs from wantOn.
    for (int i = 0; i < 30 && *alive; ++i) {
        on = QueryGuardActive() == 1;
        if (on == wantOn) break;
        for (int j = 0; j < 5 && *alive; ++j) {
            ::Sleep(20);
            ProcessMessages();
        }
    }
    // Past this point the page is known to exist, so its members may be touched.
    if (!*alive) return;
    guardBusy_ = false;
    ShowGuardState(on ? L"on" : L"off");
    guardAutostart_.SetChecked(GuardAutostartRegistered());
    DebugLine(std::wstring(L"Startpage: guard is ") + (on ? L"on" : L"off"));
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
}

// The check mark is read back from the registration rather than assumed, so a failed change shows
// the state that actually holds.
void TForm_PV7Start::ToggleGuardAutostart() {
    const bool ok = GuardAutostartRegistered() ? RemoveGuardAutostart() : RegisterGuardAutostart(ProgramFolder);
    if (!ok) DebugLine(L"Startpage: the guard's automatic start could not be changed");
    guardAutostart_.SetChecked(GuardAutostartRegistered());
}

// The header tile repeats from the right edge of the left picture to the page width. For example,
// a 300 px left picture and a 10 px tile draw tiles at 300, 310 and so on. A zero-width tile stops
// the loop before it starts.
void TForm_PV7Start::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    ::FillRect(dc, &rc, ui::ThemeBrush(background_));
    for (int x = headerLeft_.width; x < Width() && headerTile_.width > 0; x += headerTile_.width)
        headerTile_.Draw(dc, x, 0, headerTile_.width, kHeaderHeight);
    headerLeft_.Draw(dc, 0, 0);
    // Drawn on the page's surface under the child box, which keeps an empty picture while a
    // program is shown.
    if (FLastLoggedObenRechts) {
        // The last logged program's own icon beside its name.
        icons_.Draw(dc, *FLastLoggedObenRechts, lastLoggedIcon_.Left(), lastLoggedIcon_.Top(), defaultIcon_);
    }
}

// Counter tiles are placed on every call. The tile grid is re-laid only when forced or when its
// column or row count changed. Tiles are created as needed and never destroyed, and the ones not
// needed are emptied and hidden.
void TForm_PV7Start::RebuildTiles(bool force) {
    const TileGrid g = TileGridFor(Width(), Height(), kLabelLeft, kLabelTop + kLabelHeight);
    // Counter tiles: one per grid column, the unavailable ones left out.
    int column = 0;
    for (size_t i = 0; i < counters_.size(); ++i) {
        TCounterTile* c = counters_[i];
        // The apps tile is only for Windows 10.
        const bool wanted = c->Available && (i != 3 || IsWindows10);
        // At least two counters show even when the grid has fewer columns. For example, with 1
        // column the programs and logged counters still appear.
        const bool show = wanted && read_ && column < std::max(g.columns, 2);
        if (show) c->SetBounds(kLabelLeft + column * kCellWidth, kCounterTop, kCounterWidth, kCounterHeight);
        c->SetVisible(show);
        // The column advances only for shown counters, so hidden ones leave no gap.
        column += show;
    }
    if (!force && g.columns == last_Kacheln_X && g.rows == last_Kacheln_Y) return;
    last_Kacheln_X = g.columns;
    last_Kacheln_Y = g.rows;
    // Worked: a 4 x 2 grid with 50 records gives 8 tiles; 3 records give 3.
    const int count = std::min<int>(g.columns * g.rows, static_cast<int>(Kachel_Data.size()));
    while (static_cast<int>(Kacheln.size()) < count) {
        const int index = static_cast<int>(Kacheln.size());
        Kacheln.push_back(&Add<TKachel>(L"Kachel_" + std::to_wstring(index), *this, index));
    }
    const int top = kLabelTop + kLabelHeight + 8;
    for (int i = 0; i < static_cast<int>(Kacheln.size()); ++i) {
        TKachel* k = Kacheln[static_cast<size_t>(i)];
        if (i < count) {
            // Worked with 4 columns: tile 5 lands at column 1, row 1. With 0 columns the count is
            // 0, so this line is not reached; the max only keeps the division defined.
            const int col = i % std::max(1, g.columns), row = i / std::max(1, g.columns);
            k->SetBounds(kLabelLeft + col * kCellWidth, top + row * kCellHeight, kCellWidth - 10, kCellHeight - 10);
            k->Show(Kachel_Data[static_cast<size_t>(i)]);
            k->SetVisible(true);
        } else {
            k->Show(nullptr);
            k->SetVisible(false);
        }
    }
}

int TForm_PV7Start::VisibleTileCount() const {
    int n = 0;
    for (const TKachel* k : Kacheln) n += k->Visible();
    return n;
}

// Returns null for any index outside Kachel_Data, including indices of tiles left over from a
// larger grid.
const TTreeData_Uninstall* TForm_PV7Start::TileData(int index) const {
    return index >= 0 && static_cast<size_t>(index) < Kachel_Data.size() ? Kachel_Data[static_cast<size_t>(index)] : nullptr;
}

// LastUninstallCancelled is reset before the handler runs, so only this run's cancellation stops
// the refresh. Otherwise a full re-read is posted.
void TForm_PV7Start::UninstallTile(int index) {
    const TTreeData_Uninstall* d = TileData(index);
    if (!d) return;
    if (!OnUninstall) {
        DebugLine(L"Startpage: no uninstall dialog connected");
        return;
    }
    LastUninstallCancelled = false;
    OnUninstall({d});
    if (LastUninstallCancelled) return;
    // Rebuilt once the click that led here has returned.
    std::weak_ptr<bool> alive = alive_;
    // The re-read empties Kachel_Data and reshows every tile, including the one whose button click
    // is still being handled.
    ui::PostToMainThread([this, alive] {
        if (auto a = alive.lock(); a && *a) BrioThreadTimer_StarterTimer();
    });
}

// The header is split at half = max(300, (width - 120) / 2). For example, a width of 854 gives
// 367: the last-logged label is 317 wide, the guard image sits at x = 487, and the guard text is
// at x = 511 with width max(120, 854 - 150 - 367) = 337.
void TForm_PV7Start::Layout() {
    recentLabel_.SetBounds(kLabelLeft, kLabelTop, std::max(200, Width() - 2 * kLabelLeft), kLabelHeight);
    const int half = std::max(300, (Width() - 120) / 2);
    lastLogged_.SetBounds(162, 24, half - 50, 70);
    guardImage_.SetBounds(120 + half, 30, 16, 16);
    guardStatus_.SetBounds(144 + half, 24, std::max(120, Width() - 150 - half), 56);
    guardAutostart_.SetBounds(144 + half, 82, std::max(120, Width() - 150 - half), 20);
    RebuildTiles(false);
}

// The checkbox is coloured like the header at its height. The header tile is drawn into a 1 x 1
// bitmap, shifted up so the row at the box's vertical centre lands on the single pixel, and that
// pixel is read. The brush is made once, so later moves of the box keep the first colour.
LRESULT TForm_PV7Start::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) && reinterpret_cast<HWND>(lp) == guardAutostart_.Handle()) {
        // The box sits on the header: white text on the header's colour at its height.
        if (!headerBrush_) {
            UniqueDC mem(::CreateCompatibleDC(nullptr));
            HDC screen = ::GetDC(nullptr);
            UniqueGdiObject bmp(::CreateCompatibleBitmap(screen, 1, 1));
            ::ReleaseDC(nullptr, screen);
            HGDIOBJ old = ::SelectObject(mem.get(), bmp.get());
            COLORREF c = RGB(0x2B, 0x4A, 0x6B);
            if (headerTile_.width > 0) {
                headerTile_.Draw(mem.get(), 0, -(guardAutostart_.Top() + guardAutostart_.Height() / 2), headerTile_.width,
                                 kHeaderHeight);
                c = ::GetPixel(mem.get(), 0, 0);
            }
            ::SelectObject(mem.get(), old);
            headerColor_ = c;
            headerBrush_.reset(::CreateSolidBrush(c));
        }
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::SetBkColor(dc, headerColor_);
        return reinterpret_cast<LRESULT>(headerBrush_.get());
    }
    // Both timers are one-shot: each is killed before its action runs.
    if (msg == WM_TIMER && (wp == kGuardRefreshTimer || wp == kStartTimer)) {
        ::KillTimer(Handle(), wp);
        if (wp == kGuardRefreshTimer) RefreshGuardDisplay();
        else BrioThreadTimer_StarterTimer();
        return 0;
    }
    // The base class handles the resize first, so Layout works with the new size.
    if (msg == WM_SIZE) {
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

}  // namespace pv
