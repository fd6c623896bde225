// The text of the guard's options file ("options.ini", see foundation/guard_options.h), apart
// from the file: the five lists and the raw numbers of the [Options] section. Pure.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::guard {

// The list sections, in the order they are written.
inline constexpr std::array<std::u16string_view, 5> kListSections = {
    u"RemoveThisFileNamesFromLogFiles", u"IgnoreThisSetupFileNames", u"SetupFileNames", u"Ressources",
    u"ParentNames"};
// The flag keys of [Options], in the order they are written.
inline constexpr std::array<std::u16string_view, 6> kFlagKeys = {
    u"Flag_Guard_CheckParent",         u"Flag_Guard_Ressources_Description",
    u"Flag_Guard_Ressources_ProductName", u"Flag_Guard_Ressources_Comments",
    u"Flag_Guard_MonitorUninstalls",   u"Flag_Guard_MonitorUninstalls_QuickScan"};
inline constexpr std::u16string_view kIntervalKey = u"MonitorUninstalls_Interval";

struct OptionsText {
    std::array<std::vector<std::u16string>, 5> lists;  // as kListSections; absent sections empty
    // The numbers of kFlagKeys and of the interval; empty when the key is absent or no number.
    std::array<std::optional<int32_t>, 6> flags;
    std::optional<int32_t> interval;
};

// Empty when the file does not count: no "[ParentNames]" in its text, or an OptionsFileVersion
// of 100 or lower. A list section runs from the line after its header (matched without regard
// to case) to the first empty line, the next line beginning with "[", or a line that is the
// header of one of the file's sections (also indented, as the header search finds those); its
// entries are trimmed.
// Values are read as the profile interface reads them: the first section and the first key of
// that name, blanks and one pair of enclosing quotes removed.
std::optional<OptionsText> ParseOptionsText(std::u16string_view text);

// How a list entry is written so that ParseOptionsText reads it back as it is: trimmed, and
// indented by one blank when it begins with "[" (a line beginning with "[" ends a list). Empty
// when no line reads back as the entry: a blank entry, one with a line break, or one that is the
// header of a section of the file.
std::optional<std::u16string> ListLine(std::u16string_view entry);

struct OptionsValues {
    std::array<std::vector<std::u16string>, 5> lists;  // as kListSections
    std::array<bool, 6> flags{};                       // as kFlagKeys
    int32_t interval = 0;
};
// The file's text (CR LF after every line): [Info] with the version, each list that has entries
// and [ParentNames] always (without it the file does not count), then [Options]. Entries are
// written as ListLine says; those it refuses are left out.
std::u16string FormatOptionsText(const OptionsValues& values, int32_t fileVersion);

}  // namespace pv::guard
