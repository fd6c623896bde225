/*
 * Runs the uninstall dialog. A confirm page shows the chosen programs, store apps or toolbars as
 * paged tiles, a progress page follows the engine while it removes them, an undo-plan page can be
 * called up by the engine mid-run, and a results page shows counters and failures. The constructor
 * builds every page once. Add_SourceTree_To_UninstallList or Add_OtherItems_To_UninstallList fills
 * the confirm page, and Execute shows the window modally. The Uninstall click posts kRunMessage,
 * whose handler RunAll connects the engine's callbacks to the form, calls Run and then fills the
 * results page; started_ and running_ decide what Abort and closing do.
 */
#include "uninstall/ui/uninstall_dialog.h"

#include <shellapi.h>

#include <algorithm>

#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "foundation/settings_table.h"
#include "foundation/settings_store.h"
#include "ui/options_opener.h"
#include "ui/skins/stripe_cells.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Client size of the dialog. Execute turns it into a window size with AdjustWindowRectEx, so these
// values are the designed client area, not the outer frame.
constexpr int kWidth = 720, kHeight = 500;
// The page control spans y 48 to 440, below the 40-pixel step strip and above the bottom button
// row at 452.
constexpr int kPagesTop = 48, kPagesHeight = 392;
constexpr int kButtonsTop = 452;
// Number of tile places on the confirm page. Paging with the < and > buttons moves firstTile_ by
// this many items at a time.
constexpr int kTileCount = 4;
constexpr int kTileWidth = 156, kTileHeight = 136, kTileTop = 64;
// Each result counter takes this much width. LayoutResultTiles gives each one 104 pixels
// (kStatWidth - 8), so there is an 8-pixel gap between neighbours.
constexpr int kStatWidth = 112;
// Starts the run once the click that asked for it has returned.
constexpr UINT kRunMessage = WM_APP + 61;

// Short helper that formats a count as decimal text for captions and placeholders.
std::wstring N(int64_t v) { return std::to_wstring(v); }

// Builds a variant of the default UI font with a given weight. heightDelta enlarges it in either
// height convention. Example: lfHeight -12 with delta 4 becomes -16, and lfHeight 16 becomes 20.
// The caller owns the returned font.
HFONT MakeFont(int weight, int heightDelta) {
    LOGFONTW lf{};
    ::GetObjectW(ui::DefaultFont(), sizeof lf, &lf);
    lf.lfWeight = weight;
    if (heightDelta) lf.lfHeight = lf.lfHeight < 0 ? lf.lfHeight - heightDelta : lf.lfHeight + heightDelta;
    return ::CreateFontIndirectW(&lf);
}

// Wraps HTML in a centred paragraph for the HTML labels on the progress and results pages.
std::wstring Centred(const std::wstring& html) { return L"<P align=\"center\">" + html + L"</P>"; }

// Texts of the undo plan page and its questions: hidden labels of the window, translated with it.
struct DesignTextEntry {
    // Control name of a hidden label. TranslateForm can replace that label's caption, and
    // DesignText reads the caption back by this name.
    const wchar_t* name;
    const wchar_t* german;
};
// Default texts for the undo plan and its two questions. The constructor turns each entry into an
// invisible label, so they are translated together with the window. %1, %2 and %3 are filled in
// later by FillPlaceholders.
constexpr DesignTextEntry kUndoTexts[] = {
    {L"Label_UndoPlanHeader",
     L"Das Installationsprotokoll von <b>%1</b> wird jetzt r\u00FCckg\u00E4ngig gemacht: %2 \u00C4nderungen. "
     L"%3 abgelehnte Eintr\u00E4ge bleiben, wie sie sind."},
    {L"Label_UndoPlanForeign", L"<font color=\"#C00000\">Von einem anderen Konto geschrieben (%1).</font>"},
    {L"Label_UndoGroupCount", L"%1 \u00C4nderungen, %2 abgelehnt"},
    {L"Label_UndoGroup_Folders", L"Ordner, die dabei leer werden"},
    {L"Label_UndoGroup_Services", L"Dienste"},
    {L"Label_UndoGroup_Processes", L"Laufende Programme"},
    {L"Label_UndoAction_DeleteFile", L"wird gel\u00F6scht"},
    {L"Label_UndoAction_RemoveFolder", L"wird entfernt, wenn leer"},
    {L"Label_UndoAction_RemoveService", L"wird beendet und entfernt"},
    {L"Label_UndoAction_EndProcess", L"wird beendet"},
    {L"Label_UndoAction_SetValue", L"erh\u00E4lt seinen fr\u00FCheren Wert"},
    {L"Label_UndoAction_DeleteValue", L"Wert wird gel\u00F6scht"},
    {L"Label_UndoAction_DeleteKey", L"Schl\u00FCssel wird gel\u00F6scht"},
    {L"Label_UndoAction_DeleteKeyIfEmpty", L"Schl\u00FCssel wird gel\u00F6scht, wenn leer"},
    {L"Label_UndoAction_DeleteEntry", L"Deinstallationseintrag wird gel\u00F6scht"},
    {L"Label_UndoRefused", L"abgelehnt: %1"},
    {L"Label_UndoReason_NotADrivePath", L"kein Pfad auf einem Laufwerk"},
    {L"Label_UndoReason_ParentStep", L"Pfad mit \u201E..\u201C"},
    {L"Label_UndoReason_BadName", L"ein Name, den Windows anders liest"},
    {L"Label_UndoReason_WindowsFolder", L"im Windows-Ordner"},
    {L"Label_UndoReason_ProtectedFolder", L"gesch\u00FCtzter Ordner"},
    {L"Label_UndoReason_PersonalFolder", L"in den pers\u00F6nlichen Ordnern eines Benutzers"},
    {L"Label_UndoReason_OtherProgram", L"im Ordner eines anderen installierten Programms"},
    {L"Label_UndoReason_UserHive", L"Registry-Datei eines Benutzerprofils"},
    {L"Label_UndoReason_NotAFile", L"keine gew\u00F6hnliche Datei"},
    {L"Label_UndoReason_SystemService", L"ein Dienst von Windows"},
    {L"Label_UndoReason_BadServiceName", L"kein Dienstname"},
    {L"Label_UndoReason_ImageNotAdded", L"sein Programm hat das Setup nicht angelegt"},
    {L"Label_UndoReason_NotRecorded", L"laut Protokoll nicht vom Setup ge\u00E4ndert"},
    {L"Label_UndoReason_RootNotRecorded", L"ein Zweig, den das Protokoll nie aufzeichnet"},
    {L"Label_UndoReason_ProtectedKey", L"ein Schl\u00FCssel von Windows oder ein ganzer Dateityp"},
    {L"Label_UndoReason_ServiceKept", L"geh\u00F6rt zu einem Dienst, der bleibt"},
    {L"Label_UndoReason_OtherProgramEntry", L"Eintrag eines anderen installierten Programms"},
    {L"Label_UndoReason_NotAnEntry", L"kein Deinstallationseintrag"},
    {L"Label_UndoReason_BadLine", L"Zeile der Registry-Datei nicht lesbar"},
    {L"Label_AskForeignProtocol",
     L"Das Installationsprotokoll von <b>%1</b> wurde weder von einem Administrator noch von Ihnen geschrieben, "
     L"sondern von einem anderen Konto (%2). Jeder Benutzer kann Dateien in den Protokollordner legen."
     L"<br><br>Soll es trotzdem verwendet werden?"},
    {L"Label_AskStillInstalled",
     L"<b>%1</b> ist noch installiert: Sein Eintrag und sein Deinstallationsprogramm sind noch vorhanden. Die "
     L"Deinstallation wurde abgebrochen oder ist fehlgeschlagen.<br><br>Soll trotzdem das Installationsprotokoll "
     L"r\u00FCckg\u00E4ngig gemacht und nach Resten gesucht werden?"},
};

