// The Windows apps page as a user sees it: the page host shows it over packages made for the
// test; the test reads its rows and texts by control name, uses its filters, removes an app
// through the real uninstall dialog with the recording PowerShell, and keeps screenshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/tests/fabricated_apps.h"
#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "ratings/tests/rating_service.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

using apptest::FabricatedApps;
using apptest::Package;
using apptest::RecordingPowerShell;
using pvtest::WaitUntil;

class Host : public pvdriver::HostProcess {
public:
    explicit Host(const std::wstring& args) : HostProcess(20000) {
        ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
        Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Apps " + args, L"TForm_PageHost");
    }
    ~Host() override { Stop(); }
    HWND Control(const std::wstring& name) const { return pvdriver::FindControl(Top(), name, 5000); }
    std::vector<std::wstring> Rows() const {
        std::vector<std::wstring> out;
        HWND tree = Control(L"VirtualDrawTree_Apps");
        if (!::IsWindowVisible(tree)) return out;
        for (const auto& r : pvdriver::ReadRows(tree)) out.push_back(r);
        return out;
    }
    // The app column of every row, check mark removed.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> out;
        for (const auto& r : Rows()) out.push_back(pv::Split(r.substr(4), L'\t')[0]);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::wstring Total() const { return pvdriver::ReadText(Control(L"Label_Total")); }
    bool WaitForTotal(const std::wstring& text) const {
        return WaitUntil([&] { return Total() == text; }, 30000);
    }
    void Search(const std::wstring& text) const {
        ::SendMessageW(Control(L"CurvyEdit_Search"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Checks the first rows, clicks Uninstall and waits for the uninstall dialog's confirm page;
    // the dialog, or nullptr when it did not come.
    HWND OpenUninstallDialog(size_t rows) const {
        HWND tree = Control(L"VirtualDrawTree_Apps");
        ::SendMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
        for (size_t i = 0; i < rows; ++i) {
            if (i > 0) ::SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 0);
            ::SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
        }
        if (!WaitUntil([&] { return ::IsWindowEnabled(Control(L"BrioButton_Uninstall")) != FALSE; })) return nullptr;
        pvdriver::PostClick(Control(L"BrioButton_Uninstall"));
        HWND dialog = pvdriver::FindTopWindow(L"TForm_DoUninstall", Pid(), 20000);
        if (!dialog) return nullptr;
        HWND go = pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000);
        return WaitUntil([&] { return ::IsWindowVisible(go) != FALSE; }, 10000) ? dialog : nullptr;
    }
    // Starts the run in the dialog and waits for its results page.
    static bool RunDialog(HWND dialog) {
        pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000));
        HWND done = pvdriver::FindControl(dialog, L"TabSheet_Done", 5000);
        return WaitUntil([&] { return ::IsWindowVisible(done) != FALSE; }, 60000);
    }
};

class AppsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        pv::DetectEnvironment();
        id_ = pvtest::UniqueName(L"g");
        for (wchar_t& c : id_)
            if (c == L'_') c = L'-';
    }
    Package Make(const std::wstring& name, const std::wstring& display) const {
        Package p;
        p.fullName = L"PvPage." + name + L"-" + id_ + L"_2.0.1.0_x64__pvtest8wekyb3";
        p.displayName = display;
        p.folder = dir_ / (L"WindowsApps\\" + p.fullName);
        return p;
    }
    // The normal packages and the ones the list must leave out.
    void MakeScene(FabricatedApps& apps, size_t bigPayload = 3000) {
        Package notes = Make(L"Notes", L"Contoso Notes " + id_);
        notes.version = L"2.0.1.0";
        notes.payloadBytes = bigPayload;
        apps.Add(notes);
        Package photos = Make(L"Photos", L"Photo Viewer " + id_);
        photos.publisher = L"Microsoft Corporation";
        photos.colour = L"#107C10";
        apps.Add(photos);
        Package framework = Make(L"Runtime", L"Runtime " + id_);
        framework.framework = 1;
        apps.Add(framework);
        Package broken = Make(L"Broken", L"Broken " + id_);
        broken.manifest = false;
        apps.Add(broken);
        Package system = Make(L"Shell", L"System Shell " + id_);
        system.folder = pv::WindowsFolder + L"\\SystemApps\\" + system.fullName;
        apps.Add(system);
    }
    std::wstring Header(size_t all, size_t visible) const {
        std::wstring t = pv::MsgFormat(pv::MessageId::MESSAGE_APPS_HEADER, {std::to_wstring(all)});
        if (visible != all)
            t += L" (" + pv::MsgFormat(pv::MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED, {std::to_wstring(visible)}) + L")";
        return t;
    }
    std::wstring id_;
    pvtest::ScratchDir dir_{L"appspage"};
};

