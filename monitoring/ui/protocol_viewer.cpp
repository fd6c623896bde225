/*
 * Turns an installation protocol or an uninstall record into a ProtocolViewTree model and shows it
 * in a modal dialog with a two-column tree list. The Build functions read the file as text, then
 * append header lines, a summary, a file branch and a registry branch in that order.
 * TForm_PV7Protocoll takes the model and gives each list node the address of its model node as
 * Data, so model_ must not change while the list exists. Captions and statuses are computed
 * whenever a cell is asked for or drawn, and a hidden panel acts as the right-click menu for
 * opening a file's folder.
 */
#include "monitoring/ui/protocol_viewer.h"

#include <windowsx.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "monitoring/protocol_reader.h"
#include "monitoring/protocol_view_status.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"
#include "ui/theme.h"

namespace pv {

using protocol_view::Kind;
using protocol_view::ProtocolViewNode;
using protocol_view::ProtocolViewTree;

namespace {

// kButtonRow is the height kept free below the tree for the buttons, which sit 36 pixels above the
// bottom edge.
constexpr int kWidth = 800, kHeight = 600, kMargin = 12, kButtonRow = 44;

std::u16string U16(MessageId id) { return ToU16(Msg(id)); }

// Valid only for list nodes made by AddListNodes, whose Data is the address of a model node.
const ProtocolViewNode& NodeOf(const ui::TTreeNode& n) { return *static_cast<const ProtocolViewNode*>(n.Data); }

// Makes the tree list's nodes for the model's node `index` and all below it, depth first and
// in the model's order (children are pushed in reverse so that the first is taken first).
void AddListNodes(ui::TTreeList& list, ui::TTreeNode* parent, const ProtocolViewTree& model, uint32_t index) {
    // An explicit stack instead of recursion. E.g. children [a, b] are pushed as b, a; a is popped
    // first, so a and its whole subtree are added before b.
    std::vector<std::pair<ui::TTreeNode*, uint32_t>> stack{{parent, index}};
    while (!stack.empty()) {
        auto [into, i] = stack.back();
        stack.pop_back();
        const ProtocolViewNode& n = model[i];
        // The const_cast only lets the list store the address; the node is read back through
        // NodeOf and never written.
        ui::TTreeNode* made = list.AddChild(into, const_cast<ProtocolViewNode*>(&n));
        made->HasCheckBox = false;
        made->Expanded = false;
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.emplace_back(made, *c);
    }
}

}  // namespace

// Translated phrases handed to AddProtocolSummary.
protocol_view::SummaryTexts ProtocolSummaryTexts() {
    protocol_view::SummaryTexts t;
    t.displayName = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_DISPLAYNAME);
    t.uninstallKey = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_UNINSTALLKEY);
    t.tookMs = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_TOOKMS);
    t.regValues = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_REGVALUES);
    t.fileCount = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_FILECOUNT);
    t.bytes = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_BYTES);
    t.imported = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_IMPORTED);
    t.fromSnapshots = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_FROMSNAPSHOTS);
    t.yes = U16(MessageId::MESSAGE_YES);
    t.no = U16(MessageId::MESSAGE_NO);
    t.byte = U16(MessageId::MESSAGE_BYTE);
    t.bytesWord = U16(MessageId::MESSAGE_BYTES);
    return t;
}

// An unreadable file gives an empty string, and the builders carry on with it. Each line ends in
// CRLF, including the last: lines "a","b" give "a\r\nb\r\n".
std::u16string ReadProtocolViewText(const std::wstring& file) {
    ProtocolText text;
    if (!text.Load(file)) return {};
    std::u16string joined;
    for (const std::u16string& line : text.Text()) {
        joined += line;
        joined += u"\r\n";
    }
    return joined;
}

void BuildInstallProtocolView(ProtocolViewTree& tree, const std::wstring& protocolFile, bool leadingEmptyLine) {
    // Only for the debug line; the DWORD subtraction gives the right elapsed time even across a
    // GetTickCount wraparound.
    const DWORD start = ::GetTickCount();
    const std::u16string text = ReadProtocolViewText(protocolFile);
    // An optional blank line before the info header.
    if (leadingEmptyLine) tree.AddHeaderLine(u"");
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_INFO));
    tree.AddProtocolSummary(text, ProtocolSummaryTexts());
    tree.AddHeaderLine(u"");
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_FILESYSTEM));
    tree.AddFileBranch(text, false);
    tree.AddHeaderLine(u"");
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_REGISTRY));
    tree.AddRegistryBranch(text);
    DebugLine(L"(protocol view) " + protocolFile + L" : " + std::to_wstring(tree.Nodes().size()) + L" nodes in ms = " +
              std::to_wstring(::GetTickCount() - start));
}

