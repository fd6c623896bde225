/*
 * Lists installed store apps in a checkable, sortable tree. A timer set in PageShown starts the
 * first search of a TApps engine on a background job. When the job reports completion, SearchDone
 * swaps that engine in and fills the tree with pointers to its items. Apply_Filter hides rows by
 * category, search text and settings, while SelectionChanged and UpdateMenus keep the uninstall
 * button, the ready label and the menu items in step with the checked and selected rows. Tiles are
 * made from each logo over its background colour and kept per item until the next refresh.
 */
#include "apps/ui/apps_page.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>

#include "apps/app_rules.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/filetime.h"
#include "foundation/message_table.h"
#include "foundation/ole_date.h"
#include "foundation/settings_store.h"
#include "foundation/settings_table.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "ui/drop_down_panel.h"
#include "ui/skinning.h"
#include "ui/skins/skin_image.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Rows are 50 pixels high so the 44-pixel tile fits, drawn 3 pixels below the row top.
constexpr int kRowHeight = 50;
constexpr int kTopBar = 8;
constexpr int kListTop = 48;
// Height kept free below the list for the More and Uninstall buttons and the ready label.
constexpr int kBottomBar = 52;
// Side of the square tile in pixels, both for composed logos and for the plain colour square.
constexpr int kTile = 44;

// Makes an opaque pixel from a COLORREF, whose red sits in the low byte.
Argb ColourPixel(COLORREF c) { return MakeArgb(0xFF, GetRValue(c), GetGValue(c), GetBValue(c)); }

// The logo stretched over the tile colour, its alpha blended.
SkinImage ComposeTile(COLORREF colour, const SkinImage& logo) {
    // Starts from an opaque square of the tile colour, so transparent parts of the logo show that
    // colour.
    SkinImage out = SkinImage::Filled(kTile, kTile, ColourPixel(colour));
    if (logo.Empty()) return out;
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            // Nearest-neighbour sampling that stretches or shrinks the logo to 44 pixels. For an
            // 8-pixel logo, x = 43 reads column 43 * 8 / 44 = 7.
            const Argb s = logo.At(x * logo.width / kTile, y * logo.height / kTile);
            const Argb d = out.At(x, y);
            const unsigned a = ArgbA(s);
            // Blends by the logo's alpha, rounding down: a = 255 gives the logo, a = 0 the
            // background, and a = 128 with fg 255 over bg 0 gives 32640 / 255 = 128.
            auto mix = [a](unsigned fg, unsigned bg) { return static_cast<uint8_t>((fg * a + bg * (255 - a)) / 255); };
            out.Set(x, y, MakeArgb(0xFF, mix(ArgbR(s), ArgbR(d)), mix(ArgbG(s), ArgbG(d)), mix(ArgbB(s), ArgbB(d))));
        }
    }
    return out;
}

}  // namespace

// Returns an empty picture when no logo file exists or it does not load, which lets callers fall
// back to a colour tile.
ui::TPicture AppTilePicture(const TTreeData_Apps& d) {
    const std::wstring file = TApps::ExistingLogoFile(d.Logo_FileName);
    if (file.empty()) return {};
    SkinImage logo;
    if (!LoadImageFile(file, logo) || logo.Empty()) return {};
    return ui::PictureFromSkinImage(ComposeTile(d.Logo_BackGroundColor, logo));
}

// With no logo, the colour square gets the default picture drawn on it.
ui::TPicture AppDialogPicture(const TTreeData_Apps& d, const ui::TPicture& defaultPicture) {
    ui::TPicture p = AppTilePicture(d);
    if (!p.Empty()) return p;
    // The colour with the default picture on it, drawn into a bitmap of its own.
    SkinImage back = SkinImage::Filled(kTile, kTile, ColourPixel(d.Logo_BackGroundColor));
    ui::TPicture tile = ui::PictureFromSkinImage(back);
    // If the bitmap could not be made, or there is no default picture, the plain colour tile is
    // returned.
    if (tile.Empty() || defaultPicture.Empty()) return tile;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, tile.bitmap->get());
    // An offset of 6 centres a 32-pixel picture on the 44-pixel tile: (44 − 32) / 2 = 6.
    defaultPicture.Draw(dc, 6, 6);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return tile;
}