// The label that names each reason for refusing a plan item.
std::wstring ReasonLabel(undoplan::Refusal r) {
    using undoplan::Refusal;
    // Maps each refusal reason to the name of its hidden label. Refusal::None falls through to an
    // empty name, and DesignText returns empty text for it.
    switch (r) {
        case Refusal::NotADrivePath: return L"Label_UndoReason_NotADrivePath";
        case Refusal::ParentStep: return L"Label_UndoReason_ParentStep";
        case Refusal::BadName: return L"Label_UndoReason_BadName";
        case Refusal::WindowsFolder: return L"Label_UndoReason_WindowsFolder";
        case Refusal::ProtectedFolder: return L"Label_UndoReason_ProtectedFolder";
        case Refusal::PersonalFolder: return L"Label_UndoReason_PersonalFolder";
        case Refusal::OtherProgram: return L"Label_UndoReason_OtherProgram";
        case Refusal::UserHive: return L"Label_UndoReason_UserHive";
        case Refusal::NotAFile: return L"Label_UndoReason_NotAFile";
        case Refusal::SystemService: return L"Label_UndoReason_SystemService";
        case Refusal::BadServiceName: return L"Label_UndoReason_BadServiceName";
        case Refusal::ImageNotAdded: return L"Label_UndoReason_ImageNotAdded";
        case Refusal::NotRecorded: return L"Label_UndoReason_NotRecorded";
        case Refusal::RootNotRecorded: return L"Label_UndoReason_RootNotRecorded";
        case Refusal::ProtectedKey: return L"Label_UndoReason_ProtectedKey";
        case Refusal::ServiceKept: return L"Label_UndoReason_ServiceKept";
        case Refusal::OtherProgramEntry: return L"Label_UndoReason_OtherProgramEntry";
        case Refusal::NotAnEntry: return L"Label_UndoReason_NotAnEntry";
        case Refusal::BadLine: return L"Label_UndoReason_BadLine";
        case Refusal::None: break;
    }
    return {};
}

std::wstring ActionLabel(undoplan::RegAction a) {
    using undoplan::RegAction;
    // Maps a registry action to the name of its hidden label. RegAction::None yields an empty
    // name.
    switch (a) {
        case RegAction::SetValue: return L"Label_UndoAction_SetValue";
        case RegAction::DeleteValue: return L"Label_UndoAction_DeleteValue";
        case RegAction::DeleteKey: return L"Label_UndoAction_DeleteKey";
        case RegAction::DeleteKeyIfEmpty: return L"Label_UndoAction_DeleteKeyIfEmpty";
        case RegAction::DeleteEntry: return L"Label_UndoAction_DeleteEntry";
        case RegAction::None: break;
    }
    return {};
}

// A registry item as one line: the key, and the value in the registry editor's form.
std::wstring RegistryObject(const undoplan::RegItem& i) {
    // An item without an action is a line of the registry file itself, shown as its line number in
    // brackets followed by the raw text.
    if (i.action == undoplan::RegAction::None) return L"[" + std::to_wstring(i.line) + L"] " + FromU16(i.text);
    // A refused non-entry is shown by its own text, without a root or key built from it.
    if (i.refusal == undoplan::Refusal::NotAnEntry) return FromU16(i.text);
    // Root name plus backslash and key. An empty key leaves the root alone, for example just the
    // root name.
    std::wstring s = FromU16(regfile::RootName(i.root)) + (i.key.empty() ? L"" : L"\\" + FromU16(i.key));
    // Value actions append the value name in quotes, or "@" for the unnamed default value, as a
    // .reg file writes it.
    if (i.action == undoplan::RegAction::SetValue || i.action == undoplan::RegAction::DeleteValue)
        s += i.value.empty() ? std::wstring(L"  @") : L"  \"" + FromU16(i.value) + L"\"";
    return s;
}

}  // namespace

TDoUninstallOptions ReadDoUninstallOptions() {
    // Builds the uninstall options from the application settings, asking for each option name
    // whether it is checked.
    return TDoUninstallOptions::FromSettings([](const std::wstring& n) { return AppSettings().Checked(n); });
}

// ---- TUninstallTile ----------------------------------------------------------------------

TUninstallTile::TUninstallTile(ui::TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}

// The tile owns the icon that SetItem extracted and frees it here.
TUninstallTile::~TUninstallTile() {
    if (icon_) ::DestroyIcon(icon_);
}

// Replaces everything the tile shows and repaints it. Passing empty texts clears a tile that has
// no item.
void TUninstallTile::SetItem(const std::wstring& name, const std::wstring& line2, const std::wstring& size,
                             const std::wstring& iconFile, int iconIndex, bool broken) {
    name_ = name;
    line2_ = line2;
    size_ = size;
    broken_ = broken;
    // Clears the app picture and the old icon first, so a reused tile never shows the previous
    // item's image. ShowTiles sets Picture again after this call for apps.
    Picture = {};
    if (icon_) ::DestroyIcon(icon_);
    icon_ = nullptr;
    if (!iconFile.empty() && !name.empty()) {
        // The file names an icon the uninstall entry gave: read it, never run anything.
        HICON large = nullptr;
        // Extracts only the large icon at iconIndex. ExtractIconExW returns how many icons it
        // extracted, so a failure or a missing file leaves icon_ null and Paint falls back to
        // DefaultIcon.
        if (::ExtractIconExW(iconFile.c_str(), iconIndex, &large, nullptr, 1) > 0 && large) icon_ = large;
    }
    Invalidate();
}

