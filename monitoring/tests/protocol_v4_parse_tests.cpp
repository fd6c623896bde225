// The version-4 data file parser, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "monitoring/protocol_v4_parse.h"
#include "monitoring/tests/v4_data_builder.h"
#include "tests/support/time_scaling.h"

using namespace pv;
using namespace pvtest::v4data;

namespace {

// Wraps the string's bytes as a pointer and length; tests that do not care about text decoding
// pass an empty Decoders.
v4::DataFile Parse(const std::string& bytes, const v4::Decoders& decoders = {}) {
    return v4::ParseDataFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoders);
}

// BuildEcl with default options gives a complete recorded installation. It must parse with an
// empty error, a known header and an empty user.
TEST(V4Parse, RecordedInstallation) {
    const v4::DataFile d = Parse(BuildEcl().bytes);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.headerKnown);
    EXPECT_TRUE(d.userRead);
    EXPECT_EQ(d.user, u"");
    EXPECT_EQ(d.disabled, (std::vector<std::u16string>{u"Off", u"Off"}));
    // HKEY_CURRENT_CONFIG cannot be restored and gives no key.
    EXPECT_EQ(d.registryKeys, (std::vector<std::u16string>{
                                  u"MACHINE\\SOFTWARE\\Test",
                                  u"MACHINE\\SOFTWARE\\Off\\On",
                                  u"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool",
                                  u"USER\\S-1-5-21\\Software\\Tool",
                                  u"CLASSES\\.tool",
                              }));
    // Each value is a key path and a name, where an empty name means the key's default value;
    // quotes and backslashes in names stay as recorded.
    EXPECT_EQ(d.registry, (std::vector<v4::RegistryValue>{
                              {u"MACHINE\\SOFTWARE\\Test\\Sub", u"Ver"},
                              {u"MACHINE\\SOFTWARE\\Test\\Sub", u""},
                              {u"MACHINE\\SOFTWARE\\Off\\On", u""},
                              {u"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", u""},
                              {u"USER\\S-1-5-21\\Software\\Tool\\Settings", u"Quote\"Na\\me"},
                              {u"CLASSES\\.tool", u""},
                          }));
    // Only added files with plain names on drive paths.
    EXPECT_EQ(d.files, (std::vector<v4::FileEntry>{
                           {u"C:\\Tool\\a.exe", 100},
                           {u"C:\\Tool\\c.dll", 20},
                           {u"D:\\Data\\sub\\deep\\d.dat", 7},
                           {u"D:\\Data\\sub\\s.dat", 3},
                           {u"D:\\Data\\top.dat", 11},
                       }));
}

// Each case changes one part of the built file and expects the error string naming the stage that
// fails, or "" when parsing completes. An unknown header is not an error and only clears
// headerKnown. The user read early survives every later failure.
TEST(V4Parse, ErrorNumbersAndUser) {
    struct Case {
        const char* what;
        std::function<void(EclOptions&)> change;
        std::string error;
        bool headerKnown;
    } cases[] = {
        {"valid", [](EclOptions&) {}, "", true},
        {"unknown header goes on", [](EclOptions& o) { o.header = L"* SOMETHING ELSE *"; }, "", false},
        {"older header", [](EclOptions& o) { o.header = L"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *"; }, "", true},
        {"selection header", [](EclOptions& o) { o.sel3 = L"x"; }, "2", true},
        {"first list", [](EclOptions& o) { o.tail1 = L"x"; }, "3", true},
        {"second list", [](EclOptions& o) { o.tail2 = L"x"; }, "4", true},
        {"third list", [](EclOptions& o) { o.tail3 = kSel; }, "5.1", true},
        {"strings", [](EclOptions& o) { o.sel5 = L""; }, "5", true},
        {"registry data offset", [](EclOptions& o) { o.regOffsetShift = 100000; }, "6", true},
        {"after the registry", [](EclOptions& o) { o.sel7 = L"x"; }, "7", true},
        {"file entry count", [](EclOptions& o) { o.fileCountOverride = 0x7FFFFFFF; }, "8", true},
        {"after the files", [](EclOptions& o) { o.sel9 = L"x"; }, "9", true},
        {"system files are ignored", [](EclOptions& o) { o.sysPart = [](EclWriter& w) { w.Int(5).Raw("\xFF"); }; },
         "", true},
    };
    for (const auto& c : cases) {
        EclOptions o;
        // The user is set before each change so every case can check that it was read.
        o.user = L"Bob";
        c.change(o);
        const v4::DataFile d = Parse(BuildEcl(o).bytes);
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_EQ(d.headerKnown, c.headerKnown) << c.what;
        EXPECT_TRUE(d.userRead) << c.what;
        EXPECT_EQ(d.user, u"Bob") << c.what;
    }
    // Empty input fails at the first stage, and a file holding only the header fails at the
    // second; both fail before the user is read.
    EXPECT_EQ(Parse("").error, "1");
    EXPECT_FALSE(Parse("").userRead);
    EclWriter headerOnly;
    headerOnly.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE *");
    EXPECT_EQ(Parse(headerOnly.bytes()).error, "2");
    EXPECT_FALSE(Parse(headerOnly.bytes()).userRead);
}