// Controls start at fixed design positions; Layout moves them once the page knows its real size.
TForm_PV7Apps::TForm_PV7Apps(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7Apps", 854, 696),
      engine_(std::make_unique<TApps>()),
      counter_(Add<ui::TLabel>(L"Label_Total", 0, 8, kTopBar + 8, 420, 20, L"")),
      filter_(Add<ui::TBrioButton>(L"BrioButton_Filter", 1, 480, kTopBar, L"Filter")),
      search_(Add<ui::TEdit>(L"CurvyEdit_Search", 0, 620, kTopBar + 6, 220, L"")),
      tree_(Add<ui::TTreeList>(L"VirtualDrawTree_Apps", 1, 0, kListTop, 854, 580)),
      more_(Add<ui::TBrioButton>(L"BrioButton_More", 1, 8, 640, L"Weitere Funktionen")),
      ready_(Add<ui::THTMLabel>(L"HTMLabel_ReadyToUninstall", 0, 200, 640, 460, 34, L"")),
      uninstall_(Add<ui::TBrioButton>(L"BrioButton_Uninstall", 1, 720, 640, L"Deinstallieren")),
      nothing_(Add<ui::THTMLabel>(L"HTMLabel_NothingFound", 0, 100, 300, 654, 60, L"")),
      filterMenu_(Add<ui::TDropDownPanel>(L"Panel_FilterMenu", 480, kTopBar + 35, 300, 40)),
      moreMenu_(Add<ui::TDropDownPanel>(L"Panel_MoreMenu", 8, 400, 360, 6 * 26 + 10)) {
    // Column indices 0 to 3 are shared by OnGetText, DrawCell, the comparator and SortForCategory.
    tree_.Columns = {{L"Windows App", 500}, {L"Installiert am", 120}, {L"Größe", 92}, {L"Bewertung", 108}};
    tree_.DefaultNodeHeight = kRowHeight;
    tree_.CheckBoxes = true;
    tree_.MultiSelect = false;
    tree_.SortColumn = 0;
    tree_.SortAscending = true;
    // Column 3 text appears only with more than two votes and never for an app unsafe to remove,
    // rounded to one decimal, so 3.46 shows as "3.5".
    tree_.OnGetText = [](ui::TTreeNode& n, int col) -> std::wstring {
        const auto& d = *static_cast<const TTreeData_Apps*>(n.Data);
        switch (col) {
            case 0: return d.FileVersion.empty() ? d.DisplayName : d.DisplayName + L" (" + d.FileVersion + L")";
            case 1: return d.InstallDate == 0 ? std::wstring() : ShortDateText(d.InstallDate);
            case 2: return AppSizeText(d.SizeKB);
            case 3: {
                if (d.isUnsafeToRemove || d.Community_Votes <= 2) return {};
                wchar_t buf[32];
                swprintf(buf, 32, L"%.1f", static_cast<double>(d.Community_Rating));
                return buf;
            }
            default: return {};
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int col, const RECT& cell, bool selected) {
        DrawCell(dc, n, col, cell, selected);
    };
    // Ordering is left to the engine's comparator, which gets both items and the column.
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int col) {
        return TApps::DefaultEvent_CompareNodes(*static_cast<const TTreeData_Apps*>(a.Data),
                                                *static_cast<const TTreeData_Apps*>(b.Data), col);
    };
    // Moving the focus row closes an open menu before the buttons and menu items are updated.
    tree_.OnChange = [this](ui::TTreeNode*) {
        HideMenus();
        SelectionChanged();
    };
    tree_.OnChecked = [this](ui::TTreeNode&) { SelectionChanged(); };
    // A right click toggles the More menu: when it is already open, it closes.
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT) { ShowMenu(&moreMenu_, more_); };

    nothing_.SetVisible(false);
    nothing_.AutoSizeHeight = false;
    nothing_.SetHtmlText(L"<P align=\"center\">" + Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_APPS) + L"</P>");
    ready_.SetVisible(false);
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    // The button stays disabled until SelectionChanged finds a checked or single selected row.
    uninstall_.SetActionButton(true);
    uninstall_.SetEnabled(false);
    uninstall_.OnClick = [this](ui::TWinControl&) {
        HideMenus();
        BrioButton_UninstallClick();
    };
    filter_.SetDropDownArrow(true);
    filter_.OnClick = [this](ui::TWinControl&) { ShowMenu(&filterMenu_, filter_); };
    more_.SetDropDownArrow(true);
    more_.OnClick = [this](ui::TWinControl&) { ShowMenu(&moreMenu_, more_); };
    search_.OnChange = [this](ui::TEdit&) { Apply_Filter(); };

    // Registered in items_ so that MenuChecked can find it by name.
    auto& hideMs = filterMenu_.Add<ui::TCheckBox>(L"CheckBox_HideMicrosoftApps", 1, 12, 8, 276, L"Apps von Microsoft ausblenden");
    hideMs.OnClick = [this](ui::TWinControl&) { Apply_Filter(); };
    items_[L"CheckBox_HideMicrosoftApps"] = &hideMs;

    // Each entry ties a caption to a member function, which is called through the pointer after
    // the menus close.
    struct Entry {
        const wchar_t* name;
        const wchar_t* caption;
        void (TForm_PV7Apps::*action)();
    };
    const Entry entries[] = {
        {L"MenuItem_Uninstall", L"Deinstallieren", &TForm_PV7Apps::BrioButton_UninstallClick},
        {L"MenuItem_Community_Rate", L"Online bewerten", &TForm_PV7Apps::MenuItem_Community_RateClick},
        {L"MenuItem_SearchOnline", L"Online suchen", &TForm_PV7Apps::MenuItem_SearchOnlineClick},
        {L"MenuItem_Community_Download", L"Download database", &TForm_PV7Apps::MenuItem_Community_DownloadClick},
        {L"MenuItem_Community_AbortDownload", L"Herunterladen abbrechen", &TForm_PV7Apps::MenuItem_Community_AbortDownloadClick},
        {L"MenuItem_ShowFolder", L"Ordner anzeigen", &TForm_PV7Apps::MenuItem_ShowFolderClick},
        {L"MenuItem_Refresh", L"Aktualisieren", &TForm_PV7Apps::Refresh_Apps},
        {L"MenuItem_ReinstallApps", L"Alle Windows-Standard-Apps neu installieren", &TForm_PV7Apps::MenuItem_ReinstallAppsClick},
    };
    int row = 0;
    for (const Entry& e : entries) {
        auto& item = moreMenu_.Add<ui::TBrioUnicodeSTButton>(e.name, 1, 12, 6 + row++ * 26, e.caption);
        // The pointer is copied out because the entries array is local to the constructor;
        // capturing e would leave the lambda referring to a destroyed array.
        const auto action = e.action;
        item.OnClick = [this, action](ui::TWinControl&) {
            HideMenus();
            (this->*action)();
        };
        items_[e.name] = &item;
    }
    // The debug switch: a check mark only, not shown.
    auto& debug = moreMenu_.Add<ui::TCheckBox>(L"MenuItem_DebugShell", 1, 12, 6 + row * 26, 336,
                                               L"(debug) Shell sichtbar machen bei Deinstallation und auf Taste warten");
    debug.SetVisible(false);
    items_[L"MenuItem_DebugShell"] = &debug;
    // The height counts only the buttons: 8 rows give 8 * 26 + 10 = 218, replacing the 6-row
    // height given at creation.
    moreMenu_.SetBounds(8, 400, 360, row * 26 + 10);
    // The community values are recalculated only after a successful download. The filter and menus
    // are refreshed whatever the outcome, since the download items depend on whether one is
    // running.
    ratingsDownload_.OnDone = [this](const TRatingHelper::DownloadOutcome& o) {
        if (o.result == TRatingHelper::DownloadResult::Done && engine_) {
            engine_->Calc_Community_Stuff();
            tree_.Invalidate();
        }
        Apply_Filter();
        UpdateMenus();
    };
    for (ui::TPanel* m : {&filterMenu_, &moreMenu_}) m->SetVisible(false);

    // A failure to open is only written to the debug log.
    OpenAddress = [this](const std::wstring& what) {
        std::wstring error;
        if (!ShellOpen(Handle(), what, L"", &error)) DebugLine(L"(Apps) not opened: " + what + L" ; " + error);
    };

    // The order matters: apps::StarImage returns an index into stars_ in exactly this order.
    for (const wchar_t* f : {L"star_empty.png", L"star_half.png", L"star_full.png", L"star_half_user.png", L"star_full_user.png"})
        stars_.push_back(ui::PictureFromSkinImage(LoadCommonSkinPicture(f)));
    TStripeSkinner stripe;
    // If the stripe does not load, defaultApp_ stays empty and tiles without a logo show only
    // their colour.
    if (LoadMainStripe(stripe)) defaultApp_ = ui::PictureFromSkinImage(stripe.GetOnePngImage(32, 100, false, 1.0f));
}

