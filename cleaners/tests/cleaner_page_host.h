// A cleaner page (Registry Optimizer, Internet Cleaner, ...) shown by the page host and driven
// from the test: its search and deletion run as jobs, seen through the Search and Stop buttons.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace pvtest {

class CleanerPageHost : public pvdriver::HostProcess {
public:
    // The page host showing pageClass in English, recording into record; extra: more arguments.
    HWND StartPage(const std::wstring& pageClass, const std::wstring& record, const std::wstring& extra = L"") {
        return HostProcess::Start(L"\"" + ExeFolder() + L"\\pagehost.exe\" " + pageClass + L" --lang en-us --record \"" + record +
                                      L"\"" + (extra.empty() ? L"" : L" " + extra),
                                  L"TForm_PageHost");
    }
    bool Enabled(const wchar_t* name) const { return ::IsWindowEnabled(Control(name)) != FALSE; }
    // Waits until a search or deletion has ended (Search enabled again, Stop disabled).
    bool WaitIdle(DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 100, ::Sleep(100))
            if (Enabled(L"BrioButton_Search") && !Enabled(L"BrioButton_Stop")) return true;
        return false;
    }
    // Waits until a search or deletion has started (Stop enabled).
    bool WaitStarted(DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 20, ::Sleep(20))
            if (Enabled(L"BrioButton_Stop")) return true;
        return false;
    }
    // Waits until the page's own first search has started or, when it ran quicker than one look
    // at the Stop button, has filled the summary panel (a row, or its nothing-found line).
    bool WaitSearchedByItself(DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 20, ::Sleep(20))
            if (Enabled(L"BrioButton_Stop") || !Rows(L"Zusammenfassung").empty()) return true;
        return false;
    }
    std::vector<std::wstring> Rows(const wchar_t* name) const { return pvdriver::ReadRows(Control(name)); }
};

}  // namespace pvtest