// Same section order as the install view, but with the record summary, no optional blank line and
// no timing.
void BuildUninstallRecordView(ProtocolViewTree& tree, const std::wstring& recordFile) {
    const std::u16string text = ReadProtocolViewText(recordFile);
    protocol_view::RecordTexts t;
    t.displayName = U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_INFO_DISPLAYNAME);
    t.version = U16(MessageId::MESSAGE_VERSION);
    t.manufacturer = U16(MessageId::MESSAGE_MANUFACTURER);
    t.website = U16(MessageId::MESSAGE_WEBSITE);
    t.tookMs = U16(MessageId::MESSAGE_PV8_UNINSTALLEDVIEW_INFO_TOOKMS);
    t.fileCount = U16(MessageId::MESSAGE_PV8_UNINSTALLEDVIEW_INFO_FILECOUNT);
    t.leftoverCount = U16(MessageId::MESSAGE_PV8_UNINSTALLEDVIEW_INFO_FILECOUNT_RESTE);
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_INFO));
    tree.AddRecordSummary(text, t);
    tree.AddHeaderLine(u"");
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_FILESYSTEM));
    tree.AddFileBranch(text, true);
    tree.AddHeaderLine(u"");
    tree.AddHeaderLine(U16(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_REGISTRY));
    tree.AddRegistryBranch(text);
}

TForm_PV7Protocoll::TForm_PV7Protocoll(ProtocolViewTree tree)
    : TDialogForm(L"TForm_PV7Protocoll", L"Form_PV7Protocoll", kWidth, kHeight),
      model_(std::move(tree)),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Protocoll", 1, kMargin, kMargin, kWidth - 2 * kMargin,
                               kHeight - kMargin - kButtonRow)),
      expand_(Add<ui::TBrioButton>(L"BrioButton_Expand", 1, kMargin, kHeight - 36, L"Ausklappen")),
      collapse_(Add<ui::TBrioButton>(L"BrioButton_Collapse", 1, kMargin + 130, kHeight - 36, L"Einklappen")),
      ok_(Add<ui::TBrioButton>(L"BrioButton_Ok", 1, kWidth - 130, kHeight - 36, L"Ok")),
      menu_(Add<ui::TPanel>(L"PopupMenu_Protocoll", 1, 0, 0, 300, 34)),
      openFolder_(menu_.Add<ui::TBrioUnicodeSTButton>(L"MenuItem_OpenFolder", 1, 10, 8,
                                                      L"Ordner dieser Datei im Explorer öffnen")) {
    SetCaption(L"Installationsprotokoll");
    menu_.Border = true;
    menu_.SetVisible(false);

    // When the stripe fails to load, icons_ stays empty and DrawNode draws no icons. Entries are
    // indexed by the Kind value; entry 3 is images 48 and 58 combined.
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) {
        icons_[0] = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 3, false, 1.0f));
        icons_[1] = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 48, false, 1.0f));
        icons_[2] = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 49, false, 1.0f));
        icons_[3] = ui::PictureFromSkinImage(stripe.CombineImages(16, 48, 58, false, 1.0f, 0, 0));
        icons_[4] = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 58, false, 1.0f));
    }

    tree_.CheckBoxes = false;
    tree_.MultiSelect = false;
    tree_.ShowExpanders = true;
    tree_.Columns = {{L"Objekt", 275}, {L"Aktueller Status", 110}};
    // Column 1 is the status; top-level key nodes, which have no parent, get TopLevelKeyCaption
    // instead of their raw caption.
    tree_.OnGetText = [this](ui::TTreeNode& n, int column) {
        const ProtocolViewNode& d = NodeOf(n);
        if (column == 1) return StatusOf(d);
        if (d.kind == Kind::Key && !n.Parent) return FromU16(protocol_view::TopLevelKeyCaption(d.caption));
        return FromU16(d.caption);
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawNode(dc, n, column, cell, selected);
    };
    // Right click opens the panel menu at the cursor; any change of selection hides it.
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT screen) { ShowMenu(screen); };
    tree_.OnChange = [this](ui::TTreeNode*) { menu_.SetVisible(false); };

    // The model's top-level nodes are added in order, each with its full subtree, inside one
    // update.
    tree_.BeginUpdate();
    for (uint32_t top : model_.TopLevel()) AddListNodes(tree_, nullptr, model_, top);
    tree_.EndUpdate();

    expand_.OnClick = [this](ui::TWinControl&) { tree_.ExpandAll(true); };
    collapse_.OnClick = [this](ui::TWinControl&) { tree_.ExpandAll(false); };
    ok_.OnClick = [this](ui::TWinControl&) { Close(1); };
    openFolder_.OnClick = [this](ui::TWinControl&) { OpenSelectedFolder(); };
    AddTabStop(expand_);
    AddTabStop(collapse_);
    AddTabStop(ok_);
    SetFocusedButton(&ok_);
    // Translation runs once all controls exist so their captions can be replaced; then the layout
    // is fitted to the initial size.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    Layout(kWidth, kHeight);
}

