// A test-only cooperative setup: a real process that announces itself to the driver simulator,
// asks before each change of its script and makes the change only when the simulator (and so
// the logger) allowed it. Without a simulator it makes its changes alone.
//   pvfakesetup.exe [<script file>]    (any copy of it, under any name; without an argument the
//                                       script is <program path without extension>.script)
// Script lines (UTF-8, fields separated by tabs):
//   SETVAL <HKLM|HKCU|HKU>\key  name  SZ|EXPAND_SZ|DWORD|QWORD|MULTI_SZ|BINARY  data
//        (MULTI_SZ parts separated by "|", BINARY as hex digits)
//   MKKEY  <root>\key
//   WRITE  path  text
//   RENDIR old new   /  RENFILE old new
//   CHILD  file-name  script      (a copy of this program under that name, waited for)
//   DELKEY <root>\key             (deleted at once, unannounced: an uninstaller's work)
//   SERVICE name  script          (a service of a copy of this program, started with sc and
//                                   waited for until it has run its script and stopped)
//   SLEEP  ms
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitoring/tests/standins/standin_common.h"

namespace {

// Runs a script of registry, file, process and service changes, sending a request to the driver
// simulator over a message pipe before each change and waiting for its answer. wmain either hands
// control to the service dispatcher, which calls ServiceMain, or finds the script, calls Announce
// and then RunScript. Announce must come first because Ask talks only over g_pipe, which Announce
// opens; until then Ask returns "GO" without asking. CHILD and SERVICE steps start copies of this
// same program, which announce themselves in turn and are waited for. g_pipe stays open until
// wmain closes it after the script.
HANDLE g_pipe = INVALID_HANDLE_VALUE;

// Blocks until the simulator replies. If there is no pipe or the transaction fails, it returns
// "GO" so the script goes on. Sizes are in bytes: a 10-character request is sent as 20 bytes, and
// a reply of got bytes holds got/2 characters, at most 256.
std::wstring Ask(const std::wstring& request) {
    if (g_pipe == INVALID_HANDLE_VALUE) return L"GO";
    wchar_t answer[256];
    DWORD got = 0;
    if (!::TransactNamedPipe(g_pipe, const_cast<wchar_t*>(request.data()), static_cast<DWORD>(request.size() * 2), answer,
                             sizeof answer, &got, nullptr))
        return L"GO";
    return std::wstring(answer, got / 2);
}

// Walks a snapshot of every process for this process's entry and returns its parent id. If no
// entry matched, it returns 0.
uint32_t ParentPid() {
    const DWORD self = ::GetCurrentProcessId();
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    uint32_t parent = 0;
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
        if (e.th32ProcessID == self) parent = e.th32ParentProcessID;
    ::CloseHandle(snap);
    return parent;
}

std::wstring SelfPath() {
    wchar_t p[MAX_PATH];
    ::GetModuleFileNameW(nullptr, p, MAX_PATH);
    return p;
}

std::wstring g_userSid;
// The text form is cached in g_userSid. On any failure the cache stays empty, so an empty string
// is returned and the next call tries again.
std::wstring UserSid() {
    if (!g_userSid.empty()) return g_userSid;
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    uint8_t buffer[256];
    DWORD size = 0;
    if (token && ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        wchar_t* text = nullptr;
        typedef BOOL(WINAPI * ToText)(PSID, LPWSTR*);
        auto f = reinterpret_cast<ToText>(::GetProcAddress(::GetModuleHandleW(L"advapi32.dll"), "ConvertSidToStringSidW"));
        if (f && f(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            g_userSid = text;
            ::LocalFree(text);
        }
    }
    if (token) ::CloseHandle(token);
    return g_userSid;
}

// root and path feed the Win32 registry calls; kernel spells the same key in the \REGISTRY
// namespace used in the requests sent by Ask.
struct Key {
    HKEY root = nullptr;
    std::wstring path, kernel;
};
// Example: "HKCU\Software\X" gives root HKEY_CURRENT_USER, path "Software\X" and kernel
// "\REGISTRY\USER\<sid>\Software\X". Any other root leaves root null and kernel empty, and text
// without a backslash leaves path empty.
Key ParseKey(const std::wstring& s) {
    Key k;
    const size_t slash = s.find(L'\\');
    const std::wstring root = s.substr(0, slash);
    k.path = slash == std::wstring::npos ? L"" : s.substr(slash + 1);
    if (root == L"HKLM") {
        k.root = HKEY_LOCAL_MACHINE;
        k.kernel = L"\\REGISTRY\\MACHINE\\" + k.path;
    } else if (root == L"HKCU") {
        k.root = HKEY_CURRENT_USER;
        k.kernel = L"\\REGISTRY\\USER\\" + UserSid() + L"\\" + k.path;
    } else if (root == L"HKU") {
        k.root = HKEY_USERS;
        k.kernel = L"\\REGISTRY\\USER\\" + k.path;
    }
    return k;
}

bool KeyExists(const Key& k) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(k.root, k.path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}

// Creates the key and every missing parent, each announced before it is made.
void MakeKey(const Key& k, const std::wstring& pid) {
    // A key that already exists is still announced, with flag 1, but is not created.
    if (KeyExists(k)) {
        Ask(L"MKKEY\t" + pid + L"\t1\t" + k.kernel);
        return;
    }
    // Missing parents are made first by recursion, so requests come out top-down. Example: for
    // HKLM\A\B\C where only A exists, A\B is asked for with flag 0, then A\B\C.
    const size_t slash = k.path.rfind(L'\\');
    if (slash != std::wstring::npos) {
        Key parent = k;
        parent.path = k.path.substr(0, slash);
        // Cutting kernel at its last backslash drops the same last component that was cut from
        // path.
        parent.kernel = k.kernel.substr(0, k.kernel.rfind(L'\\'));
        if (!KeyExists(parent)) MakeKey(parent, pid);
    }
    Ask(L"MKKEY\t" + pid + L"\t0\t" + k.kernel);
    HKEY h = nullptr;
    if (::RegCreateKeyExW(k.root, k.path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &h, nullptr) ==
        ERROR_SUCCESS)
        ::RegCloseKey(h);
}

// Turns script text into registry bytes and sets regType to match; any type name not listed is
// treated as BINARY.
std::vector<uint8_t> Data(const std::wstring& type, const std::wstring& text, DWORD& regType) {
    std::vector<uint8_t> d;
    auto str = [&](const std::wstring& s) {
        // The range includes the terminating null, so "ab" becomes 6 bytes.
        d.assign(reinterpret_cast<const uint8_t*>(s.c_str()), reinterpret_cast<const uint8_t*>(s.c_str() + s.size() + 1));
    };
    if (type == L"SZ" || type == L"EXPAND_SZ") {
        regType = type == L"SZ" ? REG_SZ : REG_EXPAND_SZ;
        str(text);
    } else if (type == L"DWORD") {
        regType = REG_DWORD;
        // Base 0 accepts both "16" and "0x10" for the same value; the bytes are copied in the
        // machine's order.
        const uint32_t v = static_cast<uint32_t>(wcstoul(text.c_str(), nullptr, 0));
        d.assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
    } else if (type == L"QWORD") {
        regType = REG_QWORD;
        const uint64_t v = wcstoull(text.c_str(), nullptr, 0);
        d.assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
    } else if (type == L"MULTI_SZ") {
        // Example: "a|b" becomes a\0b, then gets a pushed \0, and the copy of size+1 adds the
        // string's own terminator, giving a\0b\0\0 (10 bytes).
        regType = REG_MULTI_SZ;
        std::wstring s = text;
        for (auto& c : s)
            if (c == L'|') c = L'\0';
        s.push_back(L'\0');
        d.assign(reinterpret_cast<const uint8_t*>(s.c_str()), reinterpret_cast<const uint8_t*>(s.c_str() + s.size() + 1));
    } else {
        regType = REG_BINARY;
        // Digits are read in pairs and an odd last digit is dropped: "0A1" gives the single byte
        // 0x0A.
        for (size_t i = 0; i + 1 < text.size(); i += 2) d.push_back(static_cast<uint8_t>(wcstoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return d;
}

// Returns 1 when the process can't be started, otherwise its exit code. cmd is taken by value
// because CreateProcessW needs a writable buffer.
DWORD RunWait(std::wstring cmd) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return 1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return code;
}

int RunScript(const std::wstring& scriptPath);

// Service mode: "--service <name> <script>".
std::wstring g_serviceName, g_serviceScript;
// Set by ServiceMain and used by every Report call.
SERVICE_STATUS_HANDLE g_status = nullptr;

// Every other field is zero, so the service reports that it accepts no controls.
void Report(DWORD state) {
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = state;
    ::SetServiceStatus(g_status, &st);
}

void Announce();

// The handler ignores every control. Reporting SERVICE_STOPPED at the end is what the SERVICE
// step's polling loop waits for.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
    g_status = ::RegisterServiceCtrlHandlerW(g_serviceName.c_str(), [](DWORD) {});
    Report(SERVICE_RUNNING);
    Announce();
    RunScript(g_serviceScript);
    Report(SERVICE_STOPPED);
}

// Returns 2 when the script can't be opened, otherwise 0; failed steps are not reported.
int RunScript(const std::wstring& scriptPath) {
    FILE* f = _wfopen(scriptPath.c_str(), L"rb");
    if (!f) return 2;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    std::wstring text = standin::FromUtf8(bytes);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(L'\n', from);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(from, end - from);
        // A last line without a newline ends at text.size(), and the loop then exits.
        from = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // Lines starting with # are comments.
        if (line.empty() || line[0] == L'#') continue;
        // SplitTabs always returns at least one field, so a[0] exists.
        const auto a = standin::SplitTabs(line);
        const std::wstring& verb = a[0];
        // A line with too few fields or an unknown verb is skipped without notice.
        if (verb == L"SETVAL" && a.size() >= 5) {
            const Key k = ParseKey(a[1]);
            // The key and its parents are announced and created before the value's own request
            // goes out.
            MakeKey(k, pid);
            DWORD type = REG_SZ;
            const auto data = Data(a[3], a[4], type);
            Ask(L"SETVAL\t" + pid + L"\t" + k.kernel + L"\t" + a[2]);
            HKEY h = nullptr;
            if (::RegOpenKeyExW(k.root, k.path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
                ::RegSetValueExW(h, a[2].c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
                ::RegCloseKey(h);
            }
        } else if (verb == L"MKKEY" && a.size() >= 2) {
            MakeKey(ParseKey(a[1]), pid);
        } else if (verb == L"WRITE" && a.size() >= 3) {
            Ask(L"WRITE\t" + pid + L"\t" + a[1]);
            // Creates each folder along the path, starting at index 3 to skip "C:\". Example:
            // "C:\a\b\f.txt" gives folder "C:\a\b", so "C:\a" is created, then "C:\a\b".
            const std::wstring folder = a[1].substr(0, a[1].rfind(L'\\'));
            for (size_t i = 3; i < folder.size(); ++i)
                if (folder[i] == L'\\') ::CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
            ::CreateDirectoryW(folder.c_str(), nullptr);
            // Opened for appending, so repeated WRITEs to one file add to it.
            if (FILE* out = _wfopen(a[1].c_str(), L"ab")) {
                const std::string t = standin::ToUtf8(a[2]);
                fwrite(t.data(), 1, t.size(), out);
                fclose(out);
            }
        } else if ((verb == L"RENDIR" || verb == L"RENFILE") && a.size() >= 3) {
            Ask(verb + L"\t" + pid + L"\t" + a[1] + L"\t" + a[2]);
            ::MoveFileExW(a[1].c_str(), a[2].c_str(), MOVEFILE_REPLACE_EXISTING);
        } else if (verb == L"CHILD" && a.size() >= 3) {
            wchar_t temp[MAX_PATH];
            ::GetTempPathW(MAX_PATH, temp);
            const std::wstring folder = std::wstring(temp) + L"pvfake" + std::to_wstring(::GetTickCount()) + pid;
            ::CreateDirectoryW(folder.c_str(), nullptr);
            // The copy carries the script's file name, so its HELLO reports that path, and it
            // receives the script as its only argument.
            const std::wstring exe = folder + L"\\" + a[1];
            ::CopyFileW(SelfPath().c_str(), exe.c_str(), FALSE);
            std::wstring cmd = L"\"" + exe + L"\" \"" + a[2] + L"\"";
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                ::WaitForSingleObject(pi.hProcess, INFINITE);
                ::CloseHandle(pi.hThread);
                ::CloseHandle(pi.hProcess);
            }
        } else if (verb == L"DELKEY" && a.size() >= 2) {
            const Key k = ParseKey(a[1]);
            ::RegDeleteTreeW(k.root, k.path.c_str());
            ::RegDeleteKeyExW(k.root, k.path.c_str(), KEY_WOW64_64KEY, 0);
        } else if (verb == L"SERVICE" && a.size() >= 3) {
            // A service made of a copy of this program, run by the service manager with a script.
            const std::wstring folder = SelfPath().substr(0, SelfPath().rfind(L'\\'));
            // The service's program is placed beside this one as <name>.exe.
            const std::wstring exe = folder + L"\\" + a[1] + L".exe";
            ::CopyFileW(SelfPath().c_str(), exe.c_str(), FALSE);
            // (paths without blanks: the scratch folders of the tests)
            RunWait(L"sc create " + a[1] + L" binPath= \"" + exe + L" --service " + a[1] + L" " + a[2] + L"\"");
            RunWait(L"sc start " + a[1]);
            // Waits until the service has run its script and stopped.
            SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
            SC_HANDLE svc = scm ? ::OpenServiceW(scm, a[1].c_str(), SERVICE_QUERY_STATUS) : nullptr;
            // Polls at most 300 times, 100 ms apart (about 30 seconds), and stops early when the
            // query fails or the service has stopped.
            for (int i = 0; svc && i < 300; ++i) {
                SERVICE_STATUS st{};
                if (!::QueryServiceStatus(svc, &st) || st.dwCurrentState == SERVICE_STOPPED) break;
                ::Sleep(100);
            }
            if (svc) ::CloseServiceHandle(svc);
            if (scm) ::CloseServiceHandle(scm);
        } else if (verb == L"SLEEP" && a.size() >= 2) {
            ::Sleep(static_cast<DWORD>(_wtoi(a[1].c_str())));
        }
    }
    return 0;
}

}  // namespace

namespace {
// Waits up to 2 seconds for the setup pipe. If none is found, g_pipe stays invalid and every Ask
// returns "GO".
void Announce() {
    const std::wstring pipe = standin::SetupPipe(L"PV5_LoggerPort");
    if (::WaitNamedPipeW(pipe.c_str(), 2000)) {
        g_pipe = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (g_pipe != INVALID_HANDLE_VALUE) {
            // Message read mode lets each reply arrive as one message for TransactNamedPipe.
            DWORD mode = PIPE_READMODE_MESSAGE;
            ::SetNamedPipeHandleState(g_pipe, &mode, nullptr, nullptr);
            // HELLO carries this process's id, its parent's id and its own path.
            Ask(L"HELLO\t" + std::to_wstring(::GetCurrentProcessId()) + L"\t" + std::to_wstring(ParentPid()) + L"\t" + SelfPath());
        }
    }
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    // With "--service name script" the thread goes to the service dispatcher. If the dispatcher
    // can't start, as when the program was not started by the service manager, wmain returns 1.
    if (argc >= 4 && std::wstring(argv[1]) == L"--service") {
        g_serviceName = argv[2];
        g_serviceScript = argv[3];
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(g_serviceName.c_str()), ServiceMain}, {nullptr, nullptr}};
        return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    // Without an argument the script lies beside the program: <name>.script.
    std::wstring script = argc >= 2 ? std::wstring(argv[1]) : SelfPath();
    // Example: "C:\t\setup.exe" becomes "C:\t\setup.script". Without a dot, substr keeps the whole
    // path and ".script" is appended.
    if (argc < 2) {
        const size_t dot = script.rfind(L'.');
        script = script.substr(0, dot) + L".script";
    }
    Announce();
    const int rc = RunScript(script);
    // The pipe opened by Announce is closed only after the whole script has run.
    if (g_pipe != INVALID_HANDLE_VALUE) ::CloseHandle(g_pipe);
    return rc;
}
