// A recording stand-in for PowerShell, for the apps tests only (never shipped). The tests put it
// at the system's PowerShell path. It appends to C:\pvtest\powershell_standin.log what it was
// started with (command line, working folder) and the script named after -Command "& '...'",
// and acts out "Remove-AppxPackage [-AllUsers] '<full name>'" on the packages the tests made:
// the package folder is deleted (unless it holds a file "keepfolder") and its state and
// repository keys are removed.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// RecordingPowerShell::LogFile reads back this same path, so the two strings must stay equal.
const wchar_t* const kLog = L"C:\\pvtest\\powershell_standin.log";
// Under HKEY_CURRENT_USER each subkey here is a package family, and its Schemas subkey holds
// PackageFullName. The tests write under pv::kAppsStateKey, so this path finds their packages only
// if the two agree.
const wchar_t* const kState =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData";
// Each subkey of this key is named after a package full name and holds PackageRootFolder.
const wchar_t* const kRepo =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";

// The file is reopened for appending on each line, shared for read and write, so the test can read
// it while runs write to it. If the file cannot be opened, the line is lost silently.
void Log(const std::wstring& line) {
    ::CreateDirectoryW(L"C:\\pvtest", nullptr);
    HANDLE h = ::CreateFileW(kLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::wstring l = line + L"\r\n";
    // The first call only measures the UTF-8 length; the second fills a buffer of exactly that
    // size.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, l.c_str(), static_cast<int>(l.size()), nullptr, 0, nullptr, nullptr);
    std::string b(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, l.c_str(), static_cast<int>(l.size()), b.data(), n, nullptr, nullptr);
    DWORD w = 0;
    ::WriteFile(h, b.data(), static_cast<DWORD>(b.size()), &w, nullptr);
    ::CloseHandle(h);
}

// A PowerShell single-quoted string at text[pos] ("'" doubled inside); false when there is none.
bool Quoted(const std::wstring& text, size_t& pos, std::wstring& out) {
    // On entry pos must be at the opening quote. On success pos ends just past the closing quote:
    // for "'it''s' x" from 0, out gets "it's" and pos becomes 7. The text is appended to out, and
    // with no closing quote it returns false after taking the partial text.
    if (pos >= text.size() || text[pos] != L'\'') return false;
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == L'\'') {
            // A doubled quote becomes one literal quote and does not end the string.
            if (pos + 1 < text.size() && text[pos + 1] == L'\'') {
                out.push_back(L'\'');
                ++pos;
            } else {
                ++pos;
                return true;
            }
        } else {
            out.push_back(text[pos]);
        }
    }
    return false;
}

// Reads a string value of at most 2047 characters; the size leaves room for the last wchar_t. A
// missing key, a missing or non-string value, or any other failure gives an empty string.
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t buf[2048] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return {};
    return buf;
}

// Deletes depth first, clearing file attributes so read-only files do not block deletion. The
// folder itself goes last, once it is empty. Every failure is ignored.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            const std::wstring p = folder + L"\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(p);
            else {
                ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(p.c_str());
            }
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Family names are collected and the key closed before anything is deleted, so deleting does not
// shift the enumeration index. The full name is compared case-insensitively. Every matching family
// is removed and logged as REMOVED.
void RemovePackage(const std::wstring& fullName) {
    HKEY state = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kState, 0, KEY_READ, &state) != ERROR_SUCCESS) return;
    std::vector<std::wstring> families;
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
        // n is reset each turn because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD n = 512;
        if (::RegEnumKeyExW(state, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        families.push_back(name);
    }
    ::RegCloseKey(state);
    for (const auto& f : families) {
        const std::wstring schemas = std::wstring(kState) + L"\\" + f + L"\\Schemas";
        if (::lstrcmpiW(ReadString(HKEY_CURRENT_USER, schemas, L"PackageFullName").c_str(), fullName.c_str()) != 0) continue;
        const std::wstring repo = std::wstring(kRepo) + L"\\" + fullName;
        const std::wstring folder = ReadString(HKEY_CURRENT_USER, repo, L"PackageRootFolder");
        // When a "keepfolder" file is present the folder stays on disk, while the keys below are
        // still deleted.
        if (!folder.empty() && ::GetFileAttributesW((folder + L"\\keepfolder").c_str()) == INVALID_FILE_ATTRIBUTES)
            RemoveTree(folder);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, repo.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, repo.c_str());
        const std::wstring fam = std::wstring(kState) + L"\\" + f;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, fam.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, fam.c_str());
        Log(L"REMOVED\t" + fullName);
    }
}

}  // namespace

// CMDLINE and CWD are logged before anything is checked, so a refused start is still on record.
// The exit code is 1 when there is no usable script or it cannot be read, and 0 after a script was
// processed.
int wmain() {
    Log(L"CMDLINE\t" + std::wstring(::GetCommandLineW()));
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    Log(L"CWD\t" + std::wstring(cwd));
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring command;
    // The value is the argument after "-Command" as CommandLineToArgvW splits it; if "-Command"
    // appears more than once, the last one wins.
    for (int i = 1; argv && i + 1 < argc; ++i)
        if (::lstrcmpiW(argv[i], L"-Command") == 0) command = argv[i + 1];
    if (argv) ::LocalFree(argv);
    size_t pos = 0;
    std::wstring script;
    // Only the exact form & '<path>' is accepted: the "& " prefix, one quoted path, and nothing
    // after it. Anything else is logged as NOSCRIPT.
    if (command.rfind(L"& ", 0) == 0 && (pos = 2, Quoted(command, pos, script)) && pos == command.size()) {
        Log(L"SCRIPT\t" + script);
    } else {
        Log(L"NOSCRIPT\t" + command);
        return 1;
    }
    HANDLE h = ::CreateFileW(script.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Log(L"UNREADABLE\t" + script);
        return 1;
    }
    // A single ReadFile of at most 64 KiB, then the buffer is trimmed to what was actually read.
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(h);
    bytes.resize(got);
    // Each byte becomes one character, with no decoding.
    std::wstring text(bytes.begin(), bytes.end());  // the scripts are ASCII
    size_t start = 0;
    // Lines are split on CRLF only. A last line without CRLF is still handled, and start then
    // jumps past the end, which stops the loop.
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        start = end + 2;
        Log(L"LINE\t" + line);
        // The -AllUsers form is tried first, because the shorter prefix also matches it and would
        // then find "-AllUsers" where a quote must stand. The break acts on a line once. A name
        // with anything after its closing quote is ignored.
        for (const wchar_t* prefix : {L"Remove-AppxPackage -AllUsers ", L"Remove-AppxPackage "}) {
            if (line.rfind(prefix, 0) != 0) continue;
            size_t p = wcslen(prefix);
            std::wstring name;
            if (Quoted(line, p, name) && p == line.size()) RemovePackage(name);
            break;
        }
    }
    // END shows that the run got through its whole script.
    Log(L"END");
    return 0;
}
