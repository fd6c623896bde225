// The Options window as the settings store: what a fresh installation stores on OK, the guard's
#include <algorithm>
#include <thread>
// options file, cancelling, the reset, the list pages and the Drive Cleaner's filter guard. The
// window is real (created in this process); the registry is the test prefix's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/guard_options.h"
#include "foundation/proxy_password.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "foundation/settings_table.h"
#include "app/options_window.h"
#include "cleaners/drive_cleaner.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

using namespace pv;

// Reads the whole file in 4096-byte chunks until a read fails or returns zero bytes. A file that
// cannot be opened returns "<missing>", so it never matches an expected empty file such as the
// emptied folder list later on. The open shares reading only, so it fails while another handle
// holds the file without sharing.
std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
    return bytes;
}

// Lets the window paint: handles this thread's messages for a while.
void PumpFor(DWORD ms) {
    // GetTickCount64 does not wrap. The loop drains every queued message, then sleeps 10 ms, so it
    // runs for at least ms even when nothing arrives.
    const ULONGLONG end = ::GetTickCount64() + ms;
    MSG m;
    while (::GetTickCount64() < end) {
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::Sleep(10);
    }
}

// SetUp points the program and data folders at scratch directories and deletes the options key, so
// every test sees a fresh installation. TearDown deletes the key again so nothing reaches the next
// test. The data subfolder is created because the cleaner lists and SafeCookies.txt live under
// program_/data.
class OptionsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramFolder = program_.path();
        DataFolder = data_.path();
        SkinFolder = pvtest::ExeFolder() + L"\\..\\Purvane\\skins\\default";
        LanguageCode.clear();
        RegDeleteKeyTree(HKEY_LOCAL_MACHINE, OptionsKey);
        ASSERT_TRUE(program_.MakeDir(L"data"));
    }
    void TearDown() override {
        RegDeleteKeyTree(HKEY_LOCAL_MACHINE, OptionsKey);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; the form is returned even if creation failed.
    std::unique_ptr<TForm_Options> Make() {
        auto form = std::make_unique<TForm_Options>();
        EXPECT_TRUE(form->CreateOptions());
        return form;
    }
    static DWORD Dword(const std::wstring& name) {
        return static_cast<DWORD>(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, name));
    }
    static std::wstring Text(const std::wstring& name) { return RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, name); }
    static bool Has(const std::wstring& name) { return RegValueExists(HKEY_LOCAL_MACHINE, OptionsKey, name); }

    pvtest::ScratchDir program_{L"optprog"};
    pvtest::ScratchDir data_{L"optdata"};

private:
    pvtest::ScopedEnvironment environment_;
};

