/*
 * Writes the console program's reports as UTF-8 bytes in three forms: JSON objects ending in "\n",
 * CSV with a header row and CRLF rows, and tab-separated text lines ending in CRLF. UTF-16 input
 * is walked one code point at a time by ForEachCodePoint, and each point is encoded by AppendUtf8.
 * JSON objects are put together by Obj, which writes members in call order, and by Array. The
 * per-row builders (ProgramJson, FindingJson, LeftoverJson, BackupJson) are shared by the
 * command-level writers, so a field looks the same in every report that contains it.
 */
#include "programs/console/console_output.h"

#include <cmath>
#include <cstdio>

#include "foundation/ole_date.h"

namespace pv::console {

namespace {

// Standard UTF-8 with one to four bytes. For example U+00E9 gives 0xC3 0xA9: the lead byte is
// 0xC0|(0xE9>>6) and the trail byte is 0x80|(0xE9&0x3F). Callers pass only code points from
// ForEachCodePoint, which never exceed 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Calls f with each code point of the text; an unpaired surrogate is U+FFFD.
template <typename F>
void ForEachCodePoint(std::u16string_view s, F&& f) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A high surrogate counts as a pair only when a low surrogate directly follows. For
        // example D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, and i skips the low
        // half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            f(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            f(0xFFFD);
        } else {
            f(c);
        }
    }
}

// Reserves one byte per UTF-16 unit, which is exact for ASCII text. The string grows as needed for
// longer encodings.
std::string Utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    ForEachCodePoint(s, [&](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

// Widens byte by byte, so it is meant only for ASCII input such as the ISO dates below.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string Num(int64_t v) { return std::to_string(v); }

// A JSON object built member by member, in the order written.
class Obj {
public:
    Obj& Str(const char* name, std::u16string_view v) { return Raw(name, JsonString(v)); }
    // A text that is absent when empty.
    Obj& StrOrNull(const char* name, std::u16string_view v) { return Raw(name, v.empty() ? "null" : JsonString(v)); }
    Obj& AsciiOrNull(const char* name, const std::string& v) {
        return Raw(name, v.empty() ? "null" : JsonString(Ascii(v)));
    }
    Obj& Int(const char* name, int64_t v) { return Raw(name, Num(v)); }
    Obj& Flag(const char* name, bool v) { return Raw(name, Bool(v)); }
    // The json text is inserted verbatim, so the caller must pass valid JSON. The other member
    // writers and the nested objects all go through here. The first member opens the brace and
    // each later one adds a comma.
    Obj& Raw(const char* name, const std::string& json) {
        text_ += first_ ? "{" : ",";
        first_ = false;
        text_ += '"';
        text_ += name;
        text_ += "\":";
        text_ += json;
        return *this;
    }
    // An object with no members still gives "{}".
    std::string Done() const { return first_ ? "{}" : text_ + "}"; }

private:
    std::string text_;
    bool first_ = true;
};

// one turns each item into its JSON text, and the items are joined with commas. An empty vector
// gives "[]".
template <typename T, typename F>
std::string Array(const std::vector<T>& items, F&& one) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ",";
        s += one(items[i]);
    }
    return s + "]";
}

// sizeKB of 0 and an install date IsoDate cannot turn into text both come out as null, not as 0 or
// "". "logged" is derived from whether protocolFile is set, and that file itself is null when
// empty.
std::string ProgramJson(const ProgramRow& p) {
    return Obj()
        .Str("id", p.id)
        .Str("name", p.name)
        .Str("version", p.version)
        .Str("publisher", p.publisher)
        .Str("installLocation", p.installLocation)
        .Raw("sizeKB", p.sizeKB ? Num(p.sizeKB) : "null")
        .AsciiOrNull("installDate", IsoDate(p.installDate))
        .Str("source", p.perUser ? u"user" : u"machine")
        .Str("view", p.view32 ? u"32-bit" : u"64-bit")
        .Flag("update", p.update)
        .Flag("systemComponent", p.systemComponent)
        .Flag("broken", p.broken)
        .Flag("logged", !p.protocolFile.empty())
        .StrOrNull("protocolFile", p.protocolFile)
        .Str("uninstallCommand", p.uninstallCommand)
        .Done();
}

std::string FindingJson(const FindingRow& f) {
    return Obj()
        .Str("kind", f.kind)
        .Str("path", f.path)
        .Str("reason", f.reason)
        .Str("confidence", f.confidence)
        .Flag("preselected", f.preselected)
        .Str("outcome", f.outcome)
        .Done();
}

