// A hive file of its own, loaded as a hive below HKEY_USERS, with many values deleted after it
// was written: the file in use keeps its size, a fresh save of the key is smaller.
#pragma once
#include <windows.h>

#include <string>

#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "tests/support/test_support.h"

namespace pvtest {

class LoadedHive {
public:
    explicit LoadedHive(const std::wstring& folder) : name_(pvtest::UniqueName(L"PvDefragHive")) {
        pv::EnablePrivilege(L"SeBackupPrivilege", true);
        pv::EnablePrivilege(L"SeRestorePrivilege", true);
        const std::wstring source = L"Software\\" + name_;
        const std::wstring data(200, L'x');
        for (int i = 0; i < 1500; ++i) pv::RegWriteString(HKEY_CURRENT_USER, source, L"v" + std::to_wstring(i), data);
        file = folder + L"\\" + name_ + L".hive";
        HKEY h = nullptr;
        ::RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_READ, &h);
        saved = ::RegSaveKeyW(h, file.c_str(), nullptr);
        ::RegCloseKey(h);
        pv::RegDeleteKeyTree(HKEY_CURRENT_USER, source);
        loaded = ::RegLoadKeyW(HKEY_USERS, name_.c_str(), file.c_str());
        if (loaded == ERROR_SUCCESS)
            for (int i = 0; i < 1400; ++i) pv::RegDeleteValue(HKEY_USERS, name_, L"v" + std::to_wstring(i));
    }
    ~LoadedHive() {
        if (loaded == ERROR_SUCCESS) ::RegUnLoadKeyW(HKEY_USERS, name_.c_str());
    }
    LoadedHive(const LoadedHive&) = delete;
    LoadedHive& operator=(const LoadedHive&) = delete;
    const std::wstring& Key() const { return name_; }
    std::wstring file;
    LONG saved = -1, loaded = -1;

private:
    std::wstring name_;
};

}  // namespace pvtest
