/*
 * Builds the page that lists installed programs and updates in two tree lists, filters them by
 * category, drive, search text and hiding switches, and starts uninstalls and protocol actions
 * from its toolbar and drop-down menus. The manager reads records into two lists, and FillTree
 * gives each tree pointers into those lists, so each refresh clears the trees, the icon cache and
 * the hover state before reading again. Apply_Filter decides which rows show and writes the
 * counter. SelectionChanged and UpdateMenus then enable buttons and menu entries from the single
 * selected row and the checked rows. A background thread computes folder sizes and asks for
 * repaints on the main thread, guarded by a shared alive flag, while the hover icon is placed from
 * positions the cell painter stores on each record.
 */
#include "uninstall/ui/programs_page.h"
#include "monitoring/ui/protocol_viewer.h"

#include <windowsx.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/translation_catalog.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_import_v4.h"
#include "monitoring/protocol_reader.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "foundation/settings_table.h"
#include "foundation/settings_store.h"
#include "ui/drop_down_panel.h"
#include "ui/file_dialogs.h"
#include "ui/options_opener.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {

// Height of each row in both trees; ShowHoverInfo also adds it to a row's top to put the panel
// just below that row.
constexpr int kRowHeight = 44;
constexpr int kButtonTop = 8;
constexpr int kCounterTop = 50;
// Top of both trees; Layout gives them the rest of the page height below this line, at least 60
// pixels.
constexpr int kListTop = 88;
// Registry value under OptionsKey in HKEY_LOCAL_MACHINE that holds the version-number switch as 1
// or 0.
constexpr const wchar_t* kShowVersionValue = L"PV7Programs_ShowVersionNumbers";

// A setting as the Options window stores it: a spin value, or 1/0 for a check box.
int OptionInt(const wchar_t* name) {
    // Spin settings are read as numbers; every other kind, and a name FindOptionSetting doesn't
    // know, falls through to the check-box reading.
    const OptionSetting* s = FindOptionSetting(name);
    if (s && s->kind == SettingKind::Spin) return AppSettings().Value(name);
    return AppSettings().Checked(name) ? 1 : 0;
}

// The small picture that opens the hover information of a row.
class TInfoIcon : public ui::TWinControl {
public:
    // A fixed 16 by 16 control whose picture is loaded once, here, and drawn on each paint.
    TInfoIcon(ui::TWinControl* parent, std::wstring name, int x, int y)
        : ui::TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, 16, 16) {
        picture_ = ui::PictureFromSkinImage(LoadCommonSkinPicture(L"tooltip_icon_hover.png"));
    }
    std::wstring ClassName() const override { return L"TImage"; }
    bool HasCaption() const override { return false; }
    std::function<void()> OnLeave;

protected:
    void Paint(HDC dc) override {
        // The background is filled with the window brush first, so transparent parts of the
        // picture show the list colour and not old pixels.
        RECT rc{0, 0, Width(), Height()};
        ::FillRect(dc, &rc, ui::ThemeBrush(ui::CurrentTheme().window));
        picture_.Draw(dc, 0, 0, 16, 16);
    }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // Returning TRUE after setting the hand cursor keeps the default handling from putting the
        // arrow back.
        if (msg == WM_SETCURSOR) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        // The base class handles the message first; OnLeave runs afterwards, and the page uses it
        // to close the hover panel when the mouse leaves the picture.
        const LRESULT r = ui::TWinControl::HandleMessage(msg, wp, lp);
        if (msg == WM_MOUSELEAVE && OnLeave) OnLeave();
        return r;
    }

private:
    ui::TPicture picture_;
};

// The dialog that edits an uninstall command.
class TForm_ST_CommandLine : public TDialogForm {
public:
    // text_ is filled only by the OK button, which closes with 1; Cancel closes with 2 and leaves
    // text_ empty, so callers check the modal result before reading Text().
    TForm_ST_CommandLine(const std::wstring& description, const std::wstring& command)
        : TDialogForm(L"TForm_ST_CommandLine", L"Form_ST_CommandLine", 560, 190),
          desc_(Add<ui::THTMLabel>(L"HTMLabel_Description", 0, 16, 12, 528, 64, description)),
          edit_(Add<ui::TEdit>(L"Edit_CommandLine", 0, 16, 88, 528, command)),
          ok_(Add<ui::TBrioButton>(L"Button_OK", 1, 340, 140, L"OK")),
          cancel_(Add<ui::TBrioButton>(L"Button_Cancel", 1, 446, 140, L"Abbrechen")) {
        SetCaption(ProgramTitle);
        ok_.OnClick = [this](ui::TWinControl&) {
            text_ = edit_.Text();
            Close(1);
        };
        cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
        AddTabStop(ok_);
        AddTabStop(cancel_);
        SetFocusedButton(&ok_);
    }
    const std::wstring& Text() const { return text_; }

protected:
    // Without WS_SYSMENU the caption shows no close box, so the two buttons are the way out of the
    // dialog.
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    ui::THTMLabel& desc_;
    ui::TEdit& edit_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    std::wstring text_;
};

// Returns the drive's volume label with the letter, or the bare letter and colon when the label
// can't be read or is blank.
std::wstring DriveCaption(wchar_t letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    wchar_t name[MAX_PATH + 1] = {};
    // Critical-error mode stops Windows from showing a "no disk" box for a removable drive without
    // a medium; the previous mode is restored right after the query.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    const bool ok = ::GetVolumeInformationW(root.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
    ::SetErrorMode(oldMode);
    // Example: a label "Data" on D gives "Data (D:)"; a failed query or a label of only spaces
    // gives "D:".
    const std::wstring label = ok ? Trim(name) : std::wstring();
    if (label.empty()) return std::wstring(1, letter) + L":";
    return label + L" (" + std::wstring(1, letter) + L":)";
}

}  // namespace

// ---- rules ----------------------------------------------------------------------------------

bool PassesCategoryFilters(const TTreeData_Uninstall& d, const ProgramFilter& f) {
    // The hiding switches run before the category test and reject a record in any category; the
    // publisher test is a case-insensitive substring match.
    if (f.hideFrameworks && d.IsKnownFramework) return false;
    if (f.hideRedistributables && d.IsKnownRedistributable) return false;
    if (f.hideMicrosoft && Upper(d.Publisher).find(L"MICROSOFT") != std::wstring::npos) return false;
    // The drive filter compares the upper-cased first two characters of InstallLocation with "X:";
    // a record without an install location counts as lying on the Windows drive. Example: drive D
    // and location "d:\Games\X" give "D:" and pass; a location starting with "\\" fails.
    if (f.drive != 0) {
        const std::wstring want = std::wstring(1, f.drive) + L":";
        const std::wstring have = d.InstallLocation.empty() ? std::wstring(1, f.windowsDrive) + L":"
                                                             : Upper(d.InstallLocation.substr(0, 2));
        if (have != want) return false;
    }
    switch (f.category) {
        case kCategoryRecent: {
            if (d.InstallDate == 0) return false;
            // The date difference is cut to whole days before comparing, so with latestDays 7 a
            // record installed 7.9 days earlier still passes, and an undated record never does.
            const double days = std::trunc(f.now - d.InstallDate);
            return days <= f.latestDays;
        }
        case kCategoryLogged:
            return !d.Protokollfile.empty();
        case kCategoryLarge:
            // Sizes are in KB and the limit in MB: with minSizeMB 500 a program must exceed 512000
            // KB. Both sides are widened to 64 bits before comparing.
            return static_cast<uint64_t>(LoadSizeKB(d)) > static_cast<uint64_t>(f.minSizeMB) * 1024u;
        case kCategoryBadRated:
            // A bad rating needs more than two community votes, the same threshold StarImage uses
            // before it draws the community average.
            return d.is_rateable && d.Community_Rating <= 2.49f && d.Community_Votes > 2;
        // All, Updates and any other category pass each record that got past the switches above.
        default:
            return true;
    }
}

// uppedSearch must already be upper-cased, as Apply_Filter does after trimming; an empty search
// matches any record. The name and the publisher are both searched.
bool MatchesSearchText(const TTreeData_Uninstall& d, const std::wstring& uppedSearch) {
    if (uppedSearch.empty()) return true;
    return Upper(d.DisplayName).find(uppedSearch) != std::wstring::npos ||
           Upper(d.Publisher).find(uppedSearch) != std::wstring::npos;
}

// Accepts only trimmed http or https addresses with a host part; the scheme test ignores case.
bool IsWebAddress(const std::wstring& address) {
    const std::wstring a = Trim(address);
    size_t schemeEnd = 0;
    if (StartsWithI(a, L"http://")) schemeEnd = 7;
    else if (StartsWithI(a, L"https://")) schemeEnd = 8;
    else return false;
    if (a.size() <= schemeEnd) return false;
    // Host part must not be empty, and nothing the shell could read as something else.
    if (a[schemeEnd] == L'/' || a[schemeEnd] == L'\\') return false;
    for (wchar_t c : a)
        if (c < 0x20 || c == 0x7F || c == L'"' || c == L' ') return false;
    return true;
}

// Percent-encodes the UTF-8 bytes of the text and keeps only letters, digits and - _ . ~ as they
// are; for example "a b+ä" becomes "a%20b%2B%C3%A4".
std::wstring UrlEncode(const std::wstring& text) {
    static const char* hex = "0123456789ABCDEF";
    std::wstring out;
    for (unsigned char c : ToUtf8(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            out.push_back(L'%');
            // High nibble, then low nibble, as upper-case hex digits.
            out.push_back(static_cast<wchar_t>(hex[c >> 4]));
            out.push_back(static_cast<wchar_t>(hex[c & 15]));
        }
    }
    return out;
}

// The trimmed program name goes through UrlEncode, so spaces, plus signs and non-ASCII names
// survive as a query value.
std::wstring OnlineSearchAddress(const std::wstring& name) { return L"https://duckduckgo.com/?q=" + UrlEncode(Trim(name)); }

