// The Programs page and the start page: the rules that decide what a row shows and which rows a
// category and the filters let through, and the pages themselves, shown alone by the page host
// over uninstall entries written for the test and a real NSIS program installed by its setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <shlobj.h>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "ratings/tests/rating_service.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "backup/registry_backup.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/start_page.h"
#include "backup/backup_sets.h"

namespace {

using namespace pv;

// ---- rules ------------------------------------------------------------------------------------

TTreeData_Uninstall Row(const std::wstring& name) {
    // Every row is rateable by default, so the badly rated cases differ only in what they set
    // themselves.
    TTreeData_Uninstall d;
    d.DisplayName = name;
    d.is_rateable = true;
    return d;
}

// Each case starts from a fresh row and a fresh filter, and its lambda sets both fields with the
// comma operator. One fixed "now" keeps the day arithmetic independent of the clock.
TEST(ProgramsPageRules, CategoriesAndMenuFilters) {
    // The dates are day counts with a fraction for the time of day, as InstallDate is below.
    const double now = 45000.5;  // some afternoon
    struct Case {
        const char* what;
        std::function<void(TTreeData_Uninstall&, ProgramFilter&)> set;
        bool passes;
    };
    // These cases show the boundaries. An install 30.4 days ago counts as 30 whole days and
    // passes, while exactly 31.0 days fails. A size of 102400 KiB is exactly 100 MB and is not
    // large. A bad rating needs less than 2.5, at least 3 votes and a rateable row. The drive is
    // compared without regard to case. A row with no folder is judged by the Windows drive.
    const Case cases[] = {
        {"all passes anything", [](auto&, auto&) {}, true},
        {"recent: 30 whole days ago", [&](auto& d, auto& f) { f.category = kCategoryRecent, d.InstallDate = now - 30.4; }, true},
        {"recent: 31 whole days ago", [&](auto& d, auto& f) { f.category = kCategoryRecent, d.InstallDate = now - 31.0; }, false},
        {"recent: unknown date", [&](auto& d, auto& f) { f.category = kCategoryRecent, d.InstallDate = 0; }, false},
        {"logged with protocol", [](auto& d, auto& f) { f.category = kCategoryLogged, d.Protokollfile = L"C:\\l\\a.txt"; }, true},
        {"logged without protocol", [](auto&, auto& f) { f.category = kCategoryLogged; }, false},
        {"large: 102401 KiB over 100 MB", [](auto& d, auto& f) { f.category = kCategoryLarge, d.SizeKB = 102401; }, true},
        {"large: exactly 102400 KiB", [](auto& d, auto& f) { f.category = kCategoryLarge, d.SizeKB = 102400; }, false},
        {"bad: 2.49 with 3 votes",
         [](auto& d, auto& f) { f.category = kCategoryBadRated, d.Community_Rating = 2.49f, d.Community_Votes = 3; }, true},
        {"bad: 2.49 with 2 votes",
         [](auto& d, auto& f) { f.category = kCategoryBadRated, d.Community_Rating = 2.49f, d.Community_Votes = 2; }, false},
        {"bad: 2.5 with 10 votes",
         [](auto& d, auto& f) { f.category = kCategoryBadRated, d.Community_Rating = 2.5f, d.Community_Votes = 10; }, false},
        {"bad: not rateable",
         [](auto& d, auto& f) { f.category = kCategoryBadRated, d.Community_Rating = 1, d.Community_Votes = 9, d.is_rateable = false; },
         false},
        {"frameworks hidden", [](auto& d, auto& f) { f.hideFrameworks = true, d.IsKnownFramework = true; }, false},
        {"redistributables hidden", [](auto& d, auto& f) { f.hideRedistributables = true, d.IsKnownRedistributable = true; }, false},
        {"Microsoft hidden", [](auto& d, auto& f) { f.hideMicrosoft = true, d.Publisher = L"Microsoft Corporation"; }, false},
        {"other publisher stays", [](auto& d, auto& f) { f.hideMicrosoft = true, d.Publisher = L"Purvane Works"; }, true},
        {"drive D: program on d:", [](auto& d, auto& f) { f.drive = L'D', d.InstallLocation = L"d:\\Apps\\X\\"; }, true},
        {"drive D: program on C:", [](auto& d, auto& f) { f.drive = L'D', d.InstallLocation = L"C:\\Apps\\X\\"; }, false},
        {"drive D: no folder, Windows on C:", [](auto&, auto& f) { f.drive = L'D', f.windowsDrive = L'C'; }, false},
        {"drive D: no folder, Windows on D:", [](auto&, auto& f) { f.drive = L'D', f.windowsDrive = L'D'; }, true},
    };
    // Only the case's own lambda changes the row and filter, so a failure points at that case's
    // description.
    for (const Case& c : cases) {
        TTreeData_Uninstall d = Row(L"Program");
        ProgramFilter f;
        f.now = now;
        c.set(d, f);
        EXPECT_EQ(PassesCategoryFilters(d, f), c.passes) << c.what;
    }
}

// The search looks for the text inside the name or the publisher and ignores case. "IGO" matches
// the publisher. "SEVEN ZIP 2" fails because the whole text must occur, not its words one by one.
TEST(ProgramsPageRules, SearchLooksAtNameAndPublisher) {
    TTreeData_Uninstall d = Row(L"Seven Zip");
    d.Publisher = L"Igor";
    // An empty search matches every row.
    EXPECT_TRUE(MatchesSearchText(d, L""));
    EXPECT_TRUE(MatchesSearchText(d, L"ZIP"));
    EXPECT_TRUE(MatchesSearchText(d, L"IGO"));
    EXPECT_FALSE(MatchesSearchText(d, L"SEVEN ZIP 2"));
    EXPECT_FALSE(MatchesSearchText(d, L"RAR"));
}

TEST(ProgramsPageRules, OnlyWebAddressesAreOpened) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"https://example.org/app", true},
        {L"HTTP://example.org", true},
        {L"  https://example.org/a?b=c  ", true},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"C:\\Windows\\System32\\calc.exe", false},
        {L"calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"http://", false},
        {L"https:///etc", false},
        {L"https://exa mple.org", false},
        {L"https://example.org/\"x", false},
        {L"www.example.org", false},
        {L"", false},
    };
    // The address is converted to UTF-8 for the message, since gtest prints narrow text.
    for (const auto& [address, ok] : cases) EXPECT_EQ(IsWebAddress(address), ok) << ToUtf8(address);
}

// Letters, digits and "-_.~" stay as they are. Every other character is written as percent-encoded
// UTF-8 bytes in upper-case hex.
TEST(ProgramsPageRules, SearchQueryIsUrlEncoded) {
    EXPECT_EQ(UrlEncode(L"AbZ09-_.~"), L"AbZ09-_.~");
    EXPECT_EQ(UrlEncode(L"a b&c=d#e?f/g+h%"), L"a%20b%26c%3Dd%23e%3Ff%2Fg%2Bh%25");
    // Non-ASCII letters take one escape per UTF-8 byte: "ö" becomes two bytes and therefore
    // "%C3%B6".
    EXPECT_EQ(UrlEncode(L"Größe"), L"Gr%C3%B6%C3%9Fe");
    // The query is trimmed before it is encoded, so " C++ & Co " loses its outer blanks. The inner
    // blanks become %20.
    EXPECT_EQ(OnlineSearchAddress(L" C++ & Co "), L"https://duckduckgo.com/?q=C%2B%2B%20%26%20Co");
}

// Every text that goes into the report is HTML-escaped: program names, versions, the title and the
// column headings.
TEST(ProgramsPageRules, ReportEscapesEveryValue) {
    TTreeData_Uninstall a = Row(L"<script>alert('x')</script>");
    a.Version = L"1.0 <b>";
    a.SizeKB = 2048;
    TTreeData_Uninstall b = Row(L"Tom & Jerry \"Edition\"");
    b.InstallDate = 43539;  // 15 March 2019
    // The first argument holds the rows in their order. The title text is given without the count,
    // which the report puts in front of it.
    const std::string html = ProgramsReportHtml({&a, &b}, L"installed <programs>", L"Name <0>", L"Date", L"Size");
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("1.0 <b>"), std::string::npos);
    EXPECT_NE(html.find("1.0 &lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert("), std::string::npos);
    EXPECT_NE(html.find("Tom &amp; Jerry"), std::string::npos);
    // The count of rows, 2, comes before the escaped title.
    EXPECT_NE(html.find("2 installed &lt;programs&gt;"), std::string::npos);
    EXPECT_NE(html.find("Name &lt;0&gt;"), std::string::npos);
    EXPECT_NE(html.find("<title>Systemreport</title>"), std::string::npos);
    EXPECT_NE(html.find("#FFBA00"), std::string::npos);
    EXPECT_NE(html.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(html.find(ToUtf8(ShortDateText(43539))), std::string::npos);
}

