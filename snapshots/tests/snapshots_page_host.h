// What the tests of the Snapshots page share: the page host driven by component name, the
// message boxes it shows, screenshots, and snapshot files written directly for a test.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "snapshots/snapshot_format.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace snaptest {

class PageHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_Snapshots " + args,
                                  L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_SnapShots")); }
    void ClickRow(int row, WPARAM keys = 0) const {
        HWND tree = Control(L"VirtualTree_SnapShots");
        const int y = 24 + row * 20 + 10;
        ::SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(100, y));
        ::SendMessageW(tree, WM_LBUTTONUP, keys, MAKELPARAM(100, y));
    }
    // The row of the snapshot of that name; -1 when it is not listed.
    int RowOf(const std::wstring& name) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].substr(0, rows[i].find(L'\t')) == name) return static_cast<int>(i);
        return -1;
    }
    bool WaitRows(size_t n, DWORD ms = 120000) const {
        return pvtest::WaitUntil([&] { return Rows().size() == n && ::IsWindowEnabled(Control(L"BrioButton_Create")); }, ms,
                                 200);
    }
};

inline void Screenshot(HWND top, const std::wstring& name) {
    ::Sleep(300);  // the last repaint
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// The message box the page shows: its text, answered with `button`; a screenshot of it first
// when `shot` names one.
inline std::wstring Answer(DWORD pid, const std::wstring& button, const std::wstring& shot = {}) {
    HWND box = pvdriver::FindTopWindow(L"TForm_YesNo", pid, 10000);
    if (!box) return L"(no message)";
    const std::wstring text = pvdriver::ReadText(pvdriver::FindControl(box, L"HTMLabel1", 2000));
    if (!shot.empty()) Screenshot(box, shot);
    pvdriver::PostClick(pvdriver::FindControl(box, button, 2000));
    pvtest::WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 5000);
    return text;
}

// Names a snapshot through the page's dialog.
inline void NameSnapshot(const PageHost& host, const std::wstring& name) {
    pvdriver::PostClick(host.Control(L"BrioButton_Create"));
    HWND dialog = pvdriver::FindTopWindow(L"TForm_SnapShotNew", host.Pid(), 10000);
    ASSERT_NE(dialog, nullptr);
    pvdriver::Type(pvdriver::FindControl(dialog, L"Edit_Name", 2000), name);
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000));
}

// A snapshot written as the capture writes it: its files, its values under
// HKEY_LOCAL_MACHINE (".reg1") and HKEY_USERS (".reg2"), each value with its data size and sum;
// the ".snapshot" file's time `minutesAgo` before now.
struct Value {
    std::string text;  // key path below the root, backslash, value name (ASCII)
    uint32_t size = 4, sum = 1;
};
struct SnapshotContent {
    std::vector<std::pair<std::wstring, uint64_t>> files;
    std::vector<Value> machine, users;
};
inline void WriteSnapshot(const std::wstring& folder, const std::wstring& name, const SnapshotContent& c,
                          int minutesAgo) {
    using namespace pv::snapshots;
    auto save = [&](const std::wstring& ext, const std::string& records, uint32_t count) {
        std::ofstream f(std::filesystem::path(folder + L"\\" + name + ext), std::ios::binary | std::ios::trunc);
        f << EncodeHeader({count, 1, u"SYNTHPC"}) << records;
        ASSERT_TRUE(f.good());
    };
    std::string files, machine, users;
    for (const auto& [path, size] : c.files) AppendFileRecord(files, std::u16string(path.begin(), path.end()), size);
    for (const auto& v : c.machine) AppendRegistryRecord(machine, v.text, v.size, v.sum);
    for (const auto& v : c.users) AppendRegistryRecord(users, v.text, v.size, v.sum);
    save(L".snapshot", files, static_cast<uint32_t>(c.files.size()));
    save(L".reg1", machine, static_cast<uint32_t>(c.machine.size()));
    save(L".reg2", users, static_cast<uint32_t>(c.users.size()));
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= static_cast<uint64_t>(minutesAgo) * 60 * 10000000ull;
    const FILETIME when{t.LowPart, t.HighPart};
    HANDLE h = ::CreateFileW((folder + L"\\" + name + L".snapshot").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &when));
    ::CloseHandle(h);
}

// Picks entry `index` of a list box with a click, as a person does.
inline bool PickListItem(HWND list, int index) {
    const int h = static_cast<int>(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    if (h <= 0 || !pvdriver::ClickAt(list, 20, index * h + h / 2)) return false;
    return ::SendMessageW(list, LB_GETCURSEL, 0, 0) == index;
}

// Clicks along a tab set until the tab of that caption is the active one.
inline bool PickTab(HWND tabs, const std::wstring& caption) {
    RECT rc{};
    ::GetClientRect(tabs, &rc);
    for (int x = 4; x < rc.right; x += 8) {
        if (pvdriver::ReadText(tabs) == caption) return true;
        pvdriver::ClickAt(tabs, x, rc.bottom / 2);
    }
    return pvdriver::ReadText(tabs) == caption;
}

}  // namespace snaptest