// Paints the background, then the frame, one image, and up to three centred text lines. An empty
// name_ stops painting after the background and any Picture.
void TUninstallTile::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    PaintBackground(dc, rc);
    // The white fill and the light grey one-pixel border are drawn only for framed tiles that show
    // an item. current_ and resultIcon_ set Framed to false.
    if (Framed && !name_.empty()) {
        ::FillRect(dc, &rc, ui::ThemeBrush(ui::CurrentTheme().window));
        UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, RGB(0xD0, 0xD0, 0xD0)));
        HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        ::Rectangle(dc, 0, 0, Width(), Height());
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    // An app picture decides its own size; otherwise the icon is drawn at 32 pixels. Either way it
    // is centred horizontally 10 pixels from the top.
    const int iconSize = Picture.Empty() ? 32 : Picture.width;
    const int ix = (Width() - iconSize) / 2, iy = 10;
    if (!Picture.Empty()) {
        // The priority is Picture, then the extracted icon, then the default icon from the skin.
        // The default icon is skipped when the skin could not be loaded.
        Picture.Draw(dc, ix, iy);
    } else if (name_.empty()) {
        return;
    } else if (icon_) {
        ::DrawIconEx(dc, ix, iy, icon_, 32, 32, 0, nullptr, DI_NORMAL);
    } else if (DefaultIcon && !DefaultIcon->Empty()) {
        DefaultIcon->Draw(dc, ix, iy, 32, 32);
    }
    if (name_.empty()) return;
    ::SetBkMode(dc, TRANSPARENT);
    // Text starts 8 pixels under the image. With a 32-pixel icon that is y 50.
    int y = iy + iconSize + 8;
    // Creates a bold copy of whatever font the DC currently holds, so the name follows the
    // control's font. A broken entry is drawn in red.
    LOGFONTW lf{};
    ::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    UniqueGdiObject bold(::CreateFontIndirectW(&lf));
    HGDIOBJ oldFont = ::SelectObject(dc, bold.get());
    ::SetTextColor(dc, broken_ ? RGB(0xC0, 0, 0) : ui::CurrentTheme().windowText);
    // The name gets a 30-pixel box that wraps onto two lines and ends with an ellipsis. The
    // following lines start 32 pixels further down.
    RECT t{6, y, Width() - 6, y + 30};
    ::DrawTextW(dc, name_.c_str(), static_cast<int>(name_.size()), &t,
                DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
    ::SelectObject(dc, oldFont);
    y += 32;
    ::SetTextColor(dc, RGB(0x40, 0x40, 0x40));
    // The second line and the size line are 16 pixels each. An empty line is skipped, so the size
    // moves up when there is no second line.
    for (const std::wstring* line : {&line2_, &size_}) {
        if (line->empty()) continue;
        RECT r{6, y, Width() - 6, y + 16};
        ::DrawTextW(dc, line->c_str(), static_cast<int>(line->size()), &r,
                    DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        y += 16;
    }
}

// Answers a text query with the program name. Every other query goes to the base control.
bool TUninstallTile::AnswerQuery(ui::Query q, std::wstring& answer) {
    if (q != ui::Query::Text) return TWinControl::AnswerQuery(q, answer);
    answer = name_;
    return true;
}

// ---- the dialog --------------------------------------------------------------------------

TForm_DoUninstall::TForm_DoUninstall()
    : ui::TForm(L"TForm_DoUninstall", L"Form_DoUninstall", kWidth, kHeight),
      pages_(Add<ui::TPageControl>(L"PageControl_DoUninstall", 0, kPagesTop, kWidth, kPagesHeight)),
      status_(pages_.AddSheet(L"TabSheet_WindowsUninstall", 0, L"")
                  .Add<ui::TLabel>(L"StatusLabel_Uninstall", 0, 16, 236, kWidth - 32, 18, L"")),
      options_(Add<ui::TBrioButton>(L"BrioButton_Options", 1, 16, kButtonsTop, L"Optionen")),
      uninstall_(Add<ui::TBrioButton>(L"BrioButton_Uninstall", 1, 470, kButtonsTop, L"Deinstallieren")),
      abort_(Add<ui::TBrioButton>(L"BrioButton_Abort", 1, 600, kButtonsTop, L"Abbrechen")) {
    // Fonts for the current step in the step strip and for the large counter values on the results
    // page. The form keeps both alive.
    boldFont_.reset(MakeFont(FW_BOLD, 0));
    bigFont_.reset(MakeFont(FW_BOLD, 4));
    stripe_ = std::make_unique<TStripeSkinner>();
    // The default tile icon and the two result pictures exist only when the main stripe skin
    // loads. Otherwise they stay empty and Paint falls back accordingly.
    if (LoadMainStripe(*stripe_)) {
        defaultIcon_ = ui::PictureFromSkinImage(stripe_->GetOnePngImage(32, stripe::Uninstall, false, 1.0f));
        okPicture_ = ui::PictureFromSkinImage(stripe_->GetOnePngImage(64, stripe::AllRight, false, 1.0f));
        errorPicture_ = ui::PictureFromSkinImage(stripe_->GetOnePngImage(64, stripe::Error, false, 1.0f));
    }

    // The step strip.
    auto& strip = Add<ui::TPanel>(L"Panel_Steps", 0, 0, 0, kWidth, 40, ui::CurrentTheme().header);
    // Four step captions, placed 172 pixels apart starting at x 24 (24, 196, 368, 540). SetStep
    // later marks the current one.
    const MessageId stepTexts[] = {MessageId::MESSAGE_PV7_DOUNINSTALL_STEP1, MessageId::MESSAGE_PV7_DOUNINSTALL_STEP2,
                                   MessageId::MESSAGE_PV7_DOUNINSTALL_STEP3, MessageId::MESSAGE_PV7_DOUNINSTALL_STEP4};
    for (int i = 0; i < 4; ++i) {
        auto& l = strip.Add<ui::TLabel>(L"Label_Step" + N(i + 1), 0, 24 + i * 172, 12, 160, 18,
                                        N(i + 1) + L". " + Msg(stepTexts[i]));
        l.ParentBackground = true;
        steps_.push_back(&l);
    }

    // Pages, in their order. The progress page exists already (it holds the status label).
    confirmSheet_ = &pages_.AddSheet(L"TabSheet_Confirm", 0, L"");
    // The progress sheet was created in the initializer list because the status label lives on it.
    // Here it is only looked up by name.
    progressSheet_ = pages_.FindPage(L"TabSheet_WindowsUninstall");
    resteSheet_ = &pages_.AddSheet(L"TabSheet_Reste", 0, L"");
    doneSheet_ = &pages_.AddSheet(L"TabSheet_Done", 0, L"");
    deleteSheet_ = &pages_.AddSheet(L"TabSheet_Delete", 0, L"");
    restoreSheet_ = &pages_.AddSheet(L"TabSheet_SystemRestore", 0, L"");
    undoSheet_ = &pages_.AddSheet(L"TabSheet_UndoPlan", 0, L"");

    // Confirm page.
    auto& c = *confirmSheet_;
    // Header of the confirm page. PrepareConfirmPage fills it with the count, the kind and the
    // size.
    header_ = &c.Add<ui::THTMLabel>(L"HTMLabel_Header", 0, 16, 8, kWidth - 32, 48, L"");
    header_->Style.fontSizePt = 10;
    // Tiles get provisional positions here. ShowTiles re-centres the visible ones every time they
    // are shown.
    for (int i = 0; i < kTileCount; ++i) {
        auto& tile = c.Add<TUninstallTile>(L"Panel_Tile" + N(i + 1), 44 + i * (kTileWidth + 8), kTileTop, kTileWidth,
                                           kTileHeight);
        tile.DefaultIcon = &defaultIcon_;
        tiles_.push_back(&tile);
    }
    tilesBack_ = &c.Add<ui::TBrioButton>(L"BrioButton_TilesBack", 0, 8, kTileTop + 52, L"<");
    tilesNext_ = &c.Add<ui::TBrioButton>(L"BrioButton_TilesNext", 0, kWidth - 36, kTileTop + 52, L">");
    for (auto* b : {tilesBack_, tilesNext_}) {
        b->AutoWidth = false;
        b->SetBounds(b->Left(), b->Top(), 28, 33);
    }
    tilesBack_->OnClick = [this](ui::TWinControl&) {
        // Steps back one page of four and clamps at the start. Example: firstTile_ 8 becomes 4,
        // and 2 becomes 0.
        firstTile_ = firstTile_ >= kTileCount ? firstTile_ - kTileCount : 0;
        ShowTiles();
    };
    tilesNext_->OnClick = [this](ui::TWinControl&) {
        // Moves forward only when items remain beyond the current page. With 10 items, 4 goes to
        // 8, but 8 stays at 8 because 12 is not below 10.
        if (firstTile_ + kTileCount < ItemCount()) firstTile_ += kTileCount;
        ShowTiles();
    };
    auto& warnPanel = c.Add<ui::TPanel>(L"Panel_Warning", 0, 16, 222, kWidth - 32, 58, RGB(0xFF, 0xF8, 0xE1));
    warnPanel.Border = true;
    warning_ = &warnPanel.Add<ui::THTMLabel>(L"HTMLabel_Warning", 0, 10, 8, kWidth - 52, 44, L"");
    warning_->Background = RGB(0xFF, 0xF8, 0xE1);
    deepScan_ = &c.Add<ui::TCheckBox>(L"CheckBox_Progs_ResteSuchen", 1, 16, 296, kWidth - 32,
                                      L"Nach der Deinstallation nach Resten suchen (empfohlen)", true);
    restorePoint_ = &c.Add<ui::TCheckBox>(L"CheckBox_Progs_RestorePoint", 1, 16, 322, kWidth - 32,
                                          L"Vorher einen Wiederherstellungspunkt erstellen", false);
    // The restore point option starts hidden. PrepareConfirmPage also unchecks and hides it each
    // time the page is prepared.
    restorePoint_->SetVisible(false);

    // Progress page.
    auto& p = *progressSheet_;
    working_ = &p.Add<ui::THTMLabel>(L"HTMLabel_Working", 0, 16, 12, kWidth - 32, 52, L"");
    // Tile for the program being removed, centred on the progress page. ShowCurrentItem updates it
    // from the engine's progress callback.
    current_ = &p.Add<TUninstallTile>(L"Panel_CurrentProgram", (kWidth - 240) / 2, 76, 240, 140);
    current_->DefaultIcon = &defaultIcon_;
    current_->Framed = false;
    progressText_ = &p.Add<ui::TLabel>(L"Label_Progress", 0, 16, 262, 200, 18, L"");
    progress_ = &p.Add<ui::TProgressBar>(L"ProgressBar_Uninstall", 16, 284, kWidth - 32, 18);
    stopWaiting_ = &p.Add<ui::TBrioButton>(L"BrioButton_StopWaitingForOrgUninstall", 1, 16, 324,
                                           L"Original-Deinstallation ist beendet");
    abort2_ = &p.Add<ui::TBrioButton>(L"BrioButton_Abort2", 1, 0, 324, L"Abbrechen");
    // Stop-waiting is enabled only while a program's own uninstaller runs. OnProgramStart enables
    // it, and OnProgramDone and the questions disable it.
    stopWaiting_->SetEnabled(false);
    stopWaiting_->OnClick = [this](ui::TWinControl&) { BrioButton_StopWaitingForOrgUninstallClick(); };
    abort2_->OnClick = [this](ui::TWinControl&) { BrioButton_AbortClick(); };

    // Restore point page.
    restoreText_ = &restoreSheet_->Add<ui::THTMLabel>(L"HTMLabel_SystemRestore", 1, 16, 120, kWidth - 32, 60,
                                                      L"<P align=\"center\"><b>Ein Wiederherstellungspunkt wird "
                                                      L"erstellt.</b><br>Bitte warten ...</P>");

    // Undo plan page: what undoing a protocol will do, item by item, with the refused ones.
    auto& u = *undoSheet_;
    undoHeader_ = &u.Add<ui::THTMLabel>(L"HTMLabel_UndoPlan", 0, 16, 8, kWidth - 32, 48, L"");
    // Two columns, object and action. The action column takes the remaining width minus 24 pixels.
    undoList_ = &u.Add<ui::TTreeList>(L"VirtualTree_UndoPlan", 0, 16, 60, kWidth - 32, 276);
    undoList_->Columns = {{L"Objekt", 380}, {L"Aktion", kWidth - 32 - 380 - 24}};
    undoList_->CheckBoxes = false;
    undoList_->MultiSelect = false;
    // Each node's Data points to an UndoRow owned by undoRows_. A node without data shows empty
    // text.
    undoList_->OnGetText = [](ui::TTreeNode& n, int column) -> std::wstring {
        const auto* row = static_cast<const UndoRow*>(n.Data);
        return row ? (column == 0 ? row->object : row->action) : std::wstring();
    };
    undoSkip_ = &u.Add<ui::TBrioButton>(L"BrioButton_UndoSkip", 1, 16, 346, L"Nicht r\u00FCckg\u00E4ngig machen");
    undoConfirm_ = &u.Add<ui::TBrioButton>(L"BrioButton_UndoConfirm", 1, 500, 346, L"R\u00FCckg\u00E4ngig machen");
    undoConfirm_->SetActionButton(true);
    // undoAnswer_ 0 means no answer yet, 1 means undo, 2 means skip. ShowUndoPlan waits in its
    // loop until this changes.
    undoSkip_->OnClick = [this](ui::TWinControl&) { undoAnswer_ = 2; };
    undoConfirm_->OnClick = [this](ui::TWinControl&) { undoAnswer_ = 1; };
    // Each undo text becomes an invisible label named after its entry, so translation replaces its
    // caption. designTexts_ maps the name to the label for DesignText.
    for (const auto& t : kUndoTexts) {
        auto& l = u.Add<ui::TLabel>(t.name, 1, 0, 0, 10, 10, t.german);
        l.SetVisible(false);
        designTexts_[t.name] = &l;
    }

    // Results page.
    auto& d = *doneSheet_;
    resultIcon_ = &d.Add<TUninstallTile>(L"Image_Result", (kWidth - 80) / 2, 4, 80, 80);
    resultIcon_->Framed = false;
    resultText_ = &d.Add<ui::THTMLabel>(L"HTMLabel_Result", 0, 16, 88, kWidth - 32, 44, L"");
    resultText_->Style.fontSizePt = 10;
    failed_ = &d.Add<ui::THTMLabel>(L"HTMLabel_Failed", 0, 40, 136, kWidth - 80, 110, L"");
    // Creates a caption and a large value label for one result counter at x 0. LayoutResultTiles
    // gives them their final horizontal places.
    auto stat = [&](const std::wstring& stem, const std::wstring& caption) {
        StatTile s;
        s.caption = &d.Add<ui::TLabel>(L"Label_Stats_" + stem, 1, 0, 262, kStatWidth - 8, 32, caption);
        s.value = &d.Add<ui::TLabel>(L"Label_Stats_" + stem + L"_Value", 0, 0, 298, kStatWidth - 8, 22, L"0");
        s.value->SetFont(static_cast<HFONT>(bigFont_.get()));
        return s;
    };
    statRemoved_ = stat(L"Removed", L"Entfernte Programme");
    statRegistry_ = stat(L"Registry", L"Registry-Einträge gelöscht");
    statFiles_ = stat(L"Files", L"Dateien gelöscht");
    statBytes_ = stat(L"Bytes", L"Speicherplatz freigegeben");
    statOther_ = stat(L"Other", L"Weitere Aktionen");
    statDeepScan_ = stat(L"DeepScan", L"Entfernte Reste");
    // These labels are never shown. Their captions are the translatable texts of the failure list
    // that Prepare_ResultScreen builds.
    failedCaption_ = &d.Add<ui::TLabel>(L"Label_FailedCaption", 1, 0, 0, 10, 10, L"Nicht vollständig entfernt:");
    reasonStartFailed_ = &d.Add<ui::TLabel>(L"Label_Reason_StartFailed", 1, 0, 0, 10, 10,
                                            L"Das Deinstallationsprogramm konnte nicht gestartet werden.");
    reasonNotDone_ = &d.Add<ui::TLabel>(L"Label_Reason_NotDone", 1, 0, 0, 10, 10,
                                        L"Das Deinstallationsprogramm hat die Deinstallation nicht abgeschlossen.");
    reasonEntryKept_ = &d.Add<ui::TLabel>(L"Label_Reason_EntryKept", 1, 0, 0, 10, 10,
                                          L"Der defekte Eintrag konnte nicht gesichert werden und wurde nicht entfernt.");
    reasonNotProcessed_ = &d.Add<ui::TLabel>(L"Label_Reason_NotProcessed", 1, 0, 0, 10, 10,
                                             L"Nicht bearbeitet, weil die Deinstallation abgebrochen wurde.");
    for (auto* l : {failedCaption_, reasonStartFailed_, reasonNotDone_, reasonEntryKept_, reasonNotProcessed_})
        l->SetVisible(false);

    // Bottom row.
    showProtocol_ = &Add<ui::TBrioButton>(L"BrioButton_ShowProtocol", 1, 470, kButtonsTop, L"Protokoll anzeigen");
    // Close and Show protocol share places with Abort and Uninstall. They appear only when the
    // results page is shown.
    close_ = &Add<ui::TBrioButton>(L"BrioButton_Close", 1, 600, kButtonsTop, L"Schließen");
    showProtocol_->SetVisible(false);
    close_->SetVisible(false);
    uninstall_.SetActionButton(true);
    options_.OnClick = [this](ui::TWinControl&) { BrioButton_OptionsClick(); };
    uninstall_.OnClick = [this](ui::TWinControl&) { BrioButton_UninstallClick(); };
    abort_.OnClick = [this](ui::TWinControl&) { BrioButton_AbortClick(); };
    // Closing from the results page reports 0 when RESULT_ABORTED_STEP1 is set, and 1 otherwise.
    close_->OnClick = [this](ui::TWinControl&) { Close(RESULT_ABORTED_STEP1 ? 0 : 1); };
    showProtocol_->OnClick = [this](ui::TWinControl&) {
        // Opens the protocol file that the flow returned for the last finished program, only if a
        // viewer is connected and a file is known.
        if (ShowUninstallRecord && !UNINSTALLPROTOCOLFILE.empty()) ShowUninstallRecord(UNINSTALLPROTOCOLFILE);
    };

    // The dialog always opens on the confirm page with the first step marked.
    pages_.SetActivePage(confirmSheet_);
    SetStep(0);
}

TForm_DoUninstall::~TForm_DoUninstall() = default;

size_t TForm_DoUninstall::ItemCount() const {
    // Programs are counted from the engine's items, and apps and toolbars from others_, whichever
    // list the matching Add_ method filled.
    return UNINSTALL_TYP == uninstallType_Software ? engine_.Items.size() : others_.size();
}

// Noun for the kind of item, used in the header and result texts. Any type other than apps and
// toolbars is described as software.
std::wstring TForm_DoUninstall::KindNoun() const {
    switch (UNINSTALL_TYP) {
        case uninstallType_Apps: return Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_APPS);
        case uninstallType_ToolBars: return Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_TOOLBARS);
        default: return Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_SOFTWARE);
    }
}