// Returns a whole UTF-8 HTML page: a header line with the row count and header1, a column heading
// row, then one table row per record with name, version, date and size in the order given. Texts
// from the records and the captions pass through HtmlEscape before conversion, so names containing
// < or & can't break the markup; an undated record gets an empty date cell.
std::string ProgramsReportHtml(const std::vector<const TTreeData_Uninstall*>& rows, const std::wstring& header1,
                               const std::wstring& nameColumn, const std::wstring& dateColumn,
                               const std::wstring& sizeColumn) {
    auto e = [](const std::wstring& s) { return ToUtf8(HtmlEscape(s)); };
    std::string h;
    h += "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Systemreport</title>\r\n";
    h += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
    h += "<style type=\"text/css\">body { font-family: 'Segoe UI'; font-size: 11px; background-color: #FFFFFF; } "
         "td { font-family: 'Segoe UI'; font-size: 11px; }</style>\r\n";
    h += "</head>\r\n<body>\r\n";
    h += "<table width=\"950\"><tr><th align=\"left\"><b>" + std::to_string(rows.size()) + " " + e(header1) +
         "</b></th></tr></table>\r\n";
    h += "<table width=\"950\">\r\n<tr>";
    h += "<td width=\"600\" bgcolor=\"#FFBA00\">" + e(nameColumn) + "</td>";
    h += "<td width=\"150\" bgcolor=\"#FFBA00\">Version</td>";
    h += "<td width=\"100\" bgcolor=\"#FFBA00\">" + e(dateColumn) + "</td>";
    h += "<td width=\"100\" bgcolor=\"#FFBA00\">" + e(sizeColumn) + "</td></tr>\r\n";
    for (const TTreeData_Uninstall* d : rows) {
        h += "<tr><td>" + e(d->DisplayName) + "</td><td>" + e(d->Version) + "</td><td>" +
             e(d->InstallDate == 0 ? std::wstring() : ShortDateText(d->InstallDate)) + "</td><td>" +
             e(GetTextString_SizeKB(*d)) + "</td></tr>\r\n";
    }
    h += "</table>\r\n</body>\r\n</html>\r\n";
    return h;
}

// Example with publisher "P" and version "2.1": with the switch on, the result is "P (" plus the
// version word, " 2.1)"; without a publisher it is "2.1". With the switch off or no version it is
// the publisher alone. That may be empty, and then DrawProgramCell draws a single centred line.
std::wstring SecondLineText(const TTreeData_Uninstall& d, bool showVersion) {
    if (!showVersion || d.Version.empty()) return d.Publisher;
    if (d.Publisher.empty()) return d.Version;
    return d.Publisher + L" (" + Msg(MessageId::MESSAGE_VERSION) + L" " + d.Version + L")";
}

// Returns an index into TProgramRowPictures::stars for star k from 1 to 5. It gives 0 for empty
// and 1 or 2 for a half or full star from the community average, which is used only with more than
// two votes. Otherwise it gives 3 or 4 from this user's own vote, and 0 when neither applies.
// Example: rating 3.6 with 5 votes gives full for k 1 to 3, half for k 4 (3.6 ≥ 3.5) and empty for
// k 5.
int StarImage(const TTreeData_Uninstall& d, int k) {
    if (d.Community_Votes > 2) {
        if (d.Community_Rating >= k) return 2;
        if (d.Community_Rating >= k - 0.5f) return 1;
        return 0;
    }
    if (d.Community_ThisUsersVote > 0) {
        const double v = d.Community_ThisUsersVote;
        if (v >= k) return 4;
        if (v >= k - 0.5) return 3;
        return 0;
    }
    return 0;
}

// Index into TProgramRowPictures::status, or -1 for no status. The tests run in order, so a record
// with a protocol shows the protocol status even if it is also a system component or defective;
// StatusText keeps the same order, so picture and words match.
int StatusImage(const TTreeData_Uninstall& d) {
    if (!d.Protokollfile.empty()) return 1;
    if (d.IsSystemComponent) return 2;
    if (d.defekt) return 0;
    return -1;
}

std::wstring StatusText(const TTreeData_Uninstall& d) {
    if (!d.Protokollfile.empty()) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL);
    if (d.IsSystemComponent) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_SYSCOMP);
    if (d.defekt) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_DEFEKT);
    return {};
}

// Swaps the last three characters for "reg", so for a three-letter extension "...\a.ext" becomes
// "...\a.reg". Names of five characters or fewer give an empty string, which
// MenuItem_DeleteProtokollClick skips.
std::wstring ProtocolRegTwin(const std::wstring& protocolFile) {
    if (protocolFile.size() <= 5) return {};
    return protocolFile.substr(0, protocolFile.size() - 3) + L"reg";
}

// ---- icons and drawing ----------------------------------------------------------------------

TProgramIcons::~TProgramIcons() { Clear(); }

// Destroys the cached icon handles. The destructor and each refresh call it, because the cache is
// keyed by record address and a new read replaces those records.
void TProgramIcons::Clear() {
    for (auto& [_, i] : icons_) {
        if (i.large) ::DestroyIcon(i.large);
        if (i.small) ::DestroyIcon(i.small);
    }
    icons_.clear();
}

// Looks the record's address up in the cache; on a miss it extracts the icon once and caches the
// result, even an empty one, so a file without icons isn't opened again on each paint. The large
// icon is preferred, either one is stretched to 32 by 32, and with neither the fallback picture is
// drawn.
void TProgramIcons::Draw(HDC dc, const TTreeData_Uninstall& d, int x, int y, const ui::TPicture& fallback) {
    auto it = icons_.find(&d);
    if (it == icons_.end()) {
        Icons i;
        // -1 asks for the number of icons, not for an icon.
        if (!d.IconFile_File.empty() && d.IconFile_Index != -1 &&
            ::ExtractIconExW(d.IconFile_File.c_str(), d.IconFile_Index, &i.large, &i.small, 1) == 0) {
            // A file without icons: nothing is drawn from it.
            if (i.large) ::DestroyIcon(i.large);
            if (i.small) ::DestroyIcon(i.small);
            i = Icons{};
        }
        // From here the cache owns the handles until Clear destroys them.
        it = icons_.emplace(&d, i).first;
    }
    const Icons& i = it->second;
    if (i.large) ::DrawIconEx(dc, x, y, i.large, 32, 32, 0, nullptr, DI_NORMAL);
    else if (i.small) ::DrawIconEx(dc, x, y, i.small, 32, 32, 0, nullptr, DI_NORMAL);
    else fallback.Draw(dc, x, y, 32, 32);
}

// Fills the pictures DrawProgramCell uses. A stripe that can't be loaded is only logged, and
// loading goes on.
void TProgramRowPictures::Load() {
    TStripeSkinner stripe;
    if (!LoadMainStripe(stripe)) DebugLine(L"(Uninstallmodul) no stripe for the row pictures");
    defaultIcon = ui::PictureFromSkinImage(stripe.GetOnePngImage(32, 100, false, 1.0f));
    status.clear();
    // The three status pictures are pushed in the order StatusImage counts them, indices 0, 1 and
    // 2.
    for (int cell : {5, 66, 25}) status.push_back(ui::PictureFromSkinImage(stripe.GetOnePngImage(16, cell, false, 1.0f)));
    stars.clear();
    // The order matches StarImage's indices 0 to 4: empty, half, full, then this user's half and
    // full.
    for (const wchar_t* f : {L"star_empty.png", L"star_half.png", L"star_full.png", L"star_half_user.png", L"star_full_user.png"})
        stars.push_back(ui::PictureFromSkinImage(LoadCommonSkinPicture(f)));
}