TEST_F(AppsPageTest, ListsExactlyTheNormalPackagesAndFilters) {
    FabricatedApps apps;
    MakeScene(apps);
    Host host(L"");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 2))) << pv::ToUtf8(host.Total());
    EXPECT_EQ(host.Names(), (std::vector<std::wstring>{L"Contoso Notes " + id_ + L" (2.0.1.0)", L"Photo Viewer " + id_ + L" (1.2.3.0)"}));
    EXPECT_EQ(pvdriver::ReadItems(host.Control(L"VirtualDrawTree_Apps")),
              (std::vector<std::wstring>{L"Windows App", L"Installiert am", L"Größe", L"Bewertung"}));
    // The first row's tile: the package's colour around its logo's red middle.
    {
        HWND tree = host.Control(L"VirtualDrawTree_Apps");
        pvdriver::Pixels px;
        ASSERT_TRUE(pvdriver::Capture(host.Top(), px));
        RECT t{}, w{};
        ::GetWindowRect(tree, &t);
        ::GetWindowRect(host.Top(), &w);
        size_t blue = 0, red = 0;
        for (int y = t.top - w.top + 24; y < t.top - w.top + 24 + 50 && y < px.height; ++y)
            for (int x = t.left - w.left; x < t.left - w.left + 90 && x < px.width; ++x) {
                blue += px.At(x, y) == 0x0078D7u;
                red += px.At(x, y) == 0xFF0000u;
            }
        EXPECT_GT(blue, 44u * 44u / 3) << "the tile colour";
        EXPECT_GT(red, 44u * 44u / 8) << "the logo";
    }
    // Uninstall waits for a choice.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")));
    pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\apps_page.png");

    // The search box looks at name and publisher.
    host.Search(L"contoso notes");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 1)));
    EXPECT_EQ(host.Names().size(), 1u);
    host.Search(L"MICROSOFT");
    ASSERT_TRUE(WaitUntil([&] { return host.Names().size() == 1 && host.Names()[0].find(L"Photo") == 0; }));
    host.Search(L"nothing like this");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 0)));
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"HTMLabel_NothingFound")));
    EXPECT_NE(pvdriver::ReadText(host.Control(L"HTMLabel_NothingFound"))
                  .find(pv::Msg(pv::MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_APPS)),
              std::wstring::npos);
    host.Search(L"");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 2)));

    // The filter menu hides Microsoft's apps.
    pvdriver::Click(host.Control(L"BrioButton_Filter"));
    HWND hide = host.Control(L"CheckBox_HideMicrosoftApps");
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(hide) != FALSE; }));
    pvdriver::Click(hide);
    ASSERT_TRUE(host.WaitForTotal(Header(2, 1)));
    EXPECT_EQ(host.Names(), std::vector<std::wstring>{L"Contoso Notes " + id_ + L" (2.0.1.0)"});
    pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\apps_page_filtered.png");

    // Checking the row tells how many are chosen and enables Uninstall.
    HWND tree = host.Control(L"VirtualDrawTree_Apps");
    ::SendMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
    ::SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")) != FALSE; }));
    EXPECT_NE(pvdriver::ReadText(host.Control(L"HTMLabel_ReadyToUninstall"))
                  .find(pv::MsgFormat(pv::MessageId::MESSAGEHTML_APPS_READYTOUNINSTALL, {L"1"})),
              std::wstring::npos);
}

