// The suite's own setup, built by the build from the program folder: a silent install puts the
// folder into Program Files with its uninstall entry, shortcuts and Explorer verbs, the inventory
// lists the suite as it lists any program, and the quiet uninstall removes all of it, keeping the
// user's data unless told to remove it.
// The test moves the data folder and the product key of the test bed aside while it runs and
// puts them back afterwards, as the uninstaller may remove them.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/handles.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "uninstall/inventory.h"

namespace {

const std::wstring kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvath Purvane FREE";
const std::wstring kProductKey = L"SOFTWARE\\Korvath\\Korvath Purvane FREE";
const std::wstring kSavedProductKey = L"SOFTWARE\\PurvaneTest\\SavedProductKey";
const std::wstring kRecycleBinShell = L"CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}\\shell";

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path)) ? path : L"";
}

// The setup the build made beside the program folder ("Purvane-<version>-setup.exe").
std::wstring SetupFile(std::wstring& version) {
    const std::wstring out = pvtest::ExeFolder() + L"\\..";
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((out + L"\\Purvane-*-setup.exe").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return L"";
    ::FindClose(h);
    const std::wstring name = fd.cFileName;
    version = name.substr(8, name.size() - 8 - 10);
    return out + L"\\" + name;
}

std::string FileBytes(const std::wstring& path) {
    std::ifstream f(pv::ToUtf8(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return f ? s.str() : std::string("<missing>");
}

// A text of the English catalogue, as the program shows it.
std::wstring EnglishText(const std::wstring& key) {
    const std::string bytes = FileBytes(pvtest::ExeFolder() + L"\\..\\Purvane\\translation\\en-us.nlang3");
    // The catalogue is UTF-16LE with its byte-order mark.
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return L"";
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    const std::wstring prefix = L"MESSAGES." + key + L"=";
    for (size_t at = 0; (at = text.find(prefix, at)) != std::wstring::npos; at += prefix.size())
        if (at == 0 || text[at - 1] == L'\n') {
            const size_t start = at + prefix.size(), end = text.find_first_of(L"\r\n", start);
            return text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        }
    return L"";
}

// Runs a console program with its output going into a file; its exit code, or -1.
int RunToFile(std::wstring command, const std::wstring& outFile) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    pv::UniqueFile out(::CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    if (!out) return -1;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    pv::UniqueHandle process(pi.hProcess);
    if (::WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 99);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}

class SuiteSetup : public ::testing::Test {
protected:
    void SetUp() override {
        pv::DetectEnvironment();
        setup_ = SetupFile(version_);
        ASSERT_FALSE(setup_.empty()) << "the build makes Purvane-<version>-setup.exe in out/";
        dataFolder_ = ShellFolder(CSIDL_COMMON_DOCUMENTS) + L"\\Korvath\\Korvath Purvane";
        ASSERT_FALSE(dataFolder_.empty());
        // What the test bed keeps there stays out of the uninstaller's reach.
        const std::wstring korvath = ShellFolder(CSIDL_COMMON_DOCUMENTS) + L"\\Korvath";
        movedData_ = pvtest::FolderThere(korvath) && ::MoveFileW(korvath.c_str(), (korvath + L".pvtest").c_str());
        pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kSavedProductKey);
        savedKey_ = pv::RegKeyExists(HKEY_LOCAL_MACHINE, kProductKey) &&
                    CopyTree(kProductKey, kSavedProductKey) && pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kProductKey);
    }
    void TearDown() override {
        const std::wstring korvath = ShellFolder(CSIDL_COMMON_DOCUMENTS) + L"\\Korvath";
        if (movedData_) {
            pvtest::Run(L"cmd.exe /c rmdir /s /q \"" + korvath + L"\"");
            ::MoveFileW((korvath + L".pvtest").c_str(), korvath.c_str());
        }
        if (savedKey_) {
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kProductKey);
            CopyTree(kSavedProductKey, kProductKey);
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kSavedProductKey);
        }
    }
    static bool CopyTree(const std::wstring& from, const std::wstring& to) {
        HKEY src = nullptr, dst = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, from.c_str(), 0, KEY_READ, &src) != ERROR_SUCCESS) return false;
        bool ok = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr) ==
                      ERROR_SUCCESS &&
                  ::RegCopyTreeW(src, nullptr, dst) == ERROR_SUCCESS;
        ::RegCloseKey(src);
        if (dst) ::RegCloseKey(dst);
        return ok;
    }
    std::wstring Folder() const { return ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Korvath Purvane"; }
    // Runs the quiet uninstall command of the entry; the uninstaller runs on from a copy of
    // itself, so the test waits for the entry and the folder to go.
    void QuietUninstall(const std::wstring& extra) {
        const std::wstring command = pv::RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
        ASSERT_FALSE(command.empty());
        EXPECT_EQ(pvtest::Run(command + extra), 0);
        const bool gone = pvtest::WaitUntil([&] { return !pvtest::KeyThere(HKEY_LOCAL_MACHINE, kUninstallKey) &&
                                                          !pvtest::FolderThere(Folder()); },
                                             60000, 200);
        if (!gone) {
            std::wstring left;
            WIN32_FIND_DATAW fd;
            HANDLE h = ::FindFirstFileW((Folder() + L"\\*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do left += std::wstring(L" ") + fd.cFileName;
                while (::FindNextFileW(h, &fd));
                ::FindClose(h);
            }
            std::wstring processes;
            HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32W pe{};
            pe.dwSize = sizeof pe;
            for (BOOL more = ::Process32FirstW(snap, &pe); more; more = ::Process32NextW(snap, &pe))
                processes += std::wstring(L" ") + pe.szExeFile;
            ::CloseHandle(snap);
            ADD_FAILURE() << "the uninstall left: entry " << pvtest::KeyThere(HKEY_LOCAL_MACHINE, kUninstallKey)
                          << ", folder holds" << pv::ToUtf8(left) << "; processes:" << pv::ToUtf8(processes);
        }
    }

    std::wstring setup_, version_, dataFolder_;
    bool movedData_ = false, savedKey_ = false;
};

TEST_F(SuiteSetup, InstallsTheProgramFolderIsListedAndUninstallsCompletely) {
    ASSERT_EQ(pvtest::Run(L"\"" + setup_ + L"\" /S /DESKTOP", 180000), 0);
    const std::wstring dir = Folder();

    // The folder is the build's program folder.
    const std::wstring built = pvtest::ExeFolder() + L"\\..\\Purvane";
    for (const wchar_t* file : {L"PVFREE.exe", L"PVFREELog.exe", L"PV9Guard.exe", L"purvane.exe", L"sqlite3.dll", L"undelete.dll",
                                L"translation\\de-de.nlang3", L"translation\\en-us.nlang3"}) {
        SCOPED_TRACE(pv::ToUtf8(file));
        EXPECT_EQ(FileBytes(dir + L"\\" + file), FileBytes(built + L"\\" + file));
    }
    EXPECT_TRUE(pvtest::FileThere(dir + L"\\uninstall.exe"));

    // The uninstall entry, as a deployment tool and the inventory read it.
    struct Value {
        const wchar_t* name;
        std::wstring expected;
    };
    const Value values[] = {
        {L"DisplayName", L"Korvath Purvane FREE"},
        {L"DisplayVersion", version_},
        {L"Publisher", L"Korvath"},
        {L"DisplayIcon", dir + L"\\PVFREE.exe,0"},
        {L"InstallLocation", dir},
        {L"UninstallString", L"\"" + dir + L"\\uninstall.exe\""},
        {L"QuietUninstallString", L"\"" + dir + L"\\uninstall.exe\" /S"},
    };
    for (const Value& v : values)
        EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, v.name), v.expected) << pv::ToUtf8(v.name);
    const int32_t sizeKB = pv::RegReadInteger(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize");
    EXPECT_GT(sizeKB, 10000);  // the programs alone are more than 10 MB
    EXPECT_LT(sizeKB, 200000);

    // The shortcuts, and the Explorer verbs with the program's English captions.
    const std::wstring startMenu = ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Korvath Purvane FREE.lnk";
    const std::wstring desktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Korvath Purvane FREE.lnk";
    EXPECT_TRUE(pvtest::FileThere(startMenu));
    EXPECT_TRUE(pvtest::FileThere(desktop));
    struct Verb {
        std::wstring key, caption, command;
    };
    const std::wstring exe = L"\"" + dir + L"\\PVFREE.exe\"";
    const Verb verbs[] = {
        {kRecycleBinShell + L"\\PurvaneWipeRecycleBin", EnglishText(L"MESSAGE_PV9_CONTEXTMENU_SHREDDER_RECYCLE"),
         exe + L" -CONTEXTFWRECYCLE"},
        {kRecycleBinShell + L"\\PurvaneUndeleteRecycleBin", EnglishText(L"MESSAGE_PV9_CONTEXTMENU_UNDELETER_RECYCLE"),
         exe + L" -CONTEXTUNDELETERECYCLE"},
        {L"lnkfile\\shell\\PurvaneUninstall", L"Uninstall with Korvath Purvane", exe + L" \"%1\""},
    };
    for (const Verb& v : verbs) {
        SCOPED_TRACE(pv::ToUtf8(v.key));
        EXPECT_FALSE(v.caption.empty());
        EXPECT_EQ(pv::RegReadString(HKEY_CLASSES_ROOT, v.key, L""), v.caption);
        EXPECT_EQ(pv::RegReadString(HKEY_CLASSES_ROOT, v.key + L"\\command", L""), v.command);
    }

    // The installed console program lists the suite as any other program.
    {
        pvtest::ScratchDir out(L"setuplist");
        const std::wstring listed = out / L"list.json";
        EXPECT_EQ(RunToFile(L"\"" + dir + L"\\purvane.exe\" list --json", listed), 0);
        std::string json;
        ASSERT_TRUE(pv::ReadFileBytes(listed, json));
        const size_t at = json.find("\"id\":\"machine/Korvath Purvane FREE\"");
        ASSERT_NE(at, std::string::npos) << json.substr(0, 2000);
        const std::string entry = json.substr(at, json.find('}', at) - at);
        EXPECT_NE(entry.find("\"name\":\"Korvath Purvane FREE\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"version\":\"" + pv::ToUtf8(version_) + "\""), std::string::npos) << entry;
    }

    // The main program starts from the Start menu shortcut (with a data folder of the test's own
    // and no rating service to reach), and closes.
    {
        pvtest::ScratchDir docs(L"setupdocs");
        pv::RegWriteString(HKEY_LOCAL_MACHINE, kProductKey + L"\\Options", L"Edit_Community_Server", L"http://127.0.0.1:9");
        // Opened as Explorer opens it, by the shell in a process of its own ("start" resolves the
        // shortcut and runs its target in the shortcut's working folder).
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs.path().c_str());
        const bool started = pvtest::Run(L"cmd.exe /c start \"\" \"" + startMenu + L"\"") == 0;
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", nullptr);
        ASSERT_TRUE(started);
        HWND main = pvdriver::FindTopWindow(L"TForm_HX7", 0, 60000);
        EXPECT_NE(main, nullptr) << "the main window did not open";
        if (main) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(main, &pid);
            pv::UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
            wchar_t image[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            ASSERT_TRUE(process && ::QueryFullProcessImageNameW(process.get(), 0, image, &size));
            EXPECT_TRUE(pv::EqualsI(image, dir + L"\\PVFREE.exe")) << pv::ToUtf8(image);
            ::PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(::WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        }
    }

    // The inventory lists the suite as any other program.
    {
        pv::TUninstallTree normal, updates;
        pv::TUninstallManager inventory(&normal, &updates);
        inventory.Read();
        std::vector<const pv::TTreeData_Uninstall*> found;
        for (size_t i = 0; i < normal.Count(); ++i)
            if (normal.At(i).data.DisplayName == L"Korvath Purvane FREE") found.push_back(&normal.At(i).data);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->Version, version_);
        EXPECT_EQ(found[0]->Publisher, L"Korvath");
        EXPECT_TRUE(pv::EqualsI(pv::ExcludeTrailingBackslash(found[0]->InstallLocation), dir));
        EXPECT_FALSE(found[0]->defekt);
    }

    // The quiet uninstall leaves nothing of the setup, and keeps the user's data.
    ::SHCreateDirectoryExW(nullptr, (dataFolder_ + L"\\Backups").c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(dataFolder_ + L"\\Backups\\kept.reg", "backup"));
    pv::RegWriteString(HKEY_LOCAL_MACHINE, kProductKey + L"\\Options", L"Marker", L"kept");
    QuietUninstall(L"");
    EXPECT_FALSE(pvtest::FileThere(startMenu));
    EXPECT_FALSE(pvtest::FileThere(desktop));
    for (const Verb& v : verbs) EXPECT_FALSE(pvtest::KeyThere(HKEY_CLASSES_ROOT, v.key)) << pv::ToUtf8(v.key);
    EXPECT_TRUE(pvtest::FileThere(dataFolder_ + L"\\Backups\\kept.reg"));
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, kProductKey + L"\\Options", L"Marker"), L"kept");

    // Without /DESKTOP no desktop shortcut; /REMOVEDATA takes the data and settings too.
    ASSERT_EQ(pvtest::Run(L"\"" + setup_ + L"\" /S", 180000), 0);
    EXPECT_TRUE(pvtest::FileThere(startMenu));
    EXPECT_FALSE(pvtest::FileThere(desktop));
    QuietUninstall(L" /REMOVEDATA");
    EXPECT_FALSE(pvtest::FolderThere(dataFolder_));
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

}  // namespace
