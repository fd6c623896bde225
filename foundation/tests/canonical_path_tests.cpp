// Canonical paths against the file system of the test prefix: short names, variables, and
// identity through a second name.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "foundation/canonical_path.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

namespace {

using pv::CanonicalPath;
using pv::pathtext::Refusal;

// The buffer starts zeroed, so a failed lookup gives an empty string.
std::wstring Shell(int csidl) {
    wchar_t b[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, 0, b);
    return b;
}
std::wstring ShortOf(const std::wstring& path) {
    wchar_t b[MAX_PATH] = {};
    // On success n is the length without the terminator; n of MAX_PATH or more is the size that
    // would be needed, which gives an empty string here.
    const DWORD n = ::GetShortPathNameW(path.c_str(), b, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(b, n) : std::wstring();
}

TEST(CanonicalPath, ShortNamesVariablesAndMissingTails) {
    const std::wstring pf = Shell(CSIDL_PROGRAM_FILES);
    const std::wstring shortPf = ShortOf(pf);
    ASSERT_FALSE(shortPf.empty());
    // Unless the short name differs from the long one, the short-to-long cases below would prove
    // nothing.
    ASSERT_FALSE(pv::EqualsI(shortPf, pf)) << "the test bed gives Program Files a short name";
    // Each row pairs an input with its expected canonical form: quotes stripped, a trailing
    // backslash dropped, the "\\?\" prefix and forward slashes handled, variables expanded, and a
    // missing tail kept as written.
    const struct {
        std::wstring text, want;
    } cases[] = {
        {shortPf, pf},
        {shortPf + L"\\", pf},
        {L"\"" + shortPf + L"\\Not There\\Deeper\"", pf + L"\\Not There\\Deeper"},
        {L"\\\\?\\" + shortPf + L"/Common Files", pf + L"\\Common Files"},
        {L"%ProgramFiles%\\App", pf + L"\\App"},
        {L"C:\\pv~nothing~here\\x", L"C:\\pv~nothing~here\\x"},  // nothing to look up: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pv::ToUtf8(c.text));
        const auto got = CanonicalPath(c.text);
        ASSERT_TRUE(got);
        EXPECT_TRUE(pv::EqualsI(got.path, c.want)) << pv::ToUtf8(got.path);
    }
    // Refused inputs: a ".." step, an unknown variable, a UNC share and a trailing dot. Each must
    // convert to false and carry an empty path.
    for (const std::wstring& bad : {shortPf + L"\\App\\..", std::wstring(L"%NoSuchVariablePv%\\x"),
                                    std::wstring(L"\\\\server\\share"), shortPf + L"."}) {
        SCOPED_TRACE(pv::ToUtf8(bad));
        EXPECT_FALSE(CanonicalPath(bad));
        EXPECT_EQ(CanonicalPath(bad).path, L"");
    }
}

TEST(CanonicalPath, IdentityFollowsOtherNames) {
    const std::wstring pf = Shell(CSIDL_PROGRAM_FILES);
    // The short name, a trailing backslash and the fixture link must all give the same identity as
    // the long path.
    const auto id = pv::IdentityOf(pf);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(pv::IdentityOf(ShortOf(pf)), id);
    EXPECT_EQ(pv::IdentityOf(pf + L"\\"), id);
    // The test bed's link to Program Files leads to the same folder.
    EXPECT_EQ(pv::IdentityOf(L"C:\\pvfixtures\\aliasroot\\pf"), id);
    EXPECT_EQ(pv::IdentityOf(L"C:\\pvfixtures\\aliasroot\\pf\\Common Files"), pv::IdentityOf(pf + L"\\Common Files"));
    // A different folder must give another identity, and a missing one none at all.
    EXPECT_NE(pv::IdentityOf(Shell(CSIDL_WINDOWS)), id);
    EXPECT_FALSE(pv::IdentityOf(pf + L"\\pv no such folder").has_value());
}

}  // namespace