// Record mode hides the status column and the header and expands everything; Layout runs again so
// column 0 takes the freed width.
void TForm_PV7Protocoll::ShowAsRecord() {
    SetCaption(Msg(MessageId::MESSAGE_PV8_UNINSTALLEDVIEW_CAPTION));
    tree_.Columns[1].Visible = false;
    tree_.SetShowHeader(false);
    tree_.ExpandAll(true);
    Layout(ClientWidth(), ClientHeight());
}

void TForm_PV7Protocoll::Layout(int width, int height) {
    // E.g. width 800 gives a 776-wide tree and a status column of max(110, 776-275-24)=477; with
    // the status column hidden, column 0 gets 752.
    tree_.SetBounds(kMargin, kMargin, std::max(100, width - 2 * kMargin), std::max(60, height - kMargin - kButtonRow));
    // The object column keeps its width; the status column takes the rest.
    if (tree_.Columns[1].Visible) tree_.Columns[1].Width = std::max(110, tree_.Width() - 275 - 24);
    else tree_.Columns[0].Width = std::max(275, tree_.Width() - 24);
    tree_.Invalidate();
    const int y = height - 36;
    expand_.SetBounds(kMargin, y, expand_.Width(), expand_.Height());
    collapse_.SetBounds(kMargin + expand_.Width() + 8, y, collapse_.Width(), collapse_.Height());
    ok_.SetBounds(width - kMargin - ok_.Width(), y, ok_.Width(), ok_.Height());
}

LRESULT TForm_PV7Protocoll::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // A minimized window reports zero sizes, so it is not laid out; LOWORD and HIWORD of lp are
    // the client width and height.
    if (msg == WM_SIZE && wp != SIZE_MINIMIZED) Layout(LOWORD(lp), HIWORD(lp));
    if (msg == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {420, 260};
    }
    // A click on the form itself hides the menu panel.
    if (msg == WM_LBUTTONDOWN) menu_.SetVisible(false);
    return TDialogForm::HandleMessage(msg, wp, lp);
}

std::wstring TForm_PV7Protocoll::StatusOf(const ProtocolViewNode& n) const {
    // The words are fetched from the message table on every call.
    const StatusWords words{Msg(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_OBJECT_NOTFOUND), Msg(MessageId::MESSAGE_BYTE),
                            Msg(MessageId::MESSAGE_BYTES)};
    // File and value statuses are worked out from the path on each call; every other kind shows
    // the status stored in the model.
    if (n.kind == Kind::File) return FileStatusText(FromU16(n.path), words);
    if (n.kind == Kind::Value) return RegistryValueStatusText(RootKeyOf(n.root), FromU16(n.path), FromU16(n.valueName), words);
    return FromU16(n.status);
}

