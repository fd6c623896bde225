// What the console program prints, as tables: JSON strings and CSV fields of hostile texts, the
// JSON of each command read back by the JSON reader, ids and dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/json_parse.h"
#include "programs/console/console_output.h"
#include "programs/console/tests/json_reading.h"

namespace {

using namespace pv::console;
namespace json = pv::json;

using pvtest::At;
// Each output test writes its text and reads it back with the shared JSON reader, so escaping is
// checked by a real parse and not only by bytes.
json::Value Read(const std::string& text) { return pvtest::ReadJson(text); }

TEST(ConsoleOutput, JsonStringsEscapeWhatJsonMust) {
    struct Case {
        std::u16string text;
        std::string json;
    };
    const Case cases[] = {
        {u"", "\"\""},
        {u"plain", "\"plain\""},
        {u"say \"hi\"", "\"say \\\"hi\\\"\""},
        {u"C:\\Program Files\\App\\", "\"C:\\\\Program Files\\\\App\\\\\""},
        {u"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {std::u16string(u"nul\0in", 6), "\"nul\\u0000in\""},
        {u"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""},
        {u"caf\u00E9 \u20AC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},                       // a pair stays one character
        {u"a\xD800z", "\"a\xEF\xBF\xBDz\""},                          // a lone high surrogate
        {u"\xDC00", "\"\xEF\xBF\xBD\""},                              // a lone low surrogate
        {u"\xDC00\xD800", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // reversed: two lone ones
        {u"line\u2028sep", "\"line\\u2028sep\""},                     // breaks JavaScript readers otherwise
        {u"</script>", "\"</script>\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
        // The reader gives the text back (lone surrogates as U+FFFD).
        const json::Value v = Read(c.json);
        ASSERT_TRUE(v.IsString()) << c.json;
        // The expected text is built with the reader's rule. A high surrogate directly followed by
        // a low one is kept as a pair, and the index skips its second half. Every other surrogate
        // becomes U+FFFD. For example, u"\xDC00\xD800" yields two U+FFFD: the low one comes first,
        // and the high one has nothing after it.
        std::u16string expected = c.text;
        for (size_t i = 0; i < expected.size(); ++i) {
            const char16_t u = expected[i];
            const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            if (high && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 && expected[i + 1] <= 0xDFFF) ++i;
            else if (high || low) expected[i] = 0xFFFD;
        }
        EXPECT_EQ(json::Text(v), expected) << c.json;
    }
}

// A CSV field is quoted when it holds a comma, a quote, a line break, leading or trailing space,
// or a semicolon. Quotes inside are doubled, and an empty text stays an empty field. A text
// starting with =, +, - or @ gets an apostrophe in front first. Quoting is then decided on the
// prefixed text, so "=1,2" becomes "'=1,2" inside quotes.
TEST(ConsoleOutput, CsvFieldsQuoteAndDefuseWhatTheyMust) {
    struct Case {
        std::u16string text;
        std::string csv;
    };
    const Case cases[] = {
        {u"", ""},
        {u"App", "App"},
        {u"Vendor, Inc.", "\"Vendor, Inc.\""},
        {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"two\r\nlines", "\"two\r\nlines\""},
        {u" padded ", "\" padded \""},
        {u"semi;colon", "\"semi;colon\""},
        // A spreadsheet would run these as formulas.
        {u"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {u"+1", "'+1"},
        {u"-2", "'-2"},
        {u"@SUM(A1)", "'@SUM(A1)"},
        {u"=1,2", "\"'=1,2\""},
        {u"caf\u00E9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.csv) << c.csv;
}

// An id is the scope (machine or user), "32" for the 32-bit view, a slash, and the last segment of
// the key. A key without a backslash is used whole.
TEST(ConsoleOutput, ProgramIdsAreScopeAndKeyName) {
    struct Case {
        bool perUser, view32;
        std::u16string key, id;
    };
    const Case cases[] = {
        {false, false, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App_1", u"machine/App_1"},
        {false, true, u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{GUID-1}", u"machine32/{GUID-1}"},
        {true, false, u"S-1-5-21-1\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", u"user/Tool"},
        {true, true, u"S-1-5-21-1\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\T 2", u"user32/T 2"},
        {false, false, u"NoBackslash", u"machine/NoBackslash"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramId(c.perUser, c.view32, c.key), c.id);
    // SameId compares whole ids without regard to case. The scope counts, and a longer key name is
    // not a match.
    EXPECT_TRUE(SameId(u"machine/App_1", u"MACHINE/app_1"));
    EXPECT_FALSE(SameId(u"machine/App_1", u"machine32/App_1"));
    EXPECT_FALSE(SameId(u"machine/App", u"machine/App_1"));
}

// An OLE date counts days, with the fraction as the time of day. Day 2 is 1900-01-01. The time is
// cut, not rounded: 0.999999 of a day is 86399.91 s, which gives 23:59:59 and stays on the same
// date. Zero, values out of range, NaN and infinity give an empty text.
TEST(ConsoleOutput, DatesAreIsoOrAbsent) {
    struct Case {
        double ole;
        std::string date, dateTime;
    };
    const Case cases[] = {
        {0, "", ""},
        {2, "1900-01-01", "1900-01-01T00:00:00"},
        {46370.5, "2026-12-14", "2026-12-14T12:00:00"},
        {46370.999999, "2026-12-14", "2026-12-14T23:59:59"},
        {1e300, "", ""},
        {-1e300, "", ""},
        {std::numeric_limits<double>::quiet_NaN(), "", ""},
        {std::numeric_limits<double>::infinity(), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoDate(c.ole), c.date) << c.ole;
        EXPECT_EQ(IsoDateTime(c.ole), c.dateTime) << c.ole;
    }
}

// Every text field of this row needs escaping or defusing: quotes, a comma, CR LF, a control
// character, a leading "=", backslashes and non-ASCII. The numbers and flags are set to
// non-default values so they show up in the output.
ProgramRow HostileRow() {
    ProgramRow p;
    p.id = u"user32/Key \"with\" quotes";
    p.name = u"Name, with \"quotes\"\r\nand a line";
    p.version = u"1.0\x01";
    p.publisher = u"=HYPERLINK(\"x\")";
    p.installLocation = u"C:\\Apps\\T\u00E9st\\";
    p.uninstallCommand = u"\"C:\\Apps\\T\u00E9st\\uninst.exe\" /S";
    p.sizeKB = 1536;
    p.installDate = 46370;
    p.perUser = true;
    p.view32 = true;
    p.broken = true;
    p.protocolFile = u"C:\\Logs\\t.ini";
    return p;
}

// The first row checks every text field against its original after a full write and read. Its
// "logged" is true because a protocol file is set, while "update" stays false by default.
TEST(ConsoleOutput, ListJsonReadsBackFieldByField) {
    ProgramRow plain;
    plain.id = u"machine/A";
    plain.name = u"A";
    const json::Value root = Read(ListJson({HostileRow(), plain}));
    EXPECT_EQ(json::Text(At(root, "command")), u"list");
    EXPECT_EQ(At(root, "count").raw, "2");
    const json::Value& programs = At(root, "programs");
    ASSERT_EQ(programs.items.size(), 2u);
    const json::Value& p = programs.items[0];
    const ProgramRow h = HostileRow();
    EXPECT_EQ(json::Text(At(p, "id")), h.id);
    EXPECT_EQ(json::Text(At(p, "name")), h.name);
    EXPECT_EQ(json::Text(At(p, "version")), h.version);
    EXPECT_EQ(json::Text(At(p, "publisher")), h.publisher);
    EXPECT_EQ(json::Text(At(p, "installLocation")), h.installLocation);
    EXPECT_EQ(json::Text(At(p, "uninstallCommand")), h.uninstallCommand);
    EXPECT_EQ(At(p, "sizeKB").raw, "1536");
    EXPECT_EQ(json::Text(At(p, "installDate")), u"2026-12-14");
    EXPECT_EQ(json::Text(At(p, "source")), u"user");
    EXPECT_EQ(json::Text(At(p, "view")), u"32-bit");
    EXPECT_EQ(At(p, "broken").kind, json::Value::True);
    EXPECT_EQ(At(p, "update").kind, json::Value::False);
    EXPECT_EQ(At(p, "logged").kind, json::Value::True);
    // Unknown size, date and protocol are null, not 0 or "".
    const json::Value& q = programs.items[1];
    EXPECT_EQ(At(q, "sizeKB").kind, json::Value::Null);
    EXPECT_EQ(At(q, "installDate").kind, json::Value::Null);
    EXPECT_EQ(At(q, "protocolFile").kind, json::Value::Null);
    EXPECT_EQ(At(q, "logged").kind, json::Value::False);
    EXPECT_EQ(json::Text(At(q, "source")), u"machine");
    EXPECT_EQ(json::Text(At(q, "view")), u"64-bit");
}

// The header fixes the column order, and every line ends in CR LF. Booleans are written as true
// and false. The \x01 in the version leaves that field unquoted, since control characters other
// than line breaks do not trigger quoting.
TEST(ConsoleOutput, ListCsvHasOneRecordPerProgram) {
    const std::string csv = ListCsv({HostileRow()});
    const std::string header =
        "id,name,version,publisher,installLocation,sizeKB,installDate,source,view,update,systemComponent,broken,logged,"
        "protocolFile,uninstallCommand\r\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    EXPECT_EQ(csv.substr(header.size()),
              "\"user32/Key \"\"with\"\" quotes\",\"Name, with \"\"quotes\"\"\r\nand a line\",1.0\x01,"
              "\"'=HYPERLINK(\"\"x\"\")\",C:\\Apps\\T\xC3\xA9st\\,1536,2026-12-14,user,32-bit,false,false,true,true,"
              "C:\\Logs\\t.ini,\"\"\"C:\\Apps\\T\xC3\xA9st\\uninst.exe\"\" /S\"\r\n");
    // An empty list still gives the header line, so a reader always finds the columns.
    EXPECT_EQ(ListCsv({}), header);
}

// The uninstall report nests program, uninstaller, leftovers and totals objects.
TEST(ConsoleOutput, UninstallJsonCarriesFindingsAndTotals) {
    UninstallReport r;
    r.exitCode = 0;
    r.message = u"\"App\" was uninstalled";
    r.program = HostileRow();
    r.outcome = u"done";
    r.commandRun = u"\"C:\\A\\u.exe\" /S";
    r.processesEnded = true;
    r.recordFile = u"C:\\Logs\\Uninstall\\App.txt";
    r.leftovers.mode = u"high-confidence";
    r.leftovers.searched = true;
    r.leftovers.findings = {{u"File", u"C:\\A\\settings.ini", u"OwnFolder", u"high", true, u"Removed"},
                            {u"Folder", u"C:\\Users\\u\\AppData\\Roaming\\V\\A", u"ProductPlace", u"low", false, u"NotChosen"}};
    r.leftovers.removed = 1;
    r.totals.filesDeleted = 4;
    r.totals.bytesDeleted = int64_t(1) << 40;
    const json::Value root = Read(UninstallJson(r));
    EXPECT_EQ(json::Text(At(root, "command")), u"uninstall");
    EXPECT_EQ(At(root, "exitCode").raw, "0");
    EXPECT_EQ(json::Text(At(At(root, "program"), "name")), r.program.name);
    EXPECT_EQ(json::Text(At(At(root, "uninstaller"), "command")), r.commandRun);
    const json::Value& l = At(root, "leftovers");
    EXPECT_EQ(json::Text(At(l, "mode")), u"high-confidence");
    ASSERT_EQ(At(l, "findings").items.size(), 2u);
    const json::Value& low = At(l, "findings").items[1];
    EXPECT_EQ(json::Text(At(low, "confidence")), u"low");
    EXPECT_EQ(json::Text(At(low, "outcome")), u"NotChosen");
    EXPECT_EQ(At(low, "preselected").kind, json::Value::False);
    // 2^40 is 1099511627776. It is compared as the raw number text, so the 64-bit byte count must
    // come out as an exact integer.
    EXPECT_EQ(At(At(root, "totals"), "bytesDeleted").raw, "1099511627776");
    // No record: null.
    r.recordFile.clear();
    EXPECT_EQ(At(Read(UninstallJson(r)), "recordFile").kind, json::Value::Null);
}

// A result gets a "refused" object only when a refused folder and program are set; otherwise that
// member is null. Each target text, including quotes, comes back unchanged.
TEST(ConsoleOutput, LeftoversBackupsAndErrorsAreJson) {
    LeftoverTargetReport refused;
    refused.target = u"App";
    refused.found = true;
    refused.exitCode = 4;
    refused.refusedFolder = u"C:\\Program Files\\Other\\";
    refused.refusedProgram = u"Other";
    LeftoverTargetReport missing;
    missing.target = u"Nothing \"here\"";
    missing.exitCode = 2;
    const json::Value l = Read(LeftoversJson({refused, missing}, 4));
    ASSERT_EQ(At(l, "results").items.size(), 2u);
    EXPECT_EQ(json::Text(At(At(At(l, "results").items[0], "refused"), "program")), u"Other");
    EXPECT_EQ(At(At(l, "results").items[1], "refused").kind, json::Value::Null);
    EXPECT_EQ(json::Text(At(At(l, "results").items[1], "target")), missing.target);

    BackupRow b{u"UNINSTALL_1", u"UNINSTALL", u"a", u"d \"x\"", u"S-1-5", 46370.25, 2048};
    const json::Value bl = Read(BackupsJson({b}));
    // The fraction 0.25 of a day is 6 hours, so 46370.25 reads as 2026-12-14T06:00:00.
    EXPECT_EQ(json::Text(At(At(bl, "sets").items[0], "date")), u"2026-12-14T06:00:00");
    EXPECT_EQ(json::Text(At(At(bl, "sets").items[0], "display")), b.display);
    RestoreReport rr;
    rr.set = b;
    rr.outcome = u"wrong-user";
    rr.exitCode = 4;
    EXPECT_EQ(json::Text(At(Read(RestoreJson(rr)), "outcome")), u"wrong-user");

    // An error document carries the command, the exit code as a number and the message. The quote
    // and the backslash in the message come back intact.
    const json::Value e = Read(ErrorJson(u"uninstall", 2, u"no program \"x\\y\""));
    EXPECT_EQ(At(e, "exitCode").raw, "2");
    EXPECT_EQ(json::Text(At(e, "error")), u"no program \"x\\y\"");
}

}  // namespace