// Covers the second line of a row, its five star pictures and its status picture, each as it
// follows from the row's fields.
TEST(ProgramsPageRules, RowTextsStarsAndStatus) {
    TTreeData_Uninstall d = Row(L"App");
    d.Publisher = L"Works";
    d.Version = L"2.1";
    EXPECT_EQ(SecondLineText(d, false), L"Works");
    // With versions shown, the version goes in brackets after the publisher. Without a publisher
    // the bare version is shown.
    EXPECT_EQ(SecondLineText(d, true), L"Works (" + Msg(MessageId::MESSAGE_VERSION) + L" 2.1)");
    d.Publisher.clear();
    EXPECT_EQ(SecondLineText(d, true), L"2.1");
    d.Community_Votes = 3;
    d.Community_Rating = 3.5f;
    // A community rating of 3.5 from 3 votes gives picture 2 for stars 1 to 3, picture 1 for star
    // 4 and picture 0 for star 5.
    const int community[] = {2, 2, 2, 1, 0};
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(StarImage(d, k), community[k - 1]) << k;
    d.Community_Votes = 2;
    d.Community_ThisUsersVote = 4;
    const int own[] = {4, 4, 4, 4, 0};
    // With only 2 votes the community rating is not shown. The user's own vote of 4 fills stars 1
    // to 4 with picture 4 instead.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(StarImage(d, k), own[k - 1]) << k;
    d.Community_ThisUsersVote = 0;
    // With neither enough votes nor an own vote, every star is empty.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(StarImage(d, k), 0);

    // A row that is both broken and a system component shows picture 2. The following steps show
    // which field wins.
    d.defekt = true;
    d.IsSystemComponent = true;
    EXPECT_EQ(StatusImage(d), 2);
    d.Protokollfile = L"C:\\x.txt";
    // A protocol takes precedence: with one present, the status is 1 and the "has protocol" text,
    // even on a system component.
    EXPECT_EQ(StatusImage(d), 1);
    EXPECT_EQ(StatusText(d), Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL));
    d.Protokollfile.clear();
    d.IsSystemComponent = false;
    // The row is still marked broken here, yet with neither a protocol nor the system-component
    // flag the picture is 0.
    EXPECT_EQ(StatusImage(d), 0);
    EXPECT_EQ(ProtocolRegTwin(L"C:\\logs\\App.txt"), L"C:\\logs\\App.reg");
    // The .reg twin is the same path with .txt replaced by .reg. A bare file name without a folder
    // gives an empty twin.
    EXPECT_EQ(ProtocolRegTwin(L"a.txt"), L"");
}

// For a height of 696, a gap of 16 and the size 260, the column count changes from 4 to 5 between
// widths 1030 and 1034.
TEST(ProgramsPageRules, TileGrid) {
    EXPECT_EQ(TileGridFor(854, 696, 16, 260).columns, 4);
    EXPECT_EQ(TileGridFor(854, 696, 16, 260).rows, 2);
    EXPECT_EQ(TileGridFor(1030, 696, 16, 260).columns, 4);
    EXPECT_EQ(TileGridFor(1034, 696, 16, 260).columns, 5);
    // An area too small for one tile gives no rows.
    EXPECT_EQ(TileGridFor(100, 100, 16, 260).rows, 0);
}

// ---- the pages over real entries ---------------------------------------------------------------

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Today's local date as yyyymmdd, the form in which InstallDate values are written below.
std::wstring TodayText() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    wchar_t buf[16];
    // The 16-character buffer holds the 8 digits and the terminator.
    swprintf(buf, 16, L"%04u%02u%02u", st.wYear, st.wMonth, st.wDay);
    return buf;
}


// Uninstall entries written for one test and removed afterwards; every name carries a token, so
// the page's search shows exactly these.
class Entries {
public:
    // The token comes from UniqueName and goes into every name and key, so entries from other runs
    // or programs never match the search.
    Entries() : token_(pvtest::UniqueName(L"Pvpg")) {}
    // Every key that Add recorded is deleted in the 64-bit view, the same view Add wrote it in.
    ~Entries() {
        RegistryViewScope view(true);
        for (const auto& k : keys_) RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + k);
    }
    const std::wstring& Token() const { return token_; }
    // The full display name, for example token + " Recent".
    std::wstring Name(const std::wstring& label) const { return token_ + L" " + label; }
    // The key uses only the label's first word: "Update (KB999)" becomes token_Update. Two labels
    // that share a first word would therefore write to one key.
    std::wstring Key(const std::wstring& label) const { return token_ + L"_" + label.substr(0, label.find(L' ')); }
    // label: the part after the token; values: name, then text or DWORD.
    void Add(const std::wstring& label, const std::vector<std::pair<std::wstring, std::wstring>>& texts,
             const std::vector<std::pair<std::wstring, int>>& dwords = {}) {
        // The entries are written in the 64-bit view of HKEY_LOCAL_MACHINE.
        RegistryViewScope view(true);
        const std::wstring key = kUninstall + L"\\" + Key(label);
        // The key is recorded before the values are written, so the destructor removes it even if
        // a later write fails.
        keys_.push_back(Key(label));
        RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", Name(label));
        for (const auto& [n, v] : texts) RegWriteString(HKEY_LOCAL_MACHINE, key, n, v);
        // DisplayName is always written from the label. A "DisplayName" in texts would overwrite
        // it.
        for (const auto& [n, v] : dwords) RegWriteInteger(HKEY_LOCAL_MACHINE, key, n, v);
    }

private:
    std::wstring token_;
    std::vector<std::wstring> keys_;
};

// The NSIS fixture program, installed by its own setup; its leftovers are removed afterwards.
class NsisProgram {
public:
    // The setup runs silently and installs into the given folder. Its exit code is kept so that
    // Installed can report a failed setup.
    NsisProgram(const std::wstring& id, const std::wstring& folder) : id_(id), folder_(folder) {
        const std::wstring setup = pvtest::ExeFolder() + L"\\..\\fixtures\\fixture_app_setup.exe";
        // The folder after /D= is not quoted, and the switch comes last on the command line.
        exit_ = pvtest::Run(L"\"" + setup + L"\" /S /ID=" + id + L" /SILENTUNINSTALL /D=" + folder);
    }
    // Both the uninstall key and the folder are removed, whether the setup succeeded or not.
    ~NsisProgram() {
        RegistryViewScope view(true);
        RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstall + L"\\PurvaneFixtureApp_" + id_);
        pvtest::RemoveTree(folder_);
    }
    // Installed needs both a zero exit code and the uninstall key in the 64-bit view.
    bool Installed() const {
        RegistryViewScope view(true);
        return exit_ == 0 && RegKeyExists(HKEY_LOCAL_MACHINE, kUninstall + L"\\PurvaneFixtureApp_" + id_);
    }
    std::wstring Name() const { return L"Purvane Fixture App " + id_; }

private:
    std::wstring id_, folder_;
    int exit_ = -1;
};

