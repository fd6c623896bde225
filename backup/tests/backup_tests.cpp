// Backup sets: the writer's text against Wine's own "reg export", restores through "reg import",
// sets that cannot be saved, the information file, and the list engine's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "backup/registry_backup.h"
#include "backup/backup_sets.h"
#include "uninstall/inventory.h"

using namespace pv;

namespace {

// The HKEY_USERS place puts its tree below this SID; the tests create the keys there themselves.
const std::wstring kConsoleSid = L"S-1-5-21-0-0-0-1000";

// The reference text comes from the system's own reg.exe, not from the writer under test.
std::wstring RegExe() { return SystemFolder + L"\\reg.exe"; }

// Wine's "reg export" of a key path ("HKEY_...\..."); empty when it fails.
std::string RegExport(const std::wstring& fullPath, const std::wstring& file) {
    // /y lets each place's loop iteration overwrite the reference file left by the previous one; a
    // non-zero exit code or an unreadable file yields an empty string, which the callers assert
    // against.
    const int rc = pvtest::Run(L"\"" + RegExe() + L"\" export \"" + fullPath + L"\" \"" + file + L"\" /y");
    std::string bytes;
    if (rc != 0 || !ReadFileBytes(file, bytes)) return {};
    return bytes;
}

// Returns reg's exit code; every caller requires 0.
int RegImport(const std::wstring& file) { return pvtest::Run(L"\"" + RegExe() + L"\" import \"" + file + L"\""); }

// The raw UTF-16LE bytes of a wide string, two per unit and without a terminating zero; Utf16z
// appends one.
std::string Bytes(const std::wstring& w) {
    std::string b(w.size() * 2, '\0');
    if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
    return b;
}

// The inverse of Bytes; an odd trailing byte is dropped by the division, so 7 bytes give 3 units.
std::wstring Wide(const std::string& b) {
    std::wstring w(b.size() / 2, L'\0');
    if (!w.empty()) std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}

// Writes the bytes exactly as given under any type number, so malformed data (short DWORDs,
// strings without a zero) can be set up.
bool WriteRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const std::string& data) {
    return RegWriteValue(root, key, name, data.data(), static_cast<DWORD>(data.size()), type);
}

// A string as REG_SZ normally stores it: L"ab" becomes 6 bytes, the last two zero.
std::string Utf16z(const std::wstring& s) { return Bytes(s + std::wstring(1, L'\0')); }

// Bytes (i·7 + 3) mod 256, i.e. 3, 10, 17, …; since 7 is odd the pattern repeats only every 256
// bytes, so a misplaced wrapped line cannot compare equal.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// Every kind of value the writer must carry, set under key.
struct ValueCase {
    // One value to create: name (empty for the default value), registry type and raw data bytes.
    const wchar_t* name;
    DWORD type;
    std::string data;
};
// QWORD and DWORD data are copied in the host's byte order. The Multi string's length of 20 also
// takes the literal's own terminating zero: 5 + 1 + 1 + 5 + 1 + 4 + 2 = 19 units written out, so
// the data ends in three zero units and holds an empty string between "first" and "third".
std::vector<ValueCase> AllValueKinds() {
    std::string qword(8, '\0');
    const uint64_t q = 0x0123456789ABCDEFull;
    std::memcpy(qword.data(), &q, 8);
    std::string dword(4, '\0');
    const uint32_t d = 0xDEADBEEF;
    std::memcpy(dword.data(), &d, 4);
    return {
        {L"", REG_SZ, ""},  // empty default
        {L"Path", REG_SZ, Utf16z(L"C:\\Program Files\\a \"quoted\" b\\\\server\\share\\")},
        {L"Name\\with \"quote\"", REG_SZ, Utf16z(L"\\")},
        {L"EmptyString", REG_SZ, Utf16z(L"")},
        {L"Expand", REG_EXPAND_SZ, Utf16z(L"%ProgramFiles%\\Vendor\\app.exe")},
        {L"Multi", REG_MULTI_SZ, Bytes(std::wstring(L"first\0\0third\0C:\\x\0\0", 20))},
        {L"Dword", REG_DWORD, dword},
        {L"Qword", REG_QWORD, qword},
        {L"BinaryShort", REG_BINARY, std::string("\x00\x01\xfe\xff\x10", 5)},
        {L"BinaryLong", REG_BINARY, Pattern(9000)},
        {L"BinaryEmpty", REG_BINARY, ""},
        {L"None", REG_NONE, std::string("\x01\x02\x03", 3)},
        {L"NoneEmpty", REG_NONE, ""},
        {L"OddType", 0x99, std::string("\x05\x06", 2)},
        {L"LineBreaks", REG_SZ, Utf16z(L"line one\r\nline two")},
    };
}

// withLineBreaks is false wherever the text is compared with reg export's, because the writer puts
// a string with line breaks in hex(1) form.
void FillTree(HKEY root, const std::wstring& key, bool withLineBreaks) {
    for (const auto& v : AllValueKinds()) {
        const std::wstring name = v.name;
        if (!withLineBreaks && name == L"LineBreaks") continue;
        ASSERT_TRUE(WriteRaw(root, key, name, v.type, v.data)) << std::string(name.begin(), name.end());
    }
    // A subkey without a default value, one below it, and an empty one.
    ASSERT_TRUE(RegWriteString(root, key + L"\\Sub", L"InSub", L"x\\y"));
    ASSERT_TRUE(RegWriteInteger(root, key + L"\\Sub\\Deeper", L"Level", 2));
    ASSERT_TRUE(WriteRaw(root, key + L"\\Sub\\Deeper", L"Blob", REG_BINARY, Pattern(100)));
    // Writing and then deleting the default value leaves Empty as a key with no values at all,
    // which must still be saved and restored as a bare key.
    ASSERT_TRUE(RegWriteString(root, key + L"\\Empty", L"", L""));
    ASSERT_TRUE(RegDeleteValue(root, key + L"\\Empty", L""));
}

// Where a tree can live: a root, the key path and the path "reg" sees.
struct Place {
    // label names the place in SCOPED_TRACE output.
    const char* label;
    HKEY root;
    std::wstring base;  // below the root
};