void TForm_PV7Protocoll::DrawNode(HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
    const ProtocolViewNode& d = NodeOf(n);
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
    RECT text{cell.left + 2, cell.top, cell.right - 4, cell.bottom};
    // Summary and header lines have no status: their text may run across the status column.
    if (column == 0 && d.kind == Kind::Line) text.right = tree_.Width() - 4;
    const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (column == 1) {
        const std::wstring s = StatusOf(d);
        ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text, flags);
        return;
    }
    // Goes through OnGetText so that top-level keys are drawn with the same caption as the list
    // reports.
    const std::wstring caption = tree_.OnGetText(n, 0);
    if (d.header) {
        LOGFONTW lf{};
        ::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        // The bold font is built from the DC's current font. UniqueGdiObject frees it only when
        // the function returns, after the old font has been selected back, so the DC never holds a
        // deleted font.
        UniqueGdiObject bold(::CreateFontIndirectW(&lf));
        HGDIOBJ old = ::SelectObject(dc, bold.get());
        ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, flags);
        ::SelectObject(dc, old);
        return;
    }
    // Kinds beyond the five icons use icon 0.
    const ui::TPicture& icon = icons_[static_cast<int>(d.kind) < 5 ? static_cast<int>(d.kind) : 0];
    // The 16-pixel icon is centred vertically; the text moves 20 pixels right whether or not an
    // icon was drawn.
    if (!icon.Empty()) icon.Draw(dc, cell.left + 1, cell.top + (cell.bottom - cell.top - 16) / 2, 16, 16);
    text.left += 20;
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, flags);
}

const ProtocolViewNode* TForm_PV7Protocoll::SelectedNode() const {
    // Returns the first selected node among rows 0 to VisibleRowCount, or nullptr when none of
    // them is selected.
    for (size_t r = 0; r < tree_.VisibleRowCount(); ++r)
        if (ui::TTreeNode* n = tree_.RowNode(r); n && n->Selected) return &NodeOf(*n);
    return nullptr;
}

void TForm_PV7Protocoll::ShowMenu(POINT screen) {
    const ProtocolViewNode* n = SelectedNode();
    // Opening a folder only makes sense for file nodes, so the item is disabled for every other
    // kind.
    openFolder_.SetEnabled(n && n->kind == Kind::File);
    POINT at = screen;
    ::ScreenToClient(Handle(), &at);
    // Clamps the panel into the client area; e.g. a click at x=700 with client width 776 and menu
    // width 300 gives x=476, and max(0, …) covers a client narrower than the menu.
    const int x = std::min<int>(at.x, ClientWidth() - menu_.Width()), y = std::min<int>(at.y, ClientHeight() - menu_.Height());
    menu_.SetBounds(std::max(0, x), std::max(0, y), menu_.Width(), menu_.Height());
    menu_.SetVisible(true);
    ::SetWindowPos(menu_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm_PV7Protocoll::OpenSelectedFolder() {
    menu_.SetVisible(false);
    const ProtocolViewNode* n = SelectedNode();
    if (!n || n->kind != Kind::File) return;
    // Cuts at the last backslash: C:\Tool\a.exe gives C:\Tool; a path without a backslash opens
    // nothing.
    const size_t last = n->path.rfind(u'\\');
    if (last == std::u16string::npos) return;
    const std::wstring folder = FromU16(n->path.substr(0, last));
    // A set OpenFolder hook replaces the shell call.
    if (OpenFolder) {
        OpenFolder(folder);
        return;
    }
    std::wstring error;
    // A failed shell open is only logged; the user sees nothing.
    if (!ShellOpen(Handle(), folder, L"", &error)) DebugLine(L"(protocol view) folder not opened: " + error);
}

void ShowInstallProtocol(HWND owner, const std::wstring& protocolFile, bool leadingEmptyLine) {
    // The wait cursor covers reading and building, and is restored before the modal loop starts.
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ProtocolViewTree tree;
    BuildInstallProtocolView(tree, protocolFile, leadingEmptyLine);
    TForm_PV7Protocoll form(std::move(tree));
    ::SetCursor(old);
    form.ShowModal(owner);
}

void ShowUninstallRecord(HWND owner, const std::wstring& recordFile) {
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ProtocolViewTree tree;
    BuildUninstallRecordView(tree, recordFile);
    TForm_PV7Protocoll form(std::move(tree));
    ::SetCursor(old);
    // Record mode must be set before ShowModal, which runs the dialog.
    form.ShowAsRecord();
    form.ShowModal(owner);
}

}  // namespace pv