// The job's lambda holds a raw pointer into pending_, so it must be cancelled and waited for
// before members are destroyed. The tree's nodes point at engine items and are cleared too.
TForm_PV7Apps::~TForm_PV7Apps() {
    job_.Cancel();
    if (job_.Running()) job_.Wait();
    tree_.Clear();
}

// Timer 1 fires after 200 ms. HandleMessage kills it on the first tick, so the search starts only
// once.
void TForm_PV7Apps::PageShown() {
    Layout();
    if (search_.Handle())
        ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                       reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    // The first read starts once the page is on the screen.
    ::SetTimer(Handle(), 1, 200, nullptr);
}

// Numbers outside kAppsAll..kAppsBadRated are ignored. Every switch of category clears all check
// marks.
void TForm_PV7Apps::NavigationFilterChanged(int entry) {
    if (entry < kAppsAll || entry > kAppsBadRated) return;
    category_ = entry;
    HideMenus();
    tree_.CheckAll(false);
    Apply_Filter();
    SortForCategory();
}

// Recent sorts by install date newest first, Large by size largest first, and every other category
// by name in ascending order.
void TForm_PV7Apps::SortForCategory() {
    if (category_ == kAppsRecent) tree_.Sort(1, false);
    else if (category_ == kAppsLarge) tree_.Sort(2, false);
    else tree_.Sort(0, true);
}