// One run of the page host with a data folder of its own.
class Host : public pvdriver::HostProcess {
public:
    // The record file lives in this host's own scratch folder. The host is started with the page
    // name, the record path and any further arguments, and is found by its window class.
    Host(const std::wstring& page, const std::wstring& dataRoot, const std::wstring& args = L"") : HostProcess(10000) {
        record_ = scratch_ / L"record.txt";
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", dataRoot.c_str());
        Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" " + page + L" --record \"" + record_ + L"\" " + args,
              L"TForm_PageHost");
    }
    // Members are destroyed after this body runs, so the process is stopped while its record file
    // still exists.
    ~Host() override { Stop(); }  // before the scratch folder goes
    HWND Control(const std::wstring& name) const { return pvdriver::FindControl(Top(), name, 5000); }
    std::wstring Text(const std::wstring& name) const { return pvdriver::ReadText(Control(name)); }
    // The host writes a line for each action it hands over, such as "UNINSTALL\tname" or
    // "OPEN\taddress". The tests search this text.
    std::wstring Record() const { return pvtest::ReadUtf8File(record_); }
    // The text is set with WM_SETTEXT straight into the filter edit, as if it were typed in full.
    void Search(const std::wstring& text) const {
        HWND edit = Control(L"CurvyEdit_Filter");
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    std::vector<std::wstring> Rows(const wchar_t* tree = L"VirtualTree_Programs") const {
        return pvdriver::ReadRows(Control(tree));
    }
    // The names of the visible rows (first cell, check mark removed).
    std::vector<std::wstring> Names(const wchar_t* tree = L"VirtualTree_Programs") const {
        std::vector<std::wstring> out;
        // Each row begins with the four-character check mark "[ ] ". "[ ] Pvpg1 Old\t..."
        // therefore gives "Pvpg1 Old".
        for (const auto& r : Rows(tree)) out.push_back(r.substr(4, r.find(L'\t') - 4));
        return out;
    }
    void ClickRow(int row, const wchar_t* tree = L"VirtualTree_Programs") const {
        // The y coordinate grows by 44 for each row: row 0 is clicked at 46 and row 2 at 24 + 88 +
        // 22 = 134.
        pvdriver::ClickAt(Control(tree), 200, 24 + row * 44 + 22);
    }
    // The index among the visible rows, or -1 when the name is not shown. It is only meaningful
    // for the main programs tree.
    int RowOf(const std::wstring& name) const {
        const auto names = Names();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
    // Clicks a menu entry of a drop-down: the button first, then the entry.
    void Menu(const wchar_t* button, const wchar_t* entry) const {
        // The drop-down must be opened before its entry control can be clicked.
        pvdriver::Click(Control(button));
        pvdriver::Click(Control(entry));
    }

private:
    pvtest::ScratchDir scratch_{L"pghost"};
    std::wstring record_;
};

// Answers the next question window of the process with the button.
std::wstring Answer(DWORD pid, const wchar_t* button) {
    // Only a question window of the given process is answered, so windows of other processes are
    // never clicked.
    HWND dialog = nullptr;
    // Polls up to 200 times, 50 ms apart, which gives about 10 seconds.
    for (int i = 0; i < 200 && !dialog; ++i) {
        dialog = pvdriver::FindTopWindow(L"TForm_YesNo", pid, 0);
        if (!dialog) ::Sleep(50);
    }
    // A marker text instead of an empty string, so a missing dialog shows up in the failure
    // message.
    if (!dialog) return L"<no dialog>";
    // The question is read before the button is clicked, because the window goes away afterwards.
    const std::wstring text = pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel1", 2000));
    pvdriver::Click(pvdriver::FindControl(dialog, button, 2000));
    return text;
}

// The key's last write time, exactly.
uint64_t KeyWriteTime(const std::wstring& key) {
    HKEY h = nullptr;
    // Opened in the 64-bit view, like the entries. A key that cannot be opened gives 0.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return 0;
    FILETIME ft{};
    ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ft);
    ::RegCloseKey(h);
    // The two halves of the FILETIME are joined into one 64-bit count, so that times can be
    // compared with < and >.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Saves a picture of the window under C:\pvscreens. The picture must be more than 1000 bytes, so
// an empty capture fails.
void Screenshot(HWND top, const std::wstring& name) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    const std::wstring path = L"C:\\pvscreens\\" + name + L".png";
    // ASSERT here leaves only this function; the test goes on.
    ASSERT_TRUE(pvdriver::Screenshot(top, path));
    EXPECT_GT(FileSize64(path), 1000);
}