// The engine copies what it takes from the tree and returns the total size in bytes. The confirm
// page is then filled with that size.
void TForm_DoUninstall::Add_SourceTree_To_UninstallList(const TUninstallTree& tree) {
    engine_.UNINSTALL_TYP = UNINSTALL_TYP;
    others_.clear();
    const int64_t bytes = engine_.Add_SourceTree_To_UninstallList(tree);
    PrepareConfirmPage(bytes);
}

void TForm_DoUninstall::Add_OtherItems_To_UninstallList(const std::vector<TOtherUninstallItem>& items) {
    engine_.UNINSTALL_TYP = UNINSTALL_TYP;
    // The engine gets only the count of other items. The form keeps the items themselves for
    // tiles, the progress tile and RemoveOtherItem.
    engine_.Items.clear();
    others_ = items;
    engine_.OtherItemCount = items.size();
    int64_t bytes = 0;
    // Only apps contribute sizes. Toolbars keep 0 bytes, which leaves the size line out of the
    // header.
    if (UNINSTALL_TYP == uninstallType_Apps)
        for (const auto& i : items) bytes += static_cast<int64_t>(i.SizeBytes);
    PrepareConfirmPage(bytes);
}

void TForm_DoUninstall::PrepareConfirmPage(int64_t totalBytes) {
    const size_t count = ItemCount();
    std::wstring h;
    // With zero or one item a singular header for the kind is used; two or more use the plural
    // header with a count.
    if (count < 2) {
        h = Msg(UNINSTALL_TYP == uninstallType_Apps       ? MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8_ONE_APP
                : UNINSTALL_TYP == uninstallType_ToolBars ? MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8_ONE_PLUGIN
                                                          : MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8_ONE_PROG);
    } else {
        h = Msg(MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8);
    }
    // The space line is left out when no size is known: "0 Byte" would claim a size.
    if (UNINSTALL_TYP != uninstallType_ToolBars && totalBytes > 0)
        h += Msg(MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8_ADDER);
    // Singular texts drop "%1 " so no number appears. Example: "%1 %2" becomes just the kind noun.
    if (count < 2) h = ReplaceAll(h, L"%1 ", L"");
    header_->SetHtmlText(FillPlaceholders(
        h, {{L"%1", N(static_cast<int64_t>(count))}, {L"%2", KindNoun()}, {L"%3", ui::SizeToText(totalBytes)}}, true));
    warning_->SetHtmlText(Msg(UNINSTALL_TYP == uninstallType_Apps       ? MessageId::MESSAGEHTML_UNINSTALL_STEP1_WARN_APPS
                              : UNINSTALL_TYP == uninstallType_ToolBars ? MessageId::MESSAGEHTML_UNINSTALL_STEP1_WARN_TOOLBARS
                                                                        : MessageId::MESSAGEHTML_UNINSTALL_STEP1_WARN_PROGS));
    // The leftover search is offered only for programs. RunAll also forces DeepScan off for other
    // kinds.
    deepScan_->SetVisible(UNINSTALL_TYP == uninstallType_Software);
    restorePoint_->SetChecked(false);
    restorePoint_->SetVisible(false);
    firstTile_ = 0;
    ShowTiles();
}

