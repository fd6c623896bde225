// The undo journals and their joining, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "monitoring/raw_log_parse.h"
#include "monitoring/undo_journal_parse.h"

using namespace pv;
using namespace pv::journal;

namespace {

TEST(UndoJournal, RecordsRoundTrip) {
    const std::u16string text = FileStart() + ValueRecord(3, u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\T", u"\"v\"=\"a\"") +
                                KeyRecord(4, u"HKEY_USERS", u"S\\Software\\New") +
                                ValueRecord(12, u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\T", u"\"b\"=hex:01,02,\\\r\n  03");
    const auto records = ParseJournal(u"\xFEFF" + text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Record{3, u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n\"v\"=\"a\"\r\n\r\n"}));
    EXPECT_EQ(records[1], (Record{4, u"[-HKEY_USERS\\S\\Software\\New]\r\n\r\n"}));
    EXPECT_EQ(records[2].seq, 12u);
    EXPECT_EQ(records[2].text, u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n\"b\"=hex:01,02,\\\r\n  03\r\n\r\n");
}

TEST(UndoJournal, JoinOrdersNewestFirstAcrossProcesses) {
    // The parent changed v first (seq 1), the child later (seq 5), the parent again (seq 9).
    const std::u16string parent = FileStart() + ValueRecord(1, u"HKEY_LOCAL_MACHINE", u"S\\T", u"\"v\"=\"original\"") +
                                  ValueRecord(9, u"HKEY_LOCAL_MACHINE", u"S\\T", u"\"v\"=\"second\"");
    const std::u16string child = FileStart() + ValueRecord(5, u"HKEY_LOCAL_MACHINE", u"S\\T", u"\"v\"=\"first\"");
    const std::u16string joined = JoinJournals({ParseJournal(parent), ParseJournal(child)});
    const size_t a = joined.find(u"second"), b = joined.find(u"first"), c = joined.find(u"original");
    ASSERT_NE(a, std::u16string::npos);
    ASSERT_NE(c, std::u16string::npos);
    // Imported top to bottom, the last record, the state before the first change, wins.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(joined.rfind(u";#"), std::u16string::npos);  // no sequence lines in the joined file
    EXPECT_EQ(joined.compare(0, kHeader.size(), kHeader), 0);
}

TEST(UndoJournal, ForeignAndDamagedTextIsKept) {
    // Not a journal: kept whole as one record, so nothing is lost.
    const auto foreign = ParseJournal(u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n");
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].seq, 0u);
    EXPECT_NE(foreign[0].text.find(u"[HKEY_LOCAL_MACHINE\\X]"), std::u16string::npos);
    // A record cut short (no closing empty line) still ends with one, so the next record stands apart.
    const auto cut = ParseJournal(FileStart() + u";#7\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=-");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, u"[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=-\r\n\r\n");
    // Look-alike sequence lines are text.
    const auto odd = ParseJournal(FileStart() + u";#12a\r\n;#\r\n");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].seq, 0u);
    EXPECT_TRUE(ParseJournal(u"").empty());
    EXPECT_TRUE(ParseJournal(FileStart()).empty());
}

// Joining the journals' texts gives what joining their parsed records gives, also for text whose
// lines end with LF or a lone CR, records cut short and text that is no journal; so do the records
// in joined order taken where they lie.
TEST(UndoJournal, JoiningTextsEqualsJoiningRecords) {
    const std::u16string a = FileStart() + ValueRecord(3, u"HKEY_LOCAL_MACHINE", u"S\\T", u"\"v\"=\"a\"") +
                             KeyRecord(8, u"HKEY_USERS", u"S\\New");
    const std::u16string b = u"\xFEFF" + FileStart() + ValueRecord(5, u"HKEY_LOCAL_MACHINE", u"S\\T", u"\"v\"=\"b\"");
    const std::u16string lf = u"Windows Registry Editor Version 5.00\n\n;#4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=-\n\n;#9\r[HKEY_LOCAL_MACHINE\\Y]\r@=-";
    const std::u16string cut = FileStart() + u";#7\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=-";
    const std::u16string loose = FileStart() + u"\r\n[HKEY_LOCAL_MACHINE\\Z]\r\n\"z\"=-\r\n;#2\r\n;#6\r\n";
    const std::u16string foreign = u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n";
    const std::vector<std::vector<std::u16string>> sets = {
        {a, b}, {b, a}, {a}, {a, a}, {lf}, {cut, a}, {loose, lf, cut}, {foreign, a}, {u"", FileStart()}, {}};
    for (const auto& set : sets) {
        std::vector<std::vector<Record>> records;
        std::vector<std::u16string_view> views;
        for (const auto& t : set) {
            records.push_back(ParseJournal(t));
            views.push_back(t);
        }
        EXPECT_EQ(JoinJournalTexts(views), JoinJournals(records));
        // The records in joined order, where they lie, hold the joined text's registry lines.
        std::vector<std::u16string_view> parts;
        for (const auto& r : JoinedRecords(views)) parts.push_back(r.text);
        EXPECT_EQ(rawlog::SplitRegUndoParts(parts), rawlog::SplitRegUndoFile(JoinJournalTexts(views)));
    }
    const std::u16string joined = JoinJournalTexts({a, b});
    EXPECT_LT(joined.find(u"[-HKEY_USERS"), joined.find(u"\"v\"=\"b\""));
    EXPECT_LT(joined.find(u"\"v\"=\"b\""), joined.find(u"\"v\"=\"a\""));
}

}  // namespace