// The third place is the 32-bit view's path; the round-trip test also opens it through
// KEY_WOW64_32KEY.
std::vector<Place> Places() {
    return {
        {"HKLM", HKEY_LOCAL_MACHINE, L"SOFTWARE\\PurvaneTest"},
        {"HKU_SID", HKEY_USERS, kConsoleSid + L"\\Software\\PurvaneTest"},
        {"HKLM_32bit_view", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\PurvaneTest"},
    };
}

// Each test starts with the 64-bit registry view, no console user SID, and ProgramFolder pointing
// at a scratch folder, so BackupsFolder() lands in that scratch folder.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        DetectEnvironment();
        SetConsoleUserSidForRegistry(L"");
        SetRegistryView64(true);
        ProgramFolder = program_.path();
    }
    void TearDown() override {
        // Every key made by NewKey is removed here, also after a failed assertion.
        for (const auto& [root, key] : keys_) RegDeleteKeyTree(root, key);
    }
    std::wstring NewKey(HKEY root, const std::wstring& base) {
        // A unique name per key keeps runs and places from seeing each other's trees; recording it
        // lets TearDown remove it.
        const std::wstring key = base + L"\\" + pvtest::UniqueName(L"bk");
        keys_.emplace_back(root, key);
        return key;
    }
    // The "HKEY_…\key" form that reg.exe takes on its command line.
    static std::wstring Full(HKEY root, const std::wstring& key) { return RootKeyName(root) + L"\\" + key; }
    std::wstring Tmp(const std::wstring& name) const { return files_ / name; }
    // An unreadable or missing file reads as empty, so such a file compares equal to "".
    std::string ReadAll(const std::wstring& path) const {
        std::string b;
        ReadFileBytes(path, b);
        return b;
    }

    pvtest::ScratchDir program_{L"prog"}, files_{L"files"};
    std::vector<std::pair<HKEY, std::wstring>> keys_;
    pvtest::ScopedEnvironment environment_;
};

// ---- the text ------------------------------------------------------------------------------

TEST_F(BackupTest, KeyTextIsWhatRegExportWritesWithoutItsHeader) {
    // For each place the writer's key text must equal reg export's file after its 41-unit header;
    // the header is asserted first so the offset used for the comparison is right.
    for (const Place& p : Places()) {
        SCOPED_TRACE(p.label);
        const std::wstring key = NewKey(p.root, p.base);
        FillTree(p.root, key, false);
        const std::string exported = RegExport(Full(p.root, key), Tmp(L"ref.reg"));
        ASSERT_FALSE(exported.empty());
        std::wstring ours;
        ASSERT_TRUE(RegExportKeyText(p.root, key, ours));
        const std::wstring ref = Wide(exported);
        ASSERT_EQ(ref.substr(0, kRegFileHeaderLength), std::wstring(kRegFileHeader, kRegFileHeaderLength));
        EXPECT_EQ(ours, ref.substr(kRegFileHeaderLength));
    }
}

// Each case pairs a value with its exact line. No data under REG_SZ still writes "". A DWORD of
// other than 4 bytes falls back to hex(4). REG_EXPAND_SZ and REG_MULTI_SZ are always bytes
// including their zeros. A REG_SZ with a line break, no terminator or an inner zero becomes
// hex(1). An unknown type prints its number in lowercase hex, as in hex(20000).
TEST_F(BackupTest, ValueLinesTable) {
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
        const wchar_t* line;
    };
    const Case cases[] = {
        {L"", REG_SZ, Utf16z(L"C:\\a\"b"), L"@=\"C:\\\\a\\\"b\""},
        {L"a\\b", REG_SZ, Utf16z(L""), L"\"a\\\\b\"=\"\""},
        {L"n", REG_SZ, "", L"\"n\"=\"\""},
        {L"n", REG_DWORD, std::string("\x2a\0\0\0", 4), L"\"n\"=dword:0000002a"},
        {L"n", REG_DWORD, std::string("\x2a\0", 2), L"\"n\"=hex(4):2a,00"},
        {L"n", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8), L"\"n\"=hex(b):01,00,00,00,00,00,00,80"},
        {L"n", REG_EXPAND_SZ, Utf16z(L"%A%"), L"\"n\"=hex(2):25,00,41,00,25,00,00,00"},
        {L"n", REG_MULTI_SZ, Bytes(std::wstring(L"a\0\0", 3)), L"\"n\"=hex(7):61,00,00,00,00,00"},
        {L"n", REG_NONE, "", L"\"n\"=hex(0):"},
        {L"n", REG_BINARY, "", L"\"n\"=hex:"},
        {L"n", REG_SZ, Utf16z(L"a\nb"), L"\"n\"=hex(1):61,00,0a,00,62,00,00,00"},
        {L"n", REG_SZ, Bytes(L"ab"), L"\"n\"=hex(1):61,00,62,00"},
        {L"n", REG_SZ, Bytes(std::wstring(L"a\0b\0", 4)), L"\"n\"=hex(1):61,00,00,00,62,00,00,00"},
        {L"n", 0x20000, "\x01", L"\"n\"=hex(20000):01"},
        // 23 bytes fit the first line after "n"=hex:, then the line breaks.
        {L"n", REG_BINARY, std::string(26, '\x11'),
         L"\"n\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\r\n  11,11,11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        EXPECT_EQ(RegValueLine(c.name, c.type, reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.line);
    }
}

// ---- round trips through Wine's reg import ---------------------------------------------------

