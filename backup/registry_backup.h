// The backup writer: before a module deletes or changes registry data it saves that data into a
// backup set, a registry file that "reg import" restores, plus an information file that says
// which module made the set, why, when and for whom.
//
// A set is <Dir>\<MODUL>_yyyy_mm_dd_hh_nn_ss_zzz.reg with <same>.ini beside it. The registry
// file is UTF-16LE with byte-order mark in the regedit 5 format; every save puts its block
// right after the header, so the newest block comes first and an import of the whole file
// leaves each object as it was before its first save.
//
// Every value is written with its data, whatever its type, in the text "reg export" writes;
// a key is exported by our own writer in exactly that text. A save replaces the set file
// atomically: when it fails, the file keeps its earlier content and the save reports false,
// and the caller must not delete the object concerned.
//
// One set is written at a time (the counters are process-wide); main thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pv {

// The folder of the backup sets: "Backups" in the program folder.
std::wstring BackupsFolder();

// ---- the writer ------------------------------------------------------------------------

// Creates Dir with its parents, resets the counters and returns the new set's registry file
// name (the file itself is not created). Empty when Dir cannot be created or is not a folder,
// when Modul is not a plain module code, or when no unused name can be formed: the caller then
// reports the failure and changes nothing.
std::wstring Backup_CreateFile(const std::wstring& dir, const std::wstring& modul);

// Writes the set's information file (RegFile with ".reg" replaced by ".ini"): DateTime (when
// setDateTime), Modul, Action (when not empty), Display, User, SavedKeys and SavedValues from
// the counters. Moves the counters into the statistics and resets them. False when the file
// cannot be written; it then keeps its earlier content.
bool Backup_WriteInfo(const std::wstring& regFile, const std::wstring& modul, const std::wstring& action,
                      bool setDateTime, const std::wstring& display);

// Closes a set after further saves: adds the counters to the information file and the
// statistics; removes the information file of a set that holds nothing. Resets the counters.
// False when the information file exists but could not be updated.
bool Backup_Finish(const std::wstring& regFile);

// A module that keeps one set for as long as its page lives: when `set` is empty a new set of
// the module is created in dir and its information file written with the action and the date;
// `set` then names it. True when a set exists afterwards; false (and `set` stays empty) when none
// could be made: the caller changes nothing and shows kBackupCreateFailedText.
bool Backup_StartOrContinue(std::wstring& set, const std::wstring& dir, const std::wstring& modul,
                            const std::wstring& action);
// The five lines the user is shown when no backup set could be made.
extern const wchar_t kBackupCreateFailedText[];

// Saves a key with all its subkeys and values; a key that does not exist is saved as its
// deletion ("[-...]"). False when anything of the key could not be read or the set file could
// not be written; the set file then keeps its earlier content.
bool Backup_RegistryKey(HKEY root, const std::wstring& key, const std::wstring& regFile);

// Saves one value (empty name: the default value). A value that does not exist is saved as its
// deletion ("name"=- or @=-). Names and string data are always escaped as the format requires.
bool Backup_RegistryValue(HKEY root, const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& regFile);

// The shared writer of the set file: header, then text, then the earlier blocks. False for an
// empty file name (no set to save into), and when the file cannot be read or replaced.
bool Backup_PrependText(const std::wstring& text, const std::wstring& regFile);

// Saves since the set was created (or since the last WriteInfo/Finish).
uint32_t Backup_SavedKeys();
uint32_t Backup_SavedValues();

// ---- the registry-file text ------------------------------------------------------------

// BOM, "Windows Registry Editor Version 5.00", CR LF, CR LF (41 UTF-16 units).
extern const wchar_t kRegFileHeader[];
constexpr size_t kRegFileHeaderLength = 41;

// One value line as "reg export" writes it, without the closing CR LF: the quoted, escaped
// name (or @), "=" and the data; binary data wrapped at the same column with "\" CR LF and two
// blanks. Strings that the quoted form cannot carry exactly (embedded zeros, no terminating
// zero, line breaks) are written as hex(1)/hex(2) bytes instead, so they come back unchanged.
std::wstring RegValueLine(const std::wstring& name, DWORD type, const uint8_t* data, size_t size);
// Backslashes and double quotes escaped for a quoted name or string.
std::wstring RegEscape(const std::wstring& text);

// The text "reg export" writes for the key, without its header and the blank line after it:
// "[ROOT\key]" CR LF, value lines, CR LF, then each subkey the same way. False when the key or
// any part of it cannot be read (notFound tells whether the key itself does not exist).
bool RegExportKeyText(HKEY root, const std::wstring& key, std::wstring& text, bool* notFound = nullptr);

// ---- the information file --------------------------------------------------------------

std::wstring BackupInfoFileOf(const std::wstring& regFile);
std::wstring BackupRegFileOf(const std::wstring& infoFile);

// An INI file read and written whole. Reads UTF-16LE (with BOM), UTF-8 (with BOM) and ANSI;
// writes UTF-16LE with BOM by atomic replacement. Section and key names compare without case.
// Values never span lines: line breaks and other control characters become blanks on Set.
class TBackupIni {
public:
    // False when the file exists but cannot be read; a missing file loads as empty.
    bool Load(const std::wstring& path);
    bool Save(const std::wstring& path) const;
    std::wstring Get(const std::wstring& section, const std::wstring& key, const std::wstring& def = {}) const;
    int64_t GetInt(const std::wstring& section, const std::wstring& key, int64_t def = 0) const;
    bool Has(const std::wstring& section, const std::wstring& key) const;
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void SetInt(const std::wstring& section, const std::wstring& key, int64_t value) {
        Set(section, key, std::to_wstring(value));
    }
    // The entries of a section in file order.
    std::vector<std::pair<std::wstring, std::wstring>> Entries(const std::wstring& section) const;

private:
    struct Section {
        std::wstring name;
        std::vector<std::pair<std::wstring, std::wstring>> entries;
    };
    Section* Find(const std::wstring& name);
    const Section* Find(const std::wstring& name) const;
    std::vector<Section> sections_;
};

// ---- users, dates, statistics ----------------------------------------------------------

// The user name a set records: the login name, or "Default" when it has 2 characters or fewer
// or does not begin with a letter A to Z.
std::wstring BackupUserNameFrom(const std::wstring& login);
std::wstring BackupUserName();

// Now (local) as an OLE date.
double NowLocal();
// The fixed form of [Backup] DateTime: "yyyy-mm-dd hh:nn:ss", whatever the user's locale.
std::wstring FormatBackupDateTime(double oleDate);
// Reads the fixed form and the forms older sets were written in: "dd.mm.yyyy hh:nn:ss",
// "m/d/yyyy h:nn:ss AM", "yyyy/mm/dd ...", two-digit years, without seconds or time, and a
// plain OLE date number. nullopt when the text is none of them.
std::optional<double> ParseBackupDateTime(const std::wstring& text);
// The time stamp of a set's base name (MODUL_yyyy_mm_dd_hh_nn_ss_zzz); nullopt when absent.
std::optional<double> ParseBackupNameStamp(const std::wstring& fileName);

// Adds to a QWORD counter under the product's "Stats" key.
void AddBackupStatistic(const std::wstring& name, int64_t count);

}  // namespace pv
