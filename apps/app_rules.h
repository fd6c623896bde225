// The rules of the apps list that need nothing of the system: which package names may go into a
// script and how they are quoted there, the scripts themselves, the rating
// identity, the size text and the logo file names. Pure, so that they are tested natively.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pv::apps {

// A package full name the removal script may name: 1 to 127 units (the system's longest full
// name), each an ASCII letter or digit or one of "." "-" "_" "~" (name, version, architecture,
// resource id, which is "~" for bundles, and publisher id are made of these). Everything else,
// among it blanks, quotes, ";", "$", "(", "`", is refused.
bool IsSafePackageFullName(std::u16string_view fullName);

// The text as one PowerShell single-quoted string: every single quote, including the typographic
// ones PowerShell also takes as quotes (U+2018, U+2019, U+201A, U+201B), is doubled.
std::u16string PowerShellQuote(std::u16string_view text);

// The text inside double quotes of a batch line: "%" doubled so that cmd does not expand it.
// nullopt for text cmd cannot carry there (a double quote, a line end, a zero unit).
std::optional<std::u16string> BatchQuotedPath(std::u16string_view path);

// The package name: the full name up to its first "_"; empty without "_".
std::u16string PackageNameOf(std::u16string_view fullName);

// The rating identity: the full name up to its first "_" (the whole name without one), with
// every ";" and "=" removed.
std::u16string CommunityInternalID(std::u16string_view fullName);

// True when the upper-cased package folder contains one of the store components whose removal
// may break other apps.
bool IsUnsafeToUninstall(std::u16string_view packageRootFolder);

// The lines of the removal script; nullopt when the full name is refused (then nothing may be
// written or started).
std::optional<std::vector<std::u16string>> RemovalScriptLines(std::u16string_view fullName, bool allUsers,
                                                               bool deleteProvisioned, bool showShell);
// The lines of the script that registers every installed package again.
std::vector<std::u16string> ReinstallScriptLines(bool showShell);
// The batch file that runs a script: the working folder is pinned to `folder`, PowerShell is
// started by its full path. nullopt when a path cannot be carried safely.
std::optional<std::vector<std::u16string>> ScriptBatchLines(std::u16string_view powerShellExe,
                                                            std::u16string_view scriptPath,
                                                            std::u16string_view folder, bool showShell);

// The size column: empty for 0, "<n> KB" below 1024 KiB, MiB with two decimals up to
// 1048575 KiB, GiB with two decimals above; `decimal` is the system's decimal separator.
std::u16string SizeKBText(uint32_t sizeKB, char16_t decimal);

// The names tried for a logo, in order: the name, then its first ".png" (ignoring case) replaced
// by ".scale-100.png" and by ".scale-200.png" (only the name itself when it holds no ".png").
std::vector<std::u16string> LogoCandidates(std::u16string_view logoFile);

// A description "ms-resource:<rest>" as the indirect string the system resolves:
// "@{<full name>? ms-resource://<package name>/resources/<rest>}" (without "_" in the full name
// only the prefix is removed). Other descriptions come back unchanged.
std::u16string IndirectDescription(std::u16string_view fullName, std::u16string_view description);

// Star picture k (1..5) of the rating column: 0 empty, 1 half, 2 full, 3 half by this user,
// 4 full by this user.
int StarImage(float rating, uint32_t votes, uint32_t thisUsersVote, int k);

}  // namespace pv::apps