// While a search runs, a request is only remembered, and SearchDone starts it once the result is
// in. The new engine waits in pending_ while engine_ stays the displayed one. Tiles are dropped
// because they are keyed by item pointers.
void TForm_PV7Apps::Refresh_Apps() {
    if (job_.Running()) {
        refreshAgain_ = true;
        return;
    }
    HideMenus();
    tree_.Clear();
    tiles_.clear();
    uninstall_.SetEnabled(false);
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    pending_ = std::make_unique<TApps>();
    TApps* search = pending_.get();
    // If apps are unsupported or the job does not start, the old engine is emptied and the filter
    // applied, so the page shows its nothing-found text.
    if (!AppsSupported || !job_.Start(Handle(), [search](IJobProgress& p) { search->Search(false, true, false, &p); })) {
        if (AppsSupported) DebugLine(L"(Apps) the search could not be started");
        pending_.reset();
        engine_->Clear();
        Apply_Filter();
    }
}

// Finish comes first so that Running() is false when Apply_Filter runs; otherwise it would not
// update the counter or the nothing-found text.
void TForm_PV7Apps::SearchDone() {
    job_.Finish();
    // Without a pending engine there is nothing to show and the message is ignored.
    if (!pending_) return;
    // The uninstall settings of the old engine belong to the page, not to one list.
    const HWND window = ::GetAncestor(Handle(), GA_ROOT);
    // The previous engine is destroyed here. Refresh_Apps cleared the tree before starting the
    // search, so no node still points into it.
    engine_ = std::move(pending_);
    engine_->Window = window;
    DebugLine(L"(Apps) apps found: " + std::to_wstring(engine_->Items.size()));
    tree_.BeginUpdate();
    // Nodes keep raw pointers to items owned by engine_, valid until the next swap.
    for (const auto& d : engine_->Items) tree_.AddChild(nullptr, d.get());
    tree_.EndUpdate();
    tree_.Sort(tree_.SortColumn, tree_.SortAscending);
    SelectionChanged();
    Apply_Filter();
    // Ratings are downloaded automatically only after the page's first search, and only if the
    // setting is checked.
    if (!firstSearchDone_) {
        firstSearchDone_ = true;
        if (AppSettings().Checked(L"CheckBox_AutoDownload_Apps")) {
            DebugLine(L"Apps : Read DB");
            if (ratingsDownload_.Start(Handle(), true, true)) UpdateMenus();
        }
    }
    // A refresh asked for during the search is run now.
    if (refreshAgain_) {
        refreshAgain_ = false;
        Refresh_Apps();
    }
}

// False for an unknown name. The static_cast requires that name to be registered as a TCheckBox.
bool TForm_PV7Apps::MenuChecked(const wchar_t* name) const {
    auto it = items_.find(name);
    return it != items_.end() && static_cast<ui::TCheckBox*>(it->second)->Checked();
}