// The defaults of a fresh installation, as the settings table of the product documents them.
struct DwordDefault {
    const wchar_t* name;
    DWORD value;
};
// Each entry is checked for both the REG_DWORD type and its value after the first OK.
const DwordDefault kDwordDefaults[] = {
    {L"ShowAnimations", 1},
    {L"CheckBox_Progs_AutoWait", 1},
    {L"CheckBox_Progs_HideOrgSetups", 0},
    {L"CheckBox_Progs_AutoUseOrgSetups", 1},
    {L"CheckBox_Progs_Reste_UseRecycleBin", 1},  // removed leftover files go to the recycle bin
    {L"CheckBox_Options_ReallyRemoveApps", 0},
    {L"CheckBox_Community_AutoDownloadDB", 1},
    {L"CheckBox_AutoDownload_ToolBars", 1},  // hidden, still stored
    {L"CheckBox_Community_AutoUpload", 1},   // hidden, still stored
    {L"CheckBox_PV7Software_ShowSysCompOther", 0},
    {L"CheckBox_PV7Software_ShowSysCompMS", 0},
    {L"AdvSpinEdit_PV7Software_LatestDays", 30},
    {L"AdvSpinEdit_PV7Software_MinSize", 100},
    {L"AdvSpinEdit_PV8Apps_LatestDays", 30},
    {L"AdvSpinEdit_PV8Apps_MinSize", 100},
    {L"CheckBox_Undeleter_DontShowLost", 0},
    {L"CheckBox_Undeleter_DontShowZeroBytes", 1},
    {L"CheckBox_IC_IE_FormData", 1},  // hidden, still stored
    {L"CheckBox_IC_IE_Passwords", 0},
    {L"CheckBox_IC_FireFox_History_HX8", 1},
    {L"CheckBox_IC_FireFox_Passwords", 0},
    {L"CheckBox_IC_Chrome_History_andMore", 1},
    {L"CheckBox_IC_Safari_FormData", 1},
    {L"CheckBox_IC_Edge_Passwords", 0},
    {L"CheckBox_IC_Opera_Icons", 1},
    {L"IC_Hide_Message_FireFox", 0},  // inverted: the warning box is checked
    {L"IC_Hide_Message_Edge", 0},
    {L"CheckBox_IC_Chrome_MultiUser", 1},
    {L"CheckBox_KeepCookies_PV6", 1},
    {L"CheckBox_Backups_Ask_Before_AutoDelete", 1},
    {L"CheckBox_Backups_UseRecycleBin", 0},
    {L"CheckBox_Backups_DeleteAfterSuccessfullRestore", 0},
};
struct TextDefault {
    const wchar_t* name;
    const wchar_t* value;
};
// A radio group is stored under its first and last button names joined by "-", with the checked
// button's name as the value. Edit_FA_Filter5 must exist even though its default is empty.
const TextDefault kTextDefaults[] = {
    {L"RadioButton_FW_Methode0-RadioButton_FW_Methode3", L"RadioButton_FW_Methode2"},
    {L"RadioButton_Backups_AutoDelete_30-RadioButton_Backups_AutoDelete_Never", L"RadioButton_Backups_AutoDelete_30"},
    {L"Edit_FA_Filter2",
     L"swf,flv,avi,mpg,mpe,mpeg,mpeg1,mpeg2,mpeg4,mov,wmv,3g2,3gp,3gp2,3gpp,mkv,mka,mp4,mqv,qt,qtl,divx,vob"},
    {L"Edit_FA_Filter4",
     L"pdf,pdx,xdp,fdf,xfdf, pot,potm,potx,pps,ppsm,ppsx,ppt,pptm,pptx, doc,docx,docm,dot,dotm,dotx,wri,rtf,ott,stw,"
     L"sdw,sxw,hwp,odt,wpd, 123,csv,dbf,ods,slk,wk1,wks,xlw,ots,ott,stc,stw,sdc,sds,xlt,xltm,xltx,xls,xlsb,xlsm,xlsx"},
    {L"Edit_FA_Filter5", L""},
};

TEST_F(OptionsWindow, FreshInstallationStoresEveryDefaultOnOk) {
    auto form = Make();
    // The window only writes on SAVE_OPTIONS; creating it stores nothing.
    ASSERT_TRUE(form->SAVE_OPTIONS());
    for (const auto& d : kDwordDefaults) {
        SCOPED_TRACE(d.name);
        DWORD size = 0, type = 0;
        ASSERT_TRUE(RegValueInfo(HKEY_LOCAL_MACHINE, OptionsKey, d.name, size, type));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(Dword(d.name), d.value);
    }
    for (const auto& d : kTextDefaults) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Has(d.name));
        EXPECT_EQ(Text(d.name), d.value);
    }
    // Every stored setting has its value; the empty proxy password leaves none behind.
    for (const OptionSetting& s : OptionSettings()) {
        // Settings that are not stored are skipped, and so is the password, because an empty
        // password writes no value.
        if (!s.stored || s.kind == SettingKind::Password) continue;
        EXPECT_TRUE(Has(OptionValueName(s))) << OptionValueName(s);
    }
    EXPECT_FALSE(Has(L"Edit_Passwort"));
    // No skins below the program folder: no skin value.
    EXPECT_FALSE(Has(L"UseSkin"));
}

