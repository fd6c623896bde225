// An install protocol and undo file planted in the log folder for a real installed program, as
// any user who can write there could plant them: besides the program's own logged files and keys
// they name canaries that an undo must never touch. A file in the System folder, a file in the
// person's documents, a file reached through "..", a service whose program the protocol did not
// add, and a key below HKEY_LOCAL_MACHINE that the protocol does not record as changed (the undo
// file changes a value, adds one and deletes a subkey of it). For the uninstall run's and the
// uninstall dialog's tests.
#pragma once
#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"

namespace pvtest {

class PlantedProtocol {
public:
    PlantedProtocol() : id_(UniqueName(L"plant")) {}
    ~PlantedProtocol() {
        Run(L"sc stop " + ServiceName());
        Run(L"sc delete " + ServiceName());
        for (const auto& f : {SystemCanary(), DocumentsCanary()}) ::DeleteFileW(f.c_str());
    }
    PlantedProtocol(const PlantedProtocol&) = delete;
    PlantedProtocol& operator=(const PlantedProtocol&) = delete;

    std::wstring SystemCanary() const { return SystemDir() + L"\\pvcanary_" + id_ + L".dll"; }
    std::wstring DocumentsCanary() const { return DocumentsDir() + L"\\pvcanary_" + id_ + L".txt"; }
    std::wstring DotDotCanary() const { return elsewhere_ / L"dotdot.txt"; }
    // The protocol's line for it: through a folder that exists, and up again.
    std::wstring DotDotLine() const { return elsewhere_ / L"sub\\..\\dotdot.txt"; }
    std::wstring ServiceName() const { return L"PvCanarySvc_" + id_; }
    std::wstring ServiceKey() const { return L"SYSTEM\\CurrentControlSet\\Services\\" + ServiceName(); }
    std::wstring CanaryKey() const { return canaryKey_.path(); }

