/*
 * Tests ImportV4DataFile, which turns a data file built by the v4 test builder into a protocol
 * text and, when registry items exist, a UTF-16 .reg file in a logs folder. Import writes the
 * bytes to an "in" folder, supplies "Alice" as the current user, records any wrong-user question
 * and every error text, and returns them with the protocol path in an Outcome. The imported
 * protocol is then checked through ProtocolText and the ReadProtocol helpers. The remaining tests
 * cover numbered error messages, the wrong-user answer, truncated input, an overflowing size total
 * and the naming of protocol files.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/textutil.h"
#include "monitoring/protocol_import_v4.h"
#include "monitoring/protocol_reader.h"
#include "monitoring/tests/v4_data_builder.h"
#include "tests/support/test_support.h"

using namespace pv;
using namespace pvtest::v4data;

namespace {

// Expected protocol bytes for the default builder output. Registry lines keep their case, but the
// uninstall key under UninstallFullKeys is upper-cased. The display name is the file name with
// underscores turned into dots, prefixed by "(PV4) ".
const char kExpectedProtocol[] =
    "[Info]\r\n"
    "Protocolversion = 103\r\n"
    "Install took ms = 0\r\n"
    "FileCount = 5\r\n"
    "FileCount_RenameOnReboot = 0\r\n"
    "TotalBytes = 141\r\n"
    "RegistryValues = 6\r\n"
    "ImportedFromPV4 = 1\r\n"
    "\r\n"
    "[DisplayNames]\r\n"
    "(PV4) my.tool.ECL\r\n"
    "\r\n"
    "[UninstallFullKeys]\r\n"
    "MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\TOOL\r\n"
    "\r\n"
    "[Services]\r\n"
    "\r\n"
    "[Registry]\r\n"
    "CLASSES\\.tool\\\\*VAL*\\\\\r\n"
    "MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool\\\\*VAL*\\\\\r\n"
    "MACHINE\\SOFTWARE\\Off\\On\\\\*VAL*\\\\\r\n"
    "MACHINE\\SOFTWARE\\Test\\Sub\\\\*VAL*\\\\\r\n"
    "MACHINE\\SOFTWARE\\Test\\Sub\\\\*VAL*\\\\Ver\r\n"
    "USER\\S-1-5-21\\Software\\Tool\\Settings\\\\*VAL*\\\\Quote\"Na\\me\r\n"
    "\r\n"
    "[Files_Added]\r\n"
    "C:\\Tool\\a.exe\r\n"
    "C:\\Tool\\c.dll\r\n"
    "D:\\Data\\sub\\deep\\d.dat\r\n"
    "D:\\Data\\sub\\s.dat\r\n"
    "D:\\Data\\top.dat\r\n"
    "\r\n"
    "[ReplaceFilesOnReboot]\r\n"
    "\r\n";

// Expected undo file: a byte-order mark, the editor header, then one block per value whose "=-"
// entry deletes it. "@" stands for a key's default value. MACHINE, USER and CLASSES become
// HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CLASSES_ROOT. The value name Quote"Na\me is written with
// its quote and backslash escaped.
const wchar_t kExpectedReg[] =
    L"\xFEFF"
    L"Windows Registry Editor Version 5.00\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n\"Ver\"=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n@=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Off\\On]\r\n@=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool]\r\n@=-\r\n\r\n"
    L"[HKEY_USERS\\S-1-5-21\\Software\\Tool\\Settings]\r\n\"Quote\\\"Na\\\\me\"=-\r\n\r\n"
    L"[HKEY_CLASSES_ROOT\\.tool]\r\n@=-\r\n\r\n";

// Returns an empty string when the file cannot be opened, so a missing file compares like an empty
// one. Reads 4096-byte chunks until ReadFile fails or returns no bytes.
std::string ReadBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Outcome {
    bool ok = false;
    std::vector<std::wstring> errors;
    std::vector<std::pair<std::wstring, std::wstring>> asked;
    std::wstring protocol;
};

// Files are written under in\name and imported into dir\logs. askWrongUser records the file name
// and the file's user, then returns the scripted answer. Every showError text is collected in
// order.
Outcome Import(const pvtest::ScratchDir& dir, const std::string& bytes, const std::wstring& name = L"my_tool.ECL",
           bool answer = false) {
    Outcome run;
    EXPECT_TRUE(dir.WriteFile(L"in\\" + name, bytes));
    V4ImportCallbacks cb;
    cb.currentUser = [] { return std::wstring(L"Alice"); };
    cb.askWrongUser = [&](const std::wstring& f, const std::wstring& u) {
        run.asked.emplace_back(f, u);
        return answer;
    };
    cb.showError = [&](const std::wstring& t) { run.errors.push_back(t); };
    run.ok = ImportV4DataFile(dir / (L"in\\" + name), dir / L"logs", cb, &run.protocol);
    return run;
}

}  // namespace

TEST(ImportV4, ValidFileGivesProtocolAndUndoFile) {
    pvtest::ScratchDir dir(L"pv4");
    const Outcome run = Import(dir, BuildEcl().bytes);
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.protocol, dir / L"logs\\my.tool.txt");
    EXPECT_EQ(ReadBytes(dir / L"logs\\my.tool.txt"), kExpectedProtocol);
    const std::string reg = ReadBytes(dir / L"logs\\my.tool.reg");
    const std::wstring expected(kExpectedReg);
    std::string expectedBytes;
    // Turns the expected wide text into UTF-16LE bytes, low byte first, to compare with the raw
    // bytes of the .reg file.
    for (wchar_t c : expected) {
        expectedBytes += static_cast<char>(c & 0xFF);
        expectedBytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(reg, expectedBytes);

    // the protocol reader sees an imported, current protocol that attaches to its uninstall key
    ProtocolText p;
    ASSERT_TRUE(p.Load(run.protocol));
    EXPECT_TRUE(p.IsCurrent());
    EXPECT_EQ(p.Section(L"UninstallFullKeys"),
              std::vector<std::wstring>{L"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\TOOL"});
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"(PV4) my.tool.ECL"});
    int32_t v = 0;
    EXPECT_TRUE(ReadProtocolInteger(run.protocol, L"Info", L"FileCount", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(ReadProtocolInteger(run.protocol, L"Info", L"ImportedFromPV4", v));
    EXPECT_EQ(v, 1);
    std::vector<std::wstring> files;
    EXPECT_EQ(ReadProtocolSection(files, run.protocol, L"Files_Added"), 5);

    // importing again replaces both files
    const Outcome again = Import(dir, BuildEcl().bytes);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(ReadBytes(dir / L"logs\\my.tool.reg"), expectedBytes);
}

TEST(ImportV4, WithoutRegistryItemsNoUndoFileAndNoUninstallKey) {
    pvtest::ScratchDir dir(L"pv4");
    EclOptions o;
    // The system part holds 3 raw bytes after its two integers.
    o.sysPart = [](EclWriter& w) { w.Int(0).Int(3).Raw("abc"); };
    // a registry tree without kept items: only a root that cannot be restored
    EclWriter w;
    w.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE *").Str(L"alice").Str(kSel);
    w.Int(0).Str(kSel).Int(0).Str(kSel).Int(0).Str(L"idNocheckFiles").Int(0).Str(kSel);
    w.Int(0).Int(0).Str(kSel);  // no registry items
    w.Int(1);
    WriteItem(w, {L"C", 0, 1, {}});
    // The single file item points into an empty data block, which the import must reject with
    // error #8.
    w.Int(0).Str(kSel);  // file item with an offset outside an empty block
    w.Int(0).Int(0);
    Outcome bad = Import(dir, w.bytes(), L"nofiles.ECL");
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_TRUE(StartsWith(bad.errors[0], L"Error #8<br>Incompatible protocoll-file:<br>"));

    EclWriter w2;
    // The file's user "ALICE" differs from the current user "Alice" only in case, and no question
    // may follow.
    w2.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *").Str(L"ALICE").Str(kSel);
    w2.Int(0).Str(kSel).Int(0).Str(kSel).Int(0).Str(L"idNocheckFiles").Int(0).Str(kSel);
    w2.Int(0).Int(0).Str(kSel).Int(0).Int(0).Str(kSel);
    const Outcome run = Import(dir, w2.bytes(), L"empty.ECL");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.asked.empty());  // the same user, in other case
    // With no registry items no .reg file is written.
    EXPECT_FALSE(Exists(dir / L"logs\\empty.reg"));
    ProtocolText p;
    ASSERT_TRUE(p.Load(run.protocol));
    EXPECT_TRUE(p.Section(L"UninstallFullKeys").empty());  // attaches to nothing
    EXPECT_TRUE(p.Section(L"Registry").empty());
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"(PV4) empty.ECL"});
}

// Each case breaks one part of the builder's output and lists the error numbers shown. An unknown
// header still imports but shows error #1. Every error text ends with the full input path.
TEST(ImportV4, ErrorsAndWrongUser) {
    struct Case {
        const char* what;
        std::function<void(EclOptions&)> change;
        bool ok;
        std::vector<std::wstring> errors;  // error numbers shown
    } cases[] = {
        {"unknown header goes on", [](EclOptions& o) { o.header = L"* SOMETHING ELSE *"; }, true, {L"1"}},
        {"selection header", [](EclOptions& o) { o.sel3 = L"x"; }, false, {L"2"}},
        {"first list", [](EclOptions& o) { o.tail1 = L"x"; }, false, {L"3"}},
        {"second list", [](EclOptions& o) { o.tail2 = L"x"; }, false, {L"4"}},
        {"third list", [](EclOptions& o) { o.tail3 = kSel; }, false, {L"5.1"}},
        {"strings", [](EclOptions& o) { o.sel5 = L""; }, false, {L"5"}},
        {"registry data offset", [](EclOptions& o) { o.regOffsetShift = 100000; }, false, {L"6"}},
        {"after the registry", [](EclOptions& o) { o.sel7 = L"x"; }, false, {L"7"}},
        {"file entry count", [](EclOptions& o) { o.fileCountOverride = 0x7FFFFFFF; }, false, {L"8"}},
        {"after the files", [](EclOptions& o) { o.sel9 = L"x"; }, false, {L"9"}},
        {"system files are ignored", [](EclOptions& o) { o.sysPart = [](EclWriter& w) { w.Int(5).Raw("\xFF"); }; },
         true, {}},
    };
    for (const auto& c : cases) {
        pvtest::ScratchDir dir(L"pv4");
        EclOptions o;
        c.change(o);
        const Outcome run = Import(dir, BuildEcl(o).bytes);
        EXPECT_EQ(run.ok, c.ok) << c.what;
        EXPECT_EQ(Exists(dir / L"logs\\my.tool.txt"), c.ok) << c.what;
        ASSERT_EQ(run.errors.size(), c.errors.size()) << c.what;
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(run.errors[i],
                      L"Error #" + c.errors[i] + L"<br>Incompatible protocoll-file:<br>" + (dir / L"in\\my_tool.ECL"))
                << c.what;
    }

    // The file's user Bob differs from Alice, so exactly one question names the bare file name and
    // Bob. The answer alone decides whether a protocol is written, and neither answer shows an
    // error.
    for (bool answer : {false, true}) {
        pvtest::ScratchDir dir(L"pv4");
        EclOptions o;
        o.user = L"Bob";
        const Outcome run = Import(dir, BuildEcl(o).bytes, L"my_tool.ECL", answer);
        ASSERT_EQ(run.asked.size(), 1u);
        EXPECT_EQ(run.asked[0].first, L"my_tool.ECL");
        EXPECT_EQ(run.asked[0].second, L"Bob");
        EXPECT_EQ(run.ok, answer);
        EXPECT_TRUE(run.errors.empty());
        EXPECT_EQ(Exists(dir / L"logs\\my.tool.txt"), answer);
    }
}

TEST(ImportV4, TruncatedAndAbsurdFilesFailCleanly) {
    pvtest::ScratchDir dir(L"pv4");
    const Ecl e = BuildEcl();
    // Every prefix shorter than the start of the system part must fail with exactly one error and
    // leave no protocol behind.
    for (size_t len = 0; len < e.sysStart; ++len) {
        const Outcome run = Import(dir, e.bytes.substr(0, len));
        EXPECT_FALSE(run.ok) << len;
        EXPECT_EQ(run.errors.size(), 1u) << len;
        EXPECT_FALSE(Exists(dir / L"logs\\my.tool.txt")) << len;
    }
    // Absurd counts and lengths: protocol_v4_parse_tests.cpp.
}

// 2^62 + 2^62 is already 2^63, one past INT64_MAX, so the total must stop at INT64_MAX,
// 9223372036854775807. FileCount still counts all three files.
TEST(ImportV4, HugeFileSizesGiveTheLargestTotal) {
    // Two files of 2^62 bytes and one of 2^63-1: the sum does not fit in 64 bits.
    EclWriter files;
    files.Raw(std::string(1, '\0')).Int(0).Int(3);
    FileRecord(files, L"a.bin", 9, int64_t{1} << 62);
    FileRecord(files, L"b.bin", 9, int64_t{1} << 62);
    FileRecord(files, L"c.bin", 9, INT64_MAX);
    // Builds the tree Computer > C: > Big.
    const std::vector<Item> tree = {{L"Computer", 0, 0, {{L"C:", 0, 0, {{L"Big", 0, 1, {}}}}}}};
    pvtest::ScratchDir dir(L"pv4");
    const Outcome run = Import(dir, EclOf({}, "", tree, files.bytes()), L"big.ECL");
    ASSERT_TRUE(run.ok);
    ProtocolText p;
    ASSERT_TRUE(p.Load(run.protocol));
    std::wstring total;
    EXPECT_TRUE(p.Value(L"Info", L"TotalBytes", total));
    EXPECT_EQ(total, L"9223372036854775807");
    int32_t count = 0;
    EXPECT_TRUE(ReadProtocolInteger(run.protocol, L"Info", L"FileCount", count));
    EXPECT_EQ(count, 3);
}

// Only the last path part counts, with either slash as separator. Underscores become dots, and an
// ECL extension in either case becomes .txt. An empty result means the name is refused: no ECL
// extension, a colon stream, device names such as CON, LPT1 or "nul ", or no file name at all.
TEST(ImportV4, ProtocolNamesStayInTheLogFolder) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\x\\a_b_c.ECL", L"a.b.c.txt"},
        {L"C:\\x\\tool.ecl", L"tool.txt"},
        {L"C:\\x/..\\..\\evil.ECL", L"evil.txt"},
        {L"C:\\x\\..ECL", L"..txt"},
        {L"C:\\x\\.ECL", L".txt"},
        {L"C:\\x\\ECL", L""},
        {L"C:\\x\\f.ECL:stream", L""},
        {L"C:\\x\\CON.ECL", L""},
        {L"C:\\x\\nul .x.ECL", L""},
        {L"C:\\x\\LPT1.ECL", L""},
        {L"C:\\x\\", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(V4ProtocolFileName(c.path), c.name) << c.path;
}
