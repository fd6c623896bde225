// Reading install protocols: "<name>.txt" (ANSI, CR LF, [Section] blocks) beside "<name>.reg".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// Opening is retried up to 4 times, 25 ms apart; false when missing or unreadable.
bool ReadProtocolInteger(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                         int32_t& value);
bool ReadProtocolCardinal(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                          uint32_t& value);
// Appends every non-empty line of the section; returns how many were added.
int ReadProtocolSection(std::vector<std::wstring>& list, const std::wstring& file, const std::wstring& section);

// A protocol read once into memory, for callers that look at many sections or many keys.
class ProtocolText {
public:
    bool Load(const std::wstring& file);
    const std::vector<std::wstring>& Lines() const { return lines_; }
    // The value text of a key within a section (prefix rule); false when absent.
    bool Value(const std::wstring& section, const std::wstring& key, std::wstring& value) const;
    std::vector<std::wstring> Section(const std::wstring& section) const;
    // [Info] "Protocolversion" is a number greater than 102.
    bool IsCurrent() const;

private:
    size_t FindSection(const std::wstring& section) const;  // index after the header, or npos
    std::vector<std::wstring> lines_;
};

}  // namespace pv