// Fills the four tile places from firstTile_ onwards. Places past the end are cleared and hidden,
// and the visible ones are centred.
void TForm_DoUninstall::ShowTiles() {
    const size_t count = ItemCount();
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const size_t idx = firstTile_ + i;
        TUninstallTile& t = *tiles_[i];
        if (idx >= count) {
            t.SetItem(L"", L"", L"", L"", 0, false);
            t.SetVisible(false);
            continue;
        }
        if (UNINSTALL_TYP == uninstallType_Software) {
            const TTreeData_Uninstall& d = engine_.Items[idx];
            // The second line combines publisher and version: "publisher (version)", or a version
            // caption followed by the version when no publisher is known.
            std::wstring line2 = d.Publisher;
            if (!d.Version.empty())
                line2 = line2.empty() ? Msg(MessageId::MESSAGE_VERSION) + L" " + d.Version
                                      : line2 + L" (" + d.Version + L")";
            t.SetItem(d.DisplayName, line2, GetTextString_SizeKB(d), d.IconFile_File, d.IconFile_Index, d.defekt);
        } else {
            const auto& o = others_[idx];
            // The size line stays empty when an item has no size, so no "0" is shown.
            t.SetItem(o.Name, L"", o.SizeBytes ? ui::SizeToText(static_cast<int64_t>(o.SizeBytes)) : L"", o.IconFile,
                      o.IconIndex, false);
            t.Picture = o.Picture;  // an app's tile, drawn instead of an icon
        }
        t.SetVisible(true);
    }
    // Fewer tiles than places: the shown ones stand in the middle.
    const size_t shown = std::min<size_t>(kTileCount, count > firstTile_ ? count - firstTile_ : 0);
    const int total = static_cast<int>(shown) * (kTileWidth + 8) - 8;
    for (size_t i = 0; i < shown; ++i)
        tiles_[i]->SetBounds((kWidth - total) / 2 + static_cast<int>(i) * (kTileWidth + 8), kTileTop, kTileWidth,
                             kTileHeight);
    // The arrows appear only where there is a page to move to. With 4 items or fewer neither is
    // shown.
    tilesBack_->SetVisible(firstTile_ > 0);
    tilesNext_->SetVisible(firstTile_ + kTileCount < count);
}

// The step with index step gets the bold font and header colour, and the others turn grey. An
// index outside 0 to 3 marks none.
void TForm_DoUninstall::SetStep(int step) {
    for (size_t i = 0; i < steps_.size(); ++i) {
        const bool now = static_cast<int>(i) == step;
        steps_[i]->SetFont(now ? static_cast<HFONT>(boldFont_.get()) : ui::DefaultFont());
        steps_[i]->FontColor = now ? ui::CurrentTheme().headerText : RGB(0x80, 0x80, 0x80);
        steps_[i]->Invalidate();
    }
}

// Switches pages and marks the step that belongs to them. The undo plan and restore point pages
// count as step 2 with the progress page.
void TForm_DoUninstall::ShowPage(ui::TTabSheet& sheet) {
    pages_.SetActivePage(&sheet);
    if (&sheet == confirmSheet_) SetStep(0);
    else if (&sheet == progressSheet_ || &sheet == restoreSheet_ || &sheet == undoSheet_) SetStep(1);
    else if (&sheet == resteSheet_ || &sheet == deleteSheet_) SetStep(2);
    else if (&sheet == doneSheet_) SetStep(3);
    ::UpdateWindow(Handle());
}

void TForm_DoUninstall::Show_Progress(size_t index, size_t total) {
    // Shows a one-based counter while the bar stands at the zero-based index. Example: index 0 of
    // 3 reads "1 / 3" with the bar still empty.
    progressText_->SetCaption(N(static_cast<int64_t>(index + 1)) + L" / " + N(static_cast<int64_t>(total)));
    progress_->SetPosition(static_cast<int>(index));
}

