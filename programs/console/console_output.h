// What the console program prints: the rows and results of its commands as JSON (the shape
// programs/console/purvane-output.schema.json describes), as CSV and as text for a person. Pure:
// plain data in, UTF-8 bytes out; texts read from the registry and from files are escaped here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::console {

// One program of the inventory, with what the list of programs shows of it.
struct ProgramRow {
    std::u16string id;  // stable: where its uninstall entry lies (ProgramId)
    std::u16string name, version, publisher, installLocation, uninstallCommand;
    uint32_t sizeKB = 0;       // 0: unknown
    double installDate = 0;    // OLE date, 0: unknown
    bool perUser = false;      // the user's own entries, else the machine's
    bool view32 = false;       // the 32-bit registry view
    bool update = false, systemComponent = false, broken = false;
    std::u16string protocolFile;  // the install protocol; empty: not logged
};

// The id of an uninstall entry: "machine", "machine32", "user" or "user32", a slash and the
// entry's own key name (the last part of its key path). Stable as long as the entry exists.
std::u16string ProgramId(bool perUser, bool view32, std::u16string_view keyPath);
// The same id in any case (ids are compared as Windows compares key names).
bool SameId(std::u16string_view a, std::u16string_view b);

// "YYYY-MM-DD" of an OLE date; empty for 0 or a date out of range.
std::string IsoDate(double oleDate);
// "YYYY-MM-DDTHH:MM:SS" of an OLE date (local time, no zone); empty for 0 or out of range.
std::string IsoDateTime(double oleDate);

// A JSON string literal (quotes included) of UTF-16 text: quotes, backslashes and control
// characters escaped, an unpaired surrogate written as U+FFFD.
std::string JsonString(std::u16string_view text);
// A CSV field: quoted when it holds a comma, a quote, a line break or leading/trailing blanks,
// quotes doubled. A text that a spreadsheet would take for a formula (=, +, -, @ first) gets a
// leading apostrophe, so opening the file runs nothing.
std::string CsvField(std::u16string_view text);

std::string ListJson(const std::vector<ProgramRow>& rows);
std::string ListCsv(const std::vector<ProgramRow>& rows);  // header line first, CR LF line ends
std::string ListText(const std::vector<ProgramRow>& rows);

// One leftover finding and what became of it.
struct FindingRow {
    std::u16string kind;        // "File", "Folder", "RegKey", "RegValue"
    std::u16string path;
    std::u16string reason;      // the reason word of the record
    std::u16string confidence;  // "high", "medium", "low"
    bool preselected = false;
    std::u16string outcome;     // the outcome word of the record
};

struct LeftoverReport {
    std::u16string mode;        // LeftoverChoiceWord
    bool searched = false;
    std::vector<FindingRow> findings;
    uint32_t removed = 0, failed = 0;  // of the chosen findings
};

struct Totals {
    int64_t filesDeleted = 0, bytesDeleted = 0, registryKeysDeleted = 0, registryValuesDeleted = 0,
            otherActions = 0, leftoverObjectsDeleted = 0;
};

struct UninstallReport {
    int exitCode = 0;
    std::u16string message;  // what happened, for a person
    ProgramRow program;
    std::u16string outcome;  // "done", "not-done", "start-failed", "entry-removed", "entry-kept", "timed-out"
    std::u16string commandRun;
    uint32_t startError = 0;
    bool processesEnded = false;
    std::u16string stillRunning;
    bool protocolUndone = false;
    bool restartNeeded = false;
    std::u16string recordFile;
    LeftoverReport leftovers;
    Totals totals;
};
std::string UninstallJson(const UninstallReport& r);
std::string UninstallText(const UninstallReport& r);

// One target of the leftover search for programs removed earlier.
struct LeftoverTargetReport {
    std::u16string target;       // as given
    bool found = false;
    std::u16string name, installLocation, recordFile;
    std::optional<std::u16string> refusedFolder, refusedProgram;  // the search was refused
    LeftoverReport leftovers;
    int exitCode = 0;
    std::u16string message;
};
std::string LeftoversJson(const std::vector<LeftoverTargetReport>& results, int exitCode);
std::string LeftoversText(const std::vector<LeftoverTargetReport>& results);

struct BackupRow {
    std::u16string id;  // the set's information file name without its extension
    std::u16string module, action, display, user;
    double date = 0;    // OLE date, 0: unknown
    int64_t sizeBytes = 0;
};
std::string BackupsJson(const std::vector<BackupRow>& rows);
std::string BackupsText(const std::vector<BackupRow>& rows);
struct RestoreReport {
    int exitCode = 0;
    std::u16string message;
    BackupRow set;
    std::u16string outcome;  // "restored", "wrong-user", "failed"
    int filesCopied = 0;
};
std::string RestoreJson(const RestoreReport& r);

// A command that ended before its work (not found, refused, bad arguments) as JSON.
std::string ErrorJson(std::u16string_view command, int exitCode, std::u16string_view message);

}  // namespace pv::console
