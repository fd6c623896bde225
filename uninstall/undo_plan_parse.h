// The undo plan of an install protocol: everything undoing the protocol will do, item by item,
// worked out before anything is done, so the person can see it and confirm it, and so that the
// undo does nothing else. The protocol and its undo file are outside input (the logger writes
// them with the rights of whoever ran the setup), so every line is judged:
//  - files: only plain drive paths ("..", shares, devices refused), never in the Windows folder,
//    never a protected folder itself, never in a person's own folders, never in or holding
//    another installed program's folder; folders that held them go only when empty;
//  - services: only those whose program (the image path of the service) is one of the files the
//    protocol accepts; processes: only those whose program is one of those files;
//  - registry: the undo file's values and key deletions only for keys the protocol records as
//    changed by the setup ([Registry]), never a key of Windows' own structure or a whole class
//    key, never a service's key unless that service goes, never another program's uninstall
//    entry; lines of the undo file that are not understood are refused with their number.
// Refused items stay in the plan with their reason, so they can be shown as refused.
//
// Pure: the protocol's lines and the undo file's content in, the plan out. What needs the system
// (long names, whether a file exists, which places are protected, image paths of services,
// running processes, uninstall entries) is asked through World.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/reg_file_parse.h"

namespace pv::undoplan {

enum class Refusal {
    None,
    // the text of a path
    NotADrivePath,  // relative, a share, a device
    ParentStep,     // a ".." step
    BadName,        // a name the system would read differently
    // the place of a path
    WindowsFolder,    // the Windows folder or anything in it
    ProtectedFolder,  // a drive root, a Program Files root, Common Files, a profile root, a known
                      // folder, ProgramData, or a folder holding one of them
    PersonalFolder,   // in a person's own folders (documents, pictures, ...) of any profile
    OtherProgram,     // in or holding the folder of another installed program
    UserHive,         // a profile's registry file (NTUSER)
    NotAFile,         // the line names a folder
    // services
    SystemService,  // one of Windows' own that the protocol format never removes
    BadServiceName,
    ImageNotAdded,  // the service's program is not a file the protocol accepts
    // registry
    NotRecorded,        // a key the protocol does not record as changed by the setup
    RootNotRecorded,    // a root the protocol never records (HKEY_CURRENT_USER, HKEY_CURRENT_CONFIG)
    ProtectedKey,       // a key of Windows' own structure, or a whole file type or class
    ServiceKept,        // the key of a service that is not removed
    OtherProgramEntry,  // the uninstall entry of a program that stays installed
    NotAnEntry,         // an uninstall-key line that names no uninstall entry
    BadLine,            // an undo-file line that is not understood
};

// A short English name of a refusal, for debug lines.
std::u16string_view RefusalName(Refusal r);

enum class Existence { Missing, File, Folder };

struct Process {
    uint32_t pid = 0;
    std::u16string image;  // full path
};

// An uninstall entry named by the protocol.
enum class EntryState {
    Missing,       // gone already: nothing to do
    Removable,     // the entry of the program being removed, or one without a program that runs
    OtherProgram,  // the entry of a program that stays installed
    Kept,          // to be kept (its backup failed before): not touched, not listed
};

struct World {
    // The long form of a plain drive path (short names made long); unchanged when not set.
    std::function<std::u16string(const std::u16string& plainPath)> longForm;
    std::function<Existence(const std::u16string& path)> existence;
    // Refusal::None when the place may be touched; otherwise one of the place refusals.
    std::function<Refusal(const std::u16string& path, bool folder)> place;
    // The image path (ImagePath) of a service as the registry has it; nothing when the service
    // does not exist.
    std::function<std::optional<std::u16string>(const std::u16string& name)> serviceImage;
    // Environment variables expanded; unchanged when not set.
    std::function<std::u16string(const std::u16string& text)> expand;
    // For image paths written relative to it ("\SystemRoot\...", "system32\...").
    std::u16string windowsFolder;
    std::vector<Process> processes;
    std::function<EntryState(regfile::Root root, const std::u16string& key)> uninstallEntry;
};

struct FileItem {
    std::u16string path;  // the long form; the line as written when its text was refused
    Refusal refusal = Refusal::None;
    bool operator==(const FileItem&) const = default;
};
struct FolderItem {  // removed after the files, deepest first, only when empty
    std::u16string path;
    bool operator==(const FolderItem&) const = default;
};
struct ServiceItem {
    std::u16string name;
    std::u16string image;  // the program, in the form compared
    Refusal refusal = Refusal::None;
    bool operator==(const ServiceItem&) const = default;
};
struct ProcessItem {
    uint32_t pid = 0;
    std::u16string image;
    bool operator==(const ProcessItem&) const = default;
};

enum class RegAction {
    None,             // a line that is not understood
    SetValue,         // the value gets its former data
    DeleteValue,      // the value did not exist before
    DeleteKey,        // the key did not exist before: it goes with everything below it
    DeleteKeyIfEmpty, // a parent of recorded keys that did not exist before: it goes once empty
    DeleteEntry,      // an uninstall entry of the protocol
};
struct RegItem {
    RegAction action = RegAction::None;
    regfile::Root root = regfile::Root::LocalMachine;
    std::u16string key;
    std::u16string value;  // SetValue, DeleteValue: the name (empty: the default value)
    uint32_t type = 0;
    std::vector<uint8_t> data;
    size_t line = 0;       // the undo file's line; 0 for uninstall entries
    std::u16string text;   // BadLine: the line as written
    Refusal refusal = Refusal::None;
    bool operator==(const RegItem&) const = default;
};

struct Counts {
    size_t accepted = 0, refused = 0;
    bool operator==(const Counts&) const = default;
};

struct Plan {
    std::vector<FileItem> files;
    std::vector<FolderItem> folders;
    std::vector<ServiceItem> services;
    std::vector<ProcessItem> processes;
    // In the order they are applied: the undo file's values and keys in its order (newest record
    // first, so the state before the first change is what remains), then the uninstall entries.
    std::vector<RegItem> registry;
    size_t filesGone = 0;  // files the protocol lists that no longer exist

    Counts FileCounts() const;
    Counts ServiceCounts() const;
    Counts RegistryCounts() const;
    bool Empty() const;  // nothing to do and nothing refused
};

// The plan of a protocol (its lines as read) and its undo file (null when there is none).
Plan MakePlan(const std::vector<std::u16string>& protocolLines, const regfile::File* undo, const World& world);

// The program of a service's image path: unquoted, arguments dropped, variables expanded,
// "\SystemRoot\" and paths relative to the Windows folder completed. Empty when it names none.
std::u16string ServiceProgram(std::u16string_view imagePath, const World& world);

// ---- who wrote the protocol ----------------------------------------------------------------

enum class Owner {
    Administrators,  // the Administrators group (S-1-5-32-544)
    System,          // S-1-5-18
    CurrentUser,
    Other,
    Unknown,  // the owner could not be read
};
Owner JudgeOwner(std::u16string_view ownerSid, std::u16string_view currentUserSid);
// An owner whose protocol is used without asking.
bool Trusted(Owner owner);

}  // namespace pv::undoplan
