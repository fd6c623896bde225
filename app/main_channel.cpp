#include "app/main_channel.h"

#include "app/main_window.h"
#include "foundation/debuglog.h"
#include "foundation/files_processes.h"
#include "foundation/suite_channels.h"
#include "ui/window.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/start_page.h"

namespace pv {

namespace {
// How long the main program lets the reporter finish before it looks.
constexpr UINT kReportPauseMs = 100;
}

TMainExeChannel::~TMainExeChannel() { Destroy(); }

bool TMainExeChannel::Create() {
    std::weak_ptr<bool> alive = alive_;
    TForm_HX7* window = &window_;
    DWORD error = 0;
    const bool ok = CreateMainExeChannel(
        channel_,
        [alive, window](const uint8_t* data, size_t size, ipc::Bytes&) {
            DebugLine(L"PV8Main : HandleAllIPC");
            const ipc::Message m = ipc::DecodeMessage(data, size);
            if (m.kind == ipc::MessageKind::ReportOnOff) {
                DebugLine(L"PV8Main : ID_GUARD_REPORT_ONOFF_TOMAINEXE");
                ui::PostToMainThread([alive, window] {
                    if (auto a = alive.lock(); a && *a) GuardReportedOnOff(*window);
                });
            } else if (m.kind == ipc::MessageKind::ReportNewInstallation) {
                DebugLine(L"PV8Main : HandleAllIPC -> ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE");
                ui::PostToMainThread([alive, window] {
                    if (auto a = alive.lock(); a && *a) NewInstallationReported(*window);
                });
            }
            // Other codes are not for the main program.
        },
        &error);
    if (!ok) DebugLine(L"PV8Main : channel not created (another main program has it?): " + ErrorText(error));
    return ok;
}

void TMainExeChannel::Destroy() {
    *alive_ = false;
    channel_.Destroy();
}

void GuardReportedOnOff(TForm_HX7& window) {
    if (QueryGuardActive() != 1 && !RemoveGuardAutostart())
        DebugLine(L"PV8Main : the guard's automatic start could not be removed");
    // The page may have changed while the question waited.
    auto* start = dynamic_cast<TForm_PV7Start*>(window.CurrentModuleForm());
    if (start && !start->StartTimerRunning()) start->RefreshGuardDisplayAfter(kReportPauseMs);
}

void NewInstallationReported(TForm_HX7& window) {
    auto* start = dynamic_cast<TForm_PV7Start*>(window.CurrentModuleForm());
    if (start && !start->StartTimerRunning()) start->StartTimerAfter(kReportPauseMs);
    // The Programs list shows the new program, logged, without the user asking for it. Not while
    // a window of its own is open (an uninstall holds the list's records), nor before the list
    // has been read once (that first read finds the protocol anyway).
    auto* programs = dynamic_cast<TForm_PV7_Uninstall*>(window.CurrentModuleForm());
    HWND root = programs && programs->Handle() ? ::GetAncestor(programs->Handle(), GA_ROOT) : nullptr;
    if (programs && programs->ListRead() && root && ::IsWindowEnabled(root)) {
        DebugLine(L"PV8Main : a new installation was logged; the Programs list is read again");
        programs->ReadPrograms();
    }
}

}  // namespace pv