void TForm_DoUninstall::ShowStatus(const std::wstring& key, const std::wstring& object) {
    std::wstring text;
    // Looks the key up among all message keys by linear search. A key with no message is shown as
    // it is, followed by the object when one is given.
    for (int i = 0; i < kMessageCount; ++i)
        if (key == MessageKey(static_cast<MessageId>(i))) {
            text = Msg(static_cast<MessageId>(i));
            break;
        }
    if (text.empty()) text = key;
    status_.SetCaption(object.empty() ? text : text + L" " + object);
    status_.Invalidate();
}

void TForm_DoUninstall::ShowCurrentItem(size_t index) {
    if (UNINSTALL_TYP == uninstallType_Software) {
        // Out-of-range indexes are ignored for both lists.
        if (index >= engine_.Items.size()) return;
        const auto& d = engine_.Items[index];
        current_->SetItem(d.DisplayName, d.Publisher, L"", d.IconFile_File, d.IconFile_Index, d.defekt);
    } else if (index < others_.size()) {
        current_->SetItem(others_[index].Name, L"", L"", others_[index].IconFile, others_[index].IconIndex, false);
        current_->Picture = others_[index].Picture;
    }
}

void TForm_DoUninstall::BrioButton_OptionsClick() {
    // A connected callback takes precedence over the shared options dialog opened for this form's
    // section.
    if (OpenOptions) {
        OpenOptions();
        return;
    }
    ui::OpenOptions(Handle(), L"TForm_PV7_Uninstall");
}

void TForm_DoUninstall::BrioButton_UninstallClick() {
    // Ignored once a run has begun, so repeated clicks post no second run.
    if (started_ || running_) return;
    // The run pumps messages while it waits: it starts after the click has returned.
    ::PostMessageW(Handle(), kRunMessage, 0, 0);
}

void TForm_DoUninstall::BrioButton_AbortClick() {
    // Before the run, Abort just closes with 0. After the run, it closes like the Close button.
    // During the run, it asks the engine to stop.
    if (!started_) {
        Close(0);
        return;
    }
    if (!running_) {
        Close(RESULT_ABORTED_STEP1 ? 0 : 1);
        return;
    }
    // Both abort buttons are disabled so the stop request is made only once. The run ends through
    // the engine, not by closing here.
    engine_.Abort();
    abort_.SetEnabled(false);
    abort2_->SetEnabled(false);
    DebugLine(L"DOUNINSTALL ; aborted by the user");
}

void TForm_DoUninstall::BrioButton_StopWaitingForOrgUninstallClick() {
    engine_.StopWaiting();
    stopWaiting_->SetEnabled(false);
}

LRESULT TForm_DoUninstall::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // The posted run message arrives after the Uninstall click handler has returned, and RunAll
    // then runs inside this handler.
    if (msg == kRunMessage) {
        RunAll();
        return 0;
    }
    if (msg == WM_CLOSE) {
        // While the run goes on, closing means stopping it after the current program.
        if (running_) {
            BrioButton_AbortClick();
            return 0;
        }
        Close(RESULT_ABORTED_STEP1 ? 0 : 1);
        return 0;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

void TForm_DoUninstall::RunAll() {
    // Nothing happens for an empty list or a second call.
    if (started_ || ItemCount() == 0) return;
    const bool software = UNINSTALL_TYP == uninstallType_Software;
    engine_.UNINSTALL_TYP = UNINSTALL_TYP;
    engine_.Options = ReadDoUninstallOptions();
    // Checkbox choices override the stored options, and only for programs. Apps and toolbars never
    // deep-scan or create a restore point.
    engine_.Options.DeepScan = software && deepScan_->Checked();
    engine_.Options.RestorePoint = software && restorePoint_->Checked();
    const bool deep = engine_.Options.DeepScan;

    // For apps and toolbars a connected confirmation can cancel before anything has changed.
    if (!software && ConfirmOtherItems && !ConfirmOtherItems()) return;

    // The restore point is made before started_ is set. Declining after a failure closes the
    // dialog with 0 without removing anything.
    if (engine_.Options.RestorePoint) {
        ShowPage(*restoreSheet_);
        uninstall_.SetEnabled(false);
        ProcessMessages();
        std::wstring errorText;
        // A nonzero code is shown in the question together with the escaped error text. The
        // default answer is No.
        const DWORD code = engine_.Create_RestorePoint(&errorText);
        if (code != 0) {
            const std::wstring ask = Msg(MessageId::MESSAGEHTML_DOUNINSTALL_SYSTEMRESTORE_FAILED_ASK) +
                                     L"<br><br>ErrorCode=" + N(code) + L"<br>Error=" + HtmlEscape(errorText);
            if (AskYesOrNo(ask, kAnswerNo) != kAnswerYes) {
                Close(0);
                return;
            }
        }
        uninstall_.SetEnabled(true);
    }

    // The flags are reset before any callback can run, so Abort and closing treat the window as
    // running from here on.
    started_ = true;
    running_ = true;
    RESULT_ABORTED_STEP1 = false;
    AbortRequested = false;
    engine_.STOP = false;
    uninstall_.SetVisible(false);
    options_.SetVisible(false);
    // While the run goes on, Abort stands on the progress page beside the stop-waiting button.
    abort_.SetVisible(false);
    abort_.SetEnabled(true);
    abort2_->SetEnabled(true);
    progress_->SetRange(static_cast<int>(ItemCount()));
    progress_->SetPosition(0);
    working_->SetHtmlText(Centred(Msg(software                                  ? MessageId::MESSAGEHTML_DOUNINSTALL_STEP2_PROGS
                                      : UNINSTALL_TYP == uninstallType_ToolBars ? MessageId::MESSAGEHTML_DOUNINSTALL_STEP2_TOOLBARS_PV8
                                                                                : MessageId::MESSAGEHTML_DOUNINSTALL_STEP2_APPS_PV8)));
    // For programs, Abort stands at the right edge with stop-waiting at the left. Other kinds show
    // only Abort, centred.
    if (software) {
        stopWaiting_->SetVisible(true);
        stopWaiting_->SetEnabled(false);
        abort2_->SetBounds(kWidth - 16 - abort2_->Width(), abort2_->Top(), abort2_->Width(), abort2_->Height());
    } else {
        stopWaiting_->SetVisible(false);
        abort2_->SetBounds((kWidth - abort2_->Width()) / 2, abort2_->Top(), abort2_->Width(), abort2_->Height());
    }
    ShowPage(*progressSheet_);

    // The engine calls this while it waits, which keeps the window responsive and lets Abort
    // clicks arrive.
    engine_.OnIdle = [] { ProcessMessages(); };
    engine_.OnProgress = [this](size_t index, size_t total) {
        Show_Progress(index, total);
        ShowCurrentItem(index);
    };
    engine_.OnStatus = [this](const std::wstring& key, const std::wstring& object) { ShowStatus(key, object); };
    engine_.OnProgramStart = [this, deep](const TTreeData_Uninstall& item) {
        if (Flow) Flow->ProgramStarted(item);
        stopWaiting_->SetVisible(true);
        stopWaiting_->SetEnabled(true);
        ProcessMessages();
    };
    // After each program the flow records the result and returns the protocol file. The short
    // pause of about 100 ms, with pumping, lets the window repaint.
    engine_.OnProgramDone = [this, deep](const TTreeData_Uninstall& item, const TUninstallItemResult& r) {
        stopWaiting_->SetEnabled(false);
        if (!r.ErrorBox.empty()) Show_BackupCreateError();
        if (Flow) UNINSTALLPROTOCOLFILE = Flow->ProgramDone(item, engine_.SearchResteInDirs(), deep, engine_.STOP, &r);
        for (int i = 0; i < 5; ++i) {
            ::Sleep(20);
            ProcessMessages();
        }
    };
    engine_.OnDeletedFile = [this](const std::wstring& path) {
        if (Flow) Flow->DeletedFile(path);
    };
    // The person decides: whether to go on with a program its uninstaller left installed, whether
    // a protocol of another account is used, and whether a protocol's plan is undone.
    engine_.ConfirmAfterIncomplete = [this](const TTreeData_Uninstall& item, const TUninstallItemResult&) {
        stopWaiting_->SetEnabled(false);
        return AskYesOrNo(FillPlaceholders(DesignText(L"Label_AskStillInstalled"), {{L"%1", item.DisplayName}}, true),
                          kAnswerNo) == kAnswerYes;
    };
    // Names the account that wrote the protocol. When the protocol's owner is trusted, the undo
    // file's owner is named instead, and "?" is used when no SID is known.
    engine_.ConfirmForeignProtocol = [this](const TTreeData_Uninstall& item, const TUndoPlan& plan) {
        stopWaiting_->SetEnabled(false);
        const std::wstring owner = !undoplan::Trusted(plan.ProtocolOwner) ? plan.ProtocolOwnerSid : plan.UndoOwnerSid;
        return AskYesOrNo(FillPlaceholders(DesignText(L"Label_AskForeignProtocol"),
                                           {{L"%1", item.DisplayName}, {L"%2", owner.empty() ? L"?" : owner}}, true),
                          kAnswerNo) == kAnswerYes;
    };
    // Blocks in ShowUndoPlan until the person answers, aborts or closes the window.
    engine_.ConfirmUndoPlan = [this](const TTreeData_Uninstall&, const TUndoPlan& plan) { return ShowUndoPlan(plan); };
    engine_.RemoveOtherItem = [this](size_t index, TUninstallTotals& totals) {
        // Without a connected handler an other item counts as not removed.
        return RemoveOtherItem ? RemoveOtherItem(index, totals) : false;
    };

    engine_.Run();
    // Fills the bar completely once Run returns, whether it finished or was stopped.
    progress_->SetPosition(static_cast<int>(ItemCount()));
    stopWaiting_->SetEnabled(false);
    // The leftover selection follows only a run that was not stopped, and only when deep scanning
    // was chosen and a handler is connected.
    if (software && deep && DeepScan_SelectAndDelete && !engine_.STOP) DeepScan_SelectAndDelete(*this, engine_.Totals);

    Prepare_ResultScreen();
    // Show protocol is offered only after exactly one program when its protocol file still exists.
    const bool oneRecord = software && engine_.Results.size() == 1 && !UNINSTALLPROTOCOLFILE.empty() &&
                           FileExists(UNINSTALLPROTOCOLFILE) && ShowUninstallRecord;
    abort_.SetVisible(false);
    close_->SetVisible(true);
    showProtocol_->SetVisible(oneRecord);
    if (oneRecord) showProtocol_->SetBounds(close_->Left() - 8 - showProtocol_->Width(), kButtonsTop,
                                            showProtocol_->Width(), showProtocol_->Height());
    ShowPage(*doneSheet_);
    running_ = false;
    finished_ = true;
    // Reports the number of removed apps or toolbars to the caller.
    if (!software && OtherItemsDone) OtherItemsDone(summary_.Successes);
    // Tells the person when some files can only be deleted at the next restart.
    if (summary_.FilesDeleteOnReboot > 0)
        Show_Info(MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_STEP4_DELETE_AFTER_REBOOT, {N(summary_.FilesDeleteOnReboot)}));
}

