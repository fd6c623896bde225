// The colour texts of "skin.ini" (forms described in ui/skins/skin_ini.h), apart from the file
// and the system. Pure.
#pragma once
#include <cstdint>
#include <string_view>

namespace pv::skincolor {

inline constexpr uint32_t kNone = 0x1FFFFFFF;
inline constexpr uint32_t kDefault = 0x20000000;
inline constexpr uint32_t kSystem = 0xFF000000;  // plus the system colour index

// The value of a colour name of the standard table (case-insensitive); false when unknown.
bool FromName(std::u16string_view name, uint32_t& out);
// A colour text: empty text gives 0; false when the text is no colour (out is then 0).
bool FromText(std::u16string_view text, uint32_t& out);

}  // namespace pv::skincolor