TEST_F(AppsPageTest, NavigationCategoryLarge) {
    pvtest::ScopedOption minSize(L"AdvSpinEdit_PV8Apps_MinSize");
    minSize.Set(10);
    FabricatedApps apps;
    MakeScene(apps, 11u * 1024 * 1024);  // the notes app is 11 MB, the other some KB
    Host host(L"--category 2");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 1))) << pv::ToUtf8(host.Total());
    const auto rows = host.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find(L"Contoso Notes"), std::wstring::npos);
    // The size column: the folder's size in MB with two decimals.
    EXPECT_NE(rows[0].find(L"\t11"), std::wstring::npos) << pv::ToUtf8(rows[0]);
    EXPECT_NE(rows[0].find(L" MB"), std::wstring::npos) << pv::ToUtf8(rows[0]);
}

TEST_F(AppsPageTest, RemovalRunsTheQuotedScriptAndTheListIsReadAgain) {
    RecordingPowerShell ps;
    ASSERT_TRUE(ps.Installed());
    FabricatedApps apps;
    MakeScene(apps);
    const Package& notes = apps.Made()[0];
    Host host(L"--uninstall");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 2))) << pv::ToUtf8(host.Total());
    host.Search(L"Contoso");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 1)));
    HWND dialog = host.OpenUninstallDialog(1);
    ASSERT_NE(dialog, nullptr);
    {
        // The confirm page shows the app's tile: its blue colour, once the page has painted it
        // (a loaded machine may take a moment).
        size_t blue = 0;
        WaitUntil([&] {
            pvdriver::Pixels px;
            if (!pvdriver::Capture(dialog, px)) return false;
            blue = static_cast<size_t>(std::count(px.rgb.begin(), px.rgb.end(), 0x0078D7u));
            return blue > 44 * 44 / 3;
        }, 5000);
        EXPECT_GT(blue, 44u * 44u / 3u);
    }
    pvdriver::Screenshot(dialog, L"C:\\pvscreens\\apps_uninstall_confirm.png");
    ASSERT_TRUE(Host::RunDialog(dialog));
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Stats_Removed_Value", 2000)), L"1");
    pvdriver::Screenshot(dialog, L"C:\\pvscreens\\apps_uninstall_results.png");

    const std::wstring log = RecordingPowerShell::Log();
    EXPECT_NE(log.find(L"CMDLINE\t\"" + ps.Path() + L"\" -NoProfile -ExecutionPolicy Bypass -Command \"& '"),
              std::wstring::npos)
        << pv::ToUtf8(log);
    // Not for all users: the option to remove completely is off by default.
    EXPECT_NE(log.find(L"LINE\tRemove-AppxPackage '" + notes.fullName + L"'\r\n"), std::wstring::npos) << pv::ToUtf8(log);
    EXPECT_NE(log.find(L"REMOVED\t" + notes.fullName), std::wstring::npos);
    EXPECT_FALSE(pvtest::FolderThere(notes.folder));

    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Close", 2000));
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 20000));
    // The page read its list again: the app is gone, the other one stays.
    host.Search(L"");
    ASSERT_TRUE(host.WaitForTotal(Header(1, 1))) << pv::ToUtf8(host.Total());
    EXPECT_EQ(host.Names(), std::vector<std::wstring>{L"Photo Viewer " + id_ + L" (1.2.3.0)"});
    pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\apps_page_after_removal.png");
}