class ProgramsPageTest : public ::testing::Test {
protected:
    // Each test gets its own data folder through PV_PUBLIC_DOCUMENTS and fixed options: recent
    // means 30 days, large means 100 MB, and system components are hidden. It also gets nine
    // entries and one protocol.
    void SetUp() override {
        // ProgramFolder and WindowsFolder are not declared here, so they are not members of this
        // fixture.
        ProgramFolder = pvtest::ExeFolder() + L"\\..\\Purvane";
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs_.path().c_str());
        WindowsFolder.resize(MAX_PATH);
        // The buffer is first made large enough and then cut to the length the call returns.
        WindowsFolder.resize(::GetWindowsDirectoryW(WindowsFolder.data(), MAX_PATH));
        ASSERT_TRUE(CreateDataFolders());
        // The options are set before any host starts, so every host reads these values.
        days_.Set(30);
        size_.Set(100);
        other_.Set(0);
        ms_.Set(0);
        const std::wstring today = TodayText();
        e_.Add(L"Recent", {{L"InstallDate", today}, {L"Publisher", L"Purvane Test Works"}});
        e_.Add(L"Old", {{L"InstallDate", L"20100101"}});
        // An EstimatedSize of 200000 KiB is over the 100 MB limit but under 300 MB, which the
        // large-category check further down relies on.
        e_.Add(L"Large", {{L"InstallDate", L"20120101"}}, {{L"EstimatedSize", 200000}});
        e_.Add(L"Logged", {{L"InstallDate", L"20110101"}});
        e_.Add(L"SysComp", {{L"InstallDate", L"20110101"}, {L"Publisher", L"Other Corp"}}, {{L"SystemComponent", 1}});
        // The ParentKeyName value makes this entry an update. It is shown only in the updates
        // category, not among the programs.
        e_.Add(L"Update (KB999)", {{L"InstallDate", L"20110101"}, {L"ParentKeyName", L"Something"}});
        e_.Add(L"OnDriveQ", {{L"InstallDate", L"20110101"}, {L"InstallLocation", L"Q:\\Apps\\OnQ"}});
        // The name carries markup and the website is a file URL. Both are used to check the
        // escaping and the website check.
        e_.Add(L"<script>alert(1)</script>", {{L"InstallDate", L"20110101"}, {L"URLInfoAbout", L"file:///C:/windows/system32/calc.exe"}});
        e_.Add(L"Web", {{L"InstallDate", L"20110101"}, {L"URLInfoAbout", L"https://example.invalid/web?a=1"}});
        // The protocol of the logged one, in the log folder.
        const std::wstring key = Upper(L"MACHINE\\" + kUninstall + L"\\" + e_.Key(L"Logged"));
        // The protocol is named after the entry's key and placed in the log folder. Its
        // [UninstallFullKeys] line names that key in upper case, which ties the protocol to the
        // entry.
        protocol_ = LogsFolder + L"\\" + e_.Key(L"Logged") + L".txt";
        // Two files are listed under [Files_Added]. The export test expects exactly these two
        // lines back.
        const std::vector<std::wstring> lines = {L"[Info]", L"Protocolversion = 103", L"Install took ms = 1200", L"FileCount = 2",
                                                 L"FileCount_RenameOnReboot = 0", L"TotalBytes = 4096", L"RegistryValues = 1", L"",
                                                 L"[DisplayNames]", e_.Name(L"Logged"), L"", L"[UninstallFullKeys]", key, L"",
                                                 L"[Files_Added]", L"C:\\PvLogged\\a.exe", L"C:\\PvLogged\\b.dll", L""};
        ASSERT_TRUE(WriteAnsiLines(protocol_, lines));
        // The .reg twin starts with only its header line. One test rewrites it with a key.
        ASSERT_TRUE(WriteAnsiLines(ProtocolRegTwin(protocol_), {L"Windows Registry Editor Version 5.00"}));
    }
    // The protocol and its twin are deleted by path. The entries go with the Entries destructor.
    void TearDown() override {
        ::DeleteFileW(protocol_.c_str());
        ::DeleteFileW(ProtocolRegTwin(protocol_).c_str());
    }
    // Display names for the labels, sorted case-insensitively with Upper, as the test sorts the
    // rows it reads.
    std::vector<std::wstring> Expect(std::initializer_list<const wchar_t*> labels) const {
        std::vector<std::wstring> out;
        for (const wchar_t* l : labels) out.push_back(e_.Name(l));
        // Sorted with Upper, so "<script>..." and letters order the same way in both lists.
        std::sort(out.begin(), out.end(), [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
        return out;
    }

    pvtest::ScratchDir docs_{L"pgdocs"};
    pvtest::ScopedOption days_{L"AdvSpinEdit_PV7Software_LatestDays"}, size_{L"AdvSpinEdit_PV7Software_MinSize"},
        other_{L"CheckBox_PV7Software_ShowSysCompOther"}, ms_{L"CheckBox_PV7Software_ShowSysCompMS"},
        version_{L"PV7Programs_ShowVersionNumbers"}, regNotice_{L"HideRegExportMessage"};
    Entries e_;
    std::wstring protocol_;
};

// Each category opens its own host. After the search for the token, the visible names must equal
// the expected set, and the counter must begin with the category's heading.
TEST_F(ProgramsPageTest, CategoriesShowTheirProgramsAndCounts) {
    NsisProgram nsis(pvtest::UniqueName(L"pg"), docs_ / L"Nsis App");
    ASSERT_TRUE(nsis.Installed());
    struct Case {
        int category;
        std::vector<std::wstring> names;
        MessageId header;
        const wchar_t* tree;
    };
    // "All" leaves out SysComp, which is hidden by the option, and the update. Recent takes Recent
    // and the logged program. Nothing is badly rated because there are no ratings.
    const Case cases[] = {
        {kCategoryAll, Expect({L"Recent", L"Old", L"Large", L"Logged", L"OnDriveQ", L"<script>alert(1)</script>", L"Web"}),
         MessageId::MESSAGE_SOFTWARE_HEADER, L"VirtualTree_Programs"},
        // The logged program counts from its protocol's date: today.
        {kCategoryRecent, Expect({L"Recent", L"Logged"}), MessageId::MESSAGE_SOFTWARE_HEADER_RECENTLY, L"VirtualTree_Programs"},
        {kCategoryLogged, Expect({L"Logged"}), MessageId::MESSAGE_SOFTWARE_HEADER_PROTOCOL, L"VirtualTree_Programs"},
        {kCategoryLarge, Expect({L"Large"}), MessageId::MESSAGE_SOFTWARE_HEADER_BIG, L"VirtualTree_Programs"},
        {kCategoryBadRated, {}, MessageId::MESSAGE_SOFTWARE_HEADER_BADRATING, L"VirtualTree_Programs"},
        {kCategoryUpdates, Expect({L"Update (KB999)"}), MessageId::MESSAGE_UPDATES_HEADER, L"VirtualTree_Updates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        Host host(L"TForm_PV7_Uninstall", docs_.path(), L"--category " + std::to_wstring(c.category));
        ASSERT_NE(host.Top(), nullptr);
        // The counter is read only once it holds text without "...". The list has been loaded by
        // then.
        ASSERT_TRUE(pvtest::WaitUntil([&] { return !host.Text(L"Label_Counter").empty() && host.Text(L"Label_Counter").find(L"...") == std::wstring::npos; }));
        // Without search: the real NSIS program is among the recent and all rows.
        if (c.category == kCategoryRecent || c.category == kCategoryAll) {
            // Searching for the NSIS program's full name must show exactly it, which proves that
            // it is among these rows.
            host.Search(nsis.Name());
            EXPECT_EQ(host.Names(c.tree), std::vector<std::wstring>{nsis.Name()});
        }
        host.Search(e_.Token());
        std::vector<std::wstring> names = host.Names(c.tree);
        // For recent and large, order is not checked. Both lists are sorted before they are
        // compared, so only membership counts.
        if (c.category != kCategoryRecent && c.category != kCategoryLarge) {
            auto sorted = names;
            std::sort(sorted.begin(), sorted.end(), [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
            EXPECT_EQ(names, sorted) << "sorted by name";
        }
        std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
        EXPECT_EQ(names, c.names);
        const std::wstring counter = host.Text(L"Label_Counter");
        // The heading's text up to its %1 must start the counter. The count itself is checked
        // next.
        const std::wstring head = Msg(c.header).substr(0, Msg(c.header).find(L"%1"));
        EXPECT_EQ(counter.rfind(head, 0), 0u) << ToUtf8(counter);
        // The count is of the whole category; the search leaves fewer rows visible where the
        // NSIS program (and in "all" every other program of the machine) counts too.
        const std::wstring filtered =
            L" (" + MsgFormat(MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED, {std::to_wstring(c.names.size())}) + L")";
        // In "all" and "recent" the NSIS program, and in "all" every other program of the machine,
        // also counts. Only the filtered part, which names the visible rows, can be checked
        // exactly there.
        if (c.category == kCategoryAll || c.category == kCategoryRecent) EXPECT_NE(counter.find(filtered), std::wstring::npos) << ToUtf8(counter);
        else EXPECT_EQ(counter, MsgFormat(c.header, {std::to_wstring(c.names.size())})) << ToUtf8(counter);
        // An empty category must show the "nothing found" text in place of rows.
        if (c.names.empty()) {
            EXPECT_TRUE(::IsWindowVisible(host.Control(L"HTMLabel_NothingFound")));
            EXPECT_NE(host.Text(L"HTMLabel_NothingFound").find(Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_GENERAL)),
                      std::wstring::npos);
        }
        // The search is cleared before the screenshot, so the picture shows the whole category.
        if (c.category == kCategoryLogged) {
            host.Search(L"");
            Screenshot(host.Top(), L"programs_logged");
        }
        if (c.category == kCategoryRecent) {
            host.Search(L"");
            Screenshot(host.Top(), L"programs_recent");
        }
        if (c.category == kCategoryUpdates) {
            EXPECT_FALSE(::IsWindowVisible(host.Control(L"VirtualTree_Programs")));
            EXPECT_TRUE(::IsWindowVisible(host.Control(L"VirtualTree_Updates")));
        }
    }
    // The large category follows its setting, recent its own; with nothing to show, the
    // category's text says why.
    size_.Set(300);
    days_.Set(7);
    {
        Host host(L"TForm_PV7_Uninstall", docs_.path(), L"--category 3");
        ASSERT_NE(host.Top(), nullptr);
        host.Search(e_.Token());
        EXPECT_TRUE(host.Names().empty());
        host.Search(L"");
        // Only if no program of the machine is above 300 MB is the explanation checked, since it
        // appears only on an empty list.
        if (host.Names().empty()) {
            EXPECT_NE(host.Text(L"HTMLabel_NothingFound").find(L"<b>300 MB</b>"), std::wstring::npos)
                << ToUtf8(host.Text(L"HTMLabel_NothingFound"));
        }
    }
    // System components: listed only when the option says so.
    other_.Set(1);
    {
        Host host(L"TForm_PV7_Uninstall", docs_.path());
        ASSERT_NE(host.Top(), nullptr);
        // With other_ set to 1, system components of other publishers are listed, so exactly the
        // SysComp entry must match.
        host.Search(e_.Name(L"SysComp"));
        ASSERT_EQ(host.Rows().size(), 1u);
        EXPECT_NE(host.Rows()[0].find(Msg(MessageId::MESSAGE_PV7_TREE_STATUS_SYSCOMP)), std::wstring::npos);
        // Uninstalling it asks first; "No" hands nothing over.
        host.ClickRow(0);
        // The click runs in its own thread so that the test can answer the warning while the click
        // waits for it to close.
        std::thread click([&] { pvdriver::Click(host.Control(L"BrioButton_Uninstall")); });
        HWND warning = pvdriver::FindTopWindow(L"TForm_Warning", host.Pid(), 10000);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(warning, L"HTMLabel_oben", 2000)),
                  Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_SYSCOMP_OBEN));
        pvdriver::Click(pvdriver::FindControl(warning, L"Button_No", 2000));
        click.join();
        // Answering "No" must leave no UNINSTALL line in the record.
        EXPECT_EQ(host.Record().find(L"UNINSTALL"), std::wstring::npos);
    }
}

// Searching for the token in lower case must still find all seven program entries, because the
// search ignores case.
TEST_F(ProgramsPageTest, SearchDriveFilterSortingAndUninstallHandOver) {
    Host host(L"TForm_PV7_Uninstall", docs_.path());
    ASSERT_NE(host.Top(), nullptr);
    // The update and the hidden system component are not rows here, which leaves seven.
    host.Search(Lower(e_.Token()));  // the search ignores case
    EXPECT_EQ(host.Names().size(), 7u);
    // Drive C: the program on Q: goes, those without a folder stay (Windows is on C:).
    host.Menu(L"BrioButton_Filter", L"RadioButton_Drive_C");
    auto names = host.Names();
    // Only OnDriveQ's folder is on another drive. The entries without a folder stay because
    // Windows is on C:.
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(std::find(names.begin(), names.end(), e_.Name(L"OnDriveQ")), names.end());
    Screenshot(host.Top(), L"programs_filter_drive");
    host.Menu(L"BrioButton_Filter", L"RadioButton_AllDrives");
    EXPECT_EQ(host.Names().size(), 7u);

    // Sorting by size (header of column 2): ascending, then descending on a second click.
    HWND tree = host.Control(L"VirtualTree_Programs");
    RECT rc;
    ::GetClientRect(tree, &rc);
    // The tree must have five columns. The size position below depends on it.
    const auto columns = pvdriver::ReadItems(tree);
    ASSERT_EQ(columns.size(), 5u);
    // Column 0 takes what the others leave: 100 + 90 + 150 + 100 on the right, 28 for the bar.
    const int sizeX = rc.right - 28 - (150 + 100) - 45;
    pvdriver::ClickAt(tree, sizeX, 12);
    pvdriver::ClickAt(tree, sizeX, 12);
    // After two clicks the largest program is first; the third click reverses the order.
    EXPECT_EQ(host.Names().front(), e_.Name(L"Large"));
    pvdriver::ClickAt(tree, sizeX, 12);
    EXPECT_EQ(host.Names().back(), e_.Name(L"Large"));

    // Two checked programs go to the uninstall dialog; the text names their number.
    host.Search(e_.Token());
    // A click at x = 10 hits the check box of the row, not the row's text, so two rows become
    // checked.
    pvdriver::ClickAt(tree, 10, 24 + host.RowOf(e_.Name(L"Recent")) * 44 + 22);
    pvdriver::ClickAt(tree, 10, 24 + host.RowOf(e_.Name(L"Old")) * 44 + 22);
    // The ready text must name the number of checked rows in bold.
    EXPECT_NE(host.Text(L"HTMLabel_ReadyToUninstall").find(L"<b>2</b>"), std::wstring::npos) << ToUtf8(host.Text(L"HTMLabel_ReadyToUninstall"));
    pvdriver::Click(host.Control(L"BrioButton_Uninstall"));
    // The click hands both programs over, and each gets its own UNINSTALL line ending in CRLF.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Record().find(L"UNINSTALL") != std::wstring::npos; }));
    const std::wstring record = host.Record();
    EXPECT_NE(record.find(L"UNINSTALL\t" + e_.Name(L"Recent") + L"\r\n"), std::wstring::npos);
    EXPECT_NE(record.find(L"UNINSTALL\t" + e_.Name(L"Old") + L"\r\n"), std::wstring::npos);
    EXPECT_EQ(record.find(L"UNINSTALL\t" + e_.Name(L"Web")), std::wstring::npos);
}