// Paints one cell of a program row with the row font and puts the DC's previous font back at the
// end. Column 0 also writes InfoIcon_X and InfoIcon_Y onto the record, so a row must have been
// painted before HotRowChanged can place the info icon on it.
void DrawProgramCell(HDC dc, TTreeData_Uninstall& d, int column, const RECT& cell, bool selected, bool lastColumn,
                     bool showVersion, TProgramIcons& icons, const TProgramRowPictures& pictures) {
    HGDIOBJ oldFont = ::SelectObject(dc, ui::ListRowFont());
    ::SetBkMode(dc, TRANSPARENT);
    // The skin's row colours: the list's own fill is the skin's, so fixed text colours would
    // vanish on a dark one.
    const ui::Theme& theme = ui::CurrentTheme();
    // A row with lines of its own instead of the list's selection colour (light with orange lines
    // in the light skin); the check box of the first column is drawn again on it.
    if (selected) ui::DrawSelectedRowCell(dc, cell, column, lastColumn);
    const UINT flags = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    switch (column) {
        case 0: {
            icons.Draw(dc, d, cell.left + 2, cell.top + 6, pictures.defaultIcon);
            // Text starts 40 pixels in, past the 32-pixel icon. 56 pixels come off the width, and
            // a narrow cell gives width 0 rather than a negative value.
            const int textLeft = cell.left + 40;
            const int width = std::max(0, static_cast<int>(cell.right - cell.left) - 56);
            const std::wstring second = SecondLineText(d, showVersion);
            const bool two = !second.empty();
            // With a second line the name sits at top+7 and the second line at top+24; a name
            // alone moves down to top+15 to sit centred in the 44-pixel row.
            RECT r1{textLeft, cell.top + (two ? 7 : 15), textLeft + width, cell.top + (two ? 7 : 15) + 17};
            ::SetTextColor(dc, d.defekt ? theme.rowTextDefective : theme.rowText);
            ::DrawTextW(dc, d.DisplayName.c_str(), static_cast<int>(d.DisplayName.size()), &r1, flags);
            SIZE nameSize{};
            ::GetTextExtentPoint32W(dc, d.DisplayName.c_str(), static_cast<int>(d.DisplayName.size()), &nameSize);
            // The info icon goes 4 pixels after the drawn name, limited by the text width: with
            // cell.left 0, width 324 and a 150-pixel name, InfoIcon_X is 194. InfoIcon_Y is
            // relative to the row top and follows the name line.
            d.InfoIcon_X = textLeft + std::min<int>(nameSize.cx, width) + 4;
            d.InfoIcon_Y = two ? 6 : 14;
            if (two) {
                RECT r2{textLeft, cell.top + 24, textLeft + width, cell.top + 41};
                ::SetTextColor(dc, theme.rowTextSecondLine);
                ::DrawTextW(dc, second.c_str(), static_cast<int>(second.size()), &r2, flags);
            }
            break;
        }
        case 1:
        case 2: {
            // Column 1 shows the date, blank when InstallDate is 0, and column 2 the size text,
            // both vertically centred with 4 pixels of padding.
            const std::wstring s = column == 1 ? (d.InstallDate == 0 ? std::wstring() : ShortDateText(d.InstallDate))
                                               : GetTextString_SizeKB(d);
            RECT r{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
            ::SetTextColor(dc, theme.rowText);
            ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, flags | DT_VCENTER);
            break;
        }
        case 3: {
            // Status -1 draws neither picture nor text; the picture index is checked against the
            // loaded pictures, while the text is drawn either way.
            const int image = StatusImage(d);
            if (image < 0) break;
            const int mid = (cell.top + cell.bottom) / 2;
            if (static_cast<size_t>(image) < pictures.status.size())
                pictures.status[static_cast<size_t>(image)].Draw(dc, cell.left + 1, mid - 8, 16, 16);
            const std::wstring s = StatusText(d);
            RECT r{cell.left + 18, cell.top, cell.right - 2, cell.bottom};
            ::SetTextColor(dc, theme.rowText);
            ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, flags | DT_VCENTER);
            break;
        }
        case 4: {
            // Unrateable records show no stars, and neither does a skin with fewer than five star
            // pictures, since StarImage can return any index up to 4.
            if (!d.is_rateable || pictures.stars.size() < 5) break;
            const int mid = (cell.top + cell.bottom) / 2;
            for (int k = 1; k <= 5; ++k)
                pictures.stars[static_cast<size_t>(StarImage(d, k))].Draw(dc, cell.left + 4 + (k - 1) * 16, mid - 8, 16, 16);
            break;
        }
        default:
            break;
    }
    ::SelectObject(dc, oldFont);
}

// ---- the tree with its hover row --------------------------------------------------------------

class TForm_PV7_Uninstall::TProgramTree : public ui::TTreeList {
public:
    using ui::TTreeList::TTreeList;
    // Rows painted last: their top and record.
    std::vector<std::pair<int, ui::TTreeNode*>> Painted;
    // Called with the node under the mouse and its row top, or with null and 0 when no row is hot.
    std::function<void(ui::TTreeNode*, int rowTop)> OnHotChange;
    ui::TTreeNode* Hot = nullptr;
    // Drops the stale row pointers before the tree is cleared, so no hit test or hot comparison
    // can use a node that is gone.
    void ForgetRows() {
        Painted.clear();
        Hot = nullptr;
    }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // Painted is rebuilt on each paint: it is cleared here, then the page's OnDrawNode fills
        // it for each column-0 cell drawn.
        if (msg == WM_PAINT) Painted.clear();
        const LRESULT r = ui::TTreeList::HandleMessage(msg, wp, lp);
        if (msg == WM_MOUSEMOVE) {
            ::UpdateWindow(Handle());  // the rows as they show now, not as last painted
            const int y = GET_Y_LPARAM(lp);
            ui::TTreeNode* hit = nullptr;
            int top = 0;
            // Hit test on the painted rows: the row with top ≤ y < top + row height wins, so with
            // rows at 0 and 44 a y of 50 hits the second.
            for (const auto& [rowTop, node] : Painted)
                if (y >= rowTop && y < rowTop + DefaultNodeHeight) hit = node, top = rowTop;
            // The callback fires only on a change, so moving within one row does nothing.
            if (hit != Hot) {
                Hot = hit;
                if (OnHotChange) OnHotChange(hit, top);
            }
        }
        // Scrolling moves rows under a resting mouse, so the hot row is dropped and the page hides
        // the icon until the next mouse move.
        if (msg == WM_MOUSEWHEEL || msg == WM_VSCROLL) {
            Hot = nullptr;
            if (OnHotChange) OnHotChange(nullptr, 0);
        }
        return r;
    }
};

// ---- the page -------------------------------------------------------------------------------