TEST_F(OptionsWindow, GuardFileIsWrittenInItsLayoutAndAnOldVersionIsReplaced) {
    const std::wstring ini = data_ / L"options.ini";
    // A file of version 100 is ignored: the window keeps the defaults and OK writes them.
    ASSERT_TRUE(data_.WriteFile(L"options.ini",
                                "[Info]\r\nOptionsFileVersion = 100\r\n\r\n[ParentNames]\r\nonly.exe\r\n\r\n"
                                "[Options]\r\nFlag_Guard_CheckParent=0\r\nMonitorUninstalls_Interval=77\r\n"));
    auto form = Make();
    // Seven is the number of default parent names, the list in the expected file below, not the
    // file's one entry.
    EXPECT_EQ(form->ListItems(L"ListBox_Guard_ParentNames").size(), 7u);
    EXPECT_TRUE(form->Checked(L"CheckBox_Guard_CheckParent"));
    ASSERT_TRUE(form->SAVE_OPTIONS());
    // Sections come in a fixed order with CRLF line ends and a blank line between sections, but
    // none after [Options]. The interval is the default 15, not the old file's 77.
    const std::string expected =
        "[Info]\r\nOptionsFileVersion = 101\r\n\r\n"
        "[RemoveThisFileNamesFromLogFiles]\r\nie.exe\r\niexplore.exe\r\nfirefox.exe\r\nchrome.exe\r\nopera.exe\r\n"
        "notepad.exe\r\nwordpad.exe\r\ntoolbars.example\\updater\\updater.exe\r\n\r\n"
        "[IgnoreThisSetupFileNames]\r\n*uninst*.exe\r\n*deinstall*.exe\r\navast.setup\r\nplugins-setup.exe\r\n"
        "OneDriveSetup.exe\r\n\r\n"
        "[SetupFileNames]\r\n*setup*.exe\r\n*install*.exe\r\nappinst.exe\r\nasinstal.exe\r\ninstalcd.exe\r\n"
        "tuavinst.exe\r\nwininst.exe\r\nwinsetup.exe\r\nwsetup.exe\r\nwksbinst.exe\r\nwrar*.exe\r\n\r\n"
        "[Ressources]\r\nSetup\r\nInstall\r\nInstallation\r\n\r\n"
        "[ParentNames]\r\nexplorer.exe\r\nie.exe\r\niexplore.exe\r\nfirefox.exe\r\nchrome.exe\r\nopera.exe\r\n"
        "MicrosoftEdge.exe\r\n\r\n"
        "[Options]\r\nFlag_Guard_CheckParent=1\r\nFlag_Guard_Ressources_Description=1\r\n"
        "Flag_Guard_Ressources_ProductName=1\r\nFlag_Guard_Ressources_Comments=1\r\nFlag_Guard_MonitorUninstalls=1\r\n"
        "Flag_Guard_MonitorUninstalls_QuickScan=0\r\nMonitorUninstalls_Interval=15\r\n";
    EXPECT_EQ(ReadBytes(ini), expected);

    // A valid file is read into the lists and flags, and comes back out unchanged.
    ASSERT_TRUE(data_.WriteFile(L"options.ini",
                                "[Info]\r\nOptionsFileVersion = 101\r\n\r\n[ParentNames]\r\ncmd.exe\r\n\r\n"
                                "[Options]\r\nFlag_Guard_CheckParent=0\r\nMonitorUninstalls_Interval=77\r\n"));
    // Re-reads the same form. Sections absent from a valid file become empty lists, not defaults,
    // as the setup file check shows.
    form->LOAD_OPTIONS();
    EXPECT_EQ(form->ListItems(L"ListBox_Guard_ParentNames"), std::vector<std::wstring>{L"cmd.exe"});
    EXPECT_TRUE(form->ListItems(L"ListBox_Guard_SetupFileNames").empty());
    EXPECT_FALSE(form->Checked(L"CheckBox_Guard_CheckParent"));
    EXPECT_FALSE(form->Checked(L"CheckBox_Guard_MonitorUninstalls"));  // missing reads as off
    EXPECT_EQ(form->Value(L"AdvSpinEdit_Guard_Interval"), 77);
    // Round trip: what the window saves loads back through LoadGuardOptions with the values from
    // the hand-written file.
    ASSERT_TRUE(form->SAVE_OPTIONS());
    GuardOptions back;
    ASSERT_EQ(LoadGuardOptions(ini, back), GuardFileState::Loaded);
    EXPECT_EQ(back.parentNames, std::vector<std::wstring>{L"cmd.exe"});
    EXPECT_EQ(back.monitorInterval, 77);
    EXPECT_FALSE(back.checkParent);
}