void TForm_DoUninstall::Prepare_ResultScreen() {
    // The engine computes the summary. The form keeps it for RunAll's follow-up reports.
    summary_ = engine_.Prepare_ResultScreen();
    const std::wstring noun = KindNoun();
    const TResultSummary& s = summary_;
    std::wstring text;
    if (!s.AllOk) {
        resultIcon_->Picture = errorPicture_;
        // Programs an abort left unprocessed were not removed either: they count with the errors,
        // so the headline agrees with the list below it.
        const uint32_t notRemoved = std::max(s.Errors, s.Total > s.Successes ? s.Total - s.Successes : 0u);
        const std::vector<std::wstring> args{N(s.Successes), noun, N(notRemoved)};
        if (s.Successes > 0) text = MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_SOME, args);
        if (notRemoved > 0) {
            if (!text.empty()) text += L"<br>";
            text += MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_ERRORS, args);
        }
        // With neither successes nor failures counted, the "some" text still gives the headline.
        if (text.empty()) text = MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_SOME, args);
    } else {
        resultIcon_->Picture = okPicture_;
        text = MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_OK, {N(s.Total), noun});
    }
    resultIcon_->Invalidate();
    resultText_->SetHtmlText(Centred(text));

    // What did not go, by name and reason.
    std::wstring failed;
    if (UNINSTALL_TYP == uninstallType_Software) {
        for (size_t i = 0; i < engine_.Items.size(); ++i) {
            std::wstring reason;
            // Items beyond the recorded results were never reached because the run was aborted.
            if (i >= engine_.Results.size()) {
                reason = reasonNotProcessed_->Caption();
            } else {
                const TUninstallItemResult& r = engine_.Results[i];
                if (r.Success) continue;
                switch (r.Outcome) {
                    case TUninstallOutcome::StartFailed:
                        reason = reasonStartFailed_->Caption();
                        if (r.StartError) {
                            // The system's text may name the program as "%1".
                            const std::wstring program = Split_ProgramToken(r.CommandRun);
                            // The system's error text is trimmed, and any "%1" in it becomes the
                            // program from the command that was run.
                            reason += L" (" + ReplaceAll(Trim(ErrorText(r.StartError)), L"%1", program) + L")";
                        }
                        break;
                    case TUninstallOutcome::EntryKept: reason = reasonEntryKept_->Caption(); break;
                    default:
                        reason = reasonNotDone_->Caption();
                        // What of the uninstaller still ran when the wait ended.
                        if (!r.StillRunning.empty()) reason += L" (" + r.StillRunning + L")";
                        break;
                }
            }
            failed += L"\u2022 <b>" + HtmlEscape(engine_.Items[i].DisplayName) + L"</b>: " + HtmlEscape(reason) + L"<br>";
        }
    }
    // The red caption is added only when at least one item failed. The list is hidden otherwise.
    if (!failed.empty()) failed = L"<font color=\"#C00000\">" + HtmlEscape(failedCaption_->Caption()) + L"</font><br>" + failed;
    failed_->SetHtmlText(failed);
    failed_->SetVisible(!failed.empty());

    const TUninstallTotals& t = s.Totals;
    // Deleted keys and values are shown as one registry counter.
    const int64_t registry = t.RegKeysDeleted + t.RegValuesDeleted;
    statRemoved_.value->SetCaption(N(s.Successes));
    statRegistry_.value->SetCaption(N(registry));
    statFiles_.value->SetCaption(N(t.FilesDeleted));
    statBytes_.value->SetCaption(ui::SizeToText(t.BytesDeleted));
    statOther_.value->SetCaption(N(t.OtherActions));
    statDeepScan_.value->SetCaption(N(t.DeepScanObjectsDeleted));
    auto show = [](StatTile& st, bool on) {
        st.caption->SetVisible(on);
        st.value->SetVisible(on);
    };
    show(statRemoved_, UNINSTALL_TYP == uninstallType_Software);
    show(statRegistry_, registry != 0);
    // The file counter is hidden only when space was freed without any file being counted as
    // deleted.
    show(statFiles_, !(t.FilesDeleted == 0 && t.BytesDeleted != 0));
    show(statBytes_, true);
    show(statOther_, t.OtherActions != 0);
    show(statDeepScan_, t.DeepScanObjectsDeleted > 0);
    LayoutResultTiles();
    uninstall_.SetVisible(false);
}

// Centres the visible counters in one row. Example: four counters span 448 pixels, so they start
// at x 140 and stand at 140, 252, 364 and 476.
void TForm_DoUninstall::LayoutResultTiles() {
    std::vector<StatTile*> shown;
    for (StatTile* st : {&statRemoved_, &statRegistry_, &statFiles_, &statBytes_, &statOther_, &statDeepScan_})
        if (st->caption->Visible()) shown.push_back(st);
    const int total = static_cast<int>(shown.size()) * kStatWidth;
    int x = (kWidth - total) / 2 + 4;
    for (StatTile* st : shown) {
        st->caption->SetBounds(x, st->caption->Top(), kStatWidth - 8, st->caption->Height());
        st->value->SetBounds(x, st->value->Top(), kStatWidth - 8, st->value->Height());
        x += kStatWidth;
    }
}

