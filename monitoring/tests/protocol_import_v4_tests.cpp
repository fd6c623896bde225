#include <gtest/gtest.h>

#include <functional>

#include "foundation/textutil.h"
#include "monitoring/protocol_import_v4.h"
#include "monitoring/protocol_reader.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Builds a data file value by value in the component-stream encoding.
class EclWriter {
public:
    EclWriter& Str(const std::wstring& s) {  // short ANSI string
        const std::string a = ToAnsi(s);
        bytes_ += '\x06';
        bytes_ += static_cast<char>(a.size());
        bytes_ += a;
        return *this;
    }
    EclWriter& WStr(const std::wstring& s) {
        bytes_ += '\x12';
        Le32(static_cast<int32_t>(s.size()));
        for (wchar_t c : s) {
            bytes_ += static_cast<char>(c & 0xFF);
            bytes_ += static_cast<char>(c >> 8);
        }
        return *this;
    }
    EclWriter& Int(int64_t v) {
        if (v >= -128 && v <= 127) {
            bytes_ += '\x02';
            bytes_ += static_cast<char>(v);
        } else if (v >= -32768 && v <= 32767) {
            bytes_ += '\x03';
            bytes_ += static_cast<char>(v & 0xFF);
            bytes_ += static_cast<char>((v >> 8) & 0xFF);
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            bytes_ += '\x04';
            Le32(static_cast<int32_t>(v));
        } else {
            bytes_ += '\x13';
            for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    EclWriter& Bool(bool b) {
        bytes_ += b ? '\x09' : '\x08';
        return *this;
    }
    EclWriter& Raw(const std::string& b) {
        bytes_ += b;
        return *this;
    }
    void Le32(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    const std::string& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

struct Item {
    std::wstring name;
    int attr = 0;
    int64_t offset = 0;
    std::vector<Item> children;
};

void WriteItem(EclWriter& w, const Item& it) {
    w.Str(it.name).Int(it.attr).Int(0).Int(0).Bool(false).Int(it.offset).Int(static_cast<int64_t>(it.children.size()));
    for (const auto& c : it.children) WriteItem(w, c);
}
void WriteTree(EclWriter& w, const std::vector<Item>& items) {
    w.Int(static_cast<int64_t>(items.size()));
    for (const auto& it : items) WriteItem(w, it);
}
void FileRecord(EclWriter& w, const std::wstring& name, int kind, int64_t size) {
    w.Str(name).Int(kind).Int(0).Int(size).Int(0).Int(0).Int(0);
}

const wchar_t kSel[] = L"* THIS IS A TIDYSWEEP SELECTION DATAFILE *";

struct EclOptions {
    std::wstring header = L"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *";
    std::wstring user = L"";
    std::wstring sel3 = kSel, tail1 = kSel, tail2 = kSel, tail3 = L"idNocheckFiles", sel5 = kSel, sel7 = kSel,
                 sel9 = kSel;
    int64_t regOffsetShift = 0;      // added to every registry item's data offset
    int64_t fileCountOverride = -1;  // replaces the first file entry count
    std::function<void(EclWriter&)> sysPart;
};

struct Ecl {
    std::string bytes;
    size_t sysStart = 0;  // where the ignored system-file part begins
};

// A recorded installation: values under all three roots, an uninstall entry, a disabled item
// whose child is kept, a root that cannot be restored, files on two drives, one with subfolders.
Ecl BuildEcl(const EclOptions& o = {}) {
    // registry data; offset 0 means "no data", so the block starts with a filler byte
    EclWriter reg;
    reg.Raw(std::string(1, '\0'));
    const int64_t offTest = reg.size();
    reg.Int(1).Str(L"Sub").Int(0).Int(2)                   // one subkey "Sub": no subkeys, two values
        .Str(L"Ver").Int(9).Int(1).Str(L"1.0")               //   added
        .Str(L"Old").Int(1).Int(3).Int(5)                    //   changed: not logged
        .Int(9).Int(4).Int(2).Raw("\x01\x02");               // Sub's default value, binary, added
    const int64_t offDefault = reg.size();
    reg.Int(1).Int(9).Int(1).Str(L"x");                     // the key's default value, added
    const int64_t offUser = reg.size();
    reg.Int(1).Str(L"Settings").Int(0).Int(1).Str(L"Quote\"Na\\me").Int(9).Int(1).WStr(L"v").Int(0);
    const int64_t offClasses = reg.size();
    reg.Int(1).Int(9).Int(3).Int(70000);
    auto r = [&](int64_t off) { return off + o.regOffsetShift; };
    std::vector<Item> regTree = {{L"Computer", 0, 0, {
        {L"HKEY_LOCAL_MACHINE", 0, 0, {{L"SOFTWARE", 0, 0, {
            {L"Test", 6, r(offTest), {}},
            {L"Off", 0x10, r(offDefault), {{L"On", 0, r(offDefault), {}}}},
            {L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", 0, r(offDefault), {}},
        }}}},
        {L"HKEY_USERS", 0, 0, {{L"S-1-5-21\\Software\\Tool", 6, r(offUser), {}}}},
        {L"HKEY_CLASSES_ROOT", 0, 0, {{L".tool", 0, r(offClasses), {}}}},
        {L"HKEY_CURRENT_CONFIG", 0, 0, {{L"Cfg", 0, r(offDefault), {}}}},
    }}};

    EclWriter files;
    files.Raw(std::string(1, '\0'));
    const int64_t offC = files.size();
    files.Int(o.fileCountOverride >= 0 ? o.fileCountOverride : 0).Int(4);
    FileRecord(files, L"a.exe", 9, 100);
    FileRecord(files, L"b.txt", 1, 50);       // present before: not logged
    FileRecord(files, L"..\\evil.dll", 9, 1);  // not a plain name: skipped
    FileRecord(files, L"c.dll", 9, 20);
    const int64_t offD = files.size();
    files.Int(1).Str(L"sub")
        .Int(1).Str(L"deep").Int(0).Int(1);  // subfolder "deep" with one file
    FileRecord(files, L"d.dat", 9, 7);
    files.Int(1);  // one file in "sub"
    FileRecord(files, L"s.dat", 9, 3);
    FileRecord(files, L"top.dat", 9, 11);
    const int64_t offBad = files.size();
    files.Int(0).Int(1);
    FileRecord(files, L"x.dll", 9, 1000);
    std::vector<Item> fileTree = {{L"Computer", 0, 0, {
        {L"C: (System)", 0, 0, {{L"Tool", 0, offC, {}}}},
        {L"D:", 0, 0, {{L"Data", 0, offD, {}}, {L"Off", 0x10, offD, {}}}},
        {L"C:", 0, 0, {{L"..\\Windows", 0, offBad, {}}}},  // not a plain drive path
        {L"\\\\server", 0, 0, {{L"share", 0, offBad, {}}}},
    }}};

    EclWriter w;
    w.Str(o.header).Str(o.user).Str(o.sel3);
    w.Int(1);
    WriteItem(w, {L"ignored", 0, 5, {}});
    w.Str(o.tail1).Int(0).Str(o.tail2).Int(0).Str(o.tail3);
    w.Int(2).Str(L"one").WStr(L"two").Str(o.sel5);
    WriteTree(w, regTree);
    w.Int(static_cast<int64_t>(reg.size())).Raw(reg.bytes()).Str(o.sel7);
    WriteTree(w, fileTree);
    w.Int(static_cast<int64_t>(files.size())).Raw(files.bytes()).Str(o.sel9);
    Ecl e;
    e.sysStart = w.size();
    if (o.sysPart) o.sysPart(w);
    else w.Int(0).Int(0);
    e.bytes = w.bytes();
    return e;
}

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

const wchar_t kExpectedReg[] =
    L"\xFEFF"
    L"Windows Registry Editor Version 5.00\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n\"Ver\"=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n@=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Off\\On]\r\n@=-\r\n\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool]\r\n@=-\r\n\r\n"
    L"[HKEY_USERS\\S-1-5-21\\Software\\Tool\\Settings]\r\n\"Quote\\\"Na\\\\me\"=-\r\n\r\n"
    L"[HKEY_CLASSES_ROOT\\.tool]\r\n@=-\r\n\r\n";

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
    o.sysPart = [](EclWriter& w) { w.Int(0).Int(3).Raw("abc"); };
    // a registry tree without kept items: only a root that cannot be restored
    EclWriter w;
    w.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE *").Str(L"alice").Str(kSel);
    w.Int(0).Str(kSel).Int(0).Str(kSel).Int(0).Str(L"idNocheckFiles").Int(0).Str(kSel);
    w.Int(0).Int(0).Str(kSel);  // no registry items
    w.Int(1);
    WriteItem(w, {L"C", 0, 1, {}});
    w.Int(0).Str(kSel);  // file item with an offset outside an empty block
    w.Int(0).Int(0);
    Outcome bad = Import(dir, w.bytes(), L"nofiles.ECL");
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_TRUE(StartsWith(bad.errors[0], L"Error #8<br>Incompatible protocoll-file:<br>"));

    EclWriter w2;
    w2.Str(L"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *").Str(L"ALICE").Str(kSel);
    w2.Int(0).Str(kSel).Int(0).Str(kSel).Int(0).Str(L"idNocheckFiles").Int(0).Str(kSel);
    w2.Int(0).Int(0).Str(kSel).Int(0).Int(0).Str(kSel);
    const Outcome run = Import(dir, w2.bytes(), L"empty.ECL");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.asked.empty());  // the same user, in other case
    EXPECT_FALSE(Exists(dir / L"logs\\empty.reg"));
    ProtocolText p;
    ASSERT_TRUE(p.Load(run.protocol));
    EXPECT_TRUE(p.Section(L"UninstallFullKeys").empty());  // attaches to nothing
    EXPECT_TRUE(p.Section(L"Registry").empty());
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"(PV4) empty.ECL"});
}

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
    for (size_t len = 0; len < e.sysStart; ++len) {
        const Outcome run = Import(dir, e.bytes.substr(0, len));
        EXPECT_FALSE(run.ok) << len;
        EXPECT_EQ(run.errors.size(), 1u) << len;
        EXPECT_FALSE(Exists(dir / L"logs\\my.tool.txt")) << len;
    }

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
             w.Int(1);
             for (int i = 0; i < 5000; ++i) w.Str(L"n").Int(0).Int(0).Int(0).Bool(false).Int(0).Int(1);
         }},
    };
    for (const auto& c : cases) {
        EclWriter w = prefix();
        c.rest(w);
        const Outcome run = Import(dir, w.bytes());
        EXPECT_FALSE(run.ok) << c.what;
        ASSERT_EQ(run.errors.size(), 1u) << c.what;
        EXPECT_TRUE(StartsWith(run.errors[0], L"Error #3<br>")) << c.what;
    }
}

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
