// Installed store packages made for the tests, as the system keeps them for a user: a family key
// below the state key naming the full name, a repository entry with display name, root folder
// and framework flag, and the package folder with its manifest and logo. Everything is removed
// when the set ends. Also the recording PowerShell stand-in, put at the system's PowerShell path
// for as long as it lives (what was there is put back).
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "apps/apps.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "ui/skins/skin_image.h"

namespace apptest {

struct Package {
    std::wstring fullName, displayName, folder;
    int framework = 0;
    bool manifest = true;
    std::wstring publisher = L"Contoso Ltd";
    std::wstring version = L"1.2.3.0";
    std::wstring colour = L"#0078D7";
    bool logo = true;
    size_t payloadBytes = 3000;  // one file of this size besides manifest and logo
    bool edgeExtension = false;  // the manifest declares an Edge extension
    std::wstring description = L"d";
};

inline void PutString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    pv::UniqueHKey h;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, h.put(), nullptr);
    ::RegSetValueExW(h.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}
inline void PutDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    pv::UniqueHKey h;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, h.put(), nullptr);
    ::RegSetValueExW(h.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

inline std::string ManifestXml(const Package& p) {
    std::string x = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                    "<Package xmlns=\"http://schemas.microsoft.com/appx/manifest/foundation/windows10\" "
                    "xmlns:uap=\"http://schemas.microsoft.com/appx/manifest/uap/windows10\">\r\n"
                    "  <Identity Name=\"x\" Publisher=\"CN=x\" Version=\"" + pv::ToUtf8(p.version) + "\"/>\r\n"
                    "  <Properties><PublisherDisplayName>" + pv::ToUtf8(p.publisher) + "</PublisherDisplayName></Properties>\r\n"
                    "  <Applications><Application Id=\"App\">\r\n"
                    "    <uap:VisualElements DisplayName=\"x\" Description=\"" + pv::ToUtf8(p.description) + "\"";
    if (!p.colour.empty()) x += " BackgroundColor=\"" + pv::ToUtf8(p.colour) + "\"";
    if (p.logo) x += " Square44x44Logo=\"Assets\\Small.png\"";
    x += "/>\r\n";
    if (p.edgeExtension)
        x += "    <Extensions><uap3:Extension Category=\"windows.appExtension\">"
             "<uap3:AppExtension Name=\"com.microsoft.edge.extension\" Id=\"EdgeExtension\"/>"
             "</uap3:Extension></Extensions>\r\n";
    x += "  </Application></Applications>\r\n</Package>\r\n";
    return x;
}

class FabricatedApps {
public:
    FabricatedApps() = default;
    ~FabricatedApps() {
        for (const auto& p : made_) Remove(p);
    }
    FabricatedApps(const FabricatedApps&) = delete;
    FabricatedApps& operator=(const FabricatedApps&) = delete;

    void Add(const Package& p) {
        made_.push_back(p);
        const std::wstring family = p.fullName.substr(0, p.fullName.find(L'_')) + L"_fam" + std::to_wstring(made_.size());
        families_.push_back(family);
        PutString(std::wstring(pv::kAppsStateKey) + L"\\" + family + L"\\Schemas", L"PackageFullName", p.fullName);
        const std::wstring repo = std::wstring(pv::kAppsRepositoryKey) + L"\\" + p.fullName;
        PutString(repo, L"DisplayName", p.displayName);
        PutString(repo, L"PackageRootFolder", p.folder);
        PutDword(repo, L"Framework", static_cast<DWORD>(p.framework));
        ::SHCreateDirectoryExW(nullptr, (p.folder + L"\\Assets").c_str(), nullptr);
        if (p.manifest) Write(p.folder + L"\\AppxManifest.xml", ManifestXml(p));
        // The logo exists only in its scaled form, as packages ship it: a red square in the middle
        // of a transparent picture, so that the tile colour shows around it.
        if (p.logo) {
            pv::SkinImage logo = pv::SkinImage::Filled(8, 8, 0);
            for (int y = 2; y < 6; ++y)
                for (int x = 2; x < 6; ++x) logo.Set(x, y, 0xFFFF0000u);
            pv::SavePng(logo, p.folder + L"\\Assets\\Small.scale-100.png");
        }
        Write(p.folder + L"\\payload.bin", std::string(p.payloadBytes, 'x'));
    }
    const std::vector<Package>& Made() const { return made_; }

    static void Write(const std::wstring& path, const std::string& bytes) {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD w = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
        ::CloseHandle(h);
    }
    // Bytes the engine counts for a package folder.
    static int64_t FolderBytes(const Package& p) {
        int64_t files = 0, bytes = 0;
        pv::CountAppFolder(p.folder, files, bytes, nullptr);
        return bytes;
    }

private:
    void Remove(const Package& p) {
        const size_t i = static_cast<size_t>(&p - made_.data());
        const std::wstring fam = std::wstring(pv::kAppsStateKey) + L"\\" + families_[i];
        ::RegDeleteTreeW(HKEY_CURRENT_USER, fam.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, fam.c_str());
        const std::wstring repo = std::wstring(pv::kAppsRepositoryKey) + L"\\" + p.fullName;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, repo.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, repo.c_str());
        pvtest::RemoveTree(p.folder);
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, pv::AppsSizeCacheKey().c_str(), p.folder.c_str());
    }
    std::vector<Package> made_;
    std::vector<std::wstring> families_;
};

// The recording PowerShell at the system's path while it lives.
class RecordingPowerShell {
public:
    RecordingPowerShell() {
        wchar_t sys[MAX_PATH];
        const UINT n = ::GetSystemDirectoryW(sys, MAX_PATH);
        folder_ = std::wstring(sys, n) + L"\\WindowsPowerShell\\v1.0";
        target_ = folder_ + L"\\powershell.exe";
        saved_ = target_ + L".pvtest-saved";
        ::SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
        hadOne_ = ::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (hadOne_) ::MoveFileExW(target_.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING);
        installed_ = ::CopyFileW((pvtest::ExeFolder() + L"\\apps\\pvpowershell.exe").c_str(), target_.c_str(), FALSE) != FALSE;
        ::DeleteFileW(LogFile().c_str());
    }
    ~RecordingPowerShell() {
        ::DeleteFileW(target_.c_str());
        if (hadOne_) ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
        ::DeleteFileW(LogFile().c_str());
    }
    bool Installed() const { return installed_; }
    const std::wstring& Path() const { return target_; }
    static std::wstring LogFile() { return L"C:\\pvtest\\powershell_standin.log"; }
    static std::wstring Log() { return pvtest::ReadUtf8File(LogFile()); }

private:
    std::wstring folder_, target_, saved_;
    bool hadOne_ = false, installed_ = false;
};

}  // namespace apptest