TEST_F(OptionsWindow, ShowingReloadsSoUnsavedChangesAreDiscarded) {
    auto form = Make();
    // Stores the defaults first so the registry holds a known state to compare against.
    ASSERT_TRUE(form->SAVE_OPTIONS());
    // Changes made in the window and not confirmed...
    form->SetChecked(L"CheckBox_Progs_AutoWait", false);
    form->SetRadio(L"RadioButton_FW_Methode0");
    // FindControl returns the base control type; the cast relies on this control being a spin
    // edit.
    static_cast<ui::TSpinEdit*>(form->FindControl(L"AdvSpinEdit_PV7Software_LatestDays"))->SetValue(99);
    // ...are not stored, and the next load (every show does one) brings back the stored state.
    EXPECT_EQ(Dword(L"CheckBox_Progs_AutoWait"), 1u);
    EXPECT_EQ(Text(L"RadioButton_FW_Methode0-RadioButton_FW_Methode3"), L"RadioButton_FW_Methode2");
    // Loading overwrites all three control changes with the stored values: on, Methode2 and 30.
    form->LOAD_OPTIONS();
    EXPECT_TRUE(form->Checked(L"CheckBox_Progs_AutoWait"));
    EXPECT_EQ(form->CheckedRadio(L"RadioButton_FW_Methode0"), L"RadioButton_FW_Methode2");
    EXPECT_EQ(form->Value(L"AdvSpinEdit_PV7Software_LatestDays"), 30);
}

TEST_F(OptionsWindow, StoredValuesAreLoadedAndUnknownOnesIgnored) {
    RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Progs_HideOrgSetups", 1);
    RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"IC_Hide_Message_Chrome", 1);
    // 5 lies below the control's range and shows as 10.
    RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"AdvSpinEdit_PV8Apps_MinSize", 5);  // below the range
    RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"Edit_FA_Filter5", L"xyz");
    RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"RadioButton_Backups_AutoDelete_30-RadioButton_Backups_AutoDelete_Never",
                   L"RadioButton_Backups_AutoDelete_7");
    // A method value naming no button of its group leaves the default selected.
    RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"RadioButton_FW_Methode0-RadioButton_FW_Methode3",
                   L"RadioButton_Backups_AutoDelete_7");
    auto form = Make();
    EXPECT_TRUE(form->Checked(L"CheckBox_Progs_HideOrgSetups"));
    EXPECT_FALSE(form->Checked(L"CheckBox_IC_Chrome_Warning"));
    EXPECT_EQ(form->Value(L"AdvSpinEdit_PV8Apps_MinSize"), 10);
    EXPECT_EQ(form->Text(L"Edit_FA_Filter5"), L"xyz");
    // The group's key names only its first and last buttons, but a stored button between them, _7,
    // is still selected.
    EXPECT_EQ(form->CheckedRadio(L"RadioButton_Backups_AutoDelete_Never"), L"RadioButton_Backups_AutoDelete_7");
    EXPECT_EQ(form->CheckedRadio(L"RadioButton_FW_Methode3"), L"RadioButton_FW_Methode2");
    // Selecting _7 unchecks _30, the group's default.
    EXPECT_FALSE(form->Checked(L"RadioButton_Backups_AutoDelete_30"));
}

