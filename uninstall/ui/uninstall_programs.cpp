/*
 * Copies every non-null program into a fresh uninstall tree, each checked, and runs the uninstall
 * window over an UninstallFlow. After the last program, the leftover window lets the user choose
 * which findings to delete, and the flow records that choice in the run's totals. Returns
 * Cancelled when nothing was given or the first step was aborted, NotShown when the window could
 * not be made or shown, and ReadAgain otherwise.
 */
#include "uninstall/ui/uninstall_programs.h"
#include "monitoring/ui/protocol_viewer.h"

#include <shellapi.h>

#include "uninstall/ui/uninstalled_page.h"
#include "uninstall/ui/uninstall_dialog.h"
#include "uninstall/uninstall_flow.h"

namespace pv {

int UninstallPrograms(HWND owner, const std::vector<const TTreeData_Uninstall*>& programs) {
    TUninstallTree tree;
    for (const TTreeData_Uninstall* p : programs) {
        if (!p) continue;
        TTreeData_Uninstall& d = tree.Add();
        d = *p;
        tree.At(tree.Count() - 1).checked = true;
    }
    if (tree.Count() == 0) return kDoUninstall_Cancelled;
    TForm_DoUninstall form;
    form.UNINSTALL_TYP = uninstallType_Software;
    if (!form.CreateHandle()) return kDoUninstall_NotShown;

    UninstallFlow flow;
    // The flow lives on this stack frame and both hooks capture it or the form by reference; that
    // holds because form.Execute returns before either is destroyed.
    form.Flow = &flow;
    // After the last program the user chooses which leftovers go, in the leftover window.
    form.DeepScan_SelectAndDelete = [&flow](TForm_DoUninstall& f, TUninstallTotals& totals) {
        TUninstallReste& reste = flow.Leftovers();
        if (reste.Nodes.empty()) return;
        TForm_ResteSucheOnly choice(reste.DisplayName, reste.InstallLocation, reste.ProtocolFile);
        choice.UseFindings(reste);
        choice.Execute(f.Handle());
        // The records of this run now say what was removed, what stayed and why.
        flow.LeftoversRemoved(choice.Result(), totals);
    };
    form.ShowUninstallRecord = [&form](const std::wstring& file) {
        if (!file.empty()) ShowUninstallRecord(form.Handle(), file);
    };
    form.Add_SourceTree_To_UninstallList(tree);
    if (form.Execute(owner) < 0) return kDoUninstall_NotShown;
    // Any run that got past the first step asks the caller to read the program list again.
    return form.RESULT_ABORTED_STEP1 ? kDoUninstall_Cancelled : kDoUninstall_ReadAgain;
}

}  // namespace pv