TForm_PV7_Uninstall::TForm_PV7_Uninstall(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7_Uninstall", 854, 696),
      manager_(&normal_, &updates_),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 8, kButtonTop, L"Aktualisieren")),
      uninstall_(Add<ui::TBrioButton>(L"BrioButton_Uninstall", 1, 120, kButtonTop, L"Deinstallieren")),
      protocol_(Add<ui::TBrioButton>(L"BrioButton_Protocol", 1, 240, kButtonTop, L"Protokoll")),
      more_(Add<ui::TBrioButton>(L"BrioButton_More", 1, 340, kButtonTop, L"Weitere")),
      filter_(Add<ui::TBrioButton>(L"BrioButton_Filter", 1, 440, kButtonTop, L"Filter")),
      search_(Add<ui::TEdit>(L"CurvyEdit_Filter", 0, 620, kButtonTop + 6, 220, L"")),
      counter_(Add<ui::TLabel>(L"Label_Counter", 0, 8, kCounterTop + 8, 420, 20, L"")),
      ready_(Add<ui::THTMLabel>(L"HTMLabel_ReadyToUninstall", 0, 440, kCounterTop, 406, 34, L"")),
      tree_(Add<TProgramTree>(L"VirtualTree_Programs", 1, 0, kListTop, 854, 600)),
      updatesTree_(Add<TProgramTree>(L"VirtualTree_Updates", 1, 0, kListTop, 854, 600)),
      nothing_(Add<ui::THTMLabel>(L"HTMLabel_NothingFound", 0, 100, 300, 654, 60, L"")),
      infoIcon_(Add<TInfoIcon>(L"Image_InfoHint", 0, 0)),
      hoverPanel_(Add<ui::TDropDownPanel>(L"Panel_HoverInfo", 0, 0, 400, 96)),
      hoverText_(hoverPanel_.Add<ui::THTMLabel>(L"HTMLabel_HoverInfo", 0, 10, 8, 380, 80, L"")),
      protocolMenu_(Add<ui::TDropDownPanel>(L"Panel_ProtocolMenu", 240, kButtonTop + 35, 280, 5 * 26 + 10)),
      moreMenu_(Add<ui::TDropDownPanel>(L"Panel_MoreMenu", 340, kButtonTop + 35, 300, 11 * 26 + 10)),
      filterMenu_(Add<ui::TDropDownPanel>(L"Panel_FilterMenu", 440, kButtonTop + 35, 320, 200)) {
    // Both trees get the same columns, row height, check boxes and callbacks.
    // MenuItem_ExportAllSoftwareClick reuses the first three column captions as report headings.
    for (ui::TTreeList* t : {&tree_, &updatesTree_}) {
        t->Columns = {{L"Programm", 380}, {L"Installiert am", 100}, {L"Größe", 90}, {L"Status", 150}, {L"Bewertung", 100}};
        t->DefaultNodeHeight = kRowHeight;
        t->CheckBoxes = true;
        t->MultiSelect = false;
        t->SortColumn = 0;
        t->SortAscending = true;
        // Plain text for each column. Column 4 uses the community average with more than two votes
        // and this user's vote otherwise, the same choice StarImage makes, and stays blank for
        // unrated records.
        t->OnGetText = [](ui::TTreeNode& n, int col) -> std::wstring {
            const auto& d = *static_cast<const TTreeData_Uninstall*>(n.Data);
            switch (col) {
                case 0: return d.DisplayName;
                case 1: return d.InstallDate == 0 ? std::wstring() : ShortDateText(d.InstallDate);
                case 2: return GetTextString_SizeKB(d);
                case 3: return StatusText(d);
                case 4: return d.is_rateable && (d.Community_Votes > 2 || d.Community_ThisUsersVote > 0)
                                   ? FormatSizeNumber(d.Community_Votes > 2 ? d.Community_Rating : d.Community_ThisUsersVote)
                                   : std::wstring();
                default: return {};
            }
        };
        auto* tree = static_cast<TProgramTree*>(t);
        // Cells are painted through DrawProgramCell; column 4 is passed as the last column.
        t->OnDrawNode = [this, tree](HDC dc, ui::TTreeNode& n, int col, const RECT& cell, bool selected) {
            auto& d = *static_cast<TTreeData_Uninstall*>(n.Data);
            DrawProgramCell(dc, d, col, cell, selected, col == 4, manager_.FLAG_SHOW_VERSION_NUMBERS, icons_, pictures_);
            if (col == 4 && selected) {  // right of the last column: the list's own colour
                RECT rest{cell.right, cell.top, tree->Width(), cell.bottom};
                ::FillRect(dc, &rest, ui::ThemeBrush(ui::CurrentTheme().window));
            }
            if (col == 0) {
                if (selected) {  // the check box, on the lighter row
                    const int h = cell.bottom - cell.top;
                    RECT box{4, cell.top + (h - 13) / 2, 17, cell.top + (h - 13) / 2 + 13};
                    ::DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (n.Checked ? DFCS_CHECKED : 0));
                }
                // Each painted row is recorded once, on its first column, with its top for
                // TProgramTree's hit test.
                tree->Painted.emplace_back(cell.top, &n);
            }
        };
        t->OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int col) {
            return DefaultEvent_CompareNodes(*static_cast<const TTreeData_Uninstall*>(a.Data),
                                             *static_cast<const TTreeData_Uninstall*>(b.Data), col);
        };
        // A new selection closes open menus before buttons and menus are enabled again.
        t->OnChange = [this](ui::TTreeNode*) {
            HideMenus();
            SelectionChanged();
        };
        // Checks change the uninstall count and size shown, so they go through the same path.
        t->OnChecked = [this](ui::TTreeNode&) { SelectionChanged(); };
        tree->OnHotChange = [this](ui::TTreeNode* n, int top) {
            HotRowChanged(n ? static_cast<TTreeData_Uninstall*>(n->Data) : nullptr, top);
        };
    }
    // The updates tree starts hidden; Apply_Filter swaps the two trees when the Updates category
    // is chosen.
    normal_.SortColumn = 0;
    updates_.SortColumn = 0;
    updatesTree_.SetVisible(false);

    nothing_.SetVisible(false);
    nothing_.AutoSizeHeight = false;
    infoIcon_.SetVisible(false);
    // Clicking the icon opens the panel for the row the icon was placed on; leaving the icon
    // closes the panel again.
    infoIcon_.OnClick = [this](ui::TWinControl&) { ShowHoverInfo(); };
    static_cast<TInfoIcon&>(infoIcon_).OnLeave = [this] { HideHoverInfo(); };
    hoverPanel_.SetVisible(false);
    hoverText_.AutoSizeHeight = false;

    refresh_.OnClick = [this](ui::TWinControl&) {
        HideMenus();
        AdvToolBarButton_RefreshClick();
    };
    uninstall_.SetActionButton(true);
    uninstall_.OnClick = [this](ui::TWinControl&) {
        HideMenus();
        AdvToolBarButton_Uninstall_PV5Click();
    };
    protocol_.SetDropDownArrow(true);
    protocol_.OnClick = [this](ui::TWinControl&) { ShowMenu(&protocolMenu_); };
    more_.SetDropDownArrow(true);
    more_.OnClick = [this](ui::TWinControl&) { ShowMenu(&moreMenu_); };
    filter_.SetDropDownArrow(true);
    filter_.OnClick = [this](ui::TWinControl&) { ShowMenu(&filterMenu_); };
    // Each edit of the search box refilters, except while settings are being written into the
    // controls.
    search_.OnChange = [this](ui::TEdit&) {
        if (!READING_SETTINGS_NOW) Apply_Filter();
    };

    // Menus: one link button per entry.
    struct Entry {
        ui::TPanel* menu;
        const wchar_t* name;
        const wchar_t* caption;
        void (TForm_PV7_Uninstall::*action)();
    };
    // Protocol actions appear in the protocol menu and again, under MenuItem_More_ names, in the
    // more menu; UpdateMenus enables both copies alike. The options entry has no member action and
    // calls OnOptions instead.
    const Entry entries[] = {
        {&protocolMenu_, L"MenuItem_ProtocolDetails", L"Installationsprotokoll anzeigen",
         &TForm_PV7_Uninstall::AdvGlowButton_Protokolle_DetailsClick},
        {&protocolMenu_, L"MenuItem_ExportFiles", L"Liste der Dateien exportieren", &TForm_PV7_Uninstall::MenuItem_ExportFilesClick},
        {&protocolMenu_, L"MenuItem_ExportRegistry", L"Registry-Änderungen exportieren",
         &TForm_PV7_Uninstall::MenuItem_ExportRegistryClick},
        {&protocolMenu_, L"MenuItem_DeleteProtokoll", L"Protokoll löschen ohne Deinstallation",
         &TForm_PV7_Uninstall::MenuItem_DeleteProtokollClick},
        {&protocolMenu_, L"MenuItem_OpenLogsFolder", L"Protokoll-Ordner öffnen", &TForm_PV7_Uninstall::AdvGlowButton_ExplorerClick},
        {&moreMenu_, L"MenuItem_CommandLine", L"Deinstallationsbefehl bearbeiten", &TForm_PV7_Uninstall::MenuItem_CommandLineClick},
        {&moreMenu_, L"MenuItem_DeleteEntry", L"Eintrag aus der Liste löschen", &TForm_PV7_Uninstall::AdvToolBarButton_DeleteEntryClick},
        {&moreMenu_, L"MenuItem_WebSite", L"Website des Herstellers öffnen", &TForm_PV7_Uninstall::MenuItem_WebSiteClick},
        {&moreMenu_, L"MenuItem_SearchOnline", L"Online suchen", &TForm_PV7_Uninstall::MenuItem_SearchOnlineClick},
        {&moreMenu_, L"MenuItem_Community_Rate", L"Online bewerten", &TForm_PV7_Uninstall::MenuItem_Community_RateClick},
        {&moreMenu_, L"MenuItem_Community_Download", L"Datenbank herunterladen",
         &TForm_PV7_Uninstall::MenuItem_Community_DownloadClick},
        {&moreMenu_, L"MenuItem_Community_AbortDownload", L"Herunterladen abbrechen",
         &TForm_PV7_Uninstall::MenuItem_Community_AbortDownloadClick},
        {&moreMenu_, L"MenuItem_UnCheckAll", L"Alle Markierungen entfernen", &TForm_PV7_Uninstall::MenuItem_UnCheckAllClick},
        {&moreMenu_, L"MenuItem_ExportAllSoftware", L"Bericht aller Programme anzeigen",
         &TForm_PV7_Uninstall::MenuItem_ExportAllSoftwareClick},
        {&moreMenu_, L"MenuItem_More_ProtocolDetails", L"Installationsprotokoll anzeigen",
         &TForm_PV7_Uninstall::AdvGlowButton_Protokolle_DetailsClick},
        {&moreMenu_, L"MenuItem_More_ExportFiles", L"Liste der Dateien exportieren", &TForm_PV7_Uninstall::MenuItem_ExportFilesClick},
        {&moreMenu_, L"MenuItem_More_ExportRegistry", L"Registry-Änderungen exportieren",
         &TForm_PV7_Uninstall::MenuItem_ExportRegistryClick},
        {&moreMenu_, L"MenuItem_More_DeleteProtokoll", L"Protokoll löschen ohne Deinstallation",
         &TForm_PV7_Uninstall::MenuItem_DeleteProtokollClick},
        {&moreMenu_, L"MenuItem_ImportPV4", L"Protokolle importieren", &TForm_PV7_Uninstall::MenuItem_ImportPV4Click},
        {&moreMenu_, L"MenuItem_Options", L"Einstellungen ...", nullptr},
    };
    // Row counters per menu: index 0 for the protocol menu, 1 for the more menu. Each entry sits
    // 26 pixels below the previous one, starting at 6.
    int rows[3] = {0, 0, 0};
    for (const Entry& e : entries) {
        int& row = rows[e.menu == &protocolMenu_ ? 0 : 1];
        auto& item = e.menu->Add<ui::TBrioUnicodeSTButton>(e.name, 1, 12, 6 + row * 26, e.caption);
        ++row;
        const auto action = e.action;
        const std::wstring name = e.name;
        // The action and name are captured by value, since entries is a local array that is gone
        // by the time a click comes.
        item.OnClick = [this, action, name](ui::TWinControl&) {
            HideMenus();
            if (action) (this->*action)();
            else if (name == L"MenuItem_Options" && OnOptions) OnOptions();
        };
        // items_ maps control names to controls; UpdateMenus and CurrentFilter look entries up
        // there.
        items_[e.name] = &item;
    }
    // The more menu is sized to its real entries: 15 of them give 15 × 26 + 10 = 400 pixels.
    moreMenu_.SetBounds(340, kButtonTop + 35, 300, rows[1] * 26 + 10);
    // When a download ends, a successful one after the first read recomputes ratings and repaints.
    // Once the list exists the filter is applied again in any case, which rewrites the counter and
    // the bad-rated view, and the download and abort entries are enabled anew.
    ratingsDownload_.OnDone = [this](const TRatingHelper::DownloadOutcome& o) {
        if (o.result == TRatingHelper::DownloadResult::Done && listRead_) {
            manager_.Community_Calculate_Stuff();
            tree_.Invalidate();
        }
        if (listRead_) Apply_Filter();
        UpdateMenus();
    };

    // The filter menu: three hiding switches, the version numbers, and the drives.
    int fy = 8;
    for (const auto& [name, caption] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
             {L"CheckBox_HideFrameworks", L"Bekannte Frameworks ausblenden"},
             {L"CheckBox_HideRedistributables", L"Bekannte Redistributable-Software ausblenden"},
             {L"CheckBox_HideMicrosoft", L"Anwendungen von Microsoft ausblenden"},
             {L"CheckBox_ShowVersionNumbers", L"Versionsnummern anzeigen"}}) {
        // Check boxes stack 24 pixels apart from the top of the filter menu.
        auto& box = filterMenu_.Add<ui::TCheckBox>(name, 1, 12, fy, 296, caption);
        fy += 24;
        const std::wstring n = name;
        // The version-number box stores the setting and repaints through SetShowVersionNumbers,
        // while the hiding boxes only refilter. Both do nothing while READING_SETTINGS_NOW is set,
        // so setting a box from code doesn't loop back.
        box.OnClick = [this, n](ui::TWinControl& c) {
            if (READING_SETTINGS_NOW) return;
            if (n == L"CheckBox_ShowVersionNumbers") SetShowVersionNumbers(static_cast<ui::TCheckBox&>(c).Checked());
            else Apply_Filter();
        };
        items_[name] = &box;
    }
    fy += 6;
    // All drives starts checked; CurrentFilter ignores the drive buttons while it is.
    auto& all = filterMenu_.Add<ui::TRadioButton>(L"RadioButton_AllDrives", 1, 12, fy, 296, L"Alle Laufwerke", true);
    items_[L"RadioButton_AllDrives"] = &all;
    all.OnClick = [this](ui::TWinControl&) {
        if (!READING_SETTINGS_NOW) Apply_Filter();
    };
    fy += 24;
    const DWORD drives = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit i of the mask stands for drive letter 'A' + i, so a mask of 0xC means C and D.
        if (!(drives & (1u << i))) continue;
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        const std::wstring root = std::wstring(1, letter) + L":\\";
        const UINT type = ::GetDriveTypeW(root.c_str());
        // Only fixed and removable drives get a button; other types, such as network or optical
        // drives, are left out.
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        const std::wstring name = L"RadioButton_Drive_" + std::wstring(1, letter);
        auto& r = filterMenu_.Add<ui::TRadioButton>(name, 0, 12, fy, 296, DriveCaption(letter), false);
        r.OnClick = [this](ui::TWinControl&) {
            if (!READING_SETTINGS_NOW) Apply_Filter();
        };
        items_[name] = &r;
        // driveLetters_ keeps the letters in menu order for CurrentFilter.
        driveLetters_.push_back(letter);
        fy += 24;
    }
    // The filter menu's height follows the number of drive buttons added.
    filterMenu_.SetBounds(440, kButtonTop + 35, 320, fy + 6);
    for (ui::TPanel* m : {&protocolMenu_, &moreMenu_, &filterMenu_}) m->SetVisible(false);

    // Default handlers for opening addresses and file dialogs; the actions test these members for
    // emptiness before calling them.
    OpenAddress = [this](const std::wstring& what) {
        std::wstring error;
        if (!ShellOpen(Handle(), what, L"", &error)) DebugLine(L"(Uninstallmodul) not opened: " + what + L" ; " + error);
    };
    AskSaveFile = [this](const std::wstring& filter, const std::wstring& pattern, const std::wstring& ext,
                         std::wstring& path) { return ui::AskSaveFile(Handle(), filter, pattern, ext, path); };
    AskOpenFiles = [this](const std::wstring& filter, const std::wstring& pattern, const std::wstring& folder,
                          std::vector<std::wstring>& paths) {
        return ui::AskOpenFiles(Handle(), filter, pattern, folder, paths);
    };

    // The stored version-number switch goes into the check box and the manager before the first
    // paint.
    ReadFilterMenuState();
    pictures_.Load();
}

