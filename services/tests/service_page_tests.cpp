// The Service Manager page as a user sees it, in the page host: a service made with "sc create"
// (a blank in its name) listed with its start type and the rating the page fetched from the
// rating service, started and stopped with the
// buttons, one that stops again at once reported with the warning, its start type changed through the start-type menu (the current type greyed) with a
// backup that the Backups engine restores, and the details dialog showing its dependencies both
// ways.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "backup/backup_sets.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/rating_helper.h"
#include "ratings/tests/rating_service.h"
#include "services/tests/test_service.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

constexpr int kHeader = 24, kRow = 20;

class Host : public pvdriver::HostProcess {
public:
    Host(std::wstring record, std::wstring menu) : record_(std::move(record)), menu_(std::move(menu)) {}
    HWND Start(const std::wstring& programFolder) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_SM --lang en-us --program-folder \"" +
                                      programFolder + L"\" --record \"" + record_ + L"\" --menu-file \"" + menu_ +
                                      L"\" --auto-download",
                                  L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualDrawTree_SM")); }
    // The row's cells (name, start type, running, rating); empty when not listed.
    std::vector<std::wstring> Cells(const std::wstring& name) const {
        for (const auto& r : Rows()) {
            std::vector<std::wstring> cells;
            size_t start = 0;
            for (size_t tab; (tab = r.find(L'\t', start)) != std::wstring::npos; start = tab + 1) cells.push_back(r.substr(start, tab - start));
            cells.push_back(r.substr(start));
            if (!cells.empty() && cells[0] == name) return cells;
        }
        return {};
    }
    int RowOf(const std::wstring& name) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(name + L"\t", 0) == 0) return static_cast<int>(i);
        return -1;
    }
    bool WaitCell(const std::wstring& name, size_t column, const std::wstring& want, DWORD ms = 20000) const {
        return pvtest::WaitUntil([&] {
            const auto c = Cells(name);
            return c.size() > column && c[column] == want;
        }, ms);
    }
    void ClickRow(int row) const { pvdriver::ClickAt(Control(L"VirtualDrawTree_SM"), 120, kHeader + row * kRow + kRow / 2); }
    bool Enabled(const wchar_t* name) const { return ::IsWindowEnabled(Control(name)) != FALSE; }
    bool Answer(const std::wstring& item) const { return pv::WriteFileAtomic(menu_, pv::ToUtf8(item)); }
    std::wstring Record() const { return pvtest::ReadUtf8File(record_); }

private:
    std::wstring record_, menu_;
};

