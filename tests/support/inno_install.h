// The Inno Setup fixture programs (tests/fixtures/fixture_inno.iss), installed silently by their
// real setups for a test and removed again when it ends.
#pragma once
#include <windows.h>

#include <string>

namespace pvtest {

// The three setups built from the fixture script.
enum class InnoKind {
    Machine64,  // 64-bit install mode: Program Files, the 64-bit registry view
    Machine32,  // 32-bit install mode: Program Files (x86), the 32-bit view (Wow6432Node)
    PerUser,    // without elevation: the user's AppData\Local\Programs, HKCU
};

struct InnoOptions {
    std::wstring folder;      // the install folder (/DIR); empty: the setup's default
    bool leftovers = false;   // /LEFTOVERS=1: things the uninstaller does not know
    std::wstring commandLog;  // /CMDLOG: the uninstaller logs its switches, "refused" or "done"
    int lingerMs = 0;         // /LINGER: the uninstaller stays this long after its work
};

// One installed copy. On destruction its own uninstaller removes it while it is still there,
// and whatever is left (entry, folders, planted leftovers) is removed by hand.
class InnoInstall {
public:
    InnoInstall(InnoKind kind, const std::wstring& id, const InnoOptions& options = {});
    ~InnoInstall();
    InnoInstall(const InnoInstall&) = delete;
    InnoInstall& operator=(const InnoInstall&) = delete;

    // The setup ended with 0, and the entry and the uninstaller are there.
    bool Installed() const;
    int ExitCode() const { return exitCode_; }

    // What the script writes, derived here from the id alone.
    std::wstring DisplayName() const;
    std::wstring SubKey() const;                // "<AppId>_is1"
    HKEY Root() const;                          // HKEY_LOCAL_MACHINE, or HKEY_CURRENT_USER per user
    REGSAM View() const;                        // the view the setup wrote the entry in
    std::wstring EntryPath() const;             // below Root(), opened in View()
    std::wstring EntryPathIn64BitView() const;  // the same key as a 64-bit program names it
    const std::wstring& Folder() const { return folder_; }  // without a trailing backslash
    std::wstring Uninstaller() const { return folder_ + L"\\unins000.exe"; }
    bool EntryThere() const;

    // Runs the uninstaller with the switches given and waits until the entry and the uninstaller
    // are gone (the started process hands over to a copy of itself and ends first).
    bool UninstallAndWait(const std::wstring& switches = L"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
                          DWORD timeoutMs = 60000) const;

private:
    void RemoveLeftovers() const;

    InnoKind kind_;
    std::wstring id_, folder_;
    bool leftovers_ = false;
    int exitCode_ = -1;
};

// The known folders the setups install below, as this (64-bit) process sees them.
std::wstring ProgramFilesFolder();
std::wstring ProgramFilesX86Folder();
std::wstring LocalAppDataFolder();

}  // namespace pvtest
