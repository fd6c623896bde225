/*
 * Checks the wide-string helpers, the day-number dates and the sortable TNodeList. Each test
 * stands alone. Tables of inputs drive the parsers, while the list test traces one sequence of
 * calls in which the order after each HeaderClick depends on the clicks before it.
 */
#include <gtest/gtest.h>

#include "foundation/filetime.h"
#include "foundation/nodelist.h"
#include "foundation/textutil.h"

using namespace pv;

namespace {

// The wide-string parsers keep the same rules as the UTF-16 ones: blanks around the number pass, a
// decimal point or trailing letter fails, and a value past INT64_MAX fails even for ParseInt64.
TEST(Text, StrictNumberParsing) {
    struct {
        const wchar_t* in;
        std::optional<int64_t> i64;
        std::optional<int32_t> i32;
    } cases[] = {
        {L"12", 12, 12},
        {L" 42 ", 42, 42},
        {L"-7", -7, -7},
        {L"+3", 3, 3},
        {L"", std::nullopt, std::nullopt},
        {L"abc", std::nullopt, std::nullopt},
        {L"12a", std::nullopt, std::nullopt},
        {L"-", std::nullopt, std::nullopt},
        {L"2147483648", 2147483648ll, std::nullopt},
        {L"-2147483648", -2147483648ll, INT32_MIN},
        {L"9223372036854775807", INT64_MAX, std::nullopt},
        {L"9223372036854775808", std::nullopt, std::nullopt},
        {L"1.5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInt64(c.in), c.i64) << c.in;
        EXPECT_EQ(ParseInt32(c.in), c.i32) << c.in;
    }
    EXPECT_EQ(ParseUInt64(L"18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ParseUInt64(L"-1"), std::nullopt);
}

TEST(Text, CaseInsensitiveHelpers) {
    EXPECT_EQ(Upper(L"abc äöü"), L"ABC ÄÖÜ");
    // ReplaceAllI matches " v." in any case, so both " v." and " V." become one blank, giving "A 1
    // 2 ".
    EXPECT_EQ(ReplaceAllI(L"A v.1 V.2 v.", L" v.", L" "), L"A 1 2 ");
    EXPECT_EQ(ReplaceAll(L"a;;b;;", L";;", L";"), L"a;b;");
    EXPECT_EQ(FindI(L"Hello World", L"WORLD"), 6u);
    EXPECT_TRUE(StartsWithI(L"RunDll32 x", L"RUNDLL32 "));
    EXPECT_TRUE(EndsWithI(L"file.EXE", L".exe"));
    EXPECT_EQ(Trim(L"\t x y \r\n"), L"x y");
    EXPECT_EQ(Split(L"a;b;;c", L';'), (std::vector<std::wstring>{L"a", L"b", L"", L"c"}));
    EXPECT_EQ(IncludeTrailingBackslash(L"C:\\x"), L"C:\\x\\");
    EXPECT_EQ(IncludeTrailingBackslash(L"C:\\x\\"), L"C:\\x\\");
    EXPECT_EQ(ExcludeTrailingBackslash(L"C:\\x\\"), L"C:\\x");
}

TEST(Dates, EncodeDecodeRoundTrip) {
    // Dates are doubles counting days from day 0. The rejected rows are a leap day in 1900, which
    // is no leap year, a thirteenth month and a 31st day in April.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2019, 3, 15), 43539.0);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_EQ(EncodeDate(1900, 2, 29), std::nullopt);
    EXPECT_EQ(EncodeDate(2019, 13, 1), std::nullopt);
    EXPECT_EQ(EncodeDate(2019, 4, 31), std::nullopt);
    int y, m, d;
    // DecodeDate ignores the fraction, so 43539.75 still gives the day of 43539.
    DecodeDate(43539.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20190315);
    DecodeDate(36585, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
}

// Compare gives a negative, zero or positive result for one column. Sort with no column chosen
// keeps insertion order. HeaderClick sorts stably by its column: ascending on the first click, the
// other direction on a repeated click, and ascending again on a new column.
TEST(NodeList, HeaderClickSortsAndTogglesStably) {
    TNodeList<std::pair<int, int>> list;
    list.Compare = [](const auto& a, const auto& b, int col) {
        const int x = col == 0 ? a.first : a.second, y = col == 0 ? b.first : b.second;
        return x < y ? -1 : x > y;
    };
    const std::pair<int, int> rows[] = {{2, 1}, {1, 1}, {3, 0}, {1, 0}};
    for (auto r : rows) list.Add() = r;
    auto firsts = [&] {
        std::vector<std::pair<int, int>> v;
        for (size_t i = 0; i < list.Count(); ++i) v.push_back(list.At(i).data);
        return v;
    };
    list.Sort();  // no column: insertion order stays
    EXPECT_EQ(firsts()[0], std::make_pair(2, 1));
    list.HeaderClick(0);
    EXPECT_EQ(firsts(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {2, 1}, {3, 0}}));  // stable
    list.HeaderClick(0);
    EXPECT_FALSE(list.SortAscending);
    EXPECT_EQ(firsts().front().first, 3);
    list.HeaderClick(1);  // a new column starts ascending
    EXPECT_TRUE(list.SortAscending);
    EXPECT_EQ(firsts().front().second, 0);
}

}  // namespace