// Rows the filter hides also lose their selection, so actions based on the selection cannot reach
// an app that is not shown.
void TForm_PV7Apps::Apply_Filter() {
    AppsFilter f;
    f.category = category_;
    f.hideMicrosoft = MenuChecked(L"CheckBox_HideMicrosoftApps");
    f.latestDays = AppSettings().Value(L"AdvSpinEdit_PV8Apps_LatestDays");
    f.minSizeMB = AppSettings().Value(L"AdvSpinEdit_PV8Apps_MinSize");
    f.now = Today();
    f.search = Upper(Trim(search_.Text()));
    size_t all = 0, visible = 0;
    for (const auto& n : tree_.RootNodes()) {
        const bool show = PassesAppsFilter(*static_cast<const TTreeData_Apps*>(n->Data), f);
        ++all;
        visible += show;
        n->Visible = show;
        if (!show) n->Selected = false;
    }
    tree_.Refresh();
    if (!job_.Running()) {
        // With 40 apps of which 12 pass, the caption is the header for 40 followed by the filtered
        // text for 12 in parentheses.
        std::wstring text = MsgFormat(MessageId::MESSAGE_APPS_HEADER, {std::to_wstring(all)});
        if (visible != all)
            text += L" (" + MsgFormat(MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED, {std::to_wstring(visible)}) + L")";
        counter_.SetCaption(text);
    }
    // During a search the list stays visible even when empty, so the nothing-found text appears
    // only once results are in.
    const bool none = visible == 0 && !job_.Running();
    tree_.SetVisible(!none);
    nothing_.SetVisible(none);
    SelectionChanged();
}

// nullptr when the row has no node.
const TTreeData_Apps* TForm_PV7Apps::RowData(size_t row) const {
    ui::TTreeNode* n = tree_.RowNode(row);
    return n ? static_cast<const TTreeData_Apps*>(n->Data) : nullptr;
}

// Only exactly one visible selected row counts; none, or a second one, gives nullptr.
const TTreeData_Apps* TForm_PV7Apps::SingleSelected() const {
    const TTreeData_Apps* found = nullptr;
    for (const auto& n : tree_.RootNodes()) {
        if (!n->Visible || !n->Selected) continue;
        if (found) return nullptr;
        found = static_cast<const TTreeData_Apps*>(n->Data);
    }
    return found;
}

// Visible checked rows take precedence. Only when none is checked does the single selected row
// become the choice.
std::vector<const TTreeData_Apps*> TForm_PV7Apps::ChosenForUninstall() const {
    std::vector<const TTreeData_Apps*> out;
    for (const auto& n : tree_.RootNodes())
        if (n->Visible && n->Checked) out.push_back(static_cast<const TTreeData_Apps*>(n->Data));
    if (out.empty())
        if (const TTreeData_Apps* d = SingleSelected()) out.push_back(d);
    return out;
}

// The label text is rebuilt only when something is checked; otherwise the label is just hidden.
void TForm_PV7Apps::SelectionChanged() {
    size_t checked = 0;
    for (const auto& n : tree_.RootNodes()) checked += n->Visible && n->Checked;
    if (checked > 0)
        ready_.SetHtmlText(L"<p align=\"right\">" +
                           MsgFormat(MessageId::MESSAGEHTML_APPS_READYTOUNINSTALL, {std::to_wstring(checked)}) + L"</p>");
    ready_.SetVisible(checked > 0);
    uninstall_.SetEnabled(checked > 0 || SingleSelected() != nullptr);
    UpdateMenus();
}

// Items are enabled by name, and names missing from items_ are skipped. Rating is offered only
// when this user has not rated the app's internal ID yet.
void TForm_PV7Apps::UpdateMenus() {
    const TTreeData_Apps* d = SingleSelected();
    size_t checked = 0;
    for (const auto& n : tree_.RootNodes()) checked += n->Visible && n->Checked;
    auto enable = [this](const wchar_t* name, bool on) {
        auto it = items_.find(name);
        if (it != items_.end()) it->second->SetEnabled(on);
    };
    enable(L"MenuItem_Uninstall", d || checked > 0);
    enable(L"MenuItem_SearchOnline", d != nullptr);
    enable(L"MenuItem_ShowFolder", d && !d->RelevantFolder.empty());
    enable(L"MenuItem_Community_Rate", d && !d->isUnsafeToRemove &&
                                           !ratingHelper_.Rating_isAlreadyRatedByThisUser(d->Community_InternalID, 0));
    // Downloading is offered unless a download is running or one was already done today.
    enable(L"MenuItem_Community_Download", !ratingsDownload_.Running() && !ratingsDownload_.DoneForToday());
    enable(L"MenuItem_Community_AbortDownload", ratingsDownload_.Running());
}

