// The StartUp Tuner's decisions on outside text: command lines and registry data of start
// entries, the StartupApproved marks, lines of the rating database and the online rating
// request. Pure: no system calls; what needs the system (expanding variables, finding a bare
// program name) is done by the caller.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::startup {

// Kinds of start entries.
enum AutostartKind : int {
    kMachineRun = 1,    // a Run-type key of HKEY_LOCAL_MACHINE
    kUserRun = 2,       // a Run-type key of the console user
    kCommonFolder = 4,  // a shortcut in the common Startup folder
    kUserFolder = 8,    // a shortcut in the user's Startup folder
};

// The subkey beside each Run-type key that keeps deactivated values.
inline constexpr std::u16string_view kNotActive = u"not active";

// The eight Run-type keys below "SOFTWARE\" + prefix ("Microsoft\Windows\CurrentVersion\" or
// "Wow6432Node\Microsoft\Windows\CurrentVersion\"), each followed by its "not active" key.
std::vector<std::u16string> RunKeyList(bool wow6432);

// Whether the key's last component is "not active" (any case), and the key above it.
bool IsNotActiveKey(std::u16string_view key);
std::u16string ParentKey(std::u16string_view key);

// A shortcut's shown name: its file name after the last backslash, cut before the first ".".
std::u16string ShortcutDisplayName(std::u16string_view path);

// The real file of a command line that is already trimmed, upper-cased and expanded. For a
// command through RUNDLL32.EXE it is the library named after it (up to ".DLL" when a ",entry"
// follows), unquoted; `lookUp` then is false. Otherwise the command is returned as it is and
// `lookUp` is true: the caller finds the program file in it (quotes, arguments, PATH).
struct RealFileText {
    std::u16string text;
    bool lookUp = true;
};
RealFileText CutRundllCommand(std::u16string_view upperCommand);

// Whether an entry's upper-case command, without a leading double quote, begins with the
// upper-case program folder (an entry of this program: it cannot be rated).
bool IsUntouchable(std::u16string_view command, std::u16string_view programFolder);

// ---- StartupApproved marks ------------------------------------------------------------------

inline constexpr uint32_t kRegBinary = 3;
// A mark counts when it is REG_BINARY of 2 to 99 bytes.
bool ApprovedMarkValid(uint32_t type, const std::vector<uint8_t>& data);
// The mark disables its entry: valid and its first byte is not 2.
bool ApprovedDisables(uint32_t type, const std::vector<uint8_t>& data);
// The mark to write when the entry is switched on (activate) or off; nullopt when nothing is to
// be written (switching on without a valid mark). A valid mark keeps its length and every byte
// but the first (2 on, 3 off); switching off without one gives 3 and eleven zero bytes.
std::optional<std::vector<uint8_t>> ApprovedMarkAfter(bool exists, uint32_t type, const std::vector<uint8_t>& data,
                                                      bool activate);

// ---- ratings --------------------------------------------------------------------------------

// An entry the community advises to switch off: active, not the program's own, not excepted,
// more than 2 votes and an average (single precision) of at most 1.6 compared in extended
// precision, so that a stored 1.6 (1.60000002f) is not unneeded.
bool IsUnneeded(bool active, bool untouchable, bool exception, float average, int32_t count);

// One line of the rating database: MD5; company; executable name; description; votes; average.
struct RatingRecord {
    std::u16string md5, company, exeName, description;
    int32_t votes = 0;
    double average = 0;
};
// nullopt for lines without six ";"-separated fields, with a vote count that is no integer or an
// average that is no decimal number ("." separator).
std::optional<RatingRecord> ParseRatingLine(std::u16string_view line);
// A record is used when it has more than 2 votes and its average rounded to 2 decimals is above 0.
bool RatingUsable(const RatingRecord& r);

// Whether a record rates an entry: by MD5 (when the entry has one other than sixteen zeros) and
// executable name, else by company and executable name; case ignored, empty fields never match.
bool RatingMatches(const RatingRecord& r, std::u16string_view entryMd5, std::u16string_view entryCompany,
                   std::u16string_view entryExePart);

// The identity a vote for an entry names at the rating service: the file's MD5, company,
// executable name and description, tab-separated, each with the characters that separate fields
// of the service's requests and its ratings file (";", "=", tabs, line breaks) made blanks and
// trimmed; empty when the executable name is empty (such an entry is not rated).
std::u16string RatingIdentity(std::u16string_view md5, std::u16string_view company, std::u16string_view exeName,
                              std::u16string_view description);

// ---- the online rating request --------------------------------------------------------------

struct RatingRequest {
    std::u16string uniqueId, version, language, sysLanguage, os, exeName, company, fileDesc, md5;
    int32_t partnerId = 0;
    int32_t rating = 0;
};
// The request text: "&*name=value" lines, CR LF after each up to "filedesc", then "&*md5=" (only when
// the company is empty) and "&*Rating=" without. Line breaks inside values become blanks so that
// a value cannot add lines.
std::u16string RatingRequestText(const RatingRequest& r);
// Standard Base64 with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Every byte except A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string PercentEncode(std::string_view bytes);
// The address of the request: base + "/startup/?encoded=" + the percent-encoded Base64 of the
// request's bytes (the system code page's, converted by the caller).
std::string RatingRequestUrl(std::string_view base, std::string_view requestBytes);

// The answer's first line, trimmed and upper-cased: 200, 300 or 500; 0 for anything else.
int RatingAnswerCode(std::u16string_view answer);

}  // namespace pv::startup