// Every cut before sysStart, where the ignored system-file part begins, must fail and must leave
// files empty, so nothing from a partial parse is handed out.
TEST(V4Parse, TruncatedFilesFailAndStopEarly) {
    const Ecl e = BuildEcl();
    for (size_t len = 0; len < e.sysStart; ++len) {
        const v4::DataFile d = Parse(e.bytes.substr(0, len));
        EXPECT_NE(d.error, "") << len;
        EXPECT_TRUE(d.files.empty()) << len;
    }
}

TEST(V4Parse, AbsurdCountsAndLengthsFailInTheFirstList) {
    // Writes the header, an empty user and the selection string, so each case starts right where
    // the first list begins and any failure reports stage 3.
    auto prefix = [] {
        EclWriter w;
        w.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE *").Str(L"").Str(kSel);
        return w;
    };
    struct Case {
        const char* what;
        std::function<void(EclWriter&)> rest;
    } cases[] = {
        {"huge tree count", [](EclWriter& w) { w.Int(0x7FFFFFFF); }},
        {"huge 64-bit count", [](EclWriter& w) { w.Int(0x7FFFFFFFFFFFFFFFll); }},
        {"negative count", [](EclWriter& w) { w.Int(-1); }},
        {"long string length", [](EclWriter& w) { w.Int(1).Raw("\x0C\xFF\xFF\xFF\x7F"); }},
        {"wide string length", [](EclWriter& w) { w.Int(1).Raw("\x12\x00\x00\x00\x40" "ab"); }},
        {"negative string length", [](EclWriter& w) { w.Int(1).Raw("\x14\xFF\xFF\xFF\xFF"); }},
        {"unknown tag", [](EclWriter& w) { w.Int(1).Raw("\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"); }},
        {"boolean as integer", [](EclWriter& w) { w.Int(1).Str(L"n").Int(0).Int(0).Int(0).Int(1); }},
        {"nesting without end",
         [](EclWriter& w) {
             // Writes 5000 items, one inside another, whose ends never come.
             w.Int(1);
             for (int i = 0; i < 5000; ++i) w.Str(L"n").Int(0).Int(0).Int(0).Bool(false).Int(0).Int(1);
         }},
    };
    for (const auto& c : cases) {
        EclWriter w = prefix();
        c.rest(w);
        // Counts larger than the bytes left, bad string lengths, an unknown tag, a boolean where
        // an integer belongs and endless nesting must all stop in the first list with error 3.
        EXPECT_EQ(Parse(w.bytes()).error, "3") << c.what;
    }
}