TEST_F(BackupTest, KeyTreeRoundTripsThroughRegImportByteIdentical) {
    // Per place: export, save the tree into a new set, delete it, import the set, export again;
    // both exports must be byte-identical. A whole tree with its subkeys counts as one saved key.
    for (const Place& p : Places()) {
        SCOPED_TRACE(p.label);
        const std::wstring key = NewKey(p.root, p.base);
        FillTree(p.root, key, true);
        const std::string before = RegExport(Full(p.root, key), Tmp(L"before.reg"));
        ASSERT_FALSE(before.empty());

        const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
        ASSERT_FALSE(set.empty());
        ASSERT_TRUE(Backup_WriteInfo(set, L"TEST", L"", true, L"round trip"));
        ASSERT_TRUE(Backup_RegistryKey(p.root, key, set));
        EXPECT_EQ(Backup_SavedKeys(), 1u);
        ASSERT_TRUE(Backup_Finish(set));

        ASSERT_TRUE(RegDeleteKeyTree(p.root, key));
        ASSERT_FALSE(RegKeyExists(p.root, key));
        ASSERT_EQ(RegImport(set), 0);
        const std::string after = RegExport(Full(p.root, key), Tmp(L"after.reg"));
        EXPECT_EQ(after, before);
        // Every value came back with its type and bytes, also those "reg export" cannot show.
        for (const auto& v : AllValueKinds()) {
            std::vector<uint8_t> data;
            DWORD type = 0;
            ASSERT_TRUE(RegReadRaw(p.root, key, v.name, data, type));
            EXPECT_EQ(type, v.type);
            // A REG_SZ written with no bytes comes back as one zero unit (two zero bytes), since
            // it is saved as "" and the import stores a terminated empty string.
            const std::string expect = v.type == REG_SZ && v.data.empty() ? std::string(2, '\0') : v.data;
            EXPECT_EQ(std::string(data.begin(), data.end()), expect) << std::string(v.name, v.name + wcslen(v.name));
        }
        // The Empty subkey must come back with no default value.
        EXPECT_FALSE(RegValueExists(p.root, key + L"\\Empty", L""));
        // For the Wow6432Node place, opening the key's own name under the plain SOFTWARE path
        // through the 32-bit view shows the import wrote to the redirected location.
        if (p.root == HKEY_LOCAL_MACHINE && StartsWithI(p.base, L"SOFTWARE\\Wow6432Node")) {
            // The 32-bit view sees the restored tree at its own path.
            UniqueHKey h;
            const std::wstring viewPath = L"SOFTWARE\\PurvaneTest\\" + key.substr(key.find_last_of(L'\\') + 1);
            EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, viewPath.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, h.put()),
                      ERROR_SUCCESS);
        }
    }
}

// Malformed data that "reg export" shows wrongly (a DWORD of 2 bytes is printed with whatever
// follows in memory, a string without its zero loses its last character): the set carries the
// bytes, so nothing of them is lost on the way back.
TEST_F(BackupTest, MalformedValuesComeBackWithoutLoss) {
    // restored is what the import yields: Unterminated gains a terminating zero, and the others
    // come back byte for byte because the writer saves them as bytes.
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
        std::string restored;  // what comes back through "reg import"
    };
    const Case cases[] = {
        {L"ShortDword", REG_DWORD, std::string("\x07\x00", 2), std::string("\x07\x00", 2)},
        {L"LongDword", REG_DWORD, std::string("\x01\x02\x03\x04\x05", 5), std::string("\x01\x02\x03\x04\x05", 5)},
        // The importer terminates strings given as bytes; every character survives.
        {L"Unterminated", REG_SZ, Bytes(L"abc"), Utf16z(L"abc")},
        {L"InnerZero", REG_SZ, Bytes(std::wstring(L"a\0b\0", 4)), Bytes(std::wstring(L"a\0b\0", 4))},
        // (String bytes of odd length are written as they are too; Wine's importer cuts them.)
    };
    for (const Place& p : Places()) {
        SCOPED_TRACE(p.label);
        const std::wstring key = NewKey(p.root, p.base);
        for (const Case& c : cases) ASSERT_TRUE(WriteRaw(p.root, key, c.name, c.type, c.data));
        const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
        ASSERT_TRUE(Backup_RegistryKey(p.root, key, set));
        ASSERT_TRUE(RegDeleteKeyTree(p.root, key));
        ASSERT_EQ(RegImport(set), 0);
        for (const Case& c : cases) {
            std::vector<uint8_t> data;
            DWORD type = 0;
            ASSERT_TRUE(RegReadRaw(p.root, key, c.name, data, type)) << std::string(c.name, c.name + wcslen(c.name));
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(std::string(data.begin(), data.end()), c.restored) << std::string(c.name, c.name + wcslen(c.name));
        }
    }
}

// The default value is removed first, so its save must be the line @=-, and NotThereYet is saved
// as a deletion. After every value is changed, deleted or created, the import must bring back the
// exact earlier export and remove both again. Each call counts one saved value, deletions
// included: 15 kinds plus NotThereYet make 16.
TEST_F(BackupTest, ValueSavesRestoreEachValueAndDeleteWhatWasMissing) {
    for (const Place& p : Places()) {
        SCOPED_TRACE(p.label);
        const std::wstring key = NewKey(p.root, p.base);
        FillTree(p.root, key, true);
        ASSERT_TRUE(RegDeleteValue(p.root, key, L""));  // the default is missing now
        const std::string before = RegExport(Full(p.root, key), Tmp(L"before.reg"));
        ASSERT_FALSE(before.empty());

        const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
        ASSERT_FALSE(set.empty());
        std::vector<std::wstring> names;
        for (const auto& v : AllValueKinds()) names.push_back(v.name);
        names.push_back(L"NotThereYet");
        for (const auto& n : names) ASSERT_TRUE(Backup_RegistryValue(p.root, key, n, set));
        EXPECT_EQ(Backup_SavedValues(), names.size());
        const std::wstring text = Wide(ReadAll(set));
        // CR LF on both sides makes sure @=- stands as a whole line.
        EXPECT_NE(text.find(L"\r\n@=-\r\n"), std::wstring::npos);
        EXPECT_NE(text.find(L"\"NotThereYet\"=-"), std::wstring::npos);

        // Change everything: overwrite, delete, and create what was missing.
        for (const auto& v : AllValueKinds())
            if (std::wstring(v.name) == L"Expand") RegDeleteValue(p.root, key, v.name);
            else RegWriteString(p.root, key, v.name, L"changed");
        RegWriteString(p.root, key, L"NotThereYet", L"new");

        ASSERT_EQ(RegImport(set), 0);
        EXPECT_EQ(RegExport(Full(p.root, key), Tmp(L"after.reg")), before);
        EXPECT_FALSE(RegValueExists(p.root, key, L""));
        EXPECT_FALSE(RegValueExists(p.root, key, L"NotThereYet"));
    }
}

// The header is found at index 1 because index 0 holds the BOM; a second header must not exist.
// The newer block comes first, so importing the whole set writes "second" and then "first",
// leaving the oldest state.
TEST_F(BackupTest, TheSameKeyTwicePutsTheNewerBlockFirstUnderOneHeader) {
    const std::wstring key = NewKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PurvaneTest");
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"first");
    const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, set));
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"second");
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, set));
    const std::wstring text = Wide(ReadAll(set));
    EXPECT_EQ(text.find(L"Windows Registry Editor"), 1u);
    EXPECT_EQ(text.find(L"Windows Registry Editor", 2), std::wstring::npos);
    const size_t second = text.find(L"\"second\""), first = text.find(L"\"first\"");
    ASSERT_NE(second, std::wstring::npos);
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_LT(second, first);
    // Importing the whole set ends with the oldest state.
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"third");
    ASSERT_EQ(RegImport(set), 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"v"), L"first");
}