// alive_ is cleared first, so repaint requests the size thread already posted find the page gone
// and do nothing. Then the thread is stopped and waited for, and the trees drop their pointers
// into the record lists.
TForm_PV7_Uninstall::~TForm_PV7_Uninstall() {
    *alive_ = false;
    StopSizeThread();
    tree_.Clear();
    updatesTree_.Clear();
}

void TForm_PV7_Uninstall::ReadFilterMenuState() {
    // The guard keeps SetChecked from running the box's click handler, which would write the
    // setting straight back.
    READING_SETTINGS_NOW = true;
    // Only a stored 1 turns version numbers on; a missing or other value leaves them off.
    const bool show = RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, kShowVersionValue) == 1;
    static_cast<ui::TCheckBox*>(items_[L"CheckBox_ShowVersionNumbers"])->SetChecked(show);
    manager_.FLAG_SHOW_VERSION_NUMBERS = show;
    READING_SETTINGS_NOW = false;
}

// Sets the flag DrawProgramCell reads and mirrors it in the check box without re-entering the
// click handler. The value is stored, and both trees repaint because each row's second line
// depends on it. A failed write is only logged, and the switch still applies for this session.
void TForm_PV7_Uninstall::SetShowVersionNumbers(bool on) {
    manager_.FLAG_SHOW_VERSION_NUMBERS = on;
    READING_SETTINGS_NOW = true;
    static_cast<ui::TCheckBox*>(items_[L"CheckBox_ShowVersionNumbers"])->SetChecked(on);
    READING_SETTINGS_NOW = false;
    if (!RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, kShowVersionValue, on ? 1 : 0))
        DebugLine(L"(Uninstallmodul) version-number setting not stored");
    tree_.Invalidate();
    updatesTree_.Invalidate();
}

void TForm_PV7_Uninstall::PageShown() {
    // Layout first, so the trees have their size before the full read fills them.
    Layout();
    AdvToolBarButton_RefreshClick();
}

void TForm_PV7_Uninstall::NavigationFilterChanged(int entry) {
    // Negative entries and the uninstalled category leave this page unchanged.
    if (entry < 0 || entry == kCategoryUninstalled) return;
    category_ = entry;
    HideMenus();
    // Checks are removed in both trees, so marks from the previous category can't be uninstalled
    // unseen; filtering and sorting wait until the first read has filled the trees.
    for (ui::TTreeList* t : {&tree_, &updatesTree_}) t->CheckAll(false);
    if (listRead_) {
        Apply_Filter();
        SortForCategory();
    }
}

void TForm_PV7_Uninstall::SortForCategory() {
    ui::TTreeList& t = VisibleTree();
    // Recent sorts by date (column 1) newest first, Large by size (column 2) largest first, and
    // other categories by name ascending. Only the visible tree is sorted.
    if (category_ == kCategoryRecent) t.Sort(1, false);
    else if (category_ == kCategoryLarge) t.Sort(2, false);
    else t.Sort(0, true);
}

void TForm_PV7_Uninstall::StopSizeThread() {
    // Asks the thread to end and blocks until it has, so no worker still reads records when the
    // caller replaces or frees them; without a thread it returns at once.
    if (!sizeThread_) return;
    sizeThread_->Terminate();
    sizeThread_->WaitFor();
    sizeThread_.reset();
}

void TForm_PV7_Uninstall::StartSizeThread() {
    // Runs TCalcDirSizeThread over the program list. Its progress callback runs on the worker and
    // only posts work to the main thread.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<bool> alive = alive_;
    sizeThread_ = std::make_unique<TCalcDirSizeThread>(normal_, [this, pending, alive](size_t) {
        if (pending->exchange(true)) return;  // one repaint at a time is enough
        ui::PostToMainThread([this, pending, alive] {
            // Cleared before repainting, so a report arriving during this repaint posts one more.
            pending->store(false);
            // The weak pointer and the flag it holds make a request that outlives the page, or
            // that arrives after the destructor cleared the flag, do nothing.
            if (auto a = alive.lock(); a && *a) {
                tree_.Invalidate();
                // In the Large category sizes decide which rows pass, so the filter runs again as
                // sizes come in.
                if (category_ == kCategoryLarge) Apply_Filter();
            }
        });
    });
}

void TForm_PV7_Uninstall::FillTree(ui::TTreeList& tree, TUninstallTree& list) {
    tree.BeginUpdate();
    // One root node per record, holding a pointer into list. The nodes are valid only while list
    // keeps those records, which is why a refresh clears the trees before the next read.
    for (size_t i = 0; i < list.Count(); ++i) tree.AddChild(nullptr, &list.At(i).data);
    tree.EndUpdate();
    // Sorts by the tree's current column and direction, so a refresh keeps the order the tree
    // already had.
    tree.Sort(tree.SortColumn, tree.SortAscending);
}

void TForm_PV7_Uninstall::AdvToolBarButton_RefreshClick() {
    // The size thread reads the records the new read replaces.
    StopSizeThread();
    HideHoverInfo();
    Current_ProgrammeTree_HoverInfoData = nullptr;
    static_cast<TProgramTree&>(tree_).ForgetRows();
    static_cast<TProgramTree&>(updatesTree_).ForgetRows();
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    // The wait text is painted at once, because the read below blocks the message loop.
    if (counter_.Handle()) ::UpdateWindow(counter_.Handle());
    tree_.Clear();
    updatesTree_.Clear();
    icons_.Clear();
    // The two system-component options are read again on each refresh, so changes made in the
    // Options window apply on the next read.
    manager_.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = OptionInt(L"CheckBox_PV7Software_ShowSysCompOther") != 0;
    manager_.FLAG_FIND_SYSTEMCOMPONENTS_MS = OptionInt(L"CheckBox_PV7Software_ShowSysCompMS") != 0;
    const auto t0 = std::chrono::steady_clock::now();
    manager_.Read();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    DebugLine(L"Uninstall.read took ms = " + std::to_wstring(ms));
    DebugLine(L"(Uninstallmodul) Read " + std::to_wstring(normal_.Count()) + L" programs in " + std::to_wstring(ms) + L" ms");
    FillTree(tree_, normal_);
    FillTree(updatesTree_, updates_);
    if (!listRead_) SortForCategory();  // a page opened in a category starts in its order
    Apply_Filter();
    Layout();
    StartSizeThread();
    // first is true only on the page's first read, so the automatic download and OnFirstRead run
    // once.
    const bool first = !listRead_;
    listRead_ = true;
    if (first && AppSettings().Checked(L"CheckBox_Community_AutoDownloadDB")) {
        // Once a day, without error messages.
        DebugLine(L"FormUninstall : Read DB");
        // The menus are updated only if the download really started.
        if (ratingsDownload_.Start(Handle(), true, true)) UpdateMenus();
    }
    if (first && OnFirstRead) OnFirstRead(*this);
}

void TForm_PV7_Uninstall::MenuItem_Community_RateClick() {
    TTreeData_Uninstall* d = SingleSelected();
    // Rating is offered only for a single rateable, non-update row in the normal tree, the same
    // test UpdateMenus uses to enable the entry.
    if (!d || !d->is_rateable || d->IsUpdate || &VisibleTree() != &tree_) return;
    // A result of 0 means nothing to update; otherwise the ratings are recomputed and the rows
    // repainted.
    if (RateOnline(Handle(), ratingHelper_, d->DisplayName, d->Community_InternalID, d->Community_Votes, 0) == 0) return;
    manager_.Community_Calculate_Stuff();
    tree_.Invalidate();
    UpdateMenus();
}

void TForm_PV7_Uninstall::MenuItem_Community_DownloadClick() {
    DebugLine(L"FormUninstall : Read DB");
    // The manual start passes false for both flags, unlike the automatic one at the first read.
    // The counter shows the downloading text until OnDone's Apply_Filter writes the count again.
    if (!ratingsDownload_.Start(Handle(), false, false)) return;
    counter_.SetCaption(Msg(MessageId::MESSAGE_DOWNLOADING_RATINGS));
    UpdateMenus();
}

