// The StartUp Tuner's engine: the programs Windows starts at log-on (the Run-type keys of the
// machine and of the console user, the shortcuts of the common and the user's Startup folders),
// switching them on and off, deleting them, changing their command lines, and their community
// ratings.
//
// Nothing is changed unless its backup set could be created and every value concerned saved
// into it first: a change without a backup is refused and says so. Switched-off registry values
// move into the "not active" key beside their key with their type and data unchanged (or, where
// the system keeps a StartupApproved list, are marked there); switched-off shortcuts move into
// "Backups\ST\not active1" (common) or "not active2" (user) in the program folder.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// One start entry.
struct TTreeData_Autostart {
    int AutostartType = 0;  // startup::AutostartKind
    std::wstring DisplayName;
    std::wstring Command;
    HKEY rootkey = HKEY_LOCAL_MACHINE;
    std::wstring key;       // the Run-type key (empty for shortcuts)
    std::wstring Value;     // the registry value name
    std::wstring Filename;  // the shortcut file (empty for registry entries)
    std::wstring FileDesc, FileCompany;
    std::wstring RealFile_Full;
    bool RealFile_Exists = false;
    std::wstring RealFile_ExePart;
    float Community_average = 0;
    int32_t Community_count = 0;
    bool Untouchable = false;
    std::string MD5;
    bool is_BHO = false;
    bool is_Exception = false;
    bool Active = false;  // the check state: the entry starts at log-on
};

// Where the entries are looked for. Defaults() names the system's places; tests put their own
// folders and the registry branch of their user in.
struct TAutoStartPlaces {
    std::wstring commonStartup, userStartup;  // the Startup folders (no trailing backslash)
    std::wstring programFolder;               // holds "Backups\ST\not active1|2" and the backup sets
    HKEY userRoot = HKEY_CURRENT_USER;        // the user's Run keys: HKEY_USERS\<SID> or HKEY_CURRENT_USER
    std::wstring userPrefix;                  // "<SID>\" under HKEY_USERS, else empty
    bool wow6432 = false;                     // also the Wow6432Node keys (64-bit Windows)
    bool startupApproved = false;             // the system keeps a StartupApproved list (Windows 10 and later)
    static TAutoStartPlaces Defaults();
};

// What a change did; the page shows `message` for anything but Done.
enum class TAutoStartChange {
    Done,
    NoBackup,     // the backup set could not be created or a value could not be saved: nothing changed
    Failed,       // the system refused the change: the entry is where it was
    NotPossible,  // nothing to do for this entry (e.g. a browser helper)
};

class TAutoStartManager {
public:
    explicit TAutoStartManager(TAutoStartPlaces places = TAutoStartPlaces::Defaults());

    std::vector<TTreeData_Autostart> FTree;
    // The open backup set ("" until the first change); every later change continues it.
    std::wstring BackupFile;
    // Deleted shortcuts go to the recycle bin.
    bool FLAG_RECYCLEFILES = false;
    // The reason of the last change that was not Done.
    std::wstring LastError;

    const TAutoStartPlaces& Places() const { return places_; }

    // Clears and fills FTree; the number of entries.
    int Search();
    // Creates the backup set on the first change, or continues it. False when no set exists:
    // the caller must not change anything (LastError says why).
    bool Start_or_continue_Backup();
    // Switches the entry on or off. Registry entries keep their value's type and data byte for
    // byte. The backup set's counts are written afterwards.
    TAutoStartChange ChangeActiveStatus(TTreeData_Autostart& e, bool activate);
    // A new command line: the shortcut's target, or the value's data (its string type kept).
    TAutoStartChange ChangeCommandLine(TTreeData_Autostart& e, const std::wstring& newCommandLine);
    // Deletes the entries at the indexes and removes them from FTree; the number removed.
    int DeleteEntries(const std::vector<size_t>& indexes);
    // Adds a string value under the Run key of the machine or of the user (no backup: nothing
    // existing is changed; an existing value of that name is refused).
    TAutoStartChange AddEntry(const std::wstring& name, const std::wstring& commandLine, bool allUsers);

    // The real file, its version texts, existence and the exception mark.
    void FillEntryDetails(TTreeData_Autostart& e) const;
    // The rating database's votes for the entries; the number of entries rated.
    int Compare_With_DV(const std::wstring& databaseFile);
    bool is_Unneeded(const TTreeData_Autostart& e) const;

    // The StartupApproved list of the entry's root and Run key ("" for shortcuts and for the
    // RunOnce and RunServices keys, which the system's list does not cover), and its root.
    std::wstring ApprovedKey(const TTreeData_Autostart& e, HKEY& root) const;
    // The folder that keeps switched-off shortcuts of the kind.
    std::wstring InactiveFolder(int kind) const;

private:
    void ListFolder(const std::wstring& folder, int kind, bool active);
    void ListKeys(HKEY root, const std::wstring& prefix, int kind);
    bool SaveValue(HKEY root, const std::wstring& key, const std::wstring& value);
    TAutoStartChange ToggleShortcut(TTreeData_Autostart& e, bool activate);
    TAutoStartChange ToggleValue(TTreeData_Autostart& e, bool activate);
    TAutoStartChange Fail(TAutoStartChange result, const std::wstring& why);

    TAutoStartPlaces places_;
};

// The exceptions key under HKEY_LOCAL_MACHINE: one integer value 1 per excepted entry, named by
// its display name in upper case.
std::wstring AutoStartExceptionsKey();

// A shortcut's target path; empty when the link cannot be read.
std::wstring ReadShortcutTarget(const std::wstring& lnk);
bool WriteShortcutTarget(const std::wstring& lnk, const std::wstring& target);

}  // namespace pv