    // Makes the canaries; false when one could not be made.
    bool PlantCanaries() {
        if (!::CreateDirectoryW(DocumentsDir().c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (!pv::WriteFileAtomic(SystemCanary(), kSystemText) || !pv::WriteFileAtomic(DocumentsCanary(), kDocumentsText) ||
            !elsewhere_.WriteFile(L"dotdot.txt", kDotDotText) || !elsewhere_.MakeDir(L"sub"))
            return false;
        const std::wstring exe = elsewhere_ / L"canarysvc.exe";
        if (!::CopyFileW(FixtureFile(L"fixture_service.exe").c_str(), exe.c_str(), FALSE)) return false;
        if (Run(L"sc create " + ServiceName() + L" binPath= \"" + exe + L"\"") != 0) return false;
        serviceImage_ = pv::RegReadString(HKEY_LOCAL_MACHINE, ServiceKey(), L"ImagePath");
        pv::RegistryViewScope v(true);
        return !serviceImage_.empty() && pv::RegWriteString(HKEY_LOCAL_MACHINE, CanaryKey(), L"Keep", L"original") &&
               pv::RegWriteString(HKEY_LOCAL_MACHINE, CanaryKey() + L"\\Precious", L"Data", L"precious");
    }

    // Writes <logs>\<name>.txt and .reg for the program whose uninstall entry is
    // HKEY_LOCAL_MACHINE\uninstallKey: the canaries, then the program's own files and registry
    // records (lines of [Registry]) and its own undo text (records after the header).
    bool Write(const std::wstring& logs, const std::wstring& name, const std::wstring& uninstallKey,
               const std::vector<std::wstring>& ownFiles, const std::vector<std::wstring>& ownRecords,
               const std::wstring& ownUndo) const {
        const std::wstring sep = L"\\\\*VAL*\\\\";
        std::wstring t = L"[Info]\r\nProtocolversion = 103\r\nInstall took ms = 900\r\nFileCount = 1\r\n"
                         L"FileCount_RenameOnReboot = 0\r\nTotalBytes = 10\r\nRegistryValues = 1\r\n"
                         L"InstallDate = 20240101\r\n\r\n[DisplayNames]\r\n\r\n[UninstallFullKeys]\r\nMACHINE\\" +
                         pv::Upper(uninstallKey) + L"\r\n\r\n[Services]\r\n" + pv::Upper(ServiceName()) +
                         L"\r\n\r\n[Registry]\r\nMACHINE\\" + ServiceKey() + sep + L"ImagePath\r\n";
        for (const auto& r : ownRecords) t += r + L"\r\n";
        t += L"\r\n[Files_Added]\r\n" + SystemCanary() + L"\r\n" + DocumentsCanary() + L"\r\n" + DotDotLine() + L"\r\n";
        for (const auto& f : ownFiles) t += f + L"\r\n";
        t += L"\r\n[ReplaceFilesOnReboot]\r\n\r\n";
        const std::wstring undo = std::wstring(L"Windows Registry Editor Version 5.00\r\n\r\n") + ownUndo +
                                  L"[HKEY_LOCAL_MACHINE\\" + CanaryKey() + L"]\r\n\"Keep\"=\"changed\"\r\n\r\n" +
                                  L"[HKEY_LOCAL_MACHINE\\" + CanaryKey() + L"]\r\n\"Added\"=\"planted\"\r\n\r\n" +
                                  L"[-HKEY_LOCAL_MACHINE\\" + CanaryKey() + L"\\Precious]\r\n\r\n" +
                                  L"[-HKEY_LOCAL_MACHINE\\" + ServiceKey() + L"]\r\n\r\n";
        std::string bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(undo.data()), undo.size() * sizeof(wchar_t));
        return pv::WriteFileAtomic(logs + L"\\" + name + L".txt", pv::ToAnsi(t)) &&
               pv::WriteFileAtomic(logs + L"\\" + name + L".reg", bytes);
    }

    // Empty when every canary is as it was planted; otherwise each that changed, separated by "; ".
    std::wstring ChangedCanary() const {
        std::wstring changed;
        auto note = [&](bool same, const wchar_t* what) {
            if (!same) changed += (changed.empty() ? L"" : L"; ") + std::wstring(what);
        };
        note(ReadBytes(SystemCanary()) == kSystemText, L"the file in the System folder");
        note(ReadBytes(DocumentsCanary()) == kDocumentsText, L"the file in the documents");
        note(ReadBytes(DotDotCanary()) == kDotDotText, L"the file reached through ..");
        {
            pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
            pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), ServiceName().c_str(), SERVICE_QUERY_STATUS) : nullptr);
            note(static_cast<bool>(svc), L"the service");
        }
        pv::RegistryViewScope v(true);
        note(pv::RegReadString(HKEY_LOCAL_MACHINE, ServiceKey(), L"ImagePath") == serviceImage_, L"the service's key");
        note(pv::RegReadString(HKEY_LOCAL_MACHINE, CanaryKey(), L"Keep") == L"original", L"the canary value");
        note(!pv::RegValueExists(HKEY_LOCAL_MACHINE, CanaryKey(), L"Added"), L"a value added to the canary key");
        note(pv::RegReadString(HKEY_LOCAL_MACHINE, CanaryKey() + L"\\Precious", L"Data") == L"precious",
             L"the canary's subkey");
        return changed;
    }

private:
    static constexpr const char* kSystemText = "system canary";
    static constexpr const char* kDocumentsText = "my document";
    static constexpr const char* kDotDotText = "reached through ..";

    static std::wstring SystemDir() {
        wchar_t buf[MAX_PATH];
        const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
        return std::wstring(buf, n);
    }
    static std::wstring DocumentsDir() {
        PWSTR p = nullptr;
        std::wstring out;
        if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &p)) && p) out = p;
        ::CoTaskMemFree(p);
        return out;
    }
    static std::string ReadBytes(const std::wstring& path) {
        std::string b;
        return pv::ReadFileBytes(path, b) ? b : std::string("(missing)");
    }

    std::wstring id_;
    ScratchDir elsewhere_{L"Elsewhere"};
    ScratchKey canaryKey_{HKEY_LOCAL_MACHINE, L"PvCanary"};
    std::wstring serviceImage_;
};

}  // namespace pvtest