ProgramFilter TForm_PV7_Uninstall::CurrentFilter() const {
    // The filter is gathered from the menu controls and settings at call time, so it reflects the
    // latest clicks and Options values.
    ProgramFilter f;
    f.category = category_;
    // Looks a control up by name and reads it as a check box; a name missing from items_ counts as
    // unchecked.
    auto checked = [this](const wchar_t* name) {
        auto it = items_.find(name);
        return it != items_.end() && static_cast<ui::TCheckBox*>(it->second)->Checked();
    };
    f.hideFrameworks = checked(L"CheckBox_HideFrameworks");
    f.hideRedistributables = checked(L"CheckBox_HideRedistributables");
    f.hideMicrosoft = checked(L"CheckBox_HideMicrosoft");
    // drive stays 0, which means no drive filter, unless All drives is off and a drive button is
    // checked.
    if (!checked(L"RadioButton_AllDrives"))
        for (wchar_t letter : driveLetters_)
            if (checked((L"RadioButton_Drive_" + std::wstring(1, letter)).c_str())) f.drive = letter;
    // The Windows drive stands in for records with no install location in PassesCategoryFilters.
    if (!WindowsFolder.empty()) f.windowsDrive = static_cast<wchar_t>(::towupper(WindowsFolder[0]));
    f.latestDays = OptionInt(L"AdvSpinEdit_PV7Software_LatestDays");
    f.minSizeMB = OptionInt(L"AdvSpinEdit_PV7Software_MinSize");
    f.now = NowLocal();
    return f;
}

ui::TTreeList& TForm_PV7_Uninstall::VisibleTree() const {
    // The Updates category shows updatesTree_, any other category tree_; the const_cast lets const
    // members hand out the tree.
    return category_ == kCategoryUpdates ? const_cast<ui::TTreeList&>(updatesTree_) : const_cast<ui::TTreeList&>(tree_);
}

size_t TForm_PV7_Uninstall::VisibleCount() const { return VisibleTree().VisibleRowCount(); }

void TForm_PV7_Uninstall::Apply_Filter() {
    // Shows the right tree, then marks each root node visible when it passes both the category
    // rules and the search text.
    const bool updates = category_ == kCategoryUpdates;
    tree_.SetVisible(!updates);
    updatesTree_.SetVisible(updates);
    ui::TTreeList& tree = VisibleTree();
    const ProgramFilter f = CurrentFilter();
    const std::wstring search = Upper(Trim(search_.Text()));
    size_t passing = 0, visible = 0;
    for (const auto& n : tree.RootNodes()) {
        const auto& d = *static_cast<const TTreeData_Uninstall*>(n->Data);
        const bool pass = PassesCategoryFilters(d, f);
        const bool show = pass && MatchesSearchText(d, search);
        // passing counts the category rules alone; visible also needs the search.
        passing += pass;
        visible += show;
        n->Visible = show;
        // A hidden row loses its selection, so a row the user can't see doesn't stay selected.
        if (!show) n->Selected = false;
    }
    tree.Refresh();
    MessageId key = MessageId::MESSAGE_SOFTWARE_HEADER;
    switch (category_) {
        case kCategoryUpdates: key = MessageId::MESSAGE_UPDATES_HEADER; break;
        case kCategoryRecent: key = MessageId::MESSAGE_SOFTWARE_HEADER_RECENTLY; break;
        case kCategoryLogged: key = MessageId::MESSAGE_SOFTWARE_HEADER_PROTOCOL; break;
        case kCategoryLarge: key = MessageId::MESSAGE_SOFTWARE_HEADER_BIG; break;
        case kCategoryBadRated: key = MessageId::MESSAGE_SOFTWARE_HEADER_BADRATING; break;
        default: break;
    }
    // All and Updates count all records in the tree, other categories those passing the category.
    // Example: Large with 40 passing and a search leaving 3 shows the header with 40 plus the
    // filtered note with 3.
    const size_t counted = (category_ == kCategoryAll || updates) ? tree.TotalCount() : passing;
    std::wstring text = MsgFormat(key, {std::to_wstring(counted)});
    if (visible != counted) text += L" (" + MsgFormat(MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED, {std::to_wstring(visible)}) + L")";
    counter_.SetCaption(text);

    if (visible == 0) {
        std::wstring html = Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_GENERAL);
        // Category texts are used only without search text; with a search the general text
        // explains the empty list.
        if (search.empty()) {
            switch (category_) {
                case kCategoryRecent:
                    html = MsgFormat(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_LATEST, {std::to_wstring(f.latestDays)});
                    break;
                case kCategoryLogged: html = Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_PROTOCOL); break;
                case kCategoryLarge:
                    html = MsgFormat(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_BIG, {std::to_wstring(f.minSizeMB)});
                    break;
                case kCategoryBadRated: html = Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_BADRATING); break;
                default: break;
            }
        }
        nothing_.SetHtmlText(L"<p align=\"center\">" + html + L"</p>");
    }
    nothing_.SetVisible(visible == 0);
    // Raised above the tree, which covers the same area.
    if (visible == 0 && nothing_.Handle())
        ::SetWindowPos(nothing_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The panel may describe a row that is now hidden, so it closes. SelectionChanged recounts the
    // checked visible rows and enables buttons and menus again.
    HideHoverInfo();
    SelectionChanged();
}

// Returns the record of the only visible selected row in the visible tree, or null when none or
// more than one is selected.
TTreeData_Uninstall* TForm_PV7_Uninstall::SingleSelected() const {
    TTreeData_Uninstall* found = nullptr;
    for (const auto& n : VisibleTree().RootNodes()) {
        if (!n->Visible || !n->Selected) continue;
        if (found) return nullptr;
        found = static_cast<TTreeData_Uninstall*>(n->Data);
    }
    return found;
}

// Checked visible rows come first, in tree order. If none is checked, the single selected row is
// used, so an uninstall works on a selection alone; the result is empty when neither exists.
std::vector<const TTreeData_Uninstall*> TForm_PV7_Uninstall::ChosenForUninstall() const {
    std::vector<const TTreeData_Uninstall*> out;
    for (const auto& n : VisibleTree().RootNodes())
        if (n->Visible && n->Checked) out.push_back(static_cast<const TTreeData_Uninstall*>(n->Data));
    if (out.empty())
        if (const TTreeData_Uninstall* d = SingleSelected()) out.push_back(d);
    return out;
}

// Counts the checked visible rows and sums their sizes for the ready label, then enables buttons
// and menus.
void TForm_PV7_Uninstall::SelectionChanged() {
    ui::TTreeList& tree = VisibleTree();
    size_t checked = 0;
    uint64_t sizeKB = 0;
    for (const auto& n : tree.RootNodes()) {
        if (!n->Visible || !n->Checked) continue;
        ++checked;
        sizeKB += LoadSizeKB(*static_cast<const TTreeData_Uninstall*>(n->Data));
    }
    if (checked > 0) {
        std::wstring html = MsgFormat(category_ == kCategoryUpdates ? MessageId::MESSAGEHTML_UPDATES_READYTOUNINSTALL
                                                                     : MessageId::MESSAGEHTML_SOFTWARE_READYTOUNINSTALL,
                                      {std::to_wstring(checked)});
        // Sizes are summed in KB and shown in rounded MB: 1536 KB gives 1.5, which rounds to 2. A
        // total of 0 KB adds no size line.
        if (sizeKB > 0)
            html += L"<br>" + MsgFormat(MessageId::MESSAGEHTML_READYTOUNINSTALL_ADDER,
                                        {std::to_wstring(static_cast<uint64_t>(std::llround(sizeKB / 1024.0)))});
        ready_.SetHtmlText(L"<p align=\"right\">" + html + L"</p>");
    }
    ready_.SetVisible(checked > 0);
    const TTreeData_Uninstall* single = SingleSelected();
    // Protocol actions need exactly one selected row that has a protocol.
    protocol_.SetEnabled(single && !single->Protokollfile.empty());
    // Uninstall is enabled exactly when ChosenForUninstall would return something.
    uninstall_.SetEnabled(checked > 0 || single);
    UpdateMenus();
}

void TForm_PV7_Uninstall::UpdateMenus() {
    // Menu entries follow the single selected row, the checked count and the ratings download
    // state; names missing from items_ are skipped.
    const TTreeData_Uninstall* d = SingleSelected();
    const bool prot = d && !d->Protokollfile.empty();
    const bool key = d && !d->Key.empty();
    size_t checked = 0;
    for (const auto& n : VisibleTree().RootNodes()) checked += n->Visible && n->Checked;
    auto enable = [this](const wchar_t* name, bool on) {
        auto it = items_.find(name);
        if (it != items_.end()) it->second->SetEnabled(on);
    };
    // Protocol entries exist in both menus, so both name prefixes are updated alike.
    for (const wchar_t* prefix : {L"MenuItem_", L"MenuItem_More_"}) {
        const std::wstring p = prefix;
        enable((p + L"ProtocolDetails").c_str(), prot);
        enable((p + L"ExportFiles").c_str(), prot && d->Protokoll_FileCount > 0);
        // Exporting registry changes needs counted registry entries and an undo file to copy.
        enable((p + L"ExportRegistry").c_str(), prot && d->Protokoll_RegCount > 0 && !d->regundofile.empty());
        enable((p + L"DeleteProtokoll").c_str(), prot);
    }
    enable(L"MenuItem_CommandLine", key);
    enable(L"MenuItem_DeleteEntry", key);
    enable(L"MenuItem_WebSite", d && IsWebAddress(d->Website));
    enable(L"MenuItem_SearchOnline", d != nullptr);
    enable(L"MenuItem_UnCheckAll", checked > 0);
    enable(L"MenuItem_Options", static_cast<bool>(OnOptions));
    // The same test as MenuItem_Community_RateClick, plus no earlier vote by this user for this
    // record.
    enable(L"MenuItem_Community_Rate", d && d->is_rateable && !d->IsUpdate && &VisibleTree() == &tree_ &&
                                           !ratingHelper_.Rating_isAlreadyRatedByThisUser(d->Community_InternalID, 0));
    // Download is offered only when none is running and none has finished today; abort only while
    // one runs.
    enable(L"MenuItem_Community_Download", !ratingsDownload_.Running() && !ratingsDownload_.DoneForToday());
    enable(L"MenuItem_Community_AbortDownload", ratingsDownload_.Running());
}

