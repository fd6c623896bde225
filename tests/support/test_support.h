// Helpers for tests that run under Wine: unique names, scratch folders and registry keys that
// clean up after themselves.
#pragma once
#include <windows.h>

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace pvtest {

// A name unique to this process and call: prefix_<pid>_<counter>.
std::wstring UniqueName(const std::wstring& prefix);

// A scratch folder below C:\pvtest, removed with everything in it on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& prefix = L"dir");
    ~ScratchDir();
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& rel) const { return path_ + L"\\" + rel; }
    // Writes a file (bytes as given), creating parent folders.
    bool WriteFile(const std::wstring& rel, const std::string& bytes) const;
    bool MakeDir(const std::wstring& rel) const;

private:
    std::wstring path_;
};

// A registry key below root\SOFTWARE\PurvaneTest (64-bit view), deleted on destruction.
class ScratchKey {
public:
    explicit ScratchKey(HKEY root = HKEY_LOCAL_MACHINE, const std::wstring& prefix = L"key");
    ~ScratchKey();
    HKEY root() const { return root_; }
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& rel) const { return path_ + L"\\" + rel; }

private:
    HKEY root_;
    std::wstring path_;
};

// Deletes a folder tree (files first); links are removed, never followed.
void RemoveTree(const std::wstring& path);
// The folder of the running test executable.
std::wstring ExeFolder();
// The full path of a fixture built with the tests (the "fixtures" folder beside the tests').
std::wstring FixtureFile(const std::wstring& name);
// Runs a command line and waits; exit code or -1.
int Run(const std::wstring& commandLine, DWORD timeoutMs = 120000);
// Saves a shell shortcut at lnk that points to target.
bool CreateShortcut(const std::wstring& lnk, const std::wstring& target);
// Reads a UTF-8 text file as wide text (empty when missing).
std::wstring ReadUtf8File(const std::wstring& path);

// One value under the program's Options key, put back as it was (or removed) when the test ends.
class ScopedOption {
public:
    explicit ScopedOption(std::wstring name);
    ~ScopedOption();
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;
    void Set(int value) const;
    void Set(const std::wstring& text) const;
    void Remove() const;

private:
    std::wstring name_;
    bool existed_ = false;
    std::vector<uint8_t> data_;
    DWORD type_ = 0;
};

// The start-up environment (folders, language, the console user's registry branch) as it was
// when the test began, put back when it ends; the test may change any of it meanwhile.
class ScopedEnvironment {
public:
    ScopedEnvironment();
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::wstring> folders_;
    std::wstring languageCode_, consoleUserSid_, registrySid_;
    int languageLcid_ = 0;
};

// Presence checks made with the system's calls directly, apart from the code under test.
bool FileThere(const std::wstring& path);
bool FolderThere(const std::wstring& path);
bool KeyThere(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY);

// Checks the condition every stepMs until it holds (true) or timeoutMs have passed (false; the
// condition is checked once more at the end).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000, DWORD stepMs = 50);

}  // namespace pvtest