// The findings array is written even when searched is false, in which case it is whatever the
// report holds.
std::string LeftoverJson(const LeftoverReport& l) {
    return Obj()
        .Str("mode", l.mode)
        .Flag("searched", l.searched)
        .Int("removed", l.removed)
        .Int("failed", l.failed)
        .Raw("findings", Array(l.findings, FindingJson))
        .Done();
}

std::string BackupJson(const BackupRow& b) {
    return Obj()
        .Str("id", b.id)
        .Str("module", b.module)
        .Str("action", b.action)
        .Str("display", b.display)
        .AsciiOrNull("date", IsoDateTime(b.date))
        .Int("sizeBytes", b.sizeBytes)
        .Str("user", b.user)
        .Done();
}


// Uses binary steps. 1536 gives "1.50 MB", 1048576 gives "1.00 GB", 500 gives "500 KB", and 0
// gives an empty column.
std::string SizeText(uint32_t kb) {
    if (kb == 0) return "";
    char buf[32];
    if (kb >= 1024 * 1024) std::snprintf(buf, sizeof buf, "%.2f GB", kb / 1048576.0);
    else if (kb >= 1024) std::snprintf(buf, sizeof buf, "%.2f MB", kb / 1024.0);
    else std::snprintf(buf, sizeof buf, "%u KB", kb);
    return buf;
}

// Writes nothing when no search ran. A search with no findings gets one line, so the two cases
// look different.
void FindingsText(std::string& s, const LeftoverReport& l) {
    if (!l.searched) return;
    if (l.findings.empty()) {
        s += "  No leftovers found.\r\n";
        return;
    }
    s += "  Leftovers (" + Utf8(l.mode) + "):\r\n";
    for (const auto& f : l.findings)
        s += "    [" + Utf8(f.outcome) + "] " + Utf8(f.kind) + " " + Utf8(f.path) + "  (" + Utf8(f.reason) + ", " +
             Utf8(f.confidence) + ")\r\n";
}

}  // namespace

// Takes only the last backslash-separated part of the key path. Source and view become a prefix:
// machine, 64-bit, "...\Uninstall\Foo" gives "machine/Foo", and per-user 32-bit gives
// "user32/Foo".
std::u16string ProgramId(bool perUser, bool view32, std::u16string_view keyPath) {
    const size_t slash = keyPath.find_last_of(u'\\');
    const std::u16string_view name = slash == std::u16string_view::npos ? keyPath : keyPath.substr(slash + 1);
    std::u16string id = perUser ? u"user" : u"machine";
    if (view32) id += u"32";
    id += u'/';
    id += name;
    return id;
}

// Compares case-insensitively for ASCII letters only, so "Machine/Foo" matches "machine/FOO".
bool SameId(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

// The first ten characters of the full form, "YYYY-MM-DD". It stays empty whenever IsoDateTime is
// empty.
std::string IsoDate(double oleDate) {
    const std::string full = IsoDateTime(oleDate);
    return full.empty() ? full : full.substr(0, 10);
}

// 0 and non-finite values give an empty string, which the JSON writers turn into null. The year is
// checked again after DecodeDate as well as through the bounds.
std::string IsoDateTime(double oleDate) {
    // Years 1 to 9999 lie between these OLE dates.
    if (!std::isfinite(oleDate) || oleDate == 0 || oleDate < -657434.0 || oleDate >= 2958466.0) return {};
    int y = 0, m = 0, d = 0;
    DecodeDate(oleDate, y, m, d);
    if (y < 1 || y > 9999) return {};
    // The absolute value of the fraction gives the time of day for negative dates too. A fraction
    // of 0.5 gives 43200 seconds, which is 12:00:00.
    double frac = std::fabs(oleDate - std::trunc(oleDate));
    // Rounds to the nearest second. A fraction just below 1 would round up to 86400, so it is held
    // at 86399 (23:59:59) instead of wrapping to 00:00:00 on the same date.
    int64_t seconds = static_cast<int64_t>(std::floor(frac * 86400.0 + 0.5));
    if (seconds >= 86400) seconds = 86399;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buf;
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    ForEachCodePoint(text, [&](char32_t cp) {
        switch (cp) {
            case u'"': out += "\\\""; return;
            case u'\\': out += "\\\\"; return;
            case u'\n': out += "\\n"; return;
            case u'\r': out += "\\r"; return;
            case u'\t': out += "\\t"; return;
            default: break;
        }
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
            out += buf;
            return;
        }
        AppendUtf8(out, cp);
    });
    return out + "\"";
}

