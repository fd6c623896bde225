// Restores a backup set as a user does: the Backups page in the page host over the folder of the
// sets, the only set selected, Restore clicked and its question and notice answered.
#pragma once
#include <windows.h>

#include <string>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace pvdriver {

// The number of sets the page listed (the restore is made only when it is exactly one), or -1
// when the page did not open.
inline int RestoreTheOnlyBackupSet(const std::wstring& backupsFolder) {
    HostProcess backups;
    HWND top = backups.Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_MainNavi_Backups --lang en-us --backups \"" +
                                 backupsFolder + L"\"",
                             L"TForm_PageHost");
    if (!top) return -1;
    HWND list = backups.Control(L"VirtualTree_Backups");
    pvtest::WaitUntil([&] { return !ReadRows(list).empty(); }, 10000);
    const int sets = static_cast<int>(ReadRows(list).size());
    if (sets != 1) return sets;
    ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 10));
    ::SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(200, 10));
    std::thread clicker([&] { Click(backups.Control(L"BrioButton_Restore")); });
    for (const wchar_t* button : {L"Button_Ja", L"Button_Ok"}) {
        HWND dialog = FindTopWindow(L"TForm_YesNo", backups.Pid(), 10000);
        if (!dialog) break;
        Click(FindControl(dialog, button, 2000));
        pvtest::WaitUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }, 5000);
    }
    clicker.join();
    return sets;
}

}  // namespace pvdriver