// No rating while a search runs. A zero result from RateOnline leaves the list as it is; otherwise
// the community values are recalculated and the rows repainted.
void TForm_PV7Apps::MenuItem_Community_RateClick() {
    const TTreeData_Apps* d = SingleSelected();
    if (!d || d->isUnsafeToRemove || job_.Running()) return;
    if (RateOnline(Handle(), ratingHelper_, d->DisplayName, d->Community_InternalID, d->Community_Votes, 0) == 0) return;
    engine_->Calc_Community_Stuff();
    tree_.Invalidate();
    UpdateMenus();
}

// The counter shows the download message until OnDone refreshes it through Apply_Filter.
void TForm_PV7Apps::MenuItem_Community_DownloadClick() {
    DebugLine(L"Apps : Read DB");
    if (!ratingsDownload_.Start(Handle(), false, false)) return;
    counter_.SetCaption(Msg(MessageId::MESSAGE_DOWNLOADING_RATINGS));
    UpdateMenus();
}

void TForm_PV7Apps::HideMenus() {
    for (ui::TPanel* m : {&filterMenu_, &moreMenu_})
        if (m->Visible()) m->SetVisible(false);
}

// Toggles: clicking the button of an open menu closes it, and opening one menu closes the other.
// Items are updated before the menu appears.
void TForm_PV7Apps::ShowMenu(ui::TPanel* menu, ui::TBrioButton& below) {
    const bool show = !menu->Visible();
    HideMenus();
    if (!show) return;
    UpdateMenus();
    if (menu == &moreMenu_) {
        // The bottom bar's menu opens above its button.
        const int h = moreMenu_.Height();
        // With the button top at 640 and a menu 218 high, the menu's top is 640 − 218 − 2 = 420,
        // and never less than 0.
        moreMenu_.SetBounds(more_.Left(), std::max(0, more_.Top() - h - 2), moreMenu_.Width(), h);
        moreMenu_.SetVisible(true);
        // Brought to the top of the z-order so the list does not cover it.
        if (moreMenu_.Handle()) ::SetWindowPos(moreMenu_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    static_cast<ui::TDropDownPanel*>(menu)->ShowBelow(below);
}

// ---- actions --------------------------------------------------------------------------------

void TForm_PV7Apps::BrioButton_UninstallClick() {
    const auto chosen = ChosenForUninstall();
    if (chosen.empty()) return;
    // One warning covers the whole choice if any app is unsafe to uninstall. Declining cancels all
    // of them.
    if (std::any_of(chosen.begin(), chosen.end(), [](const TTreeData_Apps* d) { return TApps::Helper_return_isUnsafeToUninstallThis(d); }) &&
        !AskWarning(Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_SYSAPP_OBEN),
                    Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_SYSAPP_MITTE),
                    Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_UNTEN)))
        return;
    // Without a connected uninstall handler nothing happens beyond a debug line.
    if (!OnUninstall) {
        DebugLine(L"(Apps) no uninstall dialog connected");
        return;
    }
    // The hidden debug check mark decides FLAG_SHOW_SHELL for this run.
    engine_->FLAG_SHOW_SHELL = MenuChecked(L"MenuItem_DebugShell");
    engine_->Window = ::GetAncestor(Handle(), GA_ROOT);
    // The list is read again unless the handler reports the run was cancelled.
    if (OnUninstall(*engine_, chosen) != kAppsUninstall_Cancelled) Refresh_Apps();
}

// The trimmed name is percent-encoded byte by byte in UTF-8, keeping only letters, digits and
// "-_.~". For example "Mail & Co" becomes "Mail%20%26%20Co".
void TForm_PV7Apps::MenuItem_SearchOnlineClick() {
    const TTreeData_Apps* d = SingleSelected();
    if (!d || !OpenAddress) return;
    std::wstring q;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : ToUtf8(Trim(d->DisplayName))) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~')
            q.push_back(static_cast<wchar_t>(c));
        else
            q += {L'%', static_cast<wchar_t>(hex[c >> 4]), static_cast<wchar_t>(hex[c & 15])};
    }
    OpenAddress(L"https://duckduckgo.com/?q=" + q);
}