// The key is passed with a leading backslash; the deletion line must still show a single backslash
// after the root. Importing a key deletion also removes subkeys made after the save.
TEST_F(BackupTest, AMissingKeyIsSavedAsItsDeletion) {
    const std::wstring key = NewKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PurvaneTest");
    const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, L"\\" + key, set));
    EXPECT_NE(Wide(ReadAll(set)).find(L"[-HKEY_LOCAL_MACHINE\\" + key + L"]\r\n"), std::wstring::npos);
    RegWriteString(HKEY_LOCAL_MACHINE, key + L"\\made\\later", L"x", L"y");
    ASSERT_EQ(RegImport(set), 0);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key));
}

// ---- saves that cannot be made ---------------------------------------------------------------

TEST_F(BackupTest, AFailedSaveKeepsTheEarlierBlocksAndReportsFailure) {
    // A handle opened without sharing makes reading or replacing the set fail. All three saves
    // must then report false, leave the file byte for byte and the counters unchanged, and leave
    // no temporary file beside it; the folder holds only the set, since no information file was
    // written.
    const std::wstring key = NewKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PurvaneTest");
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"kept");
    const std::wstring set = Backup_CreateFile(files_.path(), L"TEST");
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, set));
    ASSERT_TRUE(Backup_RegistryValue(HKEY_LOCAL_MACHINE, key, L"v", set));
    const std::string earlier = ReadAll(set);
    const uint32_t keys = Backup_SavedKeys(), values = Backup_SavedValues();
    {
        // Held open without sharing by someone else: the set cannot be replaced.
        UniqueFile lock(::CreateFileW(set.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        EXPECT_FALSE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, set));
        EXPECT_FALSE(Backup_RegistryValue(HKEY_LOCAL_MACHINE, key, L"v", set));
        EXPECT_FALSE(Backup_PrependText(L"[HKEY_LOCAL_MACHINE\\x]\r\n\r\n", set));
    }
    EXPECT_EQ(ReadAll(set), earlier);
    EXPECT_EQ(Backup_SavedKeys(), keys);
    EXPECT_EQ(Backup_SavedValues(), values);
    // No temporary files are left beside the set.
    std::vector<std::wstring> left;
    FindFiles(files_.path(), L"*", left);
    EXPECT_EQ(left.size(), 1u);
    // Without a set name nothing counts as saved.
    EXPECT_FALSE(Backup_PrependText(L"[HKEY_LOCAL_MACHINE\\x]\r\n\r\n", L""));
    EXPECT_FALSE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, L""));
}

// Creation fails both when the folder is a plain file and for a path below that file, which stays
// untouched; module codes with path parts or an empty code are refused too.
TEST_F(BackupTest, ASetCannotBeCreatedWhereTheFolderIsAPlainFile) {
    ASSERT_TRUE(files_.WriteFile(L"Backups", "not a folder"));
    EXPECT_EQ(Backup_CreateFile(files_ / L"Backups", L"UNINSTALL"), L"");
    EXPECT_EQ(Backup_CreateFile(files_ / L"Backups\\deeper", L"UNINSTALL"), L"");
    EXPECT_EQ(ReadAll(files_ / L"Backups"), "not a folder");
    // Module codes are names, not paths.
    EXPECT_EQ(Backup_CreateFile(files_.path(), L"..\\x"), L"");
    EXPECT_EQ(Backup_CreateFile(files_.path(), L""), L"");
}

// Twenty sets are made back to back, mostly within the same millisecond. Each set file is created
// by PrependText, because Backup_CreateFile creates no file and the next name must differ from the
// ones already present. The nested folder is created with its parents.
TEST_F(BackupTest, NamesAreUniqueAndCarryModuleAndStamp) {
    const std::wstring dir = files_ / L"a\\b\\Backups";
    std::map<std::wstring, int> seen;
    for (int i = 0; i < 20; ++i) {
        const std::wstring set = Backup_CreateFile(dir, L"RC");
        ASSERT_FALSE(set.empty());
        ASSERT_TRUE(Backup_PrependText(L"[-HKEY_LOCAL_MACHINE\\x]\r\n", set));
        EXPECT_EQ(++seen[set], 1);
        EXPECT_TRUE(StartsWithI(set, dir + L"\\RC_"));
        EXPECT_TRUE(ParseBackupNameStamp(set).has_value());
    }
    EXPECT_TRUE(DirectoryExists(dir));
}

// ---- the uninstall entry ---------------------------------------------------------------------

class DeleteEntryTest : public BackupTest {
protected:
    // The DisplayName holds quotes, CR LF and a line that looks like an INI section, to show that
    // it cannot add entries to the set's information file.
    TTreeData_Uninstall MakeEntry() {
        const std::wstring key = NewKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
        RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Tool \"X\"\r\n[Files]\r\nFileCount=1");
        RegWriteExpandString(HKEY_LOCAL_MACHINE, key, L"UninstallString", L"%ProgramFiles%\\Tool\\unins.exe");
        RegWriteString(HKEY_LOCAL_MACHINE, key + L"\\Sub", L"a", L"b");
        TTreeData_Uninstall d;
        d.root = HKEY_LOCAL_MACHINE;
        d.Key = key;
        d.DisplayName = RegReadString(HKEY_LOCAL_MACHINE, key, L"DisplayName");
        return d;
    }
};