// The row's hover information: the info picture appears over the hovered row and opens a panel
// with the row's details.
TEST_F(ProgramsPageTest, HoverInformationOfARow) {
    Host host(L"TForm_PV7_Uninstall", docs_.path(), L"--category 1");
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Token());
    // Recently installed, newest first: the logged one (today, from its protocol) and Recent.
    ASSERT_EQ(host.Names().size(), 2u);
    // The logged program's row is found by name, because its place in the list depends on the
    // order.
    const int row = host.RowOf(e_.Name(L"Logged"));
    ASSERT_GE(row, 0);
    HWND tree = host.Control(L"VirtualTree_Programs");
    // The real mouse goes onto the row and then onto its picture, as a user's would. A move sent
    // to the list alone leaves the mouse wherever it rests, and the list's mouse-leave, which
    // may come at any time after it, then takes the row away before the picture is clicked.
    POINT before{}, onRow{300, 24 + row * 44 + 20}, onIcon{8, 8};
    ::GetCursorPos(&before);
    ::ClientToScreen(tree, &onRow);
    ::SetCursorPos(onRow.x, onRow.y);
    ::SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(300, 24 + row * 44 + 20));
    // The picture appears only after the row is hovered, so the wait allows up to 10 seconds.
    HWND icon = host.Control(L"Image_InfoHint");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(icon) != FALSE; }, 10000));
    ::ClientToScreen(icon, &onIcon);
    ::SetCursorPos(onIcon.x, onIcon.y);
    pvdriver::Click(icon);
    HWND panel = host.Control(L"Panel_HoverInfo");
    // Clicking the picture shows the panel, whose text holds the protocol status, escaped as HTML.
    EXPECT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(panel) != FALSE; }, 5000));
    const std::wstring info = host.Text(L"HTMLabel_HoverInfo");
    EXPECT_NE(info.find(L"Status:</b> " + HtmlEscape(Msg(MessageId::MESSAGE_PROGRAMME_HOVER_STATUS_PROT))), std::wstring::npos)
        << ToUtf8(info);
    EXPECT_NE(info.find(L"Version:</b>"), std::wstring::npos);
    Screenshot(host.Top(), L"programs_hover_info");
    ::SendMessageW(icon, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(panel));
    ::SetCursorPos(before.x, before.y);
}

// Covers the "More" menu (website, online search, report) and the protocol menu (file export,
// deletion), with --save-to taking the place of the save dialog.
TEST_F(ProgramsPageTest, WebsiteReportSearchAndProtocolMenus) {
    const std::wstring saveTo = docs_ / L"files.txt";
    Host host(L"TForm_PV7_Uninstall", docs_.path(), L"--save-to \"" + saveTo + L"\"");
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Token());
    // A "website" that is a file: the entry is off, and even a click opens nothing.
    host.ClickRow(host.RowOf(e_.Name(L"<script>alert(1)</script>")));
    pvdriver::Click(host.Control(L"BrioButton_More"));
    // The entry is disabled for a file URL. The click that follows must not open it either, which
    // the record shows.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"MenuItem_WebSite")));
    Screenshot(host.Top(), L"programs_more_menu");
    // Clicked while disabled, the entry must leave no OPEN line naming calc.exe in the record.
    pvdriver::Click(host.Control(L"MenuItem_WebSite"));
    host.ClickRow(host.RowOf(e_.Name(L"Web")));
    host.Menu(L"BrioButton_More", L"MenuItem_WebSite");
    host.Menu(L"BrioButton_More", L"MenuItem_SearchOnline");
    // The report of every program, escaped.
    std::thread reportClick([&] { host.Menu(L"BrioButton_More", L"MenuItem_ExportAllSoftware"); });
    // The report is handed over as an OPEN line naming report.html. If that does not come, a box
    // is expected, and clicking its OK lets the menu thread end.
    const bool reported = pvtest::WaitUntil([&] { return host.Record().find(L"report.html") != std::wstring::npos; });
    // This runs only when the report did not come, so that join below does not wait for ever
    // before the assert fails.
    if (!reported) pvdriver::Click(pvdriver::FindControl(pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 5000), L"Button_Ok", 2000));
    reportClick.join();
    ASSERT_TRUE(reported) << "no report";
    std::wstring record = host.Record();
    // No line of the record may name calc.exe.
    EXPECT_EQ(record.find(L"calc.exe"), std::wstring::npos);
    EXPECT_NE(record.find(L"OPEN\thttps://example.invalid/web?a=1\r\n"), std::wstring::npos);
    EXPECT_NE(record.find(L"OPEN\t" + OnlineSearchAddress(e_.Name(L"Web")) + L"\r\n"), std::wstring::npos);
    // The path of the last OPEN line, between "OPEN\t" and its CRLF. For
    // "OPEN\tC:\\x\\report.html\r\n" this gives "C:\\x\\report.html".
    const std::wstring report = record.substr(record.rfind(L"OPEN\t") + 5, record.find(L"\r\n", record.rfind(L"OPEN\t")) - record.rfind(L"OPEN\t") - 5);
    std::string html;
    ASSERT_TRUE(ReadFileBytes(report, html)) << ToUtf8(report);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find(ToUtf8(HtmlEscape(e_.Name(L"<script>alert(1)</script>")))), std::string::npos);
    // The report lists all programs, OnDriveQ included, which the search had hidden.
    EXPECT_NE(html.find(ToUtf8(e_.Name(L"OnDriveQ"))), std::string::npos);  // hidden rows too

    // The protocol menu: on for the logged program, its file list exported.
    host.ClickRow(host.RowOf(e_.Name(L"Logged")));
    // The protocol button is enabled only for a row that has a protocol. The file list that is
    // exported equals [Files_Added].
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Protocol")));
    // The list goes to the --save-to file, one path per line.
    host.Menu(L"BrioButton_Protocol", L"MenuItem_ExportFiles");
    std::vector<std::wstring> lines;
    ASSERT_TRUE(ReadAnsiLines(saveTo, lines));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"C:\\PvLogged\\a.exe", L"C:\\PvLogged\\b.dll"}));
    // Old has no protocol, so the button is disabled again.
    host.ClickRow(host.RowOf(e_.Name(L"Old")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Protocol")));

    // Deleting the protocol without uninstalling: both files go, the row stays unlogged.
    host.ClickRow(host.RowOf(e_.Name(L"Logged")));
    // The deletion asks first, so the menu runs in a thread while Answer clicks "Ja".
    std::thread click([&] { host.Menu(L"BrioButton_Protocol", L"MenuItem_DeleteProtokoll"); });
    const std::wstring question = Answer(host.Pid(), L"Button_Ja");
    click.join();
    EXPECT_NE(question.find(L"<b>" + HtmlEscape(e_.Name(L"Logged")) + L"</b>"), std::wstring::npos) << ToUtf8(question);
    // Both the .txt and its .reg twin are deleted.
    EXPECT_FALSE(FileExists(protocol_));
    EXPECT_FALSE(FileExists(ProtocolRegTwin(protocol_)));
    const int row = host.RowOf(e_.Name(L"Logged"));
    ASSERT_GE(row, 0);
    // The row stays but loses its "has protocol" status.
    EXPECT_EQ(host.Rows()[static_cast<size_t>(row)].find(Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL)), std::wstring::npos);
}

