/*
 * Shows the installed programs in a tree list, with a status line of counts below it. The manager
 * fills the normal and updates trees. ReadPrograms then adds one node per normal entry, and each
 * node's Data points at that entry's record, so the cell text, the sort and the row queries all
 * read those records in place. Rows are addressed by their number in display order. Closing the
 * window sets the global terminate and abort flags, destroys the window and ends the message loop.
 */
#include "shell/inventory_window.h"

#include "foundation/ProjectMessages.h"
#include "foundation/abort.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/nLang3.h"
#include "shell/global.h"

namespace pv {

TForm_HX7::TForm_HX7()
    : ui::TForm(L"TForm_HX7", L"Form_HX7", 1050, 732),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Programs", 1, 0, 0, 1034, 660)),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 1, 8, 664, 1000, 24, L"")),
      manager_(&normal_, &updates_) {
    caption_ = ProgramTitle;
    tree_.Columns = {{L"Programm", 420}, {L"Installiert am", 110}, {L"Größe", 100}, {L"Status", 200}, {L"Bewertung", 110}};
    // Column 3 shows a single status, chosen by priority: a log file beats system component, which
    // beats a missing uninstaller. A logged system component therefore reads as logged.
    tree_.OnGetText = [](ui::TTreeNode& n, int col) -> std::wstring {
        const auto& d = *static_cast<const TTreeData_Uninstall*>(n.Data);
        switch (col) {
            case 0: return d.DisplayName;
            case 1: return ShortDateText(d.InstallDate);
            case 2: return GetTextString_SizeKB(d);
            case 3:
                if (!d.Protokollfile.empty()) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL);
                if (d.IsSystemComponent) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_SYSCOMP);
                if (d.defekt) return Msg(MessageId::MESSAGE_PV7_TREE_STATUS_DEFEKT);
                return {};
            default: return {};
        }
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int col) {
        return DefaultEvent_CompareNodes(*static_cast<const TTreeData_Uninstall*>(a.Data),
                                         *static_cast<const TTreeData_Uninstall*>(b.Data), col);
    };
    tree_.SortColumn = 0;
    normal_.SortColumn = 0;
    updates_.SortColumn = 0;
}

void TForm_HX7::ReadPrograms() {
    const DWORD t0 = ::GetTickCount();
    // The nodes point into normal_'s entries, so the list is emptied before the read refills that
    // tree.
    tree_.Clear();
    manager_.Read();
    tree_.BeginUpdate();
    for (size_t i = 0; i < normal_.Count(); ++i) tree_.AddChild(nullptr, &normal_.At(i).data);
    tree_.EndUpdate();
    // Sorts by the current column and direction, which is column 0 as set in the constructor
    // unless it has been changed since.
    tree_.Sort(tree_.SortColumn, tree_.SortAscending);
    // The program count covers normal_ only; the other three counts come from the manager.
    status_.SetHtmlText(L"<b>" + std::to_wstring(normal_.Count()) + L"</b> programs, " + std::to_wstring(manager_.Updates) +
                        L" updates, " + std::to_wstring(manager_.Defekt) + L" with a missing uninstaller, " +
                        std::to_wstring(manager_.ProtokolliertCount) + L" logged");
    DebugLine(L"(Uninstallmodul) Read " + std::to_wstring(normal_.Count()) + L" programs in " +
              std::to_wstring(::GetTickCount() - t0) + L" ms");
}

std::vector<std::wstring> TForm_HX7::LocationsInDisplayOrder() const {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) out.push_back(RowData(i)->InstallLocation);
    return out;
}

const TTreeData_Uninstall* TForm_HX7::RowData(size_t row) const {
    ui::TTreeNode* n = tree_.RowNode(row);
    // Null when the row has no node.
    return n ? static_cast<const TTreeData_Uninstall*>(n->Data) : nullptr;
}

void TForm_HX7::SelectOnly(size_t row) {
    tree_.CheckAll(false);
    ui::TTreeNode* n = tree_.RowNode(row);
    tree_.SelectOnly(n);
    tree_.ScrollIntoView(n);
}

void TForm_HX7::Layout() {
    if (!Handle()) return;
    RECT rc;
    ::GetClientRect(Handle(), &rc);
    // The tree takes all but the bottom 28 pixels, and the 22-pixel status line sits 24 above the
    // bottom, inset 8 at each side. With a client 732 high, the tree is 704 high and the status
    // line starts at y 708.
    tree_.SetBounds(0, 0, rc.right, rc.bottom - 28);
    status_.SetBounds(8, rc.bottom - 24, rc.right - 16, 22);
}

LRESULT TForm_HX7::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SHOWWINDOW:
            // wp is nonzero when the window is being shown; shown_ limits bringing it to the
            // foreground to the first showing.
            if (wp && !shown_) {
                shown_ = true;
                ::SetForegroundWindow(Handle());
                DebugLine(L"MainForm -> OnShow Done");
            }
            break;
        case WM_SIZE:
            Layout();
            break;
        case WM_CLOSE:
            // The flags tell running work to stop; returning 0 keeps the base class from handling
            // the close again.
            Terminating = true;
            AbortRequested = true;
            ::DestroyWindow(Handle());
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            break;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

}  // namespace pv