// The statistics live in the registry and accumulate across runs, so only their increase is
// checked. An empty box means no message was shown. Each of CR and LF in the display becomes one
// blank, and "[Files]" does not turn into a section with extra files. After restoring and deleting
// the set, both of its files are gone.
TEST_F(DeleteEntryTest, TheEntryIsDeletedAfterItsSaveAndComesBack) {
    const TTreeData_Uninstall d = MakeEntry();
    const std::string before = RegExport(Full(d.root, d.Key), Tmp(L"before.reg"));
    auto stat = [](const wchar_t* name) { return RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, name); };
    const int64_t created = stat(L"Backups_Created"), savedKeys = stat(L"Backups_SavedKeys");
    const int64_t deleted = stat(L"Backups_Deleted");
    std::wstring box = L"unset";
    ASSERT_TRUE(Delete_UninstallEntry(d, true, &box));
    EXPECT_EQ(box, L"");
    EXPECT_FALSE(RegKeyExists(d.root, d.Key));
    EXPECT_EQ(stat(L"Backups_Created"), created + 1);
    EXPECT_EQ(stat(L"Backups_SavedKeys"), savedKeys + 1);

    TBackups list(nullptr);
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), 1u);
    const TTreeData_Backup& b = list.Tree().At(0).data;
    EXPECT_EQ(b.Modul, L"UNINSTALL");
    EXPECT_EQ(b.Action, L"UNINSTALL_DELETED");
    // The display text stays on one line: it cannot add entries to the information file.
    EXPECT_EQ(b.Display, L"Tool \"X\"  [Files]  FileCount=1");
    EXPECT_TRUE(ExtraFiles_Get(b.FullPath_Inifile).empty());
    int64_t keys = 0, values = 0, files = 0;
    list.Get_Details(b, keys, values, files);
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(values, 0);
    EXPECT_EQ(files, 0);
    EXPECT_EQ(b.User, BackupUserName());
    EXPECT_LT(std::abs(b.DateTime - NowLocal()), 60.0 / 86400);

    list.Tree().At(0).selected = true;
    const RestoreResult r = list.Restore_SelectedChecked();
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored);
    EXPECT_EQ(r.message, MessageId::MESSAGEHTML_BACKUPS_RESTORE_OK);
    EXPECT_EQ(RegExport(Full(d.root, d.Key), Tmp(L"after.reg")), before);
    EXPECT_EQ(list.Delete_Selected_Backups(), 1u);
    EXPECT_EQ(stat(L"Backups_Deleted"), deleted + 1);
    std::vector<std::wstring> left;
    FindFiles(BackupsFolder(), L"*", left);
    EXPECT_TRUE(left.empty());
}

// With the backups folder replaced by a plain file, the deletion must fail with the five-line
// message, and the entry and the file must stay unchanged.
TEST_F(DeleteEntryTest, AnUnsaveableSetLeavesTheEntryAndTheFolderAlone) {
    const TTreeData_Uninstall d = MakeEntry();
    const std::string before = RegExport(Full(d.root, d.Key), Tmp(L"before.reg"));
    ASSERT_TRUE(program_.WriteFile(L"Backups", "older content"));
    std::wstring box;
    EXPECT_FALSE(Delete_UninstallEntry(d, true, &box));
    EXPECT_EQ(box,
              L"Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n-Insufficient "
              L"rights\r\n- Operation blocked by another Software (Security-Software)");
    EXPECT_EQ(RegExport(Full(d.root, d.Key), Tmp(L"after.reg")), before);
    EXPECT_EQ(ReadAll(program_ / L"Backups"), "older content");
}

// The first deletion leaves two files, the registry file and the information file. While the
// folder is moved aside and a plain file stands in its place, the second deletion must fail and
// keep its key; afterwards both old files are compared byte for byte.
TEST_F(DeleteEntryTest, OlderSetsStayWhenANewSetFails) {
    // One set exists; while a second entry is deleted the folder is a plain file (the sets moved
    // aside), so its set cannot be made. Afterwards the first set is exactly as it was.
    const TTreeData_Uninstall first = MakeEntry();
    ASSERT_TRUE(Delete_UninstallEntry(first, true));
    std::vector<std::wstring> sets;
    FindFiles(BackupsFolder(), L"*", sets);
    ASSERT_EQ(sets.size(), 2u);
    std::map<std::wstring, std::string> content;
    for (const auto& f : sets) content[f] = ReadAll(f);

    const TTreeData_Uninstall second = MakeEntry();
    const std::wstring aside = program_ / L"aside";
    ASSERT_TRUE(::MoveFileW(BackupsFolder().c_str(), aside.c_str()));
    ASSERT_TRUE(program_.WriteFile(L"Backups", "x"));
    EXPECT_FALSE(Delete_UninstallEntry(second, true));
    EXPECT_TRUE(RegKeyExists(second.root, second.Key));
    ASSERT_TRUE(::DeleteFileW(BackupsFolder().c_str()));
    ASSERT_TRUE(::MoveFileW(aside.c_str(), BackupsFolder().c_str()));
    std::vector<std::wstring> now;
    FindFiles(BackupsFolder(), L"*", now);
    ASSERT_EQ(now.size(), 2u);
    for (const auto& f : now) EXPECT_EQ(ReadAll(f), content[f]);
}

// Without a backup the key is deleted and the backups folder is never created.
TEST_F(DeleteEntryTest, WithoutBackupTheKeyGoesAndNoSetIsMade) {
    const TTreeData_Uninstall d = MakeEntry();
    EXPECT_TRUE(Delete_UninstallEntry(d, false));
    EXPECT_FALSE(RegKeyExists(d.root, d.Key));
    EXPECT_FALSE(DirectoryExists(BackupsFolder()));
}

// ---- the information file --------------------------------------------------------------------

// The date forms themselves are checked in backup_date_parse_tests.cpp; here the file's own.
TEST(BackupInfo, TheWrittenDateTimeReadsBack) {
    // The fixed written form must read back within half a second, and the _250 in a name stamp
    // adds 0.25 s.
    const double at = *EncodeDate(2024, 3, 7) + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    EXPECT_EQ(FormatBackupDateTime(at), L"2024-03-07 13:05:09");
    EXPECT_NEAR(*ParseBackupDateTime(FormatBackupDateTime(at)), at, 0.5 / 86400);
    EXPECT_NEAR(*ParseBackupNameStamp(L"C:\\Backups\\RC_2024_03_07_13_05_09_250.reg"), at + 0.25 / 86400, 0.001 / 86400);
}

// Two characters are too few, and the first character must be A to Z in either case: "äbc" and
// "1user" give Default, while "zed" stays.
TEST(BackupInfo, UserNameRule) {
    EXPECT_EQ(BackupUserNameFrom(L"root"), L"root");
    EXPECT_EQ(BackupUserNameFrom(L"Al"), L"Default");
    EXPECT_EQ(BackupUserNameFrom(L"äbc"), L"Default");
    EXPECT_EQ(BackupUserNameFrom(L"1user"), L"Default");
    EXPECT_EQ(BackupUserNameFrom(L"zed"), L"zed");
}