void TForm_PV7Apps::MenuItem_ShowFolderClick() {
    const TTreeData_Apps* d = SingleSelected();
    // Only a folder that is there is handed to the shell: a registry value could name anything.
    if (!d || d->RelevantFolder.empty() || !DirectoryExists(d->RelevantFolder) || !OpenAddress) return;
    OpenAddress(d->RelevantFolder);
}

// Module switching is disabled around the blocking reinstall and turned back on even when it
// fails. UpdateWindow paints the counter's new caption before the call blocks.
void TForm_PV7Apps::MenuItem_ReinstallAppsClick() {
    if (!IsWindows8OrLater) {
        ::MessageBoxW(::GetAncestor(Handle(), GA_ROOT), L"Only available on Windows 8 or higher", ProgramTitle.c_str(),
                      MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!AskWarning(Msg(MessageId::MESSAGEHTML_REINSTALLAPS_WARNING_OBEN), Msg(MessageId::MESSAGEHTML_REINSTALLAPS_WARNING_MITTE),
                    Msg(MessageId::MESSAGEHTML_REINSTALLAPS_WARNING_UNTEN)))
        return;
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    counter_.SetCaption(Msg(MessageId::MESSAGEHTML_REINSTALLAPS_NOW_OBEN));
    if (counter_.Handle()) ::UpdateWindow(counter_.Handle());
    engine_->FLAG_SHOW_SHELL = MenuChecked(L"MenuItem_DebugShell");
    engine_->Window = ::GetAncestor(Handle(), GA_ROOT);
    if (!engine_->ReinstallDefaultApps()) DebugLine(L"(Apps) the default apps were not registered again");
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
    Refresh_Apps();
}

// ---- drawing --------------------------------------------------------------------------------

void TForm_PV7Apps::DrawCell(HDC dc, ui::TTreeNode& n, int col, const RECT& cell, bool selected) {
    // The list font is selected for the whole cell and the previous font restored at the end.
    const auto& d = *static_cast<const TTreeData_Apps*>(n.Data);
    HGDIOBJ oldFont = ::SelectObject(dc, ui::ListRowFont());
    ::SetBkMode(dc, TRANSPARENT);
    const ui::Theme& theme = ui::CurrentTheme();
    const bool last = col == 3;
    if (selected) {
        ui::DrawSelectedRowCell(dc, cell, col, last);
        if (last) {  // right of the last column: the list's own colour
            RECT rest{cell.right, cell.top, tree_.Width(), cell.bottom};
            ::FillRect(dc, &rest, ui::ThemeBrush(theme.window));
        }
        // A 13-pixel box centred vertically: a 50-pixel row puts its top 18 pixels down.
        if (col == 0) {  // the check box, on the lighter row
            const int h = cell.bottom - cell.top;
            RECT box{4, cell.top + (h - 13) / 2, 17, cell.top + (h - 13) / 2 + 13};
            ::DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (n.Checked ? DFCS_CHECKED : 0));
        }
    }
    const UINT flags = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    switch (col) {
        case 0: {
            // The tile: its colour, the logo stretched over it, else the default picture.
            const int x = cell.left, y = cell.top;
            // A tile is composed on its first paint and cached by item pointer until Refresh_Apps
            // clears tiles_.
            auto it = tiles_.find(&d);
            if (it == tiles_.end()) it = tiles_.emplace(&d, AppTilePicture(d)).first;
            if (!it->second.Empty()) {
                it->second.Draw(dc, x + 4, y + 3, kTile, kTile);
            } else {
                // Without a logo tile, a colour square is painted and the default picture drawn 6
                // pixels inside it.
                RECT sq{x + 4, y + 3, x + 4 + kTile, y + 3 + kTile};
                UniqueGdiObject brush(::CreateSolidBrush(d.Logo_BackGroundColor));
                ::FillRect(dc, &sq, static_cast<HBRUSH>(brush.get()));
                if (!defaultApp_.Empty()) defaultApp_.Draw(dc, x + 10, y + 9);
            }
            // Text starts 58 pixels in: 4 before the tile, 44 for the tile, and a 10-pixel gap.
            const int textLeft = x + 58, width = std::max(0, static_cast<int>(cell.right) - textLeft - 4);
            const std::wstring name = d.FileVersion.empty() ? d.DisplayName : d.DisplayName + L" (" + d.FileVersion + L")";
            // With a company the name is drawn at 7 and the company at 24. Without one the name
            // alone sits at 15, centred in a 50-pixel row.
            const bool two = !d.FileCompany.empty();
            RECT r1{textLeft, y + (two ? 7 : 15), textLeft + width, y + (two ? 7 : 15) + 17};
            ::SetTextColor(dc, theme.rowText);
            ::DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &r1, flags);
            if (two) {
                RECT r2{textLeft, y + 24, textLeft + width, y + 41};
                ::SetTextColor(dc, theme.rowTextSecondLine);
                ::DrawTextW(dc, d.FileCompany.c_str(), static_cast<int>(d.FileCompany.size()), &r2, flags);
            }
            break;
        }
        case 1:
        case 2: {
            const std::wstring s = col == 1 ? (d.InstallDate == 0 ? std::wstring() : ShortDateText(d.InstallDate)) : AppSizeText(d.SizeKB);
            RECT r{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
            ::SetTextColor(dc, theme.rowText);
            ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, flags | DT_VCENTER);
            break;
        }
        case 3: {
            // No stars for apps unsafe to remove, nor when fewer than five star pictures exist.
            if (d.isUnsafeToRemove || stars_.size() < 5) break;
            const int mid = (cell.top + cell.bottom) / 2;
            for (int k = 1; k <= 5; ++k) {
                // Each of the five positions picks an index from 0 to 4, taking the user's own
                // vote into account.
                const int image = apps::StarImage(d.Community_Rating, d.Community_Votes, d.Community_ThisUsersVote, k);
                // Five 16-pixel stars side by side, centred on the row's middle.
                stars_[static_cast<size_t>(image)].Draw(dc, cell.left + 4 + (k - 1) * 16, mid - 8, 16, 16);
            }
            break;
        }
        default:
            break;
    }
    ::SelectObject(dc, oldFont);
}