TEST_F(AppsPageTest, StartPageCountsTheNormalPackages) {
    FabricatedApps apps;
    MakeScene(apps);
    pvdriver::HostProcess host(20000);
    ASSERT_NE(host.Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Start", L"TForm_PageHost"), nullptr);
    HWND tile = pvdriver::FindControl(host.Top(), L"Kachel_Counter_Apps", 5000);
    ASSERT_NE(tile, nullptr);
    // The test bed is Windows 10 and has no packages of its own: the tile counts ours, the
    // framework, the one without manifest and the system app left out.
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(tile) != FALSE; }, 20000));
    EXPECT_EQ(_wtoi(pvdriver::ReadText(tile).c_str()), 2) << pv::ToUtf8(pvdriver::ReadText(tile));
    pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\apps_start_page.png");
}

TEST_F(AppsPageTest, AnUnsafePackageNameIsListedButNeverReachesPowerShell) {
    RecordingPowerShell ps;
    ASSERT_TRUE(ps.Installed());
    FabricatedApps apps;
    for (const wchar_t* evil : {L"PvPage.Evil;calc", L"PvPage.Sub$(calc)"}) {
        Package p;
        p.fullName = std::wstring(evil) + L"-" + id_ + L"_1.0.0.0_x64__pvtest8wekyb3";
        p.displayName = L"Evil " + std::wstring(evil).substr(7) + L" " + id_;
        p.folder = dir_ / (L"WindowsApps\\evil" + std::to_wstring(apps.Made().size()));
        apps.Add(p);
    }
    Host host(L"--uninstall");
    ASSERT_TRUE(host.WaitForTotal(Header(2, 2))) << pv::ToUtf8(host.Total());
    HWND dialog = host.OpenUninstallDialog(2);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Host::RunDialog(dialog));
    // Both fail, nothing was started, both stay installed.
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Stats_Removed_Value", 2000)), L"0");
    const std::wstring result = pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel_Result", 2000));
    EXPECT_NE(result.find(L"2 " + pv::Msg(pv::MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_APPS)), std::wstring::npos)
        << pv::ToUtf8(result);
    pvdriver::Screenshot(dialog, L"C:\\pvscreens\\apps_uninstall_refused.png");
    EXPECT_EQ(RecordingPowerShell::Log(), L"");
    for (const auto& p : apps.Made()) EXPECT_TRUE(pvtest::FileThere(p.folder + L"\\AppxManifest.xml"));
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Close", 2000));
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 20000));
    ASSERT_TRUE(host.WaitForTotal(Header(2, 2)));
}