// ValueReader reads one tagged value at a time. The decoders mark their output with A: or U:, so a
// result shows which decoder a string tag chose. The wide-string case comes back unprefixed
// because it goes through neither decoder.
TEST(V4Parse, ValuesByTag) {
    // Decoders that mark their work, so the test sees which one a tag used.
    auto bytes = [](std::string_view b) {
        std::u16string s;
        // Widens every byte to one char16_t unchanged, so decoded text shows the raw bytes.
        for (unsigned char c : b) s.push_back(c);
        return s;
    };
    // A captureless lambda converts to a function pointer; making it static lets latin and utf8
    // call it without capturing anything.
    static std::u16string (*const plain)(std::string_view) = bytes;
    auto latin = [](std::string_view b) { return u"A:" + plain(b); };
    auto utf8 = [](std::string_view b) { return u"U:" + plain(b); };
    v4::Decoders decoders;
    decoders.ansi = latin;
    decoders.utf8 = utf8;
    struct Case {
        std::string bytes;
        bool ok;
        std::u16string text;
        size_t left;  // after the read
    } strings[] = {
        {std::string("\x06\x02" "ab", 4), true, u"A:ab", 0},
        {std::string("\x06\x00" "z", 3), true, u"A:", 1},
        {std::string("\x06\x03" "ab", 4), false, u"", 0},
        {std::string("\x0C\x01\x00\x00\x00" "q", 6), true, u"A:q", 0},
        {std::string("\x14\x02\x00\x00\x00" "\xC3\xA9", 7), true, u"U:\u00c3\u00a9", 0},
        {std::string("\x12\x02\x00\x00\x00" "a\x00\xAC\x20", 9), true, u"a\u20ac", 0},
        {std::string("\x12\x02\x00\x00\x00" "a\x00\xAC", 8), false, u"", 0},
        {std::string("\x12\xFF\xFF\xFF\x7F", 5), false, u"", 0},
        {std::string("\x0C\xFF\xFF\xFF\xFF", 5), false, u"", 0},
        {std::string("\x02\x05", 2), false, u"", 0},
        {std::string("\x06", 1), false, u"", 0},
        {std::string(), false, u"", 0},
    };
    // Every failing case expects Left() of 0 and Failed() true, so a failed read gives up the rest
    // of the input. A successful read stops right after its value, as the case with one byte left
    // shows.
    for (const auto& c : strings) {
        v4::ValueReader r(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), decoders);
        std::u16string s;
        EXPECT_EQ(r.ReadString(s), c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(s, c.text);
        }
        EXPECT_EQ(r.Failed(), !c.ok);
        EXPECT_EQ(r.Left(), c.left);
    }

    // Integers of each stored width are sign-extended to int64_t. Short data, an unknown tag and a
    // string where a number belongs all fail.
    struct IntCase {
        std::string bytes;
        bool ok;
        int64_t value;
    } ints[] = {
        {std::string("\x02\xFF", 2), true, -1},
        {std::string("\x03\x00\x80", 3), true, -32768},
        {std::string("\x04\x78\x56\x34\x12", 5), true, 0x12345678},
        {std::string("\x13\x01\x00\x00\x00\x00\x00\x00\x80", 9), true, INT64_MIN + 1},
        {std::string("\x04\x78\x56\x34", 4), false, 0},
        {std::string("\x09", 1), false, 0},
        {std::string("\x06\x01" "1", 3), false, 0},
    };
    for (const auto& c : ints) {
        v4::ValueReader r(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), decoders);
        int64_t v = 0;
        EXPECT_EQ(r.ReadInteger(v), c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }

    // A count may not promise more values than bytes are left; a failed reader stays failed.
    const std::string counts("\x02\x02" "xy" "\x02\x03" "z", 7);
    v4::ValueReader r(reinterpret_cast<const uint8_t*>(counts.data()), counts.size(), decoders);
    int64_t n = 0;
    EXPECT_TRUE(r.ReadCount(n));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(r.Skip(2));
    EXPECT_FALSE(r.ReadCount(n));
    EXPECT_EQ(r.Left(), 0u);
    bool b = false;
    EXPECT_FALSE(r.ReadBoolean(b));
}

TEST(V4Parse, BlocksSharedByItems) {
    // One registry block of two values and one file block of two files, each pointed at twice;
    // a value recorded on a root key cannot be written back and gives no key.
    EclWriter reg;
    reg.Raw(std::string(1, '\0')).Int(1).Int(9).Int(1).Str(L"x");
    EclWriter files;
    files.Raw(std::string(1, '\0')).Int(0).Int(2);
    FileRecord(files, L"a.exe", 9, 5);
    FileRecord(files, L"b.txt", 1, 6);  // present before: not logged
    const std::vector<Item> regTree = {{L"Computer", 0, 0, {
        {L"HKEY_LOCAL_MACHINE", 0, 1, {{L"SOFTWARE", 0, 0, {{L"A", 0, 1, {}}, {L"B", 0, 1, {}}}}}}}}};
    const std::vector<Item> fileTree = {{L"Computer", 0, 0, {{L"C:", 0, 0, {{L"One", 0, 1, {}}, {L"Two", 0, 1, {}}}}}}};
    const v4::DataFile d = Parse(EclOf(regTree, reg.bytes(), fileTree, files.bytes()));
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.registryKeys, (std::vector<std::u16string>{u"MACHINE\\SOFTWARE\\A", u"MACHINE\\SOFTWARE\\B"}));
    EXPECT_EQ(d.registry, (std::vector<v4::RegistryValue>{{u"MACHINE\\SOFTWARE\\A", u""}, {u"MACHINE\\SOFTWARE\\B", u""}}));
    // a.exe is listed once for each folder that points at the block, with the same size each time.
    EXPECT_EQ(d.files, (std::vector<v4::FileEntry>{{u"C:\\One\\a.exe", 5}, {u"C:\\Two\\a.exe", 5}}));

    // Items that repeat a block more often than the file has bytes are refused.
    EclWriter many;
    many.Raw(std::string(1, '\0')).Int(0).Int(300);
    for (int i = 0; i < 300; ++i) FileRecord(many, L"f", 9, 1);
    // 400 folders each repeating a 300-entry block means 120,000 file entries, more than the file
    // has bytes. The parse therefore stops at the file entry stage with error 8.
    const std::vector<Item> repeated(1, Item{L"Computer", 0, 0, {{L"C:", 0, 0, std::vector<Item>(400, Item{L"d", 0, 1, {}})}}});
    EXPECT_EQ(Parse(EclOf({}, "", repeated, many.bytes())).error, "8");
}