TEST_F(ProgramsPageTest, RegistryExportNoticeAndUpdatesWarning) {
    // The logged program with registry values and an undo file: its undo file is exported, the
    // notice shown, and "do not show again" stored.
    ASSERT_TRUE(WriteAnsiLines(ProtocolRegTwin(protocol_), {L"Windows Registry Editor Version 5.00", L"", L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\PvX]"}));
    // The stored choice is deleted so that the notice is shown.
    RegDeleteValue(HKEY_LOCAL_MACHINE, OptionsKey, L"HideRegExportMessage");
    const std::wstring saveTo = docs_ / L"undo.reg";
    Host host(L"TForm_PV7_Uninstall", docs_.path(), L"--save-to \"" + saveTo + L"\"");
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Name(L"Logged"));
    host.ClickRow(0);
    std::thread click([&] { host.Menu(L"BrioButton_Protocol", L"MenuItem_ExportRegistry"); });
    HWND notice = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(notice, L"HTMLabel1", 2000)), Msg(MessageId::MESSAGEHTML_REGEXPORT_NOTICE));
    // "Remember" is checked before OK, so the notice is not shown again. The option value becomes
    // 1.
    pvdriver::Click(pvdriver::FindControl(notice, L"CheckBox_Remember", 2000));
    pvdriver::Click(pvdriver::FindControl(notice, L"Button_Ok", 2000));
    click.join();
    std::string a, b;
    ASSERT_TRUE(ReadFileBytes(saveTo, a));
    ASSERT_TRUE(ReadFileBytes(ProtocolRegTwin(protocol_), b));
    EXPECT_EQ(a, b);
    // The exported file must be byte for byte the .reg twin.
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"HideRegExportMessage"), 1);

    // Updates: the warning comes first; "No" hands nothing over, "Yes" hands the update over.
    Host updates(L"TForm_PV7_Uninstall", docs_.path(), L"--category 5");
    ASSERT_NE(updates.Top(), nullptr);
    updates.Search(e_.Token());
    ASSERT_EQ(updates.Names(L"VirtualTree_Updates").size(), 1u);
    updates.ClickRow(0, L"VirtualTree_Updates");
    // The first round answers No and must hand nothing over. The second answers Yes and must hand
    // over the update.
    for (const wchar_t* button : {L"Button_No", L"Button_Yes"}) {
        // The click runs in a thread, since the warning blocks it until it is answered.
        std::thread press([&] { pvdriver::Click(updates.Control(L"BrioButton_Uninstall")); });
        HWND warning = pvdriver::FindTopWindow(L"TForm_Warning", updates.Pid(), 10000);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(warning, L"HTMLabel_oben", 2000)),
                  Msg(MessageId::MESSAGEHTML_UNINSTALL_WARNING_UPDATES_OBEN));
        pvdriver::Click(pvdriver::FindControl(warning, button, 2000));
        press.join();
        // Waits up to 40 × 50 ms for the warning to close, so that the record is read after the
        // answer has been acted on.
        for (int i = 0; i < 40 && ::IsWindowVisible(warning); ++i) ::Sleep(50);
        // No UNINSTALL line after "No". After "Yes" the update's name gets its UNINSTALL line.
        if (std::wstring(button) == L"Button_No") EXPECT_EQ(updates.Record().find(L"UNINSTALL"), std::wstring::npos);
        else EXPECT_NE(updates.Record().find(L"UNINSTALL\t" + e_.Name(L"Update (KB999)") + L"\r\n"), std::wstring::npos);
        // The search and the row click are repeated, so the next round starts with the update
        // selected.
        updates.Search(e_.Token());
        updates.ClickRow(0, L"VirtualTree_Updates");
    }
}

// The uninstall command is edited in its dialog, and then the entry is deleted with a backup.
// Restoring that backup must bring back the same bytes, the same type and the other values.
TEST_F(ProgramsPageTest, EntryDeletedWithABackupThatRestoresItAndCommandEdited) {
    RegistryViewScope view(true);
    const std::wstring key = kUninstall + L"\\" + e_.Key(L"Old");
    // The entry gets a command and a size, so the restored values can be compared.
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"UninstallString", L"\"C:\\Old App\\unins.exe\" /x");
    RegWriteInteger(HKEY_LOCAL_MACHINE, key, L"EstimatedSize", 777);
    Host host(L"TForm_PV7_Uninstall", docs_.path());
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Name(L"Old"));
    ASSERT_EQ(host.Names().size(), 1u);

    // The command: the same text stores nothing, a new one is written.
    host.ClickRow(0);
    // First the unchanged text, then a new one: the dialog must not write the first, and it must
    // write the second.
    for (const std::wstring text : {L"\"C:\\Old App\\unins.exe\" /x", L"\"C:\\Old App\\unins.exe\" /quiet"}) {
        std::thread click([&] { host.Menu(L"BrioButton_More", L"MenuItem_CommandLine"); });
        HWND dialog = pvdriver::FindTopWindow(L"TForm_ST_CommandLine", host.Pid(), 10000);
        ASSERT_NE(dialog, nullptr);
        HWND edit = pvdriver::FindControl(dialog, L"Edit_CommandLine", 2000);
        EXPECT_EQ(pvdriver::ReadText(edit), L"\"C:\\Old App\\unins.exe\" /x");
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The key's write time is taken before OK. After the sleep that follows, a new write gets
        // a later time.
        const uint64_t written = KeyWriteTime(key);
        ::Sleep(50);
        // OK runs the dialog's save. The test then compares the write time: the same for the first
        // text, later for the second.
        pvdriver::Click(pvdriver::FindControl(dialog, L"Button_OK", 2000));
        click.join();
        // The unchanged text is not written again; the new one is.
        if (text == L"\"C:\\Old App\\unins.exe\" /x") EXPECT_EQ(KeyWriteTime(key), written);
        else EXPECT_GT(KeyWriteTime(key), written);
        // The stored command equals the text of this round in both rounds.
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"UninstallString"), text);
        host.Search(e_.Name(L"Old"));
        host.ClickRow(0);
    }

    std::vector<uint8_t> before;
    DWORD type = 0;
    // The raw bytes and type of the command are kept, so the restore can be compared exactly.
    ASSERT_TRUE(RegReadRaw(HKEY_LOCAL_MACHINE, key, L"UninstallString", before, type));
    // The deletion asks first. The question must name the entry, escaped.
    std::thread click([&] { host.Menu(L"BrioButton_More", L"MenuItem_DeleteEntry"); });
    const std::wstring question = Answer(host.Pid(), L"Button_Ja");
    click.join();
    EXPECT_NE(question.find(HtmlEscape(e_.Name(L"Old"))), std::wstring::npos);
    // The key may go away a little after the answer, so the test waits for it.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !RegKeyExists(HKEY_LOCAL_MACHINE, key); }));
    EXPECT_TRUE(host.Names().empty());

    // The backup set of the page restores the entry as it was.
    TBackups backups(nullptr, BackupsFolder());
    // The backups are read from the backup folder, and only the one for this entry is selected. It
    // is an UNINSTALL backup whose action is UNINSTALL_DELETED.
    backups.Read_Backups();
    bool found = false;
    // Every node's selection is set here, so no other backup is restored.
    for (size_t i = 0; i < backups.Tree().Count(); ++i) {
        auto& n = backups.Tree().At(i);
        n.selected = n.data.Display == e_.Name(L"Old") && n.data.Modul == L"UNINSTALL";
        found |= n.selected;
        if (n.selected) {
            EXPECT_EQ(n.data.Action, L"UNINSTALL_DELETED");
        }
    }
    ASSERT_TRUE(found);
    // The restore writes the key back in the 64-bit view that the test opened.
    ASSERT_TRUE(backups.Restore_Selected());
    std::vector<uint8_t> after;
    DWORD afterType = 0;
    ASSERT_TRUE(RegReadRaw(HKEY_LOCAL_MACHINE, key, L"UninstallString", after, afterType));
    // The bytes and the type must be equal, not just the text.
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterType, type);
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, key, L"EstimatedSize"), 777);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"DisplayName"), e_.Name(L"Old"));
    // The backup is deleted so that it does not stay in the folder.
    backups.Delete_Selected_Backups();
}