// A field starting with =, +, -, @, tab or CR gets a leading apostrophe, so a spreadsheet will not
// read it as a formula: "=1+1" becomes '=1+1. The field is then quoted if it has a leading or
// trailing blank or contains a comma, quote, line break or semicolon. Inner quotes are doubled, so
// say "hi" becomes "say ""hi""".
std::string CsvField(std::u16string_view text) {
    std::u16string t(text);
    if (!t.empty() && (t[0] == u'=' || t[0] == u'+' || t[0] == u'-' || t[0] == u'@' || t[0] == u'\t' || t[0] == u'\r'))
        t.insert(t.begin(), u'\'');
    bool quote = !t.empty() && (t.front() == u' ' || t.back() == u' ');
    for (char16_t c : t)
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r' || c == u';') quote = true;
    if (!quote) return Utf8(t);
    std::u16string q = u"\"";
    for (char16_t c : t) {
        if (c == u'"') q += u'"';
        q += c;
    }
    q += u'"';
    return Utf8(q);
}

// The exit code is always 0 here, and count equals the number of entries in programs.
std::string ListJson(const std::vector<ProgramRow>& rows) {
    return Obj()
               .Str("command", u"list")
               .Int("exitCode", 0)
               .Int("count", static_cast<int64_t>(rows.size()))
               .Raw("programs", Array(rows, ProgramJson))
               .Done() +
           "\n";
}

// The header names and the column order match ProgramJson, with empty columns where the JSON has
// null. Only fields that can hold arbitrary text go through CsvField.
std::string ListCsv(const std::vector<ProgramRow>& rows) {
    std::string s =
        "id,name,version,publisher,installLocation,sizeKB,installDate,source,view,update,systemComponent,broken,logged,"
        "protocolFile,uninstallCommand\r\n";
    for (const auto& p : rows) {
        s += CsvField(p.id) + "," + CsvField(p.name) + "," + CsvField(p.version) + "," + CsvField(p.publisher) + "," +
             CsvField(p.installLocation) + "," + (p.sizeKB ? Num(p.sizeKB) : "") + "," + IsoDate(p.installDate) + "," +
             (p.perUser ? "user" : "machine") + "," + (p.view32 ? "32-bit" : "64-bit") + "," + Bool(p.update) + "," +
             Bool(p.systemComponent) + "," + Bool(p.broken) + "," + Bool(!p.protocolFile.empty()) + "," +
             CsvField(p.protocolFile) + "," + CsvField(p.uninstallCommand) + "\r\n";
    }
    return s;
}

// One tab-separated line per program: id, name and version, publisher, size and install date, with
// the flags appended. A count line closes the list, and it uses the singular only for exactly one
// program.
std::string ListText(const std::vector<ProgramRow>& rows) {
    std::string s;
    for (const auto& p : rows) {
        std::vector<const char*> words;
        if (p.update) words.push_back("update");
        if (p.systemComponent) words.push_back("system component");
        if (p.broken) words.push_back("broken");
        if (!p.protocolFile.empty()) words.push_back("logged");
        std::string flags;
        // Builds " [update, logged]" from the set flags, or nothing when none are set.
        for (size_t i = 0; i < words.size(); ++i) flags.append(i == 0 ? " [" : ", ").append(words[i]);
        if (!words.empty()) flags.append("]");
        s.append(Utf8(p.id)).append("\t").append(Utf8(p.name));
        if (!p.version.empty()) s.append(" ").append(Utf8(p.version));
        s.append("\t").append(Utf8(p.publisher)).append("\t").append(SizeText(p.sizeKB)).append("\t");
        s.append(IsoDate(p.installDate)).append(flags).append("\r\n");
    }
    s += std::to_string(rows.size()) + (rows.size() == 1 ? " program\r\n" : " programs\r\n");
    return s;
}