// ---- layout ---------------------------------------------------------------------------------

void TForm_PV7Apps::Layout() {
    const int w = Width(), h = Height();
    // A quarter of the width, kept between 140 and 240: an 854-pixel page gives 213.
    const int searchWidth = std::clamp(w / 4, 140, 240);
    search_.SetBounds(w - 8 - searchWidth, kTopBar + 6, searchWidth, 22);
    // The filter button sits left of the search box with an 8-pixel gap.
    filter_.SetBounds(w - 16 - searchWidth - filter_.Width(), kTopBar, filter_.Width(), 33);
    counter_.SetBounds(8, kTopBar + 10, std::max(200, filter_.Left() - 16), 20);
    // The list takes everything between the top bar and the bottom bar, but is never less than 60
    // pixels high.
    const int listHeight = std::max(60, h - kListTop - kBottomBar);
    tree_.SetBounds(0, kListTop, w, listHeight);
    tree_.FitColumns({0});
    const int barTop = kListTop + listHeight + 10;
    more_.SetBounds(8, barTop, more_.Width(), 33);
    uninstall_.SetBounds(w - 8 - uninstall_.Width(), barTop, uninstall_.Width(), 33);
    // The ready label fills the gap between the More button and the Uninstall button.
    ready_.SetBounds(more_.Left() + more_.Width() + 8, barTop, std::max(60, uninstall_.Left() - more_.Width() - 32), 34);
    nothing_.SetBounds(40, kListTop + 80, std::max(100, w - 80), 80);
}

LRESULT TForm_PV7Apps::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages for the ratings download are handled before everything else.
    if (ratingsDownload_.HandleJobMessage(msg, wp, lp)) return 0;
    if (msg == WM_SIZE) {
        // The base class handles the resize first, so Layout sees the new Width and Height.
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    if (msg == WM_TIMER && wp == 1) {
        ::KillTimer(Handle(), 1);
        Refresh_Apps();
        return 0;
    }
    // Only messages carrying the current job's cookie are acted on, so messages left over from an
    // earlier job are ignored.
    if (msg == JobMessage() && lp == job_.Cookie()) {
        if (wp == kJobDone) SearchDone();
        else if (wp == kJobProgressed && job_.Running())
            counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT) + L" " + job_.Snapshot().status);
        return 0;
    }
    // A click on the page closes open menus, then passes on to default handling.
    if (msg == WM_LBUTTONDOWN) HideMenus();
    return TModulePage::HandleMessage(msg, wp, lp);
}

}  // namespace pv