// The start page: the newest program's tile, the counters, the last logged program, and what the
// tile and counter clicks hand over.
TEST_F(ProgramsPageTest, StartPageCountsTilesAndLastLogged) {
    NsisProgram nsis(pvtest::UniqueName(L"st"), docs_ / L"Start App");
    ASSERT_TRUE(nsis.Installed());
    Host host(L"TForm_PV7Start", docs_.path());
    ASSERT_NE(host.Top(), nullptr);
    // Waits up to 20 seconds for the first tile to be filled.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Control(L"Kachel_0") && !host.Text(L"Kachel_0").empty(); }, 20000));
    // The newest program first: the NSIS one was installed a moment ago.
    EXPECT_EQ(host.Text(L"Kachel_0"), nsis.Name());
    // The counters count the whole machine, so they are checked with ≥ only.
    const std::wstring programs = host.Text(L"Kachel_Counter_Programs");
    const std::wstring logged = host.Text(L"Kachel_Counter_Logged");
    // Seven entries of the test and the NSIS program; no system components, no updates.
    EXPECT_GE(_wtoi(programs.c_str()), 8) << ToUtf8(programs);
    // The test's own update entry counts, so at least 1.
    EXPECT_GE(_wtoi(host.Text(L"Kachel_Counter_Updates").c_str()), 1);
    // At least the test's logged program.
    EXPECT_GE(_wtoi(logged.c_str()), 1) << ToUtf8(logged);
    EXPECT_NE(host.Text(L"HTMLabel_LastLogged").find(HtmlEscape(e_.Name(L"Logged"))), std::wstring::npos)
        << ToUtf8(host.Text(L"HTMLabel_LastLogged"));
    // No guard runs on this machine: the page says so.
    EXPECT_NE(host.Text(L"HTMLabel_GuardStatus").find(Msg(MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_OFF)),
              std::wstring::npos);
    // The image control reports "off" as its text when no guard runs.
    EXPECT_EQ(host.Text(L"Image_GuardStatus"), L"off");
    Screenshot(host.Top(), L"startpage");

    // Clicking the tile's uninstall hands over the program. Clicking the logged counter hands over
    // the category to open.
    pvdriver::Click(host.Control(L"Kachel_0_Uninstall"));
    pvdriver::Click(host.Control(L"Kachel_Counter_Logged"));
    // The test waits for the PROGRAMS line and then checks both lines.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Record().find(L"PROGRAMS") != std::wstring::npos; }));
    EXPECT_NE(host.Record().find(L"UNINSTALL\t" + nsis.Name() + L"\r\n"), std::wstring::npos);
    // The record names the category the page asks to open after PROGRAMS.
    EXPECT_NE(host.Record().find(L"PROGRAMS\t2\r\n"), std::wstring::npos);
}

}  // namespace

namespace {

// The main program opens the start page from "Overview"; its logged counter opens the Programs
// page in the logged category.
TEST_F(ProgramsPageTest, StartPageOpensTheLoggedProgramsInTheMainWindow) {
    // The main program from the Purvane folder next to the test's folder.
    std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\..\\Purvane\\PVFREE.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line is passed as a writable buffer, as CreateProcessW needs.
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    // The process handle is closed by UniqueHandle. The thread handle is closed at once.
    UniqueHandle process(pi.hProcess);
    HWND main = pvdriver::FindTopWindow(L"TForm_HX7", pi.dwProcessId, 30000);
    // Declared after the handle, so it is destroyed before it: the close and the wait run while
    // the handle is still open. It is made before the first ASSERT, so a failed test still ends
    // the process.
    struct Closer {
        HWND w;
        HANDLE p;
        // WM_CLOSE is posted only if the window was found. After 20 seconds without an exit, the
        // process is terminated.
        ~Closer() {
            if (w) ::PostMessageW(w, WM_CLOSE, 0, 0);
            if (::WaitForSingleObject(p, 20000) != WAIT_OBJECT_0) ::TerminateProcess(p, 1);
        }
    } closer{main, process.get()};
    ASSERT_NE(main, nullptr);
    ASSERT_NE(pvdriver::FindControl(main, L"VirtualTree_Programs", 20000), nullptr);
    // The breadcrumb label opens the start page.
    pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Big1", 5000));
    HWND logged = nullptr;
    ASSERT_TRUE(pvtest::WaitUntil([&] {
        logged = pvdriver::FindControl(main, L"Kachel_Counter_Logged", 0);
        return logged && ::IsWindowVisible(logged);
    }, 20000));
    // Only the test's logged program has a protocol on this data folder, so the counter is 1.
    EXPECT_EQ(_wtoi(pvdriver::ReadText(logged).c_str()), 1);
    Screenshot(main, L"main_startpage");
    // The logged counter opens the programs page in the logged category, which has one row.
    pvdriver::Click(logged);
    HWND tree = nullptr;
    ASSERT_TRUE(pvtest::WaitUntil([&] {
        tree = pvdriver::FindControl(main, L"VirtualTree_Programs", 0);
        return tree && pvdriver::ReadRows(tree).size() == 1;
    }, 20000));
    const auto rows = pvdriver::ReadRows(tree);
    ASSERT_EQ(rows.size(), 1u);
    // The row is unchecked, "[ ] ", and begins with the logged program's name before the first
    // tab.
    EXPECT_EQ(rows[0].rfind(L"[ ] " + e_.Name(L"Logged") + L"\t", 0), 0u) << ToUtf8(rows[0]);
    Screenshot(main, L"main_programs_logged");
}

}  // namespace

namespace {
// A version-4 data file whose registry tree holds one added value under an uninstall key.
std::string Pv4DataFile(const std::wstring& uninstallKey) {
    // The bytes are built up in one string by the two lambdas below.
    std::string b;
    // A string is the byte 0x0C, its ANSI length as four bytes lowest first, and then the bytes.
    // str(L"") gives 0C 00 00 00 00.
    auto str = [&](const std::wstring& s) {
        const std::string a = ToAnsi(s);
        // 0x0C marks a string item.
        b += '\x0C';
        // Four little-endian length bytes: a length of 300 becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i) b += static_cast<char>((a.size() >> (8 * i)) & 0xFF);
        b += a;
    };
    // A number is the byte 0x02 and one byte of value, so only values that fit in one byte are
    // written as they are.
    auto num = [&](int v) {
        b += '\x02';
        // Only the lowest byte of v is kept.
        b += static_cast<char>(v);
    };
    const std::wstring sel = L"* THIS IS A TIDYSWEEP SELECTION DATAFILE *";
    // The file starts with its header string, an empty string and the selection string.
    str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *");
    str(L"");
    str(sel);
    // The items before the registry tree: zeros and the selection marker, in the order the reader
    // takes them.
    num(0), str(sel), num(0), str(sel), num(0), str(L"idNocheckFiles"), num(0), str(sel);
    // Per the comment that follows on this line, the registry tree holds one item.
    num(1);  // one registry item with data at offset 1, no children
    str(L"Computer\\HKEY_LOCAL_MACHINE\\" + uninstallKey);
    num(0), num(0), num(0), b += '\x08', num(1), num(0);
    // The data block follows, 10 bytes as the comment on this line says.
    num(10), b += std::string(1, '\0'), num(1), num(9), num(1), b += "\x06\x01x";  // the data block: 10 bytes
    str(sel);
    num(0), num(0), str(sel), num(0), num(0);
    return b;
}
// The programs' ratings from the reference rating service: downloaded once a day after the first
// read, shown in the rating column and filtered as badly rated, and the user's vote through the
// rating dialog.
TEST_F(ProgramsPageTest, RatingsAreDownloadedShownAndVotedFor) {
    // A local rating service, reset so that its vote and request counters start at zero.
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    // The ratings state and options are set for this test and put back afterwards.
    pvtest::ScopedRatingsState state(ratingType_Software, ProgramFolder);
    // Ratings are downloaded on their own, so the page loads them as it opens.
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_Community_AutoDownloadDB");
    // "Old" is rated 1, 2 and 2 by three users (badly rated), "Web" 5, 4 and 4.
    const std::wstring oldId = BuildInternalID(e_.Name(L"Old")), webId = BuildInternalID(e_.Name(L"Web")),
                       recentId = BuildInternalID(e_.Name(L"Recent"));
    // Three users, m0 to m2, vote for each entry. Old averages (1+2+2)/3 = 1.67 and Web (5+4+4)/3
    // = 4.33.
    for (int i = 0; i < 3; ++i) {
        // "\1\2\2"[i] takes the i-th byte of the literal, which gives the values 1, 2 and 2.
        ASSERT_TRUE(service.Vote(ratingType_Software, L"m" + std::to_wstring(i), oldId, "\1\2\2"[i]));
        ASSERT_TRUE(service.Vote(ratingType_Software, L"m" + std::to_wstring(i), webId, "\5\4\4"[i]));
    }
    // The user's own votes are stored under this key, with the program's ID as the value name.
    const std::wstring voteKey = ProductKey + L"\\Votings\\Software";
    // Deletes the own vote for Recent at the end, so a vote left over does not carry into the next
    // run.
    struct DropVote {
        std::wstring key, id;
        ~DropVote() { RegDeleteValue(HKEY_LOCAL_MACHINE, key, id); }
    } dropVote{voteKey, recentId};

    // The host downloads the ratings as it opens, and the rows show them once the file has been
    // read.
    Host host(L"TForm_PV7_Uninstall", docs_.path());
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Token());
    // The rating is the text after the last tab of the row, or a marker text if the row is not
    // shown.
    auto ratingOf = [&](const wchar_t* label) {
        const int row = host.RowOf(e_.Name(label));
        if (row < 0) return std::wstring(L"<no row>");
        const std::wstring r = host.Rows()[static_cast<size_t>(row)];
        // The rating column is the last cell, so rfind of the tab finds it.
        return r.substr(r.rfind(L'\t') + 1);
    };
    // The download takes time, so the test waits up to 20 seconds for Web's rating.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ratingOf(L"Web") == FormatSizeNumber(4.33); }, 20000))
        << ToUtf8(ratingOf(L"Web"));
    EXPECT_EQ(ratingOf(L"Old"), FormatSizeNumber(1.67));
    // Recent has no votes, so its cell is empty.
    EXPECT_EQ(ratingOf(L"Recent"), L"");
    EXPECT_EQ(state.Day(), TodayDayNumber());
    // The ratings file is requested once, and the state records today's day.
    EXPECT_EQ(service.Requests(L"/export/software-ratings.dat"), 1);
    Screenshot(host.Top(), L"programs_ratings");

