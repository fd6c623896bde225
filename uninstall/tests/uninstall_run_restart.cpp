// Deletion at the next restart, in two runs of this program with a restart of Wine between them
// (see restart_test.sh):
//   uninstall_run_restart schedule <folder>   undoes a protocol whose file is held open: the file
//                                            must be scheduled, the free one deleted
//   uninstall_run_restart check <folder>       after the restart the scheduled file must be gone
#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "uninstall/inventory.h"
#include "uninstall/uninstall_run.h"

namespace {
int Fail(const char* why) {
    std::printf("FAILED: %s\n", why);
    return 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return Fail("usage: schedule|check <folder>");
    const std::wstring mode = argv[1], folder = argv[2];
    const std::wstring locked = folder + L"\\app\\locked.dat", free = folder + L"\\app\\free.dat";
    if (mode == L"check") {
        if (pv::FileExists(locked)) return Fail("the scheduled file survived the restart");
        std::printf("scheduled file gone after the restart\n");
        return 0;
    }
    if (mode != L"schedule") return Fail("unknown mode");
    pv::DetectEnvironment();
    for (const auto& d : {folder + L"\\logs", folder + L"\\app"}) ::SHCreateDirectoryExW(nullptr, d.c_str(), nullptr);
    pv::LogsFolder = folder + L"\\logs";
    pv::LegacyLogsFolder.clear();
    pv::ProgramFolder = folder;
    if (!pv::WriteFileAtomic(locked, "locked") || !pv::WriteFileAtomic(free, "free")) return Fail("cannot write files");
    const std::wstring protocol = pv::LogsFolder + L"\\restart.txt";
    const std::wstring text = L"[Info]\r\nProtocolversion = 103\r\n\r\n[Files_Added]\r\n" + locked + L"\r\n" + free + L"\r\n";
    if (!pv::WriteFileAtomic(protocol, pv::ToAnsi(text))) return Fail("cannot write the protocol");
    pv::UniqueFile hold(::CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!hold) return Fail("cannot hold the file");

    pv::TDoUninstall run;
    pv::TUninstallTotals t;
    pv::TTreeData_Uninstall program;
    program.DisplayName = L"Purvane Restart Test";
    const pv::TUndoPlan plan = pv::MakeUndoPlan(program, protocol, L"", {});
    if (plan.Items.FileCounts().accepted != 2) return Fail("the plan does not take both files");
    run.Protocol_DeleteFiles(plan, t);
    if (pv::FileExists(free)) return Fail("the free file was not deleted");
    if (!pv::FileExists(locked)) return Fail("the held file is gone already");
    if (run.GLOBAL_COUNT_FILES_DELETE_ONREBOOT != 1) return Fail("the held file was not scheduled");
    if (t.FilesDeleted != 2 || t.BytesDeleted != 10) return Fail("wrong counts");
    std::printf("held file scheduled for the restart\n");
    return 0;
}
