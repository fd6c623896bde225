/*
 * Tests the registry helpers against a scratch key from the test support code. Raw values are
 * written straight through the Win32 API, so the readers are checked against data the module did
 * not write. The view tests pick the 32- or 64-bit view per thread with SetRegistryView64 and
 * RegistryViewScope, then open keys under HKEY_LOCAL_MACHINE directly to see where data really
 * landed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Writes a raw value through the API directly, so the reader is tested against real data.
void PutRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    UniqueHKey h;
    // KEY_WOW64_64KEY pins the raw write to the 64-bit view, the one the fixture selects; an
    // ASSERT failure here returns only from this helper, and the calling test goes on.
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, h.put(),
                                nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(h.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

void PutText(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const std::wstring& text,
             bool withZero = true) {
    // Size is in bytes: two per UTF-16 unit plus the terminating zero, so "abc" stores 8 bytes, or
    // 6 with withZero false.
    PutRaw(root, key, name, type, text.c_str(), static_cast<DWORD>((text.size() + (withZero ? 1 : 0)) * 2));
}

class RegistryTest : public ::testing::Test {
protected:
    // Sets the 64-bit view before every test of the fixture.
    void SetUp() override { SetRegistryView64(true); }
    // key_ is built before SetUp runs, so each test starts with its own scratch key; root() and
    // k() give its root and path.
    pvtest::ScratchKey key_;
    HKEY root() const { return key_.root(); }
    const std::wstring& k() const { return key_.path(); }
};

TEST_F(RegistryTest, ReadConversionsFollowTheValueType) {
    // Traced expectations: bin4's bytes read little-endian give 0x12345678; bin5 and bin8 give 0
    // to the 32-bit read, while the 64-bit read takes all five or eight bytes, e.g. 0x0504030201.
    const uint32_t dw42 = 42;
    const uint64_t qw = 0x100000002ull;
    const uint8_t bin4[] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t bin5[] = {1, 2, 3, 4, 5};
    const uint8_t bin8[] = {1, 0, 0, 0, 1, 0, 0, 0};
    PutText(root(), k(), L"sz12", REG_SZ, L"12");
    PutText(root(), k(), L"szLetters", REG_SZ, L"abc");
    // "123456789012" is past the int32 range, so the 32-bit read gives 0; yet the QWORD
    // 0x100000002 gives 2, its low half, and reads as the decimal text 4294967298.
    PutText(root(), k(), L"szBig", REG_SZ, L"123456789012");
    PutText(root(), k(), L"szNeg", REG_SZ, L"-7");
    PutRaw(root(), k(), L"dw42", REG_DWORD, &dw42, 4);
    PutRaw(root(), k(), L"qw", REG_QWORD, &qw, 8);
    PutRaw(root(), k(), L"bin4", REG_BINARY, bin4, 4);
    PutRaw(root(), k(), L"bin5", REG_BINARY, bin5, 5);
    PutRaw(root(), k(), L"bin8", REG_BINARY, bin8, 8);
    // sizeof counts the array's own closing zero, so the data ends in the double zero of a
    // multi-string; the string read returns only its first entry, "a".
    const wchar_t multi[] = L"a\0b\0";
    PutRaw(root(), k(), L"multi", REG_MULTI_SZ, multi, sizeof multi);
    PutText(root(), k(), L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\x");
    // Binary data read as a string stops at the first zero, giving "hi".
    const wchar_t binText[] = L"hi\0there";
    PutRaw(root(), k(), L"binText", REG_BINARY, binText, sizeof binText);
    // Stored without its zero; the reader still returns exactly "abc".
    PutText(root(), k(), L"noZero", REG_SZ, L"abc", false);

    struct Case {
        const wchar_t* name;
        // nullptr skips the string check for that value.
        const wchar_t* text;
        int32_t i32;
        int64_t i64;
    } cases[] = {
        {L"sz12", L"12", 12, 12},
        {L"szLetters", L"abc", 0, 0},
        {L"szBig", L"123456789012", 0, 123456789012ll},
        {L"szNeg", L"-7", -7, -7},
        {L"dw42", L"42", 42, 42},
        {L"qw", L"4294967298", 2, 0x100000002ll},
        {L"bin4", nullptr, 0x12345678, 0x12345678},
        {L"bin5", nullptr, 0, 0x0504030201ll},
        {L"bin8", nullptr, 0, 0x100000001ll},
        {L"multi", L"a", 0, 0},
        {L"expand", L"%SystemRoot%\\x", 0, 0},
        {L"binText", L"hi", 0, 0},
        {L"noZero", L"abc", 0, 0},
        {L"missing", L"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << std::string(c.name, c.name + wcslen(c.name)));
        if (c.text) {
            EXPECT_EQ(RegReadString(root(), k(), c.name), c.text);
        }
        EXPECT_EQ(RegReadInteger(root(), k(), c.name), c.i32);
        EXPECT_EQ(RegReadInt64(root(), k(), c.name), c.i64);
    }
}

// RegReadBinary copies into the shared BinaryBuffer and returns the byte count, or 0 for a value
// larger than kBinaryBufferSize or not of type REG_BINARY; a value of exactly that size fits, and
// its last byte shows it was copied whole.
TEST_F(RegistryTest, BinaryBufferTakesOnlyBinaryValuesUpToItsSize) {
    std::vector<uint8_t> big(kBinaryBufferSize + 1, 0xAB), full(kBinaryBufferSize, 0xCD);
    PutRaw(root(), k(), L"big", REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    PutRaw(root(), k(), L"full", REG_BINARY, full.data(), static_cast<DWORD>(full.size()));
    PutText(root(), k(), L"text", REG_SZ, L"x");
    EXPECT_EQ(RegReadBinary(root(), k(), L"big"), 0u);
    EXPECT_EQ(RegReadBinary(root(), k(), L"text"), 0u);
    ASSERT_EQ(RegReadBinary(root(), k(), L"full"), kBinaryBufferSize);
    EXPECT_EQ(BinaryBuffer()[kBinaryBufferSize - 1], 0xCD);

    // RegWriteBinary stores the first n bytes of that same buffer, so the buffer is filled before
    // the call; an n above the buffer size is refused.
    std::memset(BinaryBuffer(), 0x11, 3);
    ASSERT_TRUE(RegWriteBinary(root(), k(), L"three", 3));
    DWORD size = 0, type = 0;
    ASSERT_TRUE(RegValueInfo(root(), k(), L"three", size, type));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_FALSE(RegWriteBinary(root(), k(), L"tooMany", kBinaryBufferSize + 1));
}

TEST_F(RegistryTest, WritersStoreTypeAndSize) {
    ASSERT_TRUE(RegWriteString(root(), k(), L"s", L"abc"));
    ASSERT_TRUE(RegWriteString(root(), k(), L"empty", L""));
    ASSERT_TRUE(RegWriteExpandString(root(), k(), L"e", L"%TEMP%"));
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"i", -5));
    ASSERT_TRUE(RegWriteInt64(root(), k(), L"q", 1ll << 40));
    // Sizes in bytes: "abc" is 3 units plus the zero = 8, and "%TEMP%" is 6 plus the zero = 14,
    // while the empty string is stored with size 0, without a zero.
    struct Case {
        const wchar_t* name;
        DWORD type, size;
    } cases[] = {{L"s", REG_SZ, 8}, {L"empty", REG_SZ, 0}, {L"e", REG_EXPAND_SZ, 14}, {L"i", REG_DWORD, 4},
                 {L"q", REG_QWORD, 8}};
    for (const auto& c : cases) {
        // Preset to 99 so the checks show that RegValueInfo wrote both.
        DWORD size = 99, type = 99;
        ASSERT_TRUE(RegValueInfo(root(), k(), c.name, size, type));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(RegReadInteger(root(), k(), L"i"), -5);
    EXPECT_EQ(RegReadInt64(root(), k(), L"q"), 1ll << 40);
    // Writing creates missing keys on the way.
    ASSERT_TRUE(RegWriteString(root(), key_ / L"a\\b\\c", L"v", L"deep"));
    EXPECT_EQ(RegReadString(root(), key_ / L"a\\b\\c", L"v"), L"deep");
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesEverythingAndMissingKeysCountAsDeleted) {
    ASSERT_TRUE(RegWriteString(root(), key_ / L"t\\x\\y", L"v", L"1"));
    ASSERT_TRUE(RegWriteString(root(), key_ / L"t\\z", L"", L"2"));
    // Removes t with its subkeys x, y and z; the scratch key above it must stay.
    EXPECT_TRUE(RegDeleteKeyTree(root(), key_ / L"t"));
    EXPECT_FALSE(RegKeyExists(root(), key_ / L"t"));
    EXPECT_TRUE(RegKeyExists(root(), k()));
    EXPECT_TRUE(RegDeleteKeyTree(root(), key_ / L"never-there"));
    EXPECT_FALSE(RegDeleteKeyTree(root(), L""));  // never the root itself
}

TEST_F(RegistryTest, ValueDeleteAndExistence) {
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"v", 1));
    EXPECT_TRUE(RegValueExists(root(), k(), L"v"));
    EXPECT_TRUE(RegDeleteValue(root(), k(), L"v"));
    EXPECT_FALSE(RegValueExists(root(), k(), L"v"));
    // Unlike RegDeleteKeyTree, deleting a value that is already gone, or whose key is missing,
    // returns false.
    EXPECT_FALSE(RegDeleteValue(root(), k(), L"v"));
    EXPECT_FALSE(RegDeleteValue(root(), key_ / L"nokey", L"v"));
    EXPECT_TRUE(RegKeyWritable(root(), k()));
    EXPECT_FALSE(RegKeyWritable(root(), key_ / L"nokey"));
}

TEST_F(RegistryTest, ListsAndCounts) {
    // s1 and s2 each get a default value of their own, so the scratch key itself holds only a, b
    // and c.
    ASSERT_TRUE(RegWriteString(root(), key_ / L"s1", L"", L""));
    ASSERT_TRUE(RegWriteString(root(), key_ / L"s2", L"", L""));
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"a", 1));
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"b", 2));
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"c", 3));

    std::vector<std::wstring> subs{L"stale"};
    ASSERT_TRUE(RegListSubKeys(root(), k(), subs));
    EXPECT_EQ(subs, (std::vector<std::wstring>{L"s1", L"s2"}));  // the list is cleared first

    std::vector<std::wstring> values{L"kept"};
    // The names of a, b and c follow the kept entry: 1 + 3 = 4.
    ASSERT_TRUE(RegListValueNames(root(), k(), values));
    ASSERT_EQ(values.size(), 4u);  // appended to
    EXPECT_EQ(values[0], L"kept");

    int v = -1, s = -1;
    // RegKeyInfo gives the value count first, then the subkey count.
    ASSERT_TRUE(RegKeyInfo(root(), k(), v, s));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(RegCountValues(root(), k()), 3);
    EXPECT_EQ(RegCountSubKeys(root(), k()), 2);
    EXPECT_EQ(RegCountSubKeys(root(), key_ / L"nokey"), 0);
    // On a missing key the list call fails and still leaves the list empty.
    EXPECT_FALSE(RegListSubKeys(root(), key_ / L"nokey", subs));
    EXPECT_TRUE(subs.empty());
    EXPECT_GT(RegKeyLastWriteTime(root(), k()), 40000.0);  // some day after 2009
    EXPECT_EQ(RegKeyLastWriteTime(root(), key_ / L"nokey"), 0.0);
}

TEST_F(RegistryTest, WalksVisitEveryEntryWithItsDataAndStopWhenTold) {
    const uint8_t blob[] = {1, 2, 0, 3};
    PutRaw(root(), k(), L"bin", REG_BINARY, blob, sizeof blob);
    PutText(root(), k(), L"text", REG_SZ, L"hello");
    ASSERT_TRUE(RegWriteString(root(), key_ / L"sub", L"", L""));
    UniqueHKey h;
    ASSERT_EQ(::RegOpenKeyExW(root(), k().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, h.put()), ERROR_SUCCESS);

    std::vector<std::wstring> names;
    std::vector<std::vector<uint8_t>> data;
    // The second argument asks for each value's data; the visitor gets the name as a pointer and
    // length, the type and the bytes, and returns true to go on.
    ASSERT_TRUE(RegForEachValue(h.get(), true, RegEnumOnError::Fail,
                                [&](const wchar_t* n, DWORD len, DWORD type, const uint8_t* d, DWORD size) {
                                    names.emplace_back(n, len);
                                    data.emplace_back(d, d + size);
                                    EXPECT_EQ(type, names.back() == L"bin" ? DWORD(REG_BINARY) : DWORD(REG_SZ));
                                    return true;
                                }));
    ASSERT_EQ(names, (std::vector<std::wstring>{L"bin", L"text"}));
    EXPECT_EQ(data[0], std::vector<uint8_t>(blob, blob + sizeof blob));
    EXPECT_EQ(data[1].size(), 12u);  // "hello" and its zero, UTF-16
    // Without data the visitor sees none; returning false ends the walk as a success.
    int visits = 0;
    EXPECT_TRUE(RegForEachValue(h.get(), false, RegEnumOnError::Fail, [&](const wchar_t*, DWORD, DWORD, const uint8_t* d, DWORD size) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(size, 0u);
        // ++visits < 1 is already false at the first visit (1 < 1).
        return ++visits < 1;
    }));
    EXPECT_EQ(visits, 1);
    std::vector<std::wstring> subs;
    EXPECT_TRUE(RegForEachSubKey(h.get(), RegEnumOnError::Fail, [&](const std::wstring& n) {
        subs.push_back(n);
        return true;
    }));
    EXPECT_EQ(subs, std::vector<std::wstring>{L"sub"});
    EXPECT_FALSE(RegForEachSubKey(nullptr, RegEnumOnError::Skip, [](const std::wstring&) { return true; }));
}

TEST_F(RegistryTest, SixtyFourBitViewWritesLandOutsideWow6432Node) {
    ASSERT_TRUE(RegWriteInteger(root(), k(), L"view", 64));
    UniqueHKey h64, h32;
    // The 64-bit open finds the key and the 32-bit open does not, so the write reached the 64-bit
    // view only.
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, k().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, h64.put()), ERROR_SUCCESS);
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, k().c_str(), 0, KEY_READ | KEY_WOW64_32KEY, h32.put()), ERROR_SUCCESS);
    // substr(9) drops the leading "SOFTWARE\" (eight letters and the separator), so this names the
    // Wow6432Node place of the same key.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\" + k().substr(9)));
}

// Each key opens in the view the thread asks for, never in the view this program happens to be
// built for; a key of the 32-bit view is named where it really lives.
TEST_F(RegistryTest, ThirtyTwoBitViewIsExplicitAndNamedWhereItLives) {
    const std::wstring leaf = k().substr(9);  // below SOFTWARE
    {
        // The scope sets this thread's view until it ends; ViewFlag gives the REGSAM flag that
        // matches it.
        RegistryViewScope view(RegView::Bits32);
        EXPECT_EQ(ViewFlag(), static_cast<REGSAM>(KEY_WOW64_32KEY));
        ASSERT_TRUE(RegWriteInteger(HKEY_LOCAL_MACHINE, k(), L"view", 32));
    }
    // Traced: the 64-bit key of the same path exists (the scratch key) but holds no "view" value,
    // so it reads 0, while its Wow6432Node path shows the 32-bit value 32.
    struct Case {
        const char* what;
        RegView view;
        std::wstring path;
        bool there;
        int32_t value;
    } cases[] = {
        {"32-bit view", RegView::Bits32, k(), true, 32},
        {"64-bit view keeps its own key", RegView::Bits64, k(), true, 0},
        {"64-bit view below Wow6432Node", RegView::Bits64, L"SOFTWARE\\Wow6432Node\\" + leaf, true, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryViewScope view(c.view);
        EXPECT_EQ(RegKeyExists(HKEY_LOCAL_MACHINE, c.path), c.there);
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, c.path, L"view"), c.value);
    }
    HKEY realRoot = nullptr;
    std::wstring realPath;
    {
        RegistryViewScope view(RegView::Bits32);
        // RegKeyRealPath gives the root and path where the key really lives; the path is compared
        // ordinally, ignoring case.
        ASSERT_TRUE(RegKeyRealPath(HKEY_LOCAL_MACHINE, k(), realRoot, realPath));
        EXPECT_EQ(realRoot, HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(::CompareStringOrdinal(realPath.c_str(), -1, (L"SOFTWARE\\Wow6432Node\\" + leaf).c_str(), -1, TRUE) ==
                    CSTR_EQUAL)
            << ToUtf8(realPath);
        // Under the 32-bit scope the delete reaches only the redirected key.
        EXPECT_TRUE(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, k()));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, k()));
    }
    // The 64-bit key of the same name stayed.
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, k()));
    ASSERT_TRUE(RegKeyRealPath(HKEY_LOCAL_MACHINE, k(), realRoot, realPath));
    EXPECT_TRUE(::CompareStringOrdinal(realPath.c_str(), -1, k().c_str(), -1, TRUE) == CSTR_EQUAL) << ToUtf8(realPath);
    EXPECT_FALSE(RegKeyRealPath(HKEY_LOCAL_MACHINE, k() + L"\\missing", realRoot, realPath));
}

TEST(RegistryViews, UserKeysStayBelowTheCurrentUserAndScopesBelongToTheirThread) {
    pvtest::ScratchKey user(HKEY_CURRENT_USER);
    HKEY realRoot = nullptr;
    std::wstring realPath;
    // Under both views the current user's key resolves to its own path below HKEY_CURRENT_USER,
    // with no Wow6432Node step.
    for (RegView view : {RegView::Bits64, RegView::Bits32}) {
        RegistryViewScope scope(view);
        ASSERT_TRUE(RegKeyRealPath(HKEY_CURRENT_USER, user.path(), realRoot, realPath));
        EXPECT_EQ(realRoot, HKEY_CURRENT_USER);
        EXPECT_TRUE(::CompareStringOrdinal(realPath.c_str(), -1, user.path().c_str(), -1, TRUE) == CSTR_EQUAL)
            << ToUtf8(realPath);
    }
    // A new thread starts with the view set here; this thread's scope below changes only this
    // thread.
    SetRegistryView64(true);
    RegistryViewScope mine(RegView::Bits32);
    RegView other = RegView::Native;
    // The lambda writes other by reference, and join() finishes before it is read.
    std::thread([&] { other = CurrentRegView(); }).join();
    EXPECT_EQ(CurrentRegView(), RegView::Bits32);
    EXPECT_EQ(other, RegView::Bits64);
    {
        // RegistryViewScope(false) sets a view with no WOW64 flag at all; when it ends, the outer
        // Bits32 scope is back, so scopes nest.
        RegistryViewScope inner(false);
        EXPECT_EQ(ViewFlag(), 0u);
    }
    EXPECT_EQ(CurrentRegView(), RegView::Bits32);
}

TEST(RegistryMapping, MapCurrentUserRoot) {
    // The SID setting is saved here and restored at the end; the checks use EXPECT, so the restore
    // line runs even when one of them fails.
    const std::wstring saved = ConsoleUserSidForRegistry();
    struct Case {
        const wchar_t* sid;
        HKEY root;
        HKEY wantRoot;
        const wchar_t* wantKey;
    } cases[] = {
        {L"", HKEY_CURRENT_USER, HKEY_CURRENT_USER, L"Software\\X"},
        {L"S-1-5-21-1-2-3-1000", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, L"Software\\X"},
        {L"S-1-5-21-1-2-3-1000", HKEY_CURRENT_USER, HKEY_USERS, L"S-1-5-21-1-2-3-1000\\Software\\X"},
    };
    for (const auto& c : cases) {
        SetConsoleUserSidForRegistry(c.sid);
        HKEY root = c.root;
        std::wstring key = L"Software\\X";
        // An empty SID leaves the root alone; with a SID, HKEY_CURRENT_USER becomes HKEY_USERS and
        // the SID is put before the key, while HKEY_LOCAL_MACHINE is left as it is.
        MapCurrentUserRoot(root, key);
        EXPECT_EQ(root, c.wantRoot);
        EXPECT_EQ(key, c.wantKey);
    }
    SetConsoleUserSidForRegistry(saved);
}

// "Not found" is told apart from "could not be asked": only the first lets a caller take an
// object as gone.
TEST_F(RegistryTest, PresenceSaysAbsentOnlyForNotFound) {
    PutText(root(), k(), L"there", REG_SZ, L"x");
    // This root must give Unknown, not Absent, for both checks.
    const HKEY broken = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7654321));
    // A missing key makes its values Absent too, also for the empty default name.
    const struct {
        const char* what;
        pv::RegPresence key, value;
        HKEY root;
        std::wstring path, name;
    } cases[] = {
        {"value there", pv::RegPresence::Present, pv::RegPresence::Present, root(), k(), L"there"},
        {"value missing", pv::RegPresence::Present, pv::RegPresence::Absent, root(), k(), L"missing"},
        {"key missing", pv::RegPresence::Absent, pv::RegPresence::Absent, root(), k() + L"\\nope", L"there"},
        {"parent missing", pv::RegPresence::Absent, pv::RegPresence::Absent, root(), k() + L"\\nope\\deeper", L""},
        {"broken root", pv::RegPresence::Unknown, pv::RegPresence::Unknown, broken, k(), L"there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pv::RegKeyPresence(c.root, c.path), c.key);
        EXPECT_EQ(pv::RegValuePresence(c.root, c.path, c.name), c.value);
    }
}

TEST(RegistryNames, RootKeyName) {
    EXPECT_EQ(RootKeyName(HKEY_LOCAL_MACHINE), L"HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RootKeyName(HKEY_CLASSES_ROOT), L"HKEY_CLASSES_ROOT");
    EXPECT_EQ(RootKeyName(HKEY_USERS), L"HKEY_USERS");
    EXPECT_EQ(RootKeyName(HKEY_CURRENT_USER), L"HKEY_CURRENT_USER");
    EXPECT_EQ(RootKeyName(HKEY_CURRENT_CONFIG), L"HKEY_CURRENT_CONFIG");
    // A handle not among these five gives empty text.
    EXPECT_EQ(RootKeyName(reinterpret_cast<HKEY>(0x80000004)), L"");
}

}  // namespace