// AddSize saturates at INT64_MAX instead of wrapping, and a negative size leaves the total
// unchanged. 2^62 + 2^62 would be 2^63, one past the largest value, so it gives kMax.
TEST(V4Parse, ByteTotalsStopAtTheLargestNumber) {
    constexpr int64_t kMax = INT64_MAX;
    const struct {
        int64_t total, size, sum;
    } cases[] = {
        {0, 0, 0},        {1, 2, 3},           {kMax - 1, 1, kMax}, {kMax - 1, 2, kMax},
        {kMax, kMax, kMax}, {5, -3, 5},        {1LL << 62, 1LL << 62, kMax}, {kMax, 0, kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(v4::AddSize(c.total, c.size), c.sum) << c.total << " + " << c.size;
}

TEST(V4Parse, ItemsSharingABlockTakeLinearTime) {
    // About `bytes` of data: as many tree items as entries in one block, all pointing at it.
    // Each entry is of a kind that is not recorded, so only the reading costs time.
    auto files = [](size_t bytes) {
        const size_t n = bytes / 29;
        EclWriter block;
        block.Raw(std::string(1, '\0')).Int(0).Int(static_cast<int64_t>(n));
        for (size_t i = 0; i < n; ++i) FileRecord(block, L"f", 1, 0);
        const std::vector<Item> tree(1, Item{L"Computer", 0, 0, {{L"C:", 0, 0, std::vector<Item>(n, Item{L"a", 0, 1, {}})}}});
        return EclOf({}, "", tree, block.bytes());
    };
    auto registry = [](size_t bytes) {
        const size_t n = bytes / 20;
        EclWriter block;
        block.Raw(std::string(1, '\0')).Int(static_cast<int64_t>(n));
        for (size_t i = 0; i < n; ++i) block.Int(1).Int(3).Int(0);  // changed values: not recorded
        const std::vector<Item> keys(n, Item{L"K", 0, 1, {}});
        const std::vector<Item> tree = {{L"Computer", 0, 0, {{L"HKEY_LOCAL_MACHINE", 0, 0, {{L"S", 0, 0, keys}}}}}};
        return EclOf(tree, block.bytes(), {}, "");
    };
    const struct {
        const char* what;
        std::function<std::string(size_t)> make;
    } cases[] = {{"file block", files}, {"registry block", registry}};
    for (const auto& c : cases) {
        // With n items over an n-entry block, re-reading the block per item would be quadratic, so
        // four times the data would take about sixteen times as long. GrowsLinearly compares the
        // two timings.
        const std::string small = c.make(1 << 20), large = c.make(4 << 20);
        // The small input must parse cleanly, or the timings would measure an early failure.
        ASSERT_EQ(Parse(small).error, "") << c.what;
        const double t1 = pvtest::FastestSeconds([&] { Parse(small); });
        const double t4 = pvtest::FastestSeconds([&] { Parse(large); });
        EXPECT_TRUE(pvtest::GrowsLinearly(t1, t4)) << c.what << ": 1 MB " << t1 << " s, 4 MB " << t4 << " s";
    }
}

TEST(V4Parse, UndoLinesForValues) {
    struct Case {
        v4::RegistryValue value;
        std::vector<std::u16string> lines;
        std::u16string protocolLine;
    } cases[] = {
        {{u"MACHINE\\SOFTWARE\\T", u"Ver"}, {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]", u"\"Ver\"=-", u""},
         u"MACHINE\\SOFTWARE\\T\\\\*VAL*\\\\Ver"},
        {{u"USER\\S\\K", u""}, {u"[HKEY_USERS\\S\\K]", u"@=-", u""}, u"USER\\S\\K\\\\*VAL*\\\\"},
        {{u"CLASSES\\.x", u"a\"b\\c"}, {u"[HKEY_CLASSES_ROOT\\.x]", u"\"a\\\"b\\\\c\"=-", u""},
         u"CLASSES\\.x\\\\*VAL*\\\\a\"b\\c"},
        {{u"machine\\x", u"v"}, {u"[machine\\x]", u"\"v\"=-", u""}, u"machine\\x\\\\*VAL*\\\\v"},  // roots as written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v4::UndoLines(c.value), c.lines);
        EXPECT_EQ(v4::RegistryLine(c.value), c.protocolLine);
    }
}

}  // namespace
