// The logger's undo journals: per watched process an "undo.reg" in its raw log folder, in the
// registry editor's text form (UTF-16LE, byte-order mark, "Windows Registry Editor Version 5.00"
// header), to which each record is appended before the change it undoes is allowed. Every record
// begins with a comment line ";#" + sequence number, counted across all processes of one logger.
// Joining the journals of a process tree orders all records newest first, so that importing the
// joined file applies the oldest record of each value last: its earliest recorded state wins,
// also when parent and child processes both changed it. Pure: text in, records and text out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::journal {

inline constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

struct Record {
    uint64_t seq = 0;   // 0: a record without a sequence line (text of another writer)
    std::u16string text;  // its lines, each ending CR LF, the closing empty line included
    bool operator==(const Record&) const = default;
};

// The text that starts a new journal file (after the byte-order mark): header and an empty line.
std::u16string FileStart();
// One value record: "[root\key]", the value line ("name"=data, "name"=-, @=...), empty line.
std::u16string ValueRecord(uint64_t seq, std::u16string_view root, std::u16string_view key, std::u16string_view valueLine);
// One key record for a key that does not exist yet: "[-root\key]", empty line.
std::u16string KeyRecord(uint64_t seq, std::u16string_view root, std::u16string_view key);

// The records of a journal's text (after decoding). Text before the first record and lines the
// format does not allow are kept with the record they follow; a file without the header yields
// its whole text as one record of sequence 0, so nothing of it is lost.
std::vector<Record> ParseJournal(std::u16string_view text);

// The joined undo text: header, empty line, then the records of all journals newest first
// (sequence descending; records of equal sequence keep their order), without the sequence lines.
std::u16string JoinJournals(const std::vector<std::vector<Record>>& journals);
// The same joined text straight from the journals' texts (byte-order mark optional): equal to
// JoinJournals of their ParseJournal, with each record's text copied once, into the result.
std::u16string JoinJournalTexts(const std::vector<std::u16string_view>& texts);

// The joined order without the joined text: each record as a view of its journal's text (its
// lines as written there, sequence line left out), newest first. JoinedText makes of them the text
// JoinJournalTexts gives; the lines of the records in this order are the joined text's lines
// after its header, but for empty lines.
struct JoinedRecord {
    std::u16string_view text;
    bool clean = true;     // every line closed with CR LF already
    bool foreign = false;  // the whole text of a file that is no journal
};
std::vector<JoinedRecord> JoinedRecords(const std::vector<std::u16string_view>& texts);
std::u16string JoinedText(const std::vector<JoinedRecord>& records);

}  // namespace pv::journal