void TForm_PV7_Uninstall::HideMenus() {
    for (ui::TPanel* m : {&protocolMenu_, &moreMenu_, &filterMenu_})
        if (m->Visible()) m->SetVisible(false);
}

void TForm_PV7_Uninstall::ShowMenu(ui::TPanel* menu) {
    // Toggles: clicking the button of the open menu only closes it. Otherwise all menus and the
    // hover panel close, the entries are enabled afresh, and the menu opens below its own button.
    const bool show = !menu->Visible();
    HideMenus();
    HideHoverInfo();
    if (!show) return;
    UpdateMenus();
    static_cast<ui::TDropDownPanel*>(menu)->ShowBelow(menu == &protocolMenu_ ? protocol_ : menu == &moreMenu_ ? more_ : filter_);
}

// Install locations of the visible tree's shown rows, top to bottom.
std::vector<std::wstring> TForm_PV7_Uninstall::LocationsInDisplayOrder() const {
    std::vector<std::wstring> out;
    const ui::TTreeList& t = VisibleTree();
    for (size_t i = 0; i < t.VisibleRowCount(); ++i) out.push_back(RowData(i)->InstallLocation);
    return out;
}

// Null when the visible tree has no node at that row.
const TTreeData_Uninstall* TForm_PV7_Uninstall::RowData(size_t row) const {
    ui::TTreeNode* n = VisibleTree().RowNode(row);
    return n ? static_cast<const TTreeData_Uninstall*>(n->Data) : nullptr;
}

void TForm_PV7_Uninstall::SelectOnly(size_t row) {
    // Removes all checks, selects just that row and scrolls it into view; SelectionChanged then
    // updates the buttons, since checks and selection both changed.
    ui::TTreeList& t = VisibleTree();
    t.CheckAll(false);
    ui::TTreeNode* n = t.RowNode(row);
    t.SelectOnly(n);
    t.ScrollIntoView(n);
    SelectionChanged();
}

// ---- actions --------------------------------------------------------------------------------

void TForm_PV7_Uninstall::AdvToolBarButton_Uninstall_PV5Click() {
    // One question covers the whole batch: always in the Updates category, otherwise only if a
    // chosen record is a system component. Declining either warning stops the uninstall.
    const auto chosen = ChosenForUninstall();
    if (chosen.empty()) return;
    if (category_ == kCategoryUpdates) {
        if (!AskWarning(Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_UPDATES_OBEN),
                        Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_UPDATES_MITTE), L""))
            return;
    } else if (std::any_of(chosen.begin(), chosen.end(), [](const TTreeData_Uninstall* d) { return d->IsSystemComponent; })) {
        if (!AskWarning(Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_SYSCOMP_OBEN),
                        Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_SYSCOMP_MITTE), L""))
            return;
    }
    // Without a connected OnUninstall handler nothing is uninstalled and the event is only logged.
    if (!OnUninstall) {
        DebugLine(L"(Uninstallmodul) no uninstall dialog connected");
        return;
    }
    // Reset before the call, so only the run just made decides; the list is read again unless that
    // run reports it was cancelled.
    LastUninstallCancelled = false;
    HideHoverInfo();
    OnUninstall(chosen);
    if (!LastUninstallCancelled) AdvToolBarButton_RefreshClick();
}

// Removes the registry uninstall entry of the single selected row after a Yes, with No as the
// default answer. After a failure, a non-empty backupError selects the backup message; otherwise
// the key path is shown. Once the question is answered Yes, the list is read again either way.
void TForm_PV7_Uninstall::AdvToolBarButton_DeleteEntryClick() {
    TTreeData_Uninstall* d = SingleSelected();
    if (!d || d->Key.empty()) return;
    if (AskYesOrNo(MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_SURETODELETE_PV5, {d->DisplayName}), kAnswerNo) != kAnswerYes)
        return;
    std::wstring backupError;
    if (!Delete_UninstallEntry(*d, true, &backupError)) {
        if (!backupError.empty()) Show_BackupCreateError();
        else Show_Error(HtmlEscape(L"The uninstall entry could not be deleted:\r\n" + RootKeyName(d->root) + L"\\" + d->Key));
    }
    AdvToolBarButton_RefreshClick();
}

// Shows the command-line dialog modally over the page's top-level window; command changes only
// when OK, result 1, closes it. The handle must exist before the dialog is translated and skinned,
// and if it can't be created, false comes back with command untouched.
bool TForm_PV7_Uninstall::EditCommandLine(const std::wstring& description, std::wstring& command) {
    TForm_ST_CommandLine dialog(description, command);
    if (!dialog.CreateHandle()) return false;
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, dialog);
    ui::ApplyButtonSkin(dialog);
    HWND owner = ::GetAncestor(Handle(), GA_ROOT);
    if (dialog.ShowModal(owner) != 1) return false;
    command = dialog.Text();
    return true;
}

void TForm_PV7_Uninstall::MenuItem_CommandLineClick() {
    TTreeData_Uninstall* d = SingleSelected();
    // Only rows with a registry key can have their command edited.
    if (!d || d->Key.empty()) return;
    std::wstring command = d->Command;
    if (!EditCommandLine(Msg(MessageId::MESSAGEHTML_PV7_CHANGEUNINSTALLCOMMANDDESC), command)) return;
    if (command == d->Command) return;  // nothing changed: nothing is written
    // A changed command is stored as UninstallString under the record's key, copied into the
    // record and followed by a full read. A failed write leaves the record as it was.
    if (!RegWriteString(d->root, d->Key, L"UninstallString", command)) {
        Show_Error(HtmlEscape(L"The uninstall command could not be stored:\r\n" + RootKeyName(d->root) + L"\\" + d->Key));
        return;
    }
    d->Command = command;
    AdvToolBarButton_RefreshClick();
}

void TForm_PV7_Uninstall::MenuItem_WebSiteClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    if (!d) return;
    // Only web addresses: a program's entry could name any file or command here.
    if (!IsWebAddress(d->Website)) {
        DebugLine(L"(Uninstallmodul) website not opened, not a web address: " + d->Website);
        return;
    }
    // The trimmed text is opened, the same text IsWebAddress checked.
    if (OpenAddress) OpenAddress(Trim(d->Website));
}

void TForm_PV7_Uninstall::MenuItem_SearchOnlineClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    // The search address is built from the display name, so it works for any selected row.
    if (d && OpenAddress) OpenAddress(OnlineSearchAddress(d->DisplayName));
}

void TForm_PV7_Uninstall::MenuItem_UnCheckAllClick() {
    // Unchecks both trees, not only the visible one; Apply_Filter then refreshes the counter, the
    // ready label and the menus.
    for (ui::TTreeList* t : {&tree_, &updatesTree_}) t->CheckAll(false);
    Apply_Filter();
}

void TForm_PV7_Uninstall::MenuItem_ExportAllSoftwareClick() {
    std::vector<const TTreeData_Uninstall*> rows;
    // The report takes each record of the program tree in tree order, hidden rows included,
    // whatever the current category or search.
    for (const auto& n : tree_.RootNodes()) rows.push_back(static_cast<const TTreeData_Uninstall*>(n->Data));
    const std::string html = ProgramsReportHtml(rows, Msg(MessageId::MESSAGE_UNINSTALLPV5_REPORT_HEADER1),
                                                tree_.Columns[0].Caption, tree_.Columns[1].Caption, tree_.Columns[2].Caption);
    // The temp folder is created if needed and an old report removed before writing; the file then
    // opens with the shell's handler for .html.
    const std::wstring file = IncludeTrailingBackslash(UserTempFolder) + L"report.html";
    ::SHCreateDirectoryExW(nullptr, ExcludeTrailingBackslash(UserTempFolder).c_str(), nullptr);
    ::DeleteFileW(file.c_str());
    if (!WriteFileAtomic(file, html)) {
        Show_Error(HtmlEscape(L"The report could not be written: " + file + L"\r\n" + LastErrorText()));
        return;
    }
    if (OpenAddress) OpenAddress(file);
}

void TForm_PV7_Uninstall::AdvGlowButton_Protokolle_DetailsClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    if (!d || d->Protokollfile.empty()) return;
    // Protocols that LocateProtocolFile places outside the known log folders aren't opened; others
    // open in the protocol viewer, owned by the top-level window.
    if (LocateProtocolFile(d->Protokollfile, LogsFolder, LegacyLogsFolder) == ProtocolLocation::Outside) return;
    ShowInstallProtocol(::GetAncestor(Handle(), GA_ROOT), d->Protokollfile);
}

void TForm_PV7_Uninstall::MenuItem_ExportFilesClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    // Writes the protocol's Files_Added section to a chosen text file as ANSI lines and opens it;
    // a load or write failure shows the last system error.
    if (!d || d->Protokollfile.empty() || d->Protokoll_FileCount == 0) return;
    if (LocateProtocolFile(d->Protokollfile, LogsFolder, LegacyLogsFolder) == ProtocolLocation::Outside) return;
    std::wstring target;
    if (!AskSaveFile || !AskSaveFile(L"Textfile", L"*.txt", L"txt", target)) return;
    ProtocolText p;
    if (!p.Load(d->Protokollfile) || !WriteAnsiLines(target, p.Section(L"Files_Added"))) {
        Show_Error(L"Error:<br>" + HtmlEscape(LastErrorText()));
        return;
    }
    if (OpenAddress) OpenAddress(target);
}