// The choice to move removed leftover files to the recycle bin sits on the page of the other
// uninstall options and is on in a fresh installation.
TEST_F(OptionsWindow, LeftoverRecycleBinChoiceSitsWithTheUninstallOptions) {
    auto form = Make();
    ui::TWinControl* recycle = form->FindControl(L"CheckBox_Progs_Reste_UseRecycleBin");
    ui::TWinControl* wait = form->FindControl(L"CheckBox_Progs_AutoWait");
    ASSERT_NE(recycle, nullptr);
    ASSERT_NE(wait, nullptr);
    // Same parent control means the same page as the other uninstall options.
    EXPECT_EQ(recycle->Parent(), wait->Parent());
    EXPECT_EQ(recycle->Caption(), L"Entfernte Dateireste in den Papierkorb verschieben");
    EXPECT_TRUE(form->Checked(L"CheckBox_Progs_Reste_UseRecycleBin"));
}

TEST_F(OptionsWindow, ResetDeletesTheKeyRestoresDefaultsAndTheCleanerLists) {
    // DC-Files2.txt has a _default copy and is replaced by it on reset; DC-Folders2.txt has none
    // and keeps the user's content.
    ASSERT_TRUE(program_.WriteFile(L"data\\DC-Files2.txt", "user files\r\n"));
    ASSERT_TRUE(program_.WriteFile(L"data\\DC-Files2_default.txt", "default files\r\n"));
    ASSERT_TRUE(program_.WriteFile(L"data\\DC-Folders2.txt", "user folders\r\n"));  // no default: stays
    ASSERT_TRUE(program_.WriteFile(L"data\\SafeCookies.txt", "kept.example\r\n"));
    RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Progs_AutoWait", 0);
    RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"HideRegExportMessage", L"1");
    // A subkey under the options key; the reset removes the whole tree, so the key no longer
    // exists afterwards.
    RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey + L"\\Columns", L"Width", 5);
    auto form = Make();
    ASSERT_FALSE(form->Checked(L"CheckBox_Progs_AutoWait"));
    form->SetRadio(L"RadioButton_FW_Methode3");

    // The reset also discards the unsaved radio change made above.
    form->ResetToDefaults();
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, OptionsKey));
    EXPECT_TRUE(form->Checked(L"CheckBox_Progs_AutoWait"));
    EXPECT_EQ(form->CheckedRadio(L"RadioButton_FW_Methode0"), L"RadioButton_FW_Methode2");
    EXPECT_EQ(ReadBytes(program_ / L"data\\DC-Files2.txt"), "default files\r\n");
    EXPECT_EQ(ReadBytes(program_ / L"data\\DC-Folders2.txt"), "user folders\r\n");
    // The cookie list still shows the user's entry: the reset leaves SafeCookies.txt alone.
    EXPECT_EQ(form->ListItems(L"ListBox_Cookies"), std::vector<std::wstring>{L"kept.example"});

    // OK after the reset stores the defaults again.
    ASSERT_TRUE(form->SAVE_OPTIONS());
    EXPECT_EQ(Dword(L"CheckBox_Progs_AutoWait"), 1u);
    EXPECT_EQ(Text(L"RadioButton_FW_Methode0-RadioButton_FW_Methode3"), L"RadioButton_FW_Methode2");
    // Only values the window knows are stored again, so the value written before the reset does
    // not come back.
    EXPECT_FALSE(Has(L"HideRegExportMessage"));
    EXPECT_EQ(ReadBytes(program_ / L"data\\SafeCookies.txt"), "kept.example\r\n");
}