void Shot(HWND top, const std::wstring& name) {
    ::Sleep(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// Opens the details of the selected service, reads both dependency lists and closes the dialog.
struct DetailsSeen {
    std::vector<std::wstring> dependsOn, dependents;
    std::wstring id;
};
// With a row, through a double click on it instead of the Details button.
DetailsSeen OpenDetails(const Host& host, const std::wstring& screenshot = L"", int row = -1) {
    DetailsSeen seen;
    std::thread clicker([&] {
        if (row < 0) pvdriver::Click(host.Control(L"BrioButton_Details"));
        else ::PostMessageW(host.Control(L"VirtualDrawTree_SM"), WM_LBUTTONDBLCLK, MK_LBUTTON,
                            MAKELPARAM(120, kHeader + row * kRow + kRow / 2));
    });
    HWND dialog = pvdriver::FindTopWindow(L"TForm_SMDetails", host.Pid(), 10000);
    if (dialog) {
        seen.id = pvdriver::ReadText(pvdriver::FindControl(dialog, L"Edit_DienstID", 2000));
        for (auto& r : pvdriver::ReadRows(pvdriver::FindControl(dialog, L"ListBox_DependsOn", 2000))) seen.dependsOn.push_back(r.substr(2));
        for (auto& r : pvdriver::ReadRows(pvdriver::FindControl(dialog, L"ListBox_Dependents", 2000))) seen.dependents.push_back(r.substr(2));
        if (!screenshot.empty()) Shot(dialog, screenshot);
        pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_Ok", 2000));
    }
    clicker.join();
    return seen;
}

bool Contains(const std::vector<std::wstring>& v, const std::wstring& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace

TEST(ServicePage, ListsStartsStopsChangesTheStartTypeAndShowsDependencies) {
    pvtest::ScratchDir program(L"smpage"), bin(L"smpagebin"), files(L"smpagefiles");
    svctest::TestServices made(bin.path());
    const std::wstring main = made.Create(L"PV Svc Page");
    ASSERT_FALSE(main.empty()) << "sc create failed";
    const std::wstring dep = made.Create(L"PV Svc PageDep", {main});
    ASSERT_FALSE(dep.empty());
    const std::wstring quits = made.Create(L"PV Svc PageQuits");
    ASSERT_FALSE(quits.empty());
    // Rated as useless by 3 users of the rating service (1.33): shown bold once it starts
    // automatically. The page fetches the ratings when it opens, once a day.
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(pv::ratingType_Services, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_SM_PV7");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(service.Vote(pv::ratingType_Services, L"m" + std::to_wstring(i), main, "\1\2\1"[i]));
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + main;
    const int32_t startBefore = pv::RegReadInteger(HKEY_LOCAL_MACHINE, key, L"Start");

    Host host(files / L"record.txt", files / L"menu.txt");
    HWND top = host.Start(program.path());
    ASSERT_NE(top, nullptr);
    pvdriver::Type(host.Control(L"CurvyEdit_Filter"), L"PV Svc Page");
    if (!host.WaitCell(main, 1, L"Manual")) {
        Shot(top, L"service_page_not_listed");
        std::wstring rows;
        for (const auto& r : host.Rows()) rows += r + L" | ";
        FAIL() << "the service with a blank in its name is not listed: " << pv::ToUtf8(rows);
    }
    EXPECT_TRUE(host.WaitCell(dep, 1, L"Manual", 3000));
    EXPECT_EQ(host.Cells(main)[2], L"");
    if (!host.WaitCell(main, 3, L"1.33")) {
        std::string file;
        pv::ReadFileBytes(state.File(), file);
        FAIL() << "the downloaded ratings are not shown: asked " << service.Requests(L"/export/services.dat") << " times, file "
               << file << ", row " << pv::ToUtf8(host.Cells(main).size() > 3 ? host.Cells(main)[3] : L"?") << ", record "
               << pv::ToUtf8(host.Record());
    }
    EXPECT_EQ(state.Day(), pv::TodayDayNumber());
    EXPECT_EQ(service.Requests(L"/export/services.dat"), 1);
    EXPECT_EQ(host.Rows().size(), 3u);

    host.ClickRow(host.RowOf(main));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_Start"); }, 5000));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Stop"));
    EXPECT_NE(host.Text(L"HTMLabel_Status").find(L"<br><br>3 "), std::wstring::npos) << pv::ToUtf8(host.Text(L"HTMLabel_Status"));

    // Start and Stop through the service manager, seen in the list and in the system.
    pvdriver::Click(host.Control(L"BrioButton_Start"));
    ASSERT_TRUE(host.WaitCell(main, 2, L"Yes")) << pv::ToUtf8(host.Record());
    EXPECT_EQ(svctest::TestServices::State(main), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_Stop"); }, 5000));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Start"));
    pvdriver::Click(host.Control(L"BrioButton_Stop"));
    ASSERT_TRUE(host.WaitCell(main, 2, L"")) << pv::ToUtf8(host.Record());
    EXPECT_EQ(svctest::TestServices::State(main), static_cast<DWORD>(SERVICE_STOPPED));

    // A service that stops again at once: the warning, not the error.
    host.ClickRow(host.RowOf(quits));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_Start"); }, 5000));
    pvdriver::Click(host.Control(L"BrioButton_Start"));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Record().find(L"WARNING\t") != std::wstring::npos; }, 20000))
        << pv::ToUtf8(host.Record());
    EXPECT_NE(host.Record().find(L"WARNING\tThis service started, but stopped immediatly."), std::wstring::npos);
    EXPECT_EQ(host.Record().find(L"ERROR\t"), std::wstring::npos);
    EXPECT_EQ(host.Cells(quits)[2], L"");
    host.ClickRow(host.RowOf(main));

    // The start-type menu: the current type greyed; "Automatic" chosen.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_ChangeStartTyp"); }, 5000));
    ASSERT_TRUE(host.Answer(L"MenuItem_SM_2"));
    pvdriver::Click(host.Control(L"BrioButton_ChangeStartTyp"));
    ASSERT_TRUE(host.WaitCell(main, 1, L"Automatic")) << pv::ToUtf8(host.Record());
    EXPECT_NE(host.Record().find(L"MENU\tMenuItem_SM_4=on\tMenuItem_SM_3=off\tMenuItem_SM_2=on\tMenuItem_SM_99=on"),
              std::wstring::npos)
        << pv::ToUtf8(host.Record());
    EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, key, L"Start"), 2);
    EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart"), 0);
    const std::wstring unneeded = host.Text(L"Label_SM_Unneeded");
    EXPECT_EQ(unneeded.substr(unneeded.size() - 2), L" 0") << "not running: not counted";
    Shot(top, L"service_page_list");

    // The details, both ways.
    const DetailsSeen d1 = OpenDetails(host, L"service_page_details");
    EXPECT_EQ(d1.id, main);
    EXPECT_TRUE(d1.dependsOn.empty());
    EXPECT_TRUE(Contains(d1.dependents, dep)) << d1.dependents.size();
    // The other one through a double click on its row.
    host.ClickRow(host.RowOf(dep));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_Start"); }, 5000));
    const DetailsSeen d2 = OpenDetails(host, L"", host.RowOf(dep));
    EXPECT_EQ(d2.id, dep);
    EXPECT_TRUE(Contains(d2.dependsOn, main)) << d2.dependsOn.size();
    host.Stop();

    // The page's backup set brings the start type back.
    pv::TBackups sets(nullptr, program / L"Backups");
    sets.Read_Backups();
    ASSERT_EQ(sets.Tree().Count(), 1u);
    EXPECT_EQ(sets.Tree().At(0).data.Modul, L"SM");
    sets.Tree().At(0).selected = true;
    EXPECT_EQ(sets.Restore_SelectedChecked().outcome, pv::RestoreOutcome::Restored);
    EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, key, L"Start"), startBefore);
    EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart"));
}