// The uninstaller's run and the totals are nested objects, and the leftover report uses the same
// form as in the leftovers command.
std::string UninstallJson(const UninstallReport& r) {
    const Totals& t = r.totals;
    return Obj()
               .Str("command", u"uninstall")
               .Int("exitCode", r.exitCode)
               .Str("message", r.message)
               .Raw("program", ProgramJson(r.program))
               .Str("outcome", r.outcome)
               .Raw("uninstaller", Obj()
                                       .Str("command", r.commandRun)
                                       .Int("startError", r.startError)
                                       .Flag("processesEnded", r.processesEnded)
                                       .Str("stillRunning", r.stillRunning)
                                       .Done())
               .Flag("protocolUndone", r.protocolUndone)
               .Flag("restartNeeded", r.restartNeeded)
               .StrOrNull("recordFile", r.recordFile)
               .Raw("leftovers", LeftoverJson(r.leftovers))
               .Raw("totals", Obj()
                                  .Int("filesDeleted", t.filesDeleted)
                                  .Int("bytesDeleted", t.bytesDeleted)
                                  .Int("registryKeysDeleted", t.registryKeysDeleted)
                                  .Int("registryValuesDeleted", t.registryValuesDeleted)
                                  .Int("otherActions", t.otherActions)
                                  .Int("leftoverObjectsDeleted", t.leftoverObjectsDeleted)
                                  .Done())
               .Done() +
           "\n";
}

// One summary line with the outcome, then the findings, then the record file only when there is
// one.
std::string UninstallText(const UninstallReport& r) {
    std::string s = Utf8(r.program.name) + " (" + Utf8(r.program.id) + "): " + Utf8(r.outcome) + "\r\n";
    FindingsText(s, r.leftovers);
    if (!r.recordFile.empty()) s += "  Record: " + Utf8(r.recordFile) + "\r\n";
    return s;
}

std::string LeftoversJson(const std::vector<LeftoverTargetReport>& results, int exitCode) {
    return Obj()
               .Str("command", u"leftovers")
               .Int("exitCode", exitCode)
               .Raw("results", Array(results,
                                     [](const LeftoverTargetReport& r) {
                                         Obj o;
                                         o.Str("target", r.target)
                                             .Int("exitCode", r.exitCode)
                                             .Str("message", r.message)
                                             .Flag("found", r.found)
                                             .Str("name", r.name)
                                             .Str("installLocation", r.installLocation)
                                             .StrOrNull("recordFile", r.recordFile);
                                         // "refused" is always present. It is null unless a folder
                                         // was refused, and a missing program name is written as
                                         // "".
                                         if (r.refusedFolder)
                                             o.Raw("refused", Obj()
                                                                  .Str("folder", *r.refusedFolder)
                                                                  .Str("program", r.refusedProgram.value_or(u""))
                                                                  .Done());
                                         else
                                             o.Raw("refused", "null");
                                         return o.Raw("leftovers", LeftoverJson(r.leftovers)).Done();
                                     }))
               .Done() +
           "\n";
}

std::string LeftoversText(const std::vector<LeftoverTargetReport>& results) {
    std::string s;
    for (const auto& r : results) {
        // Shows the program's name when the target was found, and the target as typed when it was
        // not.
        s += Utf8(r.found ? r.name : r.target) + ": " + Utf8(r.message) + "\r\n";
        FindingsText(s, r.leftovers);
    }
    return s;
}

// Always exit code 0. Each set goes through the same BackupJson that RestoreJson uses.
std::string BackupsJson(const std::vector<BackupRow>& rows) {
    return Obj()
               .Str("command", u"backups list")
               .Int("exitCode", 0)
               .Int("count", static_cast<int64_t>(rows.size()))
               .Raw("sets", Array(rows, BackupJson))
               .Done() +
           "\n";
}

// Columns are id, date and time, module and display text. A set with an unusable date gets an
// empty date column.
std::string BackupsText(const std::vector<BackupRow>& rows) {
    std::string s;
    for (const auto& b : rows)
        s += Utf8(b.id) + "\t" + IsoDateTime(b.date) + "\t" + Utf8(b.module) + "\t" + Utf8(b.display) + "\r\n";
    s += std::to_string(rows.size()) + (rows.size() == 1 ? " backup set\r\n" : " backup sets\r\n");
    return s;
}

std::string RestoreJson(const RestoreReport& r) {
    return Obj()
               .Str("command", u"backups restore")
               .Int("exitCode", r.exitCode)
               .Str("message", r.message)
               .Raw("set", BackupJson(r.set))
               .Str("outcome", r.outcome)
               .Int("filesCopied", r.filesCopied)
               .Done() +
           "\n";
}

// Error reports use the same command and exitCode members as the success reports, with "error"
// holding the message.
std::string ErrorJson(std::u16string_view command, int exitCode, std::u16string_view message) {
    return Obj().Str("command", command).Int("exitCode", exitCode).Str("error", message).Done() + "\n";
}

}  // namespace pv::console