TEST_F(OptionsWindow, ListPagesTrimRefuseDuplicatesAndRemoveSelected) {
    auto form = Make();
    auto* list = static_cast<ui::TListBox*>(form->FindControl(L"ListBox_Cookies"));
    auto* edit = static_cast<ui::TEdit*>(form->FindControl(L"Edit_Cookies"));
    auto* add = form->FindControl(L"BrioButton_Cookies_Add");
    auto* remove = form->FindControl(L"BrioButton_Cookies_Remove");
    ASSERT_TRUE(list && edit && add && remove);
    EXPECT_FALSE(add->Enabled());
    // The WM_CHAR after SetText gives the page a keystroke to react to, as typing would.
    edit->SetText(L"   ");
    ::SendMessageW(edit->Handle(), WM_CHAR, L' ', 0);
    EXPECT_FALSE(add->Enabled());  // blank text cannot be added

    struct Step {
        const wchar_t* typed;
        std::vector<std::wstring> after;
    };
    // Each step types one entry and presses Enter. The first is trimmed, the second sorts before
    // it, and the third matches an existing entry except for case, so it is refused.
    const Step steps[] = {
        {L"  zeta.example  ", {L"zeta.example"}},
        {L"alpha.example", {L"alpha.example", L"zeta.example"}},  // the cookie list is sorted
        {L"ZETA.example", {L"alpha.example", L"zeta.example"}},   // already there, whatever the case
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        edit->SetText(s.typed);
        ::SendMessageW(edit->Handle(), WM_CHAR, VK_RETURN, 0);  // Enter adds on this page
        EXPECT_EQ(list->Items(), s.after);
    }
    // Index 1 is zeta.example in the sorted list.
    list->SetItemIndex(1);
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list->Handle()));
    EXPECT_EQ(edit->Text(), L"zeta.example");
    EXPECT_TRUE(remove->Enabled());
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(remove->Handle()));
    EXPECT_EQ(list->Items(), std::vector<std::wstring>{L"alpha.example"});
    EXPECT_EQ(edit->Text(), L"");
    EXPECT_FALSE(add->Enabled());
    EXPECT_FALSE(remove->Enabled());

    ASSERT_TRUE(form->SAVE_OPTIONS());
    // Only the remaining entry reaches the file, with a CRLF line end.
    EXPECT_EQ(ReadBytes(program_ / L"data\\SafeCookies.txt"), "alpha.example\r\n");
}