// The ANSI file uses CR LF and blanks around "="; the UTF-8 file uses LF and a lowercase section,
// and lookups ignore case. Saving writes the FF FE BOM. The CR LF in the new Display become two
// blanks, so "[x]" stays inside the value and no section x appears.
TEST(BackupInfo, IniReadsOlderEncodingsAndWritesUtf16) {
    pvtest::ScratchDir dir(L"ini");
    ASSERT_TRUE(dir.WriteFile(L"ansi.ini", "[Backup]\r\nModul=RC\r\nDisplay = x y \r\n[Files]\r\nFileCount=2\r\n"));
    ASSERT_TRUE(dir.WriteFile(L"utf8.ini", "\xEF\xBB\xBF[backup]\nmodul=FA\n"));
    TBackupIni a, u;
    ASSERT_TRUE(a.Load(dir / L"ansi.ini"));
    ASSERT_TRUE(u.Load(dir / L"utf8.ini"));
    EXPECT_EQ(a.Get(L"BACKUP", L"modul"), L"RC");
    EXPECT_EQ(a.Get(L"Backup", L"Display"), L"x y");
    EXPECT_EQ(a.GetInt(L"Files", L"FileCount"), 2);
    EXPECT_EQ(u.Get(L"Backup", L"Modul"), L"FA");
    a.Set(L"Backup", L"Display", L"Ünïcode\r\n[x]");
    ASSERT_TRUE(a.Save(dir / L"ansi.ini"));
    std::string raw;
    ASSERT_TRUE(ReadFileBytes(dir / L"ansi.ini", raw));
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
    TBackupIni again;
    ASSERT_TRUE(again.Load(dir / L"ansi.ini"));
    EXPECT_EQ(again.Get(L"Backup", L"Display"), L"Ünïcode  [x]");
    EXPECT_EQ(again.GetInt(L"Files", L"FileCount"), 2);
    EXPECT_FALSE(again.Has(L"x", L"anything"));
}

// ---- the list engine -------------------------------------------------------------------------

class BackupListTest : public BackupTest {
protected:
    // A set with an information file only (and optionally a registry file), dated `date`.
    std::wstring MakeSet(const std::wstring& base, double date, const std::wstring& user = L"",
                         const std::string& reg = {}) {
        // Only the information file is written unless reg has content; Display "3" becomes the
        // argument of the action text in the selection test.
        const std::wstring ini = files_ / (base + L".ini");
        TBackupIni f;
        f.Set(L"Backup", L"DateTime", FormatBackupDateTime(date));
        f.Set(L"Backup", L"Modul", L"RC");
        f.Set(L"Backup", L"Action", L"RC_DELETED");
        f.Set(L"Backup", L"Display", L"3");
        f.Set(L"Backup", L"User", user.empty() ? BackupUserName() : user);
        EXPECT_TRUE(f.Save(ini));
        if (!reg.empty()) {
            EXPECT_TRUE(files_.WriteFile(base + L".reg", reg));
        }
        return ini;
    }
};

// The clock is fixed at noon. Ages count whole days, truncated, and a set is old only beyond the
// given number: 30 d 23:59 counts 30 and is not old at 30, while 31 days or more are; the future
// set counts 0. At 30 that gives exactly31, d31_1s and d400; of the five left, three exceed 7 days
// and two exceed 29.
TEST_F(BackupListTest, OldSetsSplitAtWholeDays) {
    const double now = *EncodeDate(2026, 6, 15) + 12 / 24.0;
    struct Case {
        const wchar_t* name;
        double ageDays;
        bool oldAt30;
        uint32_t days;
    };
    const Case cases[] = {
        {L"fresh", 0, false, 0},
        {L"d29", 29.5, false, 29},
        {L"exactly30", 30.0, false, 30},
        {L"d30_23h59", 30 + (23 * 60 + 59) / 1440.0, false, 30},
        {L"exactly31", 31.0, true, 31},
        {L"d31_1s", 31 + 1 / 86400.0, true, 31},
        {L"d400", 400, true, 400},
        {L"future", -3, false, 0},
    };
    for (const Case& c : cases) MakeSet(std::wstring(L"RC_") + c.name, now - c.ageDays, L"", "reg");
    TBackups list(nullptr, files_.path());
    list.Now = [now] { return now; };
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), std::size(cases));
    EXPECT_EQ(list.Get_OldCount(30), 3u);
    EXPECT_EQ(list.Select_OldBackups(30), 3u);
    for (size_t i = 0; i < list.Tree().Count(); ++i) {
        const auto& node = list.Tree().At(i);
        for (const Case& c : cases)
            if (EndsWithI(node.data.FullPath_Inifile, std::wstring(L"RC_") + c.name + L".ini")) {
                EXPECT_EQ(node.selected, c.oldAt30) << std::string(c.name, c.name + wcslen(c.name));
                EXPECT_EQ(list.Get_Days_since_Backup(node.data), c.days) << std::string(c.name, c.name + wcslen(c.name));
            }
    }
    EXPECT_EQ(list.Delete_Selected_Backups(), 3u);
    EXPECT_FALSE(FileExists(files_ / L"RC_exactly31.ini"));
    EXPECT_FALSE(FileExists(files_ / L"RC_exactly31.reg"));
    EXPECT_TRUE(FileExists(files_ / L"RC_exactly30.ini"));
    EXPECT_TRUE(FileExists(files_ / L"RC_exactly30.reg"));
    list.Read_Backups();
    EXPECT_EQ(list.Tree().Count(), std::size(cases) - 3);
    EXPECT_EQ(list.Select_OldBackups(7), 3u);  // d29, exactly30, d30_23h59
    EXPECT_EQ(list.Get_OldCount(29), 2u);
}

