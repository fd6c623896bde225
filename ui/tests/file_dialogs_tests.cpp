#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/textutil.h"
#include "ui/file_dialogs.h"

namespace {

// The buffer as an open dialog leaves it: zero-ended parts, an empty part last.
std::wstring Buffer(const std::vector<std::wstring>& parts) {
    std::wstring b;
    for (const auto& p : parts) b += p + L'\0';
    return b + L'\0';
}

TEST(FileDialogs, MultiSelectionGivesFullPaths) {
    const struct {
        std::vector<std::wstring> parts;
        std::vector<std::wstring> paths;
    } cases[] = {
        {{L"C:\\data\\one.txt"}, {L"C:\\data\\one.txt"}},
        {{L"C:\\data", L"a.txt", L"b.txt"}, {L"C:\\data\\a.txt", L"C:\\data\\b.txt"}},
        {{L"C:\\", L"root.txt", L"x"}, {L"C:\\root.txt", L"C:\\x"}},  // a drive root keeps one backslash
        {{}, {}},
    };
    for (const auto& c : cases) {
        const std::wstring b = Buffer(c.parts);
        EXPECT_EQ(pv::ui::SplitMultiSelection(b.c_str(), b.size()), c.paths) << pv::ToUtf8(b);
    }
    // A buffer whose last part has no end is read only as far as the buffer goes.
    const wchar_t cut[] = {L'C', L':', L'\\', L'd', 0, L'a', L'b'};
    EXPECT_EQ(pv::ui::SplitMultiSelection(cut, 7), (std::vector<std::wstring>{L"C:\\d\\ab"}));
}

}  // namespace