// Returns the current, possibly translated, caption of a hidden design label. Unknown names return
// empty text.
std::wstring TForm_DoUninstall::DesignText(const std::wstring& name) const {
    const auto it = designTexts_.find(name);
    return it == designTexts_.end() ? std::wstring() : it->second->Caption();
}

void TForm_DoUninstall::FillUndoPlan(const TUndoPlan& plan) {
    using undoplan::Refusal;
    const undoplan::Plan& p = plan.Items;
    // The list is cleared before the rows it points to, so no node is ever left holding a freed
    // row.
    undoList_->BeginUpdate();
    undoList_->Clear();
    undoRows_.clear();
    size_t accepted = 0, refused = 0;
    auto add = [&](ui::TTreeNode* parent, std::wstring object, std::wstring action) {
        undoRows_.push_back(std::make_unique<UndoRow>(UndoRow{std::move(object), std::move(action)}));
        ui::TTreeNode* n = undoList_->AddChild(parent, undoRows_.back().get());
        n->HasCheckBox = false;
        return n;
    };
    // Each group adds to the totals that the header reports and shows its own accepted and refused
    // counts in the action column.
    auto group = [&](const std::wstring& caption, size_t yes, size_t no) {
        accepted += yes;
        refused += no;
        return add(nullptr, caption,
                   FillPlaceholders(DesignText(L"Label_UndoGroupCount"), {{L"%1", N(yes)}, {L"%2", N(no)}}, false));
    };
    // Accepted items show their action. Refused ones show "refused" followed by the reason's text
    // instead.
    auto action = [&](Refusal r, const wchar_t* label) {
        if (r == Refusal::None) return DesignText(label);
        return FillPlaceholders(DesignText(L"Label_UndoRefused"), {{L"%1", DesignText(ReasonLabel(r))}}, false);
    };
    if (!p.files.empty()) {
        const auto c = p.FileCounts();
        ui::TTreeNode* g = group(Msg(MessageId::MESSAGE_FILES), c.accepted, c.refused);
        for (const auto& f : p.files) add(g, FromU16(f.path), action(f.refusal, L"Label_UndoAction_DeleteFile"));
    }
    if (!p.folders.empty()) {
        // Folders and processes have no refusals here. All of them count as accepted.
        ui::TTreeNode* g = group(DesignText(L"Label_UndoGroup_Folders"), p.folders.size(), 0);
        for (const auto& f : p.folders) add(g, FromU16(f.path), DesignText(L"Label_UndoAction_RemoveFolder"));
    }
    if (!p.services.empty()) {
        const auto c = p.ServiceCounts();
        ui::TTreeNode* g = group(DesignText(L"Label_UndoGroup_Services"), c.accepted, c.refused);
        for (const auto& v : p.services)
            add(g, FromU16(v.name) + (v.image.empty() ? L"" : L"  (" + FromU16(v.image) + L")"),
                action(v.refusal, L"Label_UndoAction_RemoveService"));
    }
    if (!p.processes.empty()) {
        ui::TTreeNode* g = group(DesignText(L"Label_UndoGroup_Processes"), p.processes.size(), 0);
        for (const auto& v : p.processes)
            add(g, FromU16(v.image) + L"  (PID " + N(v.pid) + L")", DesignText(L"Label_UndoAction_EndProcess"));
    }
    if (!p.registry.empty()) {
        const auto c = p.RegistryCounts();
        ui::TTreeNode* g = group(Msg(MessageId::MESSAGE_REGISTRY), c.accepted, c.refused);
        for (const auto& i : p.registry) add(g, RegistryObject(i), action(i.refusal, ActionLabel(i.action).c_str()));
    }
    undoList_->EndUpdate();
    std::wstring header = FillPlaceholders(
        DesignText(L"Label_UndoPlanHeader"), {{L"%1", plan.DisplayName}, {L"%2", N(accepted)}, {L"%3", N(refused)}}, true);
    // Appends the warning line naming the other account, picking the SID the same way as the
    // foreign protocol question.
    if (plan.WrittenByAnotherAccount()) {
        const std::wstring owner = !undoplan::Trusted(plan.ProtocolOwner) ? plan.ProtocolOwnerSid : plan.UndoOwnerSid;
        header += L"<br>" + FillPlaceholders(DesignText(L"Label_UndoPlanForeign"), {{L"%1", owner.empty() ? L"?" : owner}}, true);
    }
    undoHeader_->SetHtmlText(header);
}

bool TForm_DoUninstall::ShowUndoPlan(const TUndoPlan& plan) {
    FillUndoPlan(plan);
    undoAnswer_ = 0;
    stopWaiting_->SetEnabled(false);
    ShowPage(*undoSheet_);
    // The run waits here for the answer; Abort or closing the window count as no.
    while (undoAnswer_ == 0 && !engine_.STOP && !AbortRequested && !Terminating && ::IsWindow(Handle())) {
        ProcessMessages();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    const bool confirmed = undoAnswer_ == 1;
    DebugLine(std::wstring(L"DOUNINSTALL ; undo plan ") + (confirmed ? L"confirmed" : L"not confirmed") + L": " +
              plan.Protocol);
    // Returns to the progress page before the engine continues.
    ShowPage(*progressSheet_);
    return confirmed;
}

int TForm_DoUninstall::Execute(HWND owner) {
    // Returns -1 when no window can be created. ShowDoUninstall treats that as not shown.
    if (!Handle() && !CreateHandle()) return -1;
    // Translates the form from the translation folder under the program folder. The hidden design
    // labels are translated along with it.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    ui::ApplyButtonSkin(*this);
    ui::ApplyButtonSkin(*progressSheet_);
    ui::ApplyButtonSkin(*confirmSheet_);
    ui::ApplyButtonSkin(*undoSheet_);
    uninstall_.SetActionButton(true);
    SetCaption(ProgramTitle);
    // Options is visible only when some options dialog can be opened.
    options_.SetVisible(OpenOptions || ui::CanOpenOptions());
    // Centred over the owner (or the screen), client area of the designed size.
    RECT want{0, 0, kWidth, kHeight};
    ::AdjustWindowRectEx(&want, Style(), FALSE, ExStyle());
    // Centres over the owner window, or over the screen without one. The position is clamped so
    // the window never starts above or left of 0.
    RECT base{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (owner) ::GetWindowRect(owner, &base);
    const int w = want.right - want.left, h = want.bottom - want.top;
    ::SetWindowPos(Handle(), nullptr, std::max<int>(0, base.left + (base.right - base.left - w) / 2),
                   std::max<int>(0, base.top + (base.bottom - base.top - h) / 2), w, h, SWP_NOZORDER);
    return ShowModal(owner);
}

int ShowDoUninstall(HWND owner, TUninstallType type, const std::vector<TTreeData_Uninstall>& programs) {
    // Only programs are handled here. Other kinds return kDoUninstall_NotShown without showing a
    // window.
    if (type != uninstallType_Software) {
        DebugLine(L"DOUNINSTALL ; only programs come with records, nothing shown for this kind");
        return kDoUninstall_NotShown;
    }
    TUninstallTree tree;
    for (const auto& p : programs) {
        TTreeData_Uninstall& d = tree.Add();
        d = p;
        // Every copied program is marked checked in the tree handed to the form.
        tree.At(tree.Count() - 1).checked = true;
    }
    TForm_DoUninstall form;
    form.UNINSTALL_TYP = type;
    if (!form.CreateHandle()) return kDoUninstall_NotShown;
    form.Add_SourceTree_To_UninstallList(tree);
    if (form.Execute(owner) < 0) return kDoUninstall_NotShown;
    // A cancelled first step reports kDoUninstall_Cancelled. Any other ending reports
    // kDoUninstall_ReadAgain.
    return form.RESULT_ABORTED_STEP1 ? kDoUninstall_Cancelled : kDoUninstall_ReadAgain;
}

}  // namespace pv