    // Vote for "Recent" with five stars.
    host.ClickRow(host.RowOf(e_.Name(L"Recent")));
    pvdriver::Click(host.Control(L"BrioButton_More"));
    HWND rate = host.Control(L"MenuItem_Community_Rate");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(rate) && ::IsWindowEnabled(rate); }));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"MenuItem_Community_Download")));
    // The click is posted, so this call returns before the rating dialog opens.
    pvdriver::PostClick(rate);
    HWND dialog = pvdriver::FindTopWindow(L"TForm_RateOnline", host.Pid(), 10000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_ObjectName", 2000)), e_.Name(L"Recent"));
    // Image5 is the fifth star, chosen before the rate button can be clicked.
    pvdriver::Click(pvdriver::FindControl(dialog, L"Image5", 2000));
    HWND go = pvdriver::FindControl(dialog, L"BrioButton_Rate", 2000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(go) != FALSE; }));
    pvdriver::PostClick(go);
    // The dialog closes after the vote. The service then has a software vote for Recent with 5
    // stars.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(dialog); }, 10000));
    // The vote line must carry Recent's ID, a 0, the stars 5 and a newline.
    ASSERT_TRUE(pvtest::WaitUntil(
        [&] { return service.Votes().find("software\t") != std::string::npos &&
                     service.Votes().find("\t" + ToAnsi(recentId) + "\t0\t5\n") != std::string::npos; },
        10000))
        << service.Votes();
    // The own vote is stored in the registry as well.
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, voteKey, recentId), 5);
    // The own vote shows in the column, and a second vote is not offered.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ratingOf(L"Recent") == FormatSizeNumber(5); })) << ToUtf8(ratingOf(L"Recent"));
    pvdriver::Click(host.Control(L"BrioButton_More"));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(rate) != FALSE; }));
    // With an own vote stored, rating again is disabled.
    EXPECT_FALSE(::IsWindowEnabled(rate));

    // Opened again the same day in the badly rated view: only "Old" (at most 2.49 with more than
    // two votes), and nothing is downloaded.
    Host bad(L"TForm_PV7_Uninstall", docs_.path(), L"--category " + std::to_wstring(kCategoryBadRated));
    // Opened the same day: only Old passes, with at most 2.49 and three votes, and the ratings
    // file is not requested again.
    ASSERT_NE(bad.Top(), nullptr);
    bad.Search(e_.Token());
    ASSERT_TRUE(pvtest::WaitUntil([&] { return bad.Names() == std::vector<std::wstring>{e_.Name(L"Old")}; }, 20000))
        << bad.Names().size();
    ::Sleep(500);
    // After 500 ms there is still only one request.
    EXPECT_EQ(service.Requests(L"/export/software-ratings.dat"), 1);
}

// A download the service does not answer within the deadline (3 s here) is ended by the program
// itself and reported; the old ratings file and the day value stay.
TEST_F(ProgramsPageTest, ADownloadWithoutAnswerInTimeIsReportedAndKeepsTheOldFile) {
    // A download that gets no answer is ended after 3 seconds and reported with its code. The old
    // ratings file and the day value stay as they were.
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(ratingType_Software, ProgramFolder);
    // The last argument turns off the automatic download, so the download is started only by the
    // menu entry.
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_Community_AutoDownloadDB", false);
    // The ratings file must still hold these bytes afterwards.
    const std::string old = "Old Program=2.00;7\r\n";
    ASSERT_TRUE(WriteFileAtomic(state.File(), old));
    // The service is set to delay its answer to the ratings file.
    ASSERT_TRUE(service.SetMode(L"/export/software-ratings.dat", 0, 8.0));
    Host host(L"TForm_PV7_Uninstall", docs_.path());
    ASSERT_NE(host.Top(), nullptr);
    pvdriver::Click(host.Control(L"BrioButton_More"));
    HWND download = host.Control(L"MenuItem_Community_Download");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(download) && ::IsWindowEnabled(download); }));
    // The tick count from the click to the error box shows that the program ended the download
    // itself.
    const ULONGLONG start = ::GetTickCount64();
    pvdriver::PostClick(download);
    HWND box = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    const ULONGLONG took = ::GetTickCount64() - start;
    ASSERT_NE(box, nullptr) << "no error box";
    // The box must come within 6 seconds, which shows the 3-second deadline was kept.
    EXPECT_LT(took, 6000u) << "the deadline was not kept";
    const std::wstring text = pvdriver::ReadText(pvdriver::FindControl(box, L"HTMLabel1", 2000));
    EXPECT_NE(text.find(L"Code: " + std::to_wstring(kHttpTimedOut)), std::wstring::npos) << ToUtf8(text);
    // The text names the code and the deadline of 3000 ms.
    EXPECT_NE(text.find(L"3000 ms"), std::wstring::npos) << ToUtf8(text);
    Screenshot(box, L"programs_ratings_timeout");
    pvdriver::Click(pvdriver::FindControl(box, L"Button_Ok", 2000));
    std::string now;
    ASSERT_TRUE(ReadFileBytes(state.File(), now));
    // The old ratings file is kept byte for byte.
    EXPECT_EQ(now, old);
    // No day value was written, so the next run tries again.
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(ratingType_Software)));
}

}  // namespace

// Two data files are opened through --open-files: a good one holding Old's uninstall key and a
// broken one. The import creates a protocol for Old.
TEST_F(ProgramsPageTest, Pv4DataFilesAreImportedAndAttach) {
    ASSERT_TRUE(docs_.WriteFile(L"pv4_import.ECL", Pv4DataFile(kUninstall + L"\\" + e_.Key(L"Old"))));
    // The broken file has none of the format, so the import must report it.
    ASSERT_TRUE(docs_.WriteFile(L"broken.ECL", "not a data file"));
    // The import writes this protocol and its .reg twin into the log folder.
    const std::wstring protocol = LogsFolder + L"\\pv4.import.txt";
    Host host(L"TForm_PV7_Uninstall", docs_.path(),
              L"--open-files \"" + (docs_ / L"pv4_import.ECL") + L"|" + (docs_ / L"broken.ECL") + L"\"");
    ASSERT_NE(host.Top(), nullptr);
    host.Search(e_.Name(L"Old"));
    ASSERT_EQ(host.RowOf(e_.Name(L"Old")), 0);
    EXPECT_EQ(host.Rows()[0].find(Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL)), std::wstring::npos);

    // The import shows two boxes, first the error and then the result, so the menu runs in a
    // thread.
    std::thread click([&] { host.Menu(L"BrioButton_More", L"MenuItem_ImportPV4"); });
    // The error box for the broken file is answered first.
    const std::wstring error = Answer(host.Pid(), L"Button_Ok");
    ::Sleep(300);
    // The result box comes after the error box. The 300 ms pause lets the first box close before
    // the second is looked for.
    const std::wstring info = Answer(host.Pid(), L"Button_Ok");
    click.join();
    // The error names the broken file, escaped.
    EXPECT_EQ(error, L"Error #1<br>Incompatible protocoll-file:<br>" + HtmlEscape(docs_ / L"broken.ECL"));
    EXPECT_EQ(info, MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_PV5_IMPORTEDFROMUI4, {L"1"}));
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    // The open dialog is recorded with its filter *.ECL and its starting folder below the common
    // application data.
    EXPECT_NE(host.Record().find(L"ASKOPEN\tPV4-Log\t*.ECL\t" + std::wstring(common) + L"\\korvath\\Korvath Purvane 4\r\n"),
              std::wstring::npos)
        << ToUtf8(host.Record());

    // the list was read again: the program now has the imported protocol
    EXPECT_TRUE(FileExists(protocol));
    // The import writes both the protocol and its .reg twin.
    EXPECT_TRUE(FileExists(ProtocolRegTwin(protocol)));
    const int row = host.RowOf(e_.Name(L"Old"));
    ASSERT_GE(row, 0);
    // After the list is read again, Old's row has the "has protocol" status.
    EXPECT_NE(host.Rows()[static_cast<size_t>(row)].find(Msg(MessageId::MESSAGE_PV7_TREE_STATUS_HASPROTOCOL)),
              std::wstring::npos);
    Screenshot(host.Top(), L"programs_pv4_imported");
    ::DeleteFileW(protocol.c_str());
    ::DeleteFileW(ProtocolRegTwin(protocol).c_str());
}