void TForm_PV7_Uninstall::MenuItem_ExportRegistryClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    // Copies the registry undo file to the chosen path, overwriting an existing file there.
    if (!d || d->Protokollfile.empty() || d->Protokoll_RegCount == 0 || d->regundofile.empty()) return;
    if (LocateProtocolFile(d->regundofile, LogsFolder, LegacyLogsFolder) == ProtocolLocation::Outside) return;
    std::wstring target;
    if (!AskSaveFile || !AskSaveFile(L"Regfile", L"*.reg", L"reg", target)) return;
    if (!::CopyFileW(d->regundofile.c_str(), target.c_str(), FALSE)) {
        Show_Error(L"Error:<br>Copyfile failed!<br>" + HtmlEscape(LastErrorText()));
        return;
    }
    // The notice is skipped once HideRegExportMessage is 1; ticking the dialog's box stores that
    // value.
    if (RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"HideRegExportMessage") == 1) return;
    bool dontShow = false;
    InfoDialog(kIconInformation, Msg(MessageId::MESSAGEHTML_REGEXPORT_NOTICE), ProgramTitle, dontShow, true,
               Msg(MessageId::MESSAGE_REBOOT_NEEDED_CHECKBOX));
    if (dontShow) RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"HideRegExportMessage", 1);
}

void TForm_PV7_Uninstall::MenuItem_ImportPV4Click() {
    std::wstring common;
    wchar_t buf[MAX_PATH] = {};
    // If the common application data folder can't be found, the start folder loses its prefix.
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) common = buf;
    std::vector<std::wstring> files;
    if (!AskOpenFiles || !AskOpenFiles(L"PV4-Log", L"*.ECL", common + L"\\korvath\\Korvath Purvane 4", files)) return;
    V4ImportCallbacks cb;
    // A file from another user is imported only after a Yes, with No as the default answer.
    cb.askWrongUser = [](const std::wstring& fileName, const std::wstring& user) {
        return AskYesOrNo(MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_PV5_SURETOIMPORT_WRONGUSER, {fileName, user}),
                          kAnswerNo) == kAnswerYes;
    };
    cb.showError = [](const std::wstring& html) { Show_Error(html); };
    int imported = 0;
    for (const auto& f : files)
        if (ImportV4DataFile(f, LogsFolder, cb)) ++imported;
    // The list is read again only if an import succeeded; the count is shown even when it is 0.
    if (imported > 0) AdvToolBarButton_RefreshClick();
    Show_Info(MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_PV5_IMPORTEDFROMUI4, {std::to_wstring(imported)}));
}

void TForm_PV7_Uninstall::MenuItem_DeleteProtokollClick() {
    const TTreeData_Uninstall* d = SingleSelected();
    if (!d || d->Protokollfile.empty()) return;
    if (AskYesOrNo(MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_SURETODELETEPROTOCOL, {d->DisplayName}), kAnswerNo) != kAnswerYes)
        return;
    // Only protocols of the own log folder are deleted; the older version's stay as they are.
    std::vector<std::wstring> failed;
    // The protocol and its .reg twin are both handled; missing files are skipped, and a file
    // outside the own log folder or one that fails to delete is listed in the error.
    for (const std::wstring& f : {d->Protokollfile, ProtocolRegTwin(d->Protokollfile)}) {
        if (f.empty() || !FileExists(f)) continue;
        if (LocateProtocolFile(f, LogsFolder, LegacyLogsFolder) != ProtocolLocation::Logs || !::DeleteFileW(f.c_str()))
            failed.push_back(f);
    }
    if (!failed.empty()) {
        std::wstring text = L"The protocol could not be deleted:";
        for (const auto& f : failed) text += L"\r\n" + f;
        Show_Error(HtmlEscape(text));
    }
    // Read again so the row loses its protocol status.
    AdvToolBarButton_RefreshClick();
}

void TForm_PV7_Uninstall::AdvGlowButton_ExplorerClick() {
    ::SHCreateDirectoryExW(nullptr, LogsFolder.c_str(), nullptr);
    if (OpenAddress) OpenAddress(LogsFolder);
}

// ---- hover information ----------------------------------------------------------------------

void TForm_PV7_Uninstall::HotRowChanged(TTreeData_Uninstall* d, int rowTop) {
    if (!d && infoIcon_.Visible() && infoIcon_.Handle()) {
        // The mouse left the list for the row's picture, which lies above it: the row stays the
        // one the picture tells about, so that a click on it shows that row's information.
        POINT p{};
        RECT r{};
        if (::GetCursorPos(&p) && ::GetWindowRect(infoIcon_.Handle(), &r) && ::PtInRect(&r, p)) return;
    }
    // The stored record and row top are what ShowHoverInfo uses when the icon is clicked.
    Current_ProgrammeTree_HoverInfoData = d;
    hoverRowTop_ = rowTop;
    if (!d) {
        // With no hot row the icon hides, unless the panel is open; then it stays, so the panel
        // keeps its anchor.
        if (!hoverPanel_.Visible()) infoIcon_.SetVisible(false);
        return;
    }
    // A new row closes the previous row's panel before the icon moves.
    HideHoverInfo();
    ui::TTreeList& t = VisibleTree();
    // InfoIcon_X already includes the cell's left edge and InfoIcon_Y is relative to the row, both
    // set by DrawProgramCell; adding the tree's position gives page coordinates.
    infoIcon_.SetBounds(t.Left() + d->InfoIcon_X, t.Top() + rowTop + d->InfoIcon_Y, 16, 16);
    infoIcon_.SetVisible(true);
    // Raised above the tree, which it overlaps.
    if (infoIcon_.Handle()) ::SetWindowPos(infoIcon_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm_PV7_Uninstall::ShowHoverInfo() {
    const TTreeData_Uninstall* d = Current_ProgrammeTree_HoverInfoData;
    // The record comes from the last HotRowChanged; with none, nothing opens.
    if (!d) return;
    const std::wstring status = Msg(d->Protokollfile.empty() ? MessageId::MESSAGE_PROGRAMME_HOVER_STATUS_NORMAL
                                                             : MessageId::MESSAGE_PROGRAMME_HOVER_STATUS_PROT);
    auto row = [](const wchar_t* label, const std::wstring& value) {
        // Values are escaped; the labels are fixed text.
        return L"<b>" + std::wstring(label) + L"</b> " + HtmlEscape(value) + L"<br>";
    };
    hoverText_.SetHtmlText(row(L"Version:", d->Version) + row(L"Ordner:", d->InstallLocation) + row(L"Status:", status) +
                           row(L"Internet:", d->Website));
    // At least 400 pixels, wider for long folders.
    int width = 400;
    if (HDC dc = ::GetDC(Handle())) {
        HGDIOBJ old = ::SelectObject(dc, Font());
        SIZE s{};
        const std::wstring longest = L"Ordner: " + d->InstallLocation;
        ::GetTextExtentPoint32W(dc, longest.c_str(), static_cast<int>(longest.size()), &s);
        ::SelectObject(dc, old);
        ::ReleaseDC(Handle(), dc);
        width = std::max(width, static_cast<int>(s.cx) + 40);
    }
    // Never wider than the page minus 8 pixels.
    width = std::min(width, Width() - 8);
    const int height = 74;
    // Normally right of the icon and 4 pixels higher.
    int x = infoIcon_.Left() + 20, y = infoIcon_.Top() - 4;
    if (x + width > Width() - 4) {
        // Centred below the row when it does not fit beside the picture.
        x = std::max(4, (Width() - width) / 2);
        y = VisibleTree().Top() + hoverRowTop_ + kRowHeight;
    }
    // If it would run off the bottom it goes above the row instead, but never above the page top.
    if (y + height > Height() - 4) y = std::max(0, VisibleTree().Top() + hoverRowTop_ - height);
    hoverPanel_.SetBounds(x, y, width, height);
    hoverText_.SetBounds(10, 8, width - 20, height - 12);
    hoverPanel_.SetVisible(true);
    if (hoverPanel_.Handle())
        ::SetWindowPos(hoverPanel_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void TForm_PV7_Uninstall::HideHoverInfo() {
    if (hoverPanel_.Visible()) hoverPanel_.SetVisible(false);
}

// ---- layout ---------------------------------------------------------------------------------

void TForm_PV7_Uninstall::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    // Buttons keep their widths and line up left to right with 8-pixel gaps; x ends after the last
    // one.
    for (ui::TBrioButton* b : {&refresh_, &uninstall_, &protocol_, &more_, &filter_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        x += b->Width() + 8;
    }
    // The search box takes the space left, between 120 and 240 pixels, aligned right: with buttons
    // ending at 520 on an 854-pixel page, 318 is clamped to 240.
    const int searchWidth = std::clamp(w - x - 16, 120, 240);
    search_.SetBounds(w - 8 - searchWidth, kButtonTop + 6, searchWidth, 22);
    // The counter takes the left half, at least 200 wide, and the ready label the right half.
    counter_.SetBounds(8, kCounterTop + 8, std::max(200, w / 2 - 8), 20);
    ready_.SetBounds(w / 2, kCounterTop, w / 2 - 8, 34);
    for (ui::TTreeList* t : {&tree_, &updatesTree_}) {
        // Both trees share the area below the toolbar; only one is visible at a time.
        t->SetBounds(0, kListTop, w, std::max(60, h - kListTop));
        t->FitColumns({0});
    }
    nothing_.SetBounds(40, kListTop + 80, std::max(100, w - 80), 80);
}

LRESULT TForm_PV7_Uninstall::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages of the ratings download job are consumed before anything else.
    if (ratingsDownload_.HandleJobMessage(msg, wp, lp)) return 0;
    if (msg == WM_SIZE) {
        // The base class handles the resize before Layout reads the new size.
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    // A left click on the page itself closes open menus.
    if (msg == WM_LBUTTONDOWN) HideMenus();
    return TModulePage::HandleMessage(msg, wp, lp);
}

}  // namespace pv