// The set's information file gets one extra file and a foreign user. The restore must be refused
// and change neither the registry nor the target. Under this user's name in capitals it restores
// both, so the user comparison ignores case.
TEST_F(BackupListTest, WrongUserRestoreIsRefusedAndChangesNothing) {
    const std::wstring key = NewKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PurvaneTest");
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"saved");
    const std::wstring set = Backup_CreateFile(files_.path(), L"ST");
    ASSERT_TRUE(Backup_WriteInfo(set, L"ST", L"ST_CHANGED", true, L""));
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, set));
    ASSERT_TRUE(Backup_Finish(set));
    // An extra file that a restore would copy back.
    const std::wstring target = files_ / L"target.txt";
    ASSERT_TRUE(files_.WriteFile(L"target.txt", "current"));
    const std::wstring ini = BackupInfoFileOf(set);
    TBackupIni f;
    ASSERT_TRUE(f.Load(ini));
    f.SetInt(L"Files", L"FileCount", 1);
    f.Set(L"Files", L"hosts", target);
    f.Set(L"Backup", L"User", L"SomebodyElse");
    ASSERT_TRUE(f.Save(ini));
    // The saved copy of extra file "hosts" is the set's base name with the extension .hosts, found
    // by dropping ".ini".
    ASSERT_TRUE(WriteFileAtomic(EndsWithI(ini, L".ini") ? ini.substr(0, ini.size() - 4) + L".hosts" : ini, "saved"));
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"v", L"changed");

    TBackups list(nullptr, files_.path());
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), 1u);
    list.Tree().At(0).selected = true;
    EXPECT_TRUE(list.created_by_different_User());
    RestoreResult r = list.Restore_SelectedChecked();
    EXPECT_EQ(r.outcome, RestoreOutcome::WrongUser);
    EXPECT_EQ(r.message, MessageId::MESSAGEHTML_BACKUPS_WRONG_USER);
    EXPECT_FALSE(Msg(r.message).empty());
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"v"), L"changed");
    EXPECT_EQ(ReadAll(target), "current");

    // The same set under this user's name restores both.
    f.Set(L"Backup", L"User", Upper(BackupUserName()));
    ASSERT_TRUE(f.Save(ini));
    list.Read_Backups();
    list.Tree().At(0).selected = true;
    EXPECT_FALSE(list.created_by_different_User());
    r = list.Restore_SelectedChecked();
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored);
    EXPECT_EQ(r.filesCopied, 1);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"v"), L"saved");
    EXPECT_EQ(ReadAll(target), "saved");
}

// one.txt is read-only but must still be replaced. The saved copy of two is held open without
// sharing, so its target must stay as it is. With no registry file in the set, one copied file
// counts as a restore.
TEST_F(BackupListTest, ExtraFilesReplaceTheirTargetsOnlyWhenTheCopySucceeds) {
    const std::wstring ini = MakeSet(L"FA_2026_01_01_00_00_00_000", NowLocal());
    TBackupIni f;
    ASSERT_TRUE(f.Load(ini));
    f.SetInt(L"Files", L"FileCount", 2);
    f.Set(L"Files", L"one", files_ / L"one.txt");
    f.Set(L"Files", L"two", files_ / L"two.txt");
    ASSERT_TRUE(f.Save(ini));
    ASSERT_TRUE(files_.WriteFile(L"FA_2026_01_01_00_00_00_000.one", "saved one"));
    ASSERT_TRUE(files_.WriteFile(L"FA_2026_01_01_00_00_00_000.two", "saved two"));
    ASSERT_TRUE(files_.WriteFile(L"one.txt", "current one"));
    ASSERT_TRUE(files_.WriteFile(L"two.txt", "current two"));
    ASSERT_TRUE(::SetFileAttributesW((files_ / L"one.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    TBackups list(nullptr, files_.path());
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), 1u);
    list.Tree().At(0).selected = true;
    {
        // The saved copy of "two" cannot be read: its target must stay as it is.
        UniqueFile lock(::CreateFileW((files_ / L"FA_2026_01_01_00_00_00_000.two").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        const RestoreResult r = list.Restore_SelectedChecked();
        EXPECT_EQ(r.outcome, RestoreOutcome::Restored);  // no registry file: one copy is success
        EXPECT_EQ(r.filesCopied, 1);
    }
    EXPECT_EQ(ReadAll(files_ / L"one.txt"), "saved one");
    EXPECT_EQ(ReadAll(files_ / L"two.txt"), "current two");
}

// A set's size is its registry file (3000), its information file and its readable extra files
// (500). Extra entries with path parts in the key, or with a relative target, are dropped. Without
// a DateTime, or with one earlier than the name's stamp, the stamp is used, including its
// milliseconds (010). A set under 1 KB is shown as 1 KB; larger sizes are shown as whole KB,
// truncated.
TEST_F(BackupListTest, ReadsSizesDatesAndIgnoresUnsafeExtraFiles) {
    const double now = NowLocal();
    const std::wstring ini = MakeSet(L"RC_2020_01_02_03_04_05_006", now - 2, L"", std::string(3000, 'r'));
    TBackupIni f;
    ASSERT_TRUE(f.Load(ini));
    f.SetInt(L"Files", L"FileCount", 3);
    f.Set(L"Files", L"ok", L"C:\\pvtest\\restored.txt");
    f.Set(L"Files", L"..\\..\\evil", L"C:\\pvtest\\x.txt");
    f.Set(L"Files", L"relative", L"x.txt");
    ASSERT_TRUE(f.Save(ini));
    ASSERT_TRUE(files_.WriteFile(L"RC_2020_01_02_03_04_05_006.ok", std::string(500, 'e')));
    // No date, and a date too old to be true: the name's stamp is used.
    const std::wstring noDate = files_ / L"FA_2021_05_06_07_08_09_010.ini";
    TBackupIni g;
    g.Set(L"Backup", L"Modul", L"FA");
    ASSERT_TRUE(g.Save(noDate));
    const std::wstring ancient = files_ / L"SM_2022_01_01_00_00_00_000.ini";
    TBackupIni h;
    h.Set(L"Backup", L"DateTime", L"01.01.1990 10:00:00");
    ASSERT_TRUE(h.Save(ancient));

    TBackups list(nullptr, files_.path());
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), 3u);
    std::map<std::wstring, TTreeData_Backup> byName;
    for (size_t i = 0; i < list.Tree().Count(); ++i) {
        const auto& d = list.Tree().At(i).data;
        byName[d.FullPath_Inifile.substr(d.FullPath_Inifile.find_last_of(L'\\') + 1)] = d;
    }
    const auto& rc = byName[L"RC_2020_01_02_03_04_05_006.ini"];
    EXPECT_EQ(rc.size, 3000 + FileSize64(ini) + 500);
    EXPECT_NEAR(rc.DateTime, now - 2, 1.0 / 86400);
    const std::vector<TBackupExtraFile> extras = ExtraFiles_Get(ini);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0].key, L"ok");
    EXPECT_EQ(extras[0].target, L"C:\\pvtest\\restored.txt");
    EXPECT_NEAR(byName[L"FA_2021_05_06_07_08_09_010.ini"].DateTime,
                *EncodeDate(2021, 5, 6) + (7 * 3600 + 8 * 60 + 9.010) / 86400, 0.01 / 86400);
    EXPECT_NEAR(byName[L"SM_2022_01_01_00_00_00_000.ini"].DateTime, *EncodeDate(2022, 1, 1), 0.01 / 86400);
    EXPECT_EQ(Backup_SizeText(byName[L"FA_2021_05_06_07_08_09_010.ini"]), L"1 KB");
    EXPECT_EQ(Backup_SizeText(rc), std::to_wstring(rc.size >> 10) + L" KB");
}