TEST_F(OptionsWindow, AFailedFileSaveIsReportedAndKeepsTheOldFile) {
    auto form = Make();
    // The first save creates options.ini so there is an old file to keep.
    ASSERT_TRUE(form->SAVE_OPTIONS());
    const std::string before = ReadBytes(data_ / L"options.ini");
    // The guard's file cannot be replaced while another program holds it open without sharing.
    UniqueFile lock(::CreateFileW((data_ / L"options.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    form->SetChecked(L"CheckBox_Guard_CheckParent", false);
    std::vector<std::wstring> failed;
    // The failed path goes into the list and the call returns false; the comparison ignores case
    // because the reported path's case may differ.
    EXPECT_FALSE(form->SAVE_OPTIONS(&failed));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(EqualsI(failed[0], data_ / L"options.ini"));
    // Released before reading, because ReadBytes' own open would fail under the lock.
    lock.reset();
    EXPECT_EQ(ReadBytes(data_ / L"options.ini"), before);
}

TEST_F(OptionsWindow, ProxyPasswordIsNeverStoredInTheClear) {
    auto form = Make();
    static_cast<ui::TEdit*>(form->FindControl(L"Edit_Passwort"))->SetText(L"s3cret!");
    ASSERT_TRUE(form->SAVE_OPTIONS());
    DWORD size = 0, type = 0;
    ASSERT_TRUE(RegValueInfo(HKEY_LOCAL_MACHINE, OptionsKey, L"Edit_Passwort", size, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(RegReadRaw(HKEY_LOCAL_MACHINE, OptionsKey, L"Edit_Passwort", raw, type));
    const std::wstring clear = L"s3cret!";
    const auto* p = reinterpret_cast<const uint8_t*>(clear.data());
    // Searches the raw bytes for the UTF-16 form of the password; 7 characters give 14 bytes, so
    // the clear text must not appear anywhere in the stored value.
    EXPECT_EQ(std::search(raw.begin(), raw.end(), p, p + clear.size() * 2), raw.end());
    // A clear-text value of an older version is read and rewritten encrypted on the next load.
    RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"Edit_Passwort", L"older");
    form->LOAD_OPTIONS();
    EXPECT_EQ(form->Text(L"Edit_Passwort"), L"older");
    ASSERT_TRUE(RegValueInfo(HKEY_LOCAL_MACHINE, OptionsKey, L"Edit_Passwort", size, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
}

TEST_F(OptionsWindow, OwnFileFiltersRefuseMatchEverythingPatterns) {
    auto form = Make();
    auto* edit = static_cast<ui::TEdit*>(form->FindControl(L"Edit_DC_OwnFilter"));
    ASSERT_NE(edit, nullptr);
    // A refused pattern shows an information box; the test closes it from a second thread.
    std::thread closer([] {
        for (int i = 0; i < 100; ++i) {
            if (HWND box = ::FindWindowW(L"#32770", ProgramTitle.c_str())) {
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            ::Sleep(50);
        }
    });
    edit->SetText(L"*.*");
    ::SendMessageW(edit->Handle(), WM_CHAR, VK_RETURN, 0);
    closer.join();
    EXPECT_TRUE(form->ListItems(L"ListView_DC_OwnFilters").empty());
    // The surrounding spaces are trimmed, and "*.TMP" is then refused as a duplicate whatever the
    // case, leaving one entry.
    edit->SetText(L" *.tmp ");
    ::SendMessageW(edit->Handle(), WM_CHAR, VK_RETURN, 0);
    edit->SetText(L"*.TMP");
    ::SendMessageW(edit->Handle(), WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(form->ListItems(L"ListView_DC_OwnFilters"), std::vector<std::wstring>{L"*.tmp"});
    auto* list = static_cast<ui::TTreeList*>(form->FindControl(L"ListView_DC_OwnFilters"));
    ASSERT_EQ(list->TotalCount(), 1u);
    EXPECT_TRUE(list->RootNodes()[0]->Checked);  // added checked and selected
    EXPECT_TRUE(list->RootNodes()[0]->Selected);
}

// The Drive Cleaner's part: its categories tree, its exceptions view and the drive scan's file
// groups reach the settings the Drive Cleaner reads, and removed exceptions leave their files.
TEST_F(OptionsWindow, DriveCleanerCategoriesExceptionsAndFileGroups) {
    // Written before Make so the exceptions view is filled from these files when the window is
    // created.
    ASSERT_TRUE(WriteFileAtomic(program_ / L"data\\DC-Files2.txt", "b.txt\r\nA.log\r\n"));
    ASSERT_TRUE(WriteFileAtomic(program_ / L"data\\DC-Folders2.txt", "C:\\Keep\\\r\n"));
    auto form = Make();
    auto* types = static_cast<ui::TTreeList*>(form->FindControl(L"VirtualDrawTree_DC_Types"));
    auto* view = static_cast<ui::TTreeList*>(form->FindControl(L"ListView_DC_Ausnahmen"));
    ASSERT_TRUE(types && view);

    const auto shipped = DC_DefaultTypes();
    ASSERT_EQ(types->TotalCount(), shipped.size());
    // The categories tree shows the shipped types in order, with the same text and checked state.
    for (size_t i = 0; i < shipped.size(); ++i) {
        ui::TTreeNode& n = *types->RootNodes()[i];
        EXPECT_EQ(types->OnGetText(n, 0), shipped[i].Display);
        EXPECT_EQ(n.Checked, shipped[i].Checked) << shipped[i].ID;
    }
    types->SetChecked(types->RootNodes()[0].get(), false);
    form->SetChecked(L"CheckBox_DC_Format_Backup2", false);

    // Sorted by text whatever the kind; the second column says which.
    std::vector<std::wstring> rows;
    for (const auto& n : view->RootNodes()) rows.push_back(view->OnGetText(*n, 0) + L"|" + view->OnGetText(*n, 1));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"A.log|Datei", L"b.txt|Datei", L"C:\\Keep\\|Ordner"}));
    // The drive list sits below the drive scan's file groups on their page.
    RECT groupBox{}, driveList{};
    ::GetWindowRect(form->FindControl(L"CheckBox_DC_Format_Useless")->Handle(), &groupBox);
    ::GetWindowRect(form->FindControl(L"ListView_Drives")->Handle(), &driveList);
    EXPECT_GE(driveList.top, groupBox.bottom);
    // The screenshots go to a fixed folder on C:; CreateDirectoryW's result is ignored because the
    // folder may already exist.
    ASSERT_TRUE(form->SelectPage(L"TabSheet_DC_Laufwerke"));
    ::ShowWindow(form->Handle(), SW_SHOWNORMAL);
    PumpFor(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(form->Handle(), L"C:\\pvscreens\\options_dc_drives.png"));
    ASSERT_TRUE(form->SelectPage(L"TabSheet_DC_Ausnahmen"));
    PumpFor(300);
    EXPECT_TRUE(pvdriver::Screenshot(form->Handle(), L"C:\\pvscreens\\options_dc_exceptions.png"));
    ::ShowWindow(form->Handle(), SW_HIDE);
    // Rows 1 and 2 are b.txt and C:\Keep\, so removing them leaves only A.log.
    view->RootNodes()[1]->Selected = true;
    view->RootNodes()[2]->Selected = true;
    auto* remove = form->FindControl(L"BrioButton_DC_Ausnahmen_Remove");
    ASSERT_NE(remove, nullptr);
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(remove->Handle()));
    EXPECT_EQ(view->TotalCount(), 1u);

    ASSERT_TRUE(form->SAVE_OPTIONS());
    EXPECT_EQ(ReadBytes(program_ / L"data\\DC-Files2.txt"), "A.log\r\n");
    // The folder list is written empty rather than deleted, so ReadBytes returns "" and not
    // "<missing>".
    EXPECT_EQ(ReadBytes(program_ / L"data\\DC-Folders2.txt"), "");
    const auto chosen = DC_ChosenTypes(AppSettings());
    EXPECT_FALSE(chosen[0].Checked);
    // Only the first category was unchecked; every other one must keep its shipped state.
    for (size_t i = 1; i < chosen.size(); ++i) EXPECT_EQ(chosen[i].Checked, shipped[i].Checked) << shipped[i].ID;
    const TDCDriveScanGroups groups = DC_DriveScanGroups(AppSettings());
    EXPECT_FALSE(groups.Backup2);
    // Only Backup2 was unchecked; the other four file groups stay on.
    EXPECT_TRUE(groups.Temp && groups.Backup && groups.ThumbsDb && groups.Useless);

    // Showing the window again shows what was kept; a save without a change leaves the files
    // alone, so exceptions the page added meanwhile survive.
    ASSERT_TRUE(WriteFileAtomic(program_ / L"data\\DC-Files2.txt", "A.log\r\nnew.tmp\r\n"));
    // Reloading reads the file written just before, so the view shows its two entries and the
    // first category stays unchecked.
    form->LOAD_OPTIONS();
    EXPECT_FALSE(types->RootNodes()[0]->Checked);
    EXPECT_EQ(view->TotalCount(), 2u);
    // Changed after the load and with nothing changed in the window, so the save must leave this
    // file exactly as written.
    ASSERT_TRUE(WriteFileAtomic(program_ / L"data\\DC-Files2.txt", "A.log\r\nnew.tmp\r\nlater.bak\r\n"));
    ASSERT_TRUE(form->SAVE_OPTIONS());
    EXPECT_EQ(ReadBytes(program_ / L"data\\DC-Files2.txt"), "A.log\r\nnew.tmp\r\nlater.bak\r\n");
}

}  // namespace
