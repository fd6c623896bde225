// Reading install protocols: "<name>.txt" (ANSI, CR LF, [Section] blocks) beside "<name>.reg".
// The text itself is parsed by monitoring/protocol_parse.h; this reads and decodes the file.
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
    // The lines as the parser (monitoring/protocol_parse.h) takes them.
    const std::vector<std::u16string>& Text() const { return text_; }
    // The value text of a key within a section (prefix rule); false when absent.
    bool Value(const std::wstring& section, const std::wstring& key, std::wstring& value) const;
    std::vector<std::wstring> Section(const std::wstring& section) const;
    // [Info] "Protocolversion" is a number greater than 102.
    bool IsCurrent() const;

private:
    std::vector<std::wstring> lines_;
    std::vector<std::u16string> text_;  // the same lines for the parser
};

}  // namespace pv

namespace pv {

// ---- where protocols may come from, and what their lines may name --------------------------
// Protocols are written by the logger with the rights of whoever ran the setup, so the elevated
// program treats their content as outside input.

enum class ProtocolLocation {
    Outside,  // anywhere else, also below one of the folders or through a link: never used
    Logs,     // directly in the log folder: read, undone and deleted
    Legacy,   // directly in the older version's log folder: read and undone, never deleted
};
// Where a protocol file lies. Only a plain file (no link) with the ending ".txt" or ".reg"
// directly in one of the two folders counts; the path is compared in its full, long form.
ProtocolLocation LocateProtocolFile(const std::wstring& file, const std::wstring& logsFolder,
                                    const std::wstring& legacyLogsFolder);

// Judges the paths of protocol lines ([Files_Added] and the like) before anything acts on them.
class ProtocolPathGuard {
public:
    enum class Verdict {
        Ok,
        NotADrivePath,    // empty, relative, UNC, device or "\\?\" paths
        ProtectedFolder,  // names the Windows or System folder, a Program Files root or a drive root
    };
    // protectedFolders: the Windows folder, the System folder and the Program Files roots.
    explicit ProtocolPathGuard(std::vector<std::wstring> protectedFolders);
    // normalized receives the full, long form of an accepted path.
    Verdict Check(const std::wstring& line, std::wstring* normalized = nullptr) const;

private:
    std::vector<std::wstring> protected_;  // full, long, upper-cased, without trailing backslash
};

// The full form of a drive path: "." and ".." resolved, "/" turned into "\", short names made
// long where the path exists, no trailing backslash except for a drive root. Empty when the
// text is not a plain drive path ("X:\..."): relative, UNC, device or "\\?\" paths.
std::wstring NormalizeDrivePath(const std::wstring& path);

}  // namespace pv