// With the recycle bin flag set, both files of the set must still leave the folder.
TEST_F(BackupListTest, DeletingToTheRecycleBinEmptiesTheFolder) {
    const std::wstring ini = MakeSet(L"RC_2026_01_01_00_00_00_000", NowLocal(), L"", "reg");
    TBackups list(nullptr, files_.path());
    list.FLAG_USE_RECYCLEBIN = true;
    list.Read_Backups();
    ASSERT_EQ(list.Tree().Count(), 1u);
    list.Tree().At(0).selected = true;
    EXPECT_EQ(list.Delete_Selected_Backups(), 1u);
    EXPECT_FALSE(FileExists(ini));
    EXPECT_FALSE(FileExists(BackupRegFileOf(ini)));
}

// With no sets the kind is Empty; with nothing selected, neither delete nor restore is offered;
// two selected allow delete only; one allows restore. Its HTML starts with the callback's module
// text escaped (<RC> becomes &lt;RC&gt;), followed by the action text formatted with Display "3".
TEST_F(BackupListTest, SelectionTextsAndAutoDeleteDecisions) {
    const double now = NowLocal();
    TBackups list(nullptr, files_.path());
    list.Read_Backups();
    SelectionInfo s = list.Get_SelectionInfo(nullptr);
    EXPECT_EQ(s.kind, SelectionInfo::Empty);
    EXPECT_EQ(s.html, Msg(MessageId::MESSAGEHTML_BACKUP_NOBACKUPS));
    MakeSet(L"RC_a", now - 40, L"", "r");
    MakeSet(L"RC_b", now - 1, L"", "r");
    list.Read_Backups();
    s = list.Get_SelectionInfo(nullptr);
    EXPECT_EQ(s.kind, SelectionInfo::None);
    EXPECT_FALSE(s.canDelete || s.canRestore);
    list.Tree().At(0).selected = list.Tree().At(1).selected = true;
    s = list.Get_SelectionInfo(nullptr);
    EXPECT_EQ(s.kind, SelectionInfo::Multiple);
    EXPECT_TRUE(s.canDelete);
    EXPECT_FALSE(s.canRestore);
    list.Tree().At(1).selected = false;
    s = list.Get_SelectionInfo([](const std::wstring& m) { return L"<" + m + L">"; });
    EXPECT_EQ(s.kind, SelectionInfo::One);
    EXPECT_TRUE(s.canRestore);
    EXPECT_EQ(s.html.find(L"&lt;RC&gt;<br>"), 0u);
    EXPECT_NE(s.html.find(MsgFormat(MessageId::MESSAGE_BACKUPACTION_RC_DELETED, {L"3"})), std::wstring::npos);

    struct Case {
        AutoDeleteSettings settings;
        bool ask;
        int days;
    };
    // A question is planned only in the first three cases, each naming its day count; RC_a at 40
    // days is old at 7, 14 and 30 days, while RC_b at 1 day is not, so oldCount is 1.
    const Case cases[] = {
        {{false, false, 1, true, 30}, true, 30},
        {{false, false, 1, true, 7}, true, 7},
        {{false, false, 1, true, 14}, true, 14},
        {{true, false, 1, true, 30}, false, 30},   // started with arguments
        {{true, true, 0, false, 30}, false, 30},   // started with arguments, not asking
        {{false, true, 0, true, 30}, false, 30},   // stored "do not ask"
        {{false, false, 1, false, 30}, false, 30},  // ask option off
        {{false, false, 1, true, 0}, false, 30},   // "never", asking
        {{false, true, 0, false, 0}, false, 30},   // "never", not asking
    };
    for (const Case& c : cases) {
        const AutoDeletePlan p = list.Plan_AutoDelete(c.settings);
        EXPECT_EQ(p.ask, c.ask) << c.settings.dayChoice << " ask " << c.settings.askOption;
        if (p.ask) {
            EXPECT_EQ(p.dayCount, c.days);
            EXPECT_EQ(p.oldCount, 1u);
            EXPECT_EQ(p.questionHtml, MsgFormat(MessageId::MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD,
                                                {L"1", std::to_wstring(c.days)}));
        }
    }
    // Answering {false, true} deletes nothing and asks for the settings to be stored with asking
    // off and "never" chosen. Answering {true, false} deletes only RC_a and stores nothing.
    AutoDeletePlan p = list.Plan_AutoDelete({false, false, 1, true, 30});
    AutoDeleteOutcome o = list.Apply_AutoDelete(p, {false, true});
    EXPECT_FALSE(o.deleteOld);
    EXPECT_TRUE(o.storeSettings);
    EXPECT_FALSE(o.askOption);
    EXPECT_TRUE(o.chooseNever);
    EXPECT_TRUE(FileExists(files_ / L"RC_a.ini"));
    o = list.Apply_AutoDelete(p, {true, false});
    EXPECT_TRUE(o.deleteOld);
    EXPECT_EQ(o.deleted, 1u);
    EXPECT_FALSE(o.storeSettings);
    EXPECT_FALSE(FileExists(files_ / L"RC_a.ini"));
    EXPECT_TRUE(FileExists(files_ / L"RC_b.ini"));

    // Not asking: nothing is deleted without a yes, whatever is old.
    MakeSet(L"RC_c", now - 9, L"", "r");
    p = list.Plan_AutoDelete({false, false, 1, false, 7});
    EXPECT_FALSE(p.ask);
    o = list.Apply_AutoDelete(p, {true, false});
    EXPECT_FALSE(o.deleteOld);
    EXPECT_EQ(o.deleted, 0u);
    EXPECT_TRUE(FileExists(files_ / L"RC_c.ini"));
    EXPECT_TRUE(FileExists(files_ / L"RC_b.ini"));
}

}  // namespace