// The ratings against the reference rating service: downloaded once a day when the page opens,
// shown in the rating column, and the user's own vote sent through the rating dialog.
TEST_F(AppsPageTest, RatingsAreDownloadedOnceADayShownAndVotedFor) {
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(pv::ratingType_Apps, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_Apps");
    const std::wstring notesId = L"PvPage.Notes-" + id_, photosId = L"PvPage.Photos-" + id_;
    // Three users rated the notes app 5, 4 and 2: 3.67 from 3 votes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(service.Vote(pv::ratingType_Apps, L"m" + std::to_wstring(i), notesId, "\5\4\2"[i]));
    const std::wstring votes = pv::ProductKey + L"\\Votings\\Apps";
    struct DropVote {
        std::wstring key, id;
        ~DropVote() { pv::RegDeleteValue(HKEY_LOCAL_MACHINE, key, id); }
    } dropVote{votes, photosId};

    FabricatedApps apps;
    MakeScene(apps);
    {
        Host host(L"");
        ASSERT_TRUE(host.WaitForTotal(Header(2, 2))) << pv::ToUtf8(host.Total());
        auto rowOf = [&](const std::wstring& name) {
            for (const auto& r : host.Rows())
                if (r.find(name) != std::wstring::npos) return r;
            return std::wstring();
        };
        ASSERT_TRUE(WaitUntil([&] { return rowOf(L"Contoso Notes").find(L"\t3.7") != std::wstring::npos; }, 15000))
            << pv::ToUtf8(rowOf(L"Contoso Notes"));
        EXPECT_EQ(rowOf(L"Photo Viewer").substr(rowOf(L"Photo Viewer").rfind(L'\t')), L"\t");  // no rating
        EXPECT_EQ(state.Day(), pv::TodayDayNumber());
        EXPECT_EQ(service.Requests(L"/export/app-ratings.dat"), 1);
        pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\apps_page_ratings.png");

        // The photo viewer (second row) rated with four stars.
        HWND tree = host.Control(L"VirtualDrawTree_Apps");
        ::SendMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
        ::SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 0);
        pvdriver::Click(host.Control(L"BrioButton_More"));
        HWND rate = host.Control(L"MenuItem_Community_Rate");
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(rate) && ::IsWindowEnabled(rate); }));
        EXPECT_FALSE(::IsWindowEnabled(host.Control(L"MenuItem_Community_Download")));  // done today
        pvdriver::PostClick(rate);
        HWND dialog = pvdriver::FindTopWindow(L"TForm_RateOnline", host.Pid(), 10000);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_ObjectName", 2000)), L"Photo Viewer " + id_);
        EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Rate_UserCount", 2000)),
                  L"0 Benutzer haben dieses Objekt bisher bewertet");
        HWND go = pvdriver::FindControl(dialog, L"BrioButton_Rate", 2000);
        EXPECT_FALSE(::IsWindowEnabled(go));
        pvdriver::Click(pvdriver::FindControl(dialog, L"Image4", 2000));
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(go) != FALSE; }));
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Image" + std::to_wstring(k), 2000)),
                      k <= 4 ? L"feedbackstar_full.png" : L"feedbackstar_empty.png");
        pvdriver::Screenshot(dialog, L"C:\\pvscreens\\rating_dialog.png");
        pvdriver::PostClick(go);
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 10000));
        ASSERT_TRUE(WaitUntil([&] { return service.Votes().find("\t" + pv::ToAnsi(photosId) + "\t0\t4") != std::string::npos; }, 10000))
            << service.Votes();
        EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, votes, photosId), 4);
        // A second vote for the same app is not offered.
        pvdriver::Click(host.Control(L"BrioButton_More"));
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(rate) != FALSE; }));
        EXPECT_FALSE(::IsWindowEnabled(rate));
    }
    // Opened again the same day: nothing is downloaded, the ratings still show.
    Host again(L"");
    ASSERT_TRUE(again.WaitForTotal(Header(2, 2)));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : again.Rows())
            if (r.find(L"Contoso Notes") != std::wstring::npos) return r.find(L"\t3.7") != std::wstring::npos;
        return false;
    }));
    ::Sleep(500);
    EXPECT_EQ(service.Requests(L"/export/app-ratings.dat"), 1);
}

// The badly rated view: apps at most 2.49 with at least three votes.
TEST_F(AppsPageTest, TheBadlyRatedViewShowsTheBadlyRatedApps) {
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(pv::ratingType_Apps, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_Apps");
    // Notes: 1, 2, 3 (2.00 from 3 votes: badly rated); Photos: 1 and 1 (only two votes).
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(service.Vote(pv::ratingType_Apps, L"m" + std::to_wstring(i), L"PvPage.Notes-" + id_, i + 1));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(service.Vote(pv::ratingType_Apps, L"m" + std::to_wstring(i), L"PvPage.Photos-" + id_, 1));
    FabricatedApps apps;
    MakeScene(apps);
    Host host(L"--category " + std::to_wstring(pv::kAppsBadRated));
    ASSERT_TRUE(WaitUntil([&] { return host.Names() == std::vector<std::wstring>{L"Contoso Notes " + id_ + L" (2.0.1.0)"}; }, 20000))
        << host.Names().size();
    EXPECT_EQ(state.Day(), pv::TodayDayNumber());
}

}  // namespace
