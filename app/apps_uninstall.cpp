/*
 * Runs the uninstall dialog for a set of Windows apps. The chosen records are copied and shown as
 * list items with name, size and picture. The dialog then calls back: ConfirmOtherItems once, then
 * RemoveOtherItem for each item index. Each removal points the engine's status output at the
 * dialog, sets the all-users flags, makes one UninstallThis call and resets everything afterwards.
 * The result tells the caller whether to keep the apps list or read it again.
 */
#include "app/apps_uninstall.h"

#include "apps/ui/apps_page.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "ui/dialogs.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"
#include "uninstall/ui/uninstall_dialog.h"

namespace pv {

int UninstallApps(HWND owner, TApps& engine, const std::vector<const TTreeData_Apps*>& chosen) {
    std::vector<TTreeData_Apps> items;
    // Null pointers are skipped; if none remain, the dialog is not opened and the call counts as
    // cancelled.
    for (const TTreeData_Apps* d : chosen)
        if (d) items.push_back(*d);
    if (items.empty()) return kDoUninstall_Cancelled;
    TForm_DoUninstall form;
    form.UNINSTALL_TYP = uninstallType_Apps;
    if (!form.CreateHandle()) return kDoUninstall_NotShown;

    ui::TPicture defaultPicture;
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) defaultPicture = ui::PictureFromSkinImage(stripe.GetOnePngImage(32, 100, false, 1.0f));
    std::vector<TOtherUninstallItem> shown;
    for (const auto& d : items) {
        TOtherUninstallItem o;
        o.Name = d.DisplayName;
        // The size is stored in kilobytes; it is widened to 64 bits before the multiply, so 2048
        // KB becomes 2,097,152 bytes without overflow for large apps.
        o.SizeBytes = static_cast<uint64_t>(d.SizeKB) * 1024u;
        o.Picture = AppDialogPicture(d, defaultPicture);
        shown.push_back(std::move(o));
    }
    // Removing completely (for all users and from the template of new accounts) is asked once more.
    const bool completely = AppSettings().Checked(L"CheckBox_Options_ReallyRemoveApps");
    // With the option off, confirmation passes at once; with it on, the user must accept the
    // warning before anything is removed.
    form.ConfirmOtherItems = [completely] {
        return !completely || AskWarning(Msg(MessageId::MESSAGEHTML_TOTALREMOVEAPP_WARNING_OBEN),
                                         Msg(MessageId::MESSAGEHTML_TOTALREMOVEAPP_WARNING_MITTE),
                                         Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_UNTEN));
    };
    // form, engine and items are captured by reference; this holds only because Execute runs
    // modally inside this function while they are alive.
    form.RemoveOtherItem = [&form, &engine, &items, completely](size_t index, TUninstallTotals& totals) {
        if (index >= items.size()) return false;
        const TTreeData_Apps& d = items[index];
        // Processing messages after each status text lets the label repaint while the removal is
        // still running.
        engine.StatusLabel_Uninstall = [&form](const std::wstring& text) {
            form.StatusLabel().SetCaption(text);
            ProcessMessages();
        };
        engine.FLAG_UNINSTALL_ALLUSERS = completely;
        engine.FLAG_DELETE_PROVISIONED = completely;
        int64_t files = 0, bytes = 0;
        const bool ok =
            engine.UninstallThis(d.ID, d.RelevantFolder, files, bytes, totals.RegKeysDeleted, totals.RegValuesDeleted);
        // When the engine reports success but counted nothing, the app's listed size is counted
        // instead, so the totals do not stay at zero for a removed app.
        if (ok && files == 0 && bytes == 0) bytes = static_cast<int64_t>(d.SizeKB) * 1024;
        totals.FilesDeleted += files;
        totals.BytesDeleted += bytes;
        DebugLine((ok ? L"Uninstall success = " : L"***ERROR: Uninstall failed = ") + d.DisplayName);
        // Resetting after every item means no later use of the engine inherits the all-users flags
        // or a callback aimed at this dialog's label.
        engine.FLAG_UNINSTALL_ALLUSERS = false;
        engine.FLAG_DELETE_PROVISIONED = false;
        engine.StatusLabel_Uninstall = nullptr;
        return ok;
    };
    form.Add_OtherItems_To_UninstallList(shown);
    if (form.Execute(owner) < 0) return kDoUninstall_NotShown;
    // Leaving at the first step means cancelled; any other end asks the caller to read the apps
    // again, since some may be gone.
    return form.RESULT_ABORTED_STEP1 ? kDoUninstall_Cancelled : kDoUninstall_ReadAgain;
}

}  // namespace pv
