// The text of the small settings files (see foundation/settings_files.h), apart from the files.
// Pure.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pv::settings {

// The entries of a one-entry-a-line list such as SafeCookies.txt, in file order: lines trimmed,
// blank lines left out. Repeats are kept; the list rule of the caller drops them.
std::vector<std::u16string> ListFileEntries(std::u16string_view text);

// The Drive Cleaner's guard against match-everything file patterns (IsDangerousPattern in
// settings_files.h tells what it refuses); pure, so the cleaner refuses stored patterns by the
// same rule as the Options page.
bool IsDangerousFilePattern(std::u16string_view pattern);

}  // namespace pv::settings
