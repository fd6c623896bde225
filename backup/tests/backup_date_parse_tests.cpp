// The dates of a backup set, without files or clock: builds for Windows and natively.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/backup_date_parse.h"
#include "foundation/ole_date.h"

using namespace pv;

namespace {

// Each UTF-16 unit becomes one char by truncation, so the label is exact only for ASCII texts,
// which every case text in this file is.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// kDay is midnight of 2024-03-07 as an OLE date; kAt adds 13:05:09 as a fraction of the day,
// (13·3600 + 5·60 + 9) / 86400 = 47109 / 86400 ≈ 0.54524.
const double kDay = *EncodeDate(2024, 3, 7);
const double kAt = kDay + (13 * 3600 + 5 * 60 + 9) / 86400.0;
// The same day at 13:05:00, the value expected from texts that stop at the minute.
const double kAtMinute = kDay + (13 * 3600 + 5 * 60) / 86400.0;

// A text and what it must parse to; nullopt means the text must be rejected.
struct DateCase {
    const char16_t* text;
    std::optional<double> expect;
};

// Presence is checked with ASSERT first so a missing result is never dereferenced; a present value
// must then match within one millisecond, 0.001 / 86400 of a day.
void ExpectParses(const DateCase& c, std::optional<double> got) {
    SCOPED_TRACE(Narrow(c.text));
    ASSERT_EQ(got.has_value(), c.expect.has_value());
    if (got) {
        EXPECT_NEAR(*got, *c.expect, 0.001 / 86400);
    }
}

// Accepted are the fixed form with padding or a fraction after a dot or comma, day-first dotted
// forms, month-first forms with AM/PM (12:00:00 AM is midnight, 12:30 PM is 12.5 / 24), day-first
// slashes when the first field exceeds 12, and plain day numbers such as 45358, which equals kDay
// here. Rejected are impossible dates and times, trailing words, zero, negative or too large
// numbers, and mixed separators.
TEST(BackupDateParse, DateTimeFormsOldAndNew) {
    const DateCase cases[] = {
        {u"2024-03-07 13:05:09", kAt},
        {u"  2024-03-07 13:05:09\r\n", kAt},
        {u"2024-03-07T13:05:09.250", kAt + 0.25 / 86400},
        {u"2024-03-07 13:05:09,5", kAt + 0.5 / 86400},
        {u"07.03.2024 13:05:09", kAt},
        {u"7.3.2024 13:05", kAtMinute},
        {u"07.03.2024. 13:05:09", kAt},
        {u"07.03.24 13:05:09", kAt},
        {u"07.03.99", *EncodeDate(1999, 3, 7)},
        {u"3/7/2024 1:05:09 PM", kAt},
        {u"3/7/2024 1:05:09 p.m.", kAt},
        {u"3/7/2024 12:00:00 AM", kDay},
        {u"3/7/2024 12:30 PM", kDay + 12.5 / 24},
        {u"13/03/2024 10:00:00", *EncodeDate(2024, 3, 13) + 10 / 24.0},
        {u"2024/03/07 13:05:09", kAt},
        {u"07-03-2024", kDay},
        {u"29.02.2024", *EncodeDate(2024, 2, 29)},
        {u"45358", kDay},
        {u"45358,5", kDay + 0.5},
        {u"45358.25", kDay + 0.25},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"yesterday", std::nullopt},
        {u"-45358", std::nullopt},
        {u"0", std::nullopt},
        {u"2958466", std::nullopt},
        {u"45358,5,5", std::nullopt},
        {u"31.02.2024", std::nullopt},
        {u"29.02.2023", std::nullopt},
        {u"2024-13-01", std::nullopt},
        {u"2024-03-07 25:00:00", std::nullopt},
        {u"2024-03-07 13:60", std::nullopt},
        {u"2024-03-07 13:05:60", std::nullopt},
        {u"2024-03-07 13", std::nullopt},
        {u"2024-03-07 13:05 tomorrow", std::nullopt},
        {u"3/7/2024 13:05 PM", std::nullopt},
        {u"3/7/2024 0:05 AM", std::nullopt},
        {u"2024-03/07", std::nullopt},
        {u"1.2.3.4", std::nullopt},
        {u"99999999999-01-01", std::nullopt},
    };
    for (const DateCase& c : cases) ExpectParses(c, backupdate::ParseDateTime(c.text));
}

// Format rounds to the nearest second, so 23:59:59.9 on the 7th becomes midnight of the 8th;
// parsing the result back therefore lands within half a second.
TEST(BackupDateParse, FormatIsFixedAndRoundsToTheSecond) {
    EXPECT_EQ(backupdate::Format(kAt), u"2024-03-07 13:05:09");
    EXPECT_EQ(backupdate::Format(kDay + 86399.9 / 86400), u"2024-03-08 00:00:00");
    EXPECT_EQ(backupdate::Format(*EncodeDate(1, 1, 1)), u"0001-01-01 00:00:00");
    for (const double at : {kAt, kAtMinute, kDay, *EncodeDate(1999, 12, 31) + 0.999})
        EXPECT_NEAR(*backupdate::ParseDateTime(backupdate::Format(at)), at, 0.5 / 86400);
}

// A stamp needs a module code before it and exactly three millisecond digits (_250 adds 0.25 s).
// It is taken from the last path component only, so a stamped folder name followed by another file
// name is rejected.
TEST(BackupDateParse, NameStamps) {
    const double stamp = kAt + 0.25 / 86400;
    const DateCase cases[] = {
        {u"RC_2024_03_07_13_05_09_250.reg", stamp},
        {u"C:\\Backups\\UNINSTALL_2024_03_07_13_05_09_250.ini", stamp},
        {u"/backups/My_Module_2024_03_07_13_05_09_250", stamp},
        {u"RC_2024_03_07_13_05_09_250.reg.bak", stamp},
        {u"2024_03_07_13_05_09_250.reg", std::nullopt},  // no module code
        {u"RC_2024_03_07_13_05_09_25.reg", std::nullopt},
        {u"RC_2024_3_07_13_05_09_250.reg", std::nullopt},
        {u"RC_2024_03_07_24_05_09_250.reg", std::nullopt},
        {u"RC_2024_03_07_13_60_09_250.reg", std::nullopt},
        {u"RC_2024_02_30_13_05_09_250.reg", std::nullopt},
        {u"RC_2024_03_07_13_05_09_2x0.reg", std::nullopt},
        {u"RC_2024_03_07_13_05_09_250_x.reg", std::nullopt},
        {u"C:\\RC_2024_03_07_13_05_09_250\\other.reg", std::nullopt},
        {u"", std::nullopt},
    };
    for (const DateCase& c : cases) ExpectParses(c, backupdate::ParseNameStamp(c.text));
}

}  // namespace
