/*
 * Implements the shared test helpers. UniqueName feeds both the scratch folder below C:\pvtest and
 * the scratch key below SOFTWARE\PurvaneTest, and their destructors remove what the constructors
 * made. Run, CreateShortcut, FixtureFile and the presence checks call the system directly, and
 * WaitUntil polls a condition until a deadline. ScopedOption and ScopedEnvironment capture state
 * in their constructors and write it back in their destructors, so a test must create them before
 * it changes the option or the environment.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "foundation/environment.h"

#include <objbase.h>
#include <shlobj.h>

#include <atomic>

#include "foundation/registry.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pvtest {

std::wstring UniqueName(const std::wstring& prefix) {
    // The counter is shared by every call in the process and is atomic, so names made on different
    // threads still differ. The pid keeps parallel test processes apart: prefix "dir" in process
    // 1234 gives dir_1234_1, then dir_1234_2.
    static std::atomic<int> counter{0};
    return prefix + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

void RemoveTree(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    // A missing path ends here, so removing the same tree twice is harmless.
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // A file, or a link to a file, is made writable first because DeleteFileW fails on a read-only
    // file.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
        return;
    }
    // A reparse point such as a junction is not entered. Only the link itself is removed below,
    // never the tree it points at.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW d;
        pv::UniqueFind h(::FindFirstFileW((path + L"\\*").c_str(), &d));
        if (h) {
            do {
                const std::wstring name = d.cFileName;
                // Skipping these entries keeps the recursion from re-entering the folder itself or
                // climbing into its parent.
                if (name == L"." || name == L"..") continue;
                RemoveTree(path + L"\\" + name);
            } while (::FindNextFileW(h.get(), &d));
        }
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(path.c_str());
}

// The shared parent folder usually exists already, and its creation result is ignored.
ScratchDir::ScratchDir(const std::wstring& prefix) {
    ::CreateDirectoryW(L"C:\\pvtest", nullptr);
    path_ = L"C:\\pvtest\\" + UniqueName(prefix);
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

bool ScratchDir::MakeDir(const std::wstring& rel) const {
    std::wstring full = path_;
    // Each level is created in turn, so "a\b" makes path\a and then path\a\b. Levels that already
    // exist fail silently, and only the final attribute check decides the result.
    for (const auto& part : pv::Split(rel, L'\\')) {
        full += L"\\" + part;
        ::CreateDirectoryW(full.c_str(), nullptr);
    }
    return ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ScratchDir::WriteFile(const std::wstring& rel, const std::string& bytes) const {
    const size_t slash = rel.find_last_of(L'\\');
    // The parent folders of rel are made first, so "x\y\f.txt" makes x\y. A bare file name needs
    // no parent.
    if (slash != std::wstring::npos) MakeDir(rel.substr(0, slash));
    return pv::WriteFileAtomic(path_ + L"\\" + rel, bytes);
}

ScratchKey::ScratchKey(HKEY root, const std::wstring& prefix)
    : root_(root), path_(L"SOFTWARE\\PurvaneTest\\" + UniqueName(prefix)) {
    // The view scope is held both while the key is written here and while it is deleted in the
    // destructor, so both steps act in the same view.
    pv::RegistryViewScope view(true);
    // The key comes into being as a side effect of writing a value. Deleting that value again
    // leaves the key present and empty.
    pv::RegWriteString(root_, path_, L"", L"");
    pv::RegDeleteValue(root_, path_, L"");
}

ScratchKey::~ScratchKey() {
    pv::RegistryViewScope view(true);
    pv::RegDeleteKeyTree(root_, path_);
}

std::wstring ExeFolder() {
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    // The name is cut at the last backslash, so C:\t\bin\tests.exe gives C:\t\bin.
    return p.substr(0, p.find_last_of(L'\\'));
}

int Run(const std::wstring& commandLine, DWORD timeoutMs) {
    // CreateProcessW may write into its command-line buffer, so a modifiable copy is passed.
    std::wstring cmd = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    // The owner closes the process handle on every return path below.
    pv::UniqueHandle process(pi.hProcess);
    // On timeout the process is ended and -1 is returned, the same value as a failed start.
    if (::WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 1);
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}

bool CreateShortcut(const std::wstring& lnk, const std::wstring& target) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))))
        return false;
    bool ok = SUCCEEDED(link->SetPath(target.c_str()));
    IPersistFile* file = nullptr;
    // Each step runs only if all earlier ones succeeded. file stays null when QueryInterface is
    // skipped, and the release below checks for that.
    ok = ok && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    ok = ok && SUCCEEDED(file->Save(lnk.c_str(), TRUE));
    if (file) file->Release();
    link->Release();
    return ok;
}

std::wstring ReadUtf8File(const std::wstring& path) {
    std::string bytes;
    if (!pv::ReadFileBytes(path, bytes)) return {};
    return pv::FromUtf8(bytes);
}

std::wstring FixtureFile(const std::wstring& name) {
    const std::wstring rel = ExeFolder() + L"\\..\\fixtures\\" + name;
    wchar_t full[MAX_PATH];
    const DWORD n = ::GetFullPathNameW(rel.c_str(), MAX_PATH, full, nullptr);
    // The path is resolved to a full path. If that fails or the result would not fit MAX_PATH, the
    // unresolved path with "\..\" is returned, which still names the same file.
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : rel;
}

bool FileThere(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderThere(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool KeyThere(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD stepMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!condition()) {
        // The condition gets one more check after the deadline, so one that became true during the
        // last sleep still counts. With timeout 100 and step 50, it is checked at about 0, 50, 100
        // ms and then once more.
        if (::GetTickCount64() >= end) return condition();
        ::Sleep(stepMs);
    }
    return true;
}

ScopedOption::ScopedOption(std::wstring name) : name_(std::move(name)) {
    // Saves the value's bytes and type as they are now. existed_ tells the destructor whether to
    // write them back or delete the value.
    existed_ = pv::RegReadRaw(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_, data_, type_);
}

ScopedOption::~ScopedOption() {
    if (existed_)
        pv::RegWriteValue(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_, data_.data(), static_cast<DWORD>(data_.size()), type_);
    else
        pv::RegDeleteValue(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_);
}

void ScopedOption::Set(int value) const {
    EXPECT_TRUE(pv::RegWriteInteger(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_, value)) << pv::ToUtf8(name_);
}
void ScopedOption::Set(const std::wstring& text) const {
    EXPECT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_, text)) << pv::ToUtf8(name_);
}
void ScopedOption::Remove() const { pv::RegDeleteValue(HKEY_LOCAL_MACHINE, pv::OptionsKey, name_); }

namespace {
// The order of this list is the order of folders_: the constructor copies by index and the
// destructor writes back by index, so both loops depend on it.
std::wstring* const kFolders[] = {&pv::ProgramFolder,     &pv::DataFolder,       &pv::LogsFolder,        &pv::RawLogsFolder,
                                  &pv::UninstallLogsFolder, &pv::LegacyLogsFolder, &pv::WindowsFolder,     &pv::SystemFolder,
                                  &pv::WindowsTempFolder,   &pv::UserTempFolder,   &pv::SkinFolder};
}

ScopedEnvironment::ScopedEnvironment()
    : languageCode_(pv::LanguageCode), consoleUserSid_(pv::ConsoleUserSid),
      registrySid_(pv::ConsoleUserSidForRegistry()), languageLcid_(pv::LanguageLcid) {
    for (const std::wstring* f : kFolders) folders_.push_back(*f);
}

ScopedEnvironment::~ScopedEnvironment() {
    for (size_t i = 0; i < folders_.size(); ++i) *kFolders[i] = folders_[i];
    pv::LanguageCode = languageCode_;
    pv::LanguageLcid = languageLcid_;
    pv::ConsoleUserSid = consoleUserSid_;
    // The registry SID is restored through its setter, since it is read through a function rather
    // than a variable.
    pv::SetConsoleUserSidForRegistry(registrySid_);
}

}  // namespace pvtest
