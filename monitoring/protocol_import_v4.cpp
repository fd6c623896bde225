/*
 * Converts one version-4 data file into a current install protocol text and, when registry keys
 * were recorded, a UTF-16 ".reg" file of undo lines. ImportV4DataFile derives the output name with
 * V4ProtocolFileName and reads the whole file, up to 512 MB. v4::ParseDataFile decodes it, and the
 * callbacks check the recording user. Files and registry lines are then deduplicated and sorted
 * without case, an "[Info]" block and the sections are written, and any existing file of the same
 * name is replaced. Failures reach the caller as numbered HTML texts through showError.
 */
#include "monitoring/protocol_import_v4.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/message_table.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/text_parse.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_v4_parse.h"

namespace pv {

namespace {

// Files above 512 MB are refused before any buffer is allocated.
constexpr int64_t kMaxFileSize = 512ll * 1024 * 1024;

// A name component as this system may write it as a file name.
bool PlainFileName(std::wstring_view c) {
    // Rejects empty names, control characters, the reserved characters and "." or "..", so the
    // name can never hold a path or step out of the folder.
    if (c.empty()) return false;
    for (wchar_t ch : c)
        if (ch < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(ch) != std::wstring_view::npos) return false;
    return c != L"." && c != L"..";
}

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& data) {
    UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart < 0 || size.QuadPart > kMaxFileSize) return false;
    data.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.size()) {
        DWORD got = 0;
        // Reads in pieces of at most 1 MiB so each request fits a DWORD. A read that returns
        // nothing before the expected size fails the whole read.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
        if (!ReadFile(f.get(), data.data() + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// Replaces whatever has the name (a link is removed, never followed) and writes bytes.
bool ReplaceFile(const std::wstring& path, const std::string& bytes) {
    // A real directory under the name is refused. A directory reparse point is removed with
    // RemoveDirectoryW without being entered. The attributes are reset first so that read-only
    // files can be deleted.
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if ((attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!((attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())))
            return false;
    }
    // CREATE_NEW fails if something appeared under the name after the deletion, rather than
    // writing through it.
    UniqueFile f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    DWORD written = 0;
    return WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Sorts with the user locale's caseless order, then removes neighbours that compare equal under
// the same rule, keeping the first of each run.
std::vector<std::wstring> SortedCaseless(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
    });
    v.erase(std::unique(v.begin(), v.end(),
                        [](const std::wstring& a, const std::wstring& b) {
                            return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(),
                                                  -1) == CSTR_EQUAL;
                        }),
            v.end());
    return v;
}

std::wstring CurrentUserName() {
    wchar_t buf[257];
    DWORD n = 257;
    // A name that does not fit or any other failure of GetUserNameW gives an empty string.
    return GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

}  // namespace

// Worked example: "x\\a_b.ECL" gives "a_b.ECL", then "a.b.ECL"; its last three characters,
// whatever they are, give way to "txt", making "a.b.txt". Names of three characters or fewer give
// an empty result.
std::wstring V4ProtocolFileName(const std::wstring& dataFilePath) {
    const size_t slash = dataFilePath.find_last_of(L"\\/");
    std::wstring n = slash == std::wstring::npos ? dataFilePath : dataFilePath.substr(slash + 1);
    std::replace(n.begin(), n.end(), L'_', L'.');
    if (n.size() <= 3) return {};
    std::wstring base = n.substr(0, n.size() - 3) + L"txt";
    if (!PlainFileName(base) || base.size() > 240) return {};
    // device names keep their meaning with any ending
    std::wstring stem = Upper(base.substr(0, base.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    // The stem is the upper-cased text before the first dot with trailing spaces removed, so "con
    // .x.txt" is rejected.
    static const wchar_t* devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : devices)
        if (stem == d) return {};
    // Only four-letter stems match, so "COM1" and "LPT9" are rejected while "COM10" passes.
    if (stem.size() == 4 && (StartsWith(stem, L"COM") || StartsWith(stem, L"LPT")) && iswdigit(stem[3])) return {};
    return base;
}

bool ImportV4DataFile(const std::wstring& path, const std::wstring& logsFolder, const V4ImportCallbacks& cb,
                      std::wstring* protocolPath) {
    // Always returns false so that "return error(...)" ends the import; the HTML names the data
    // file's escaped path.
    auto error = [&](const std::wstring& number) {
        if (cb.showError)
            cb.showError(L"Error #" + number + L"<br>Incompatible protocoll-file:<br>" + HtmlEscape(path));
        return false;
    };
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::wstring base = V4ProtocolFileName(path);
    // A name that cannot be used, a missing folder and an unreadable file all report Error #1.
    if (base.empty() || logsFolder.empty()) return error(L"1");

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return error(L"1");
    v4::Decoders decoders;
    decoders.ansi = [](std::string_view b) { return ToU16(FromAnsi(b)); };
    decoders.utf8 = [](std::string_view b) { return ToU16(FromUtf8(b)); };
    const v4::DataFile data = v4::ParseDataFile(bytes.data(), bytes.size(), decoders);
    for (const auto& name : data.disabled) DebugLine(L"DISABLED : " + FromU16(name));

    // Parse error "1" stops before the user check; any other error number is reported only after
    // the user has been accepted.
    if (data.error == "1") return error(L"1");
    if (!data.headerKnown) error(L"1");  // reported; the import goes on
    if (data.userRead && !data.user.empty()) {
        const std::wstring user = FromU16(data.user);
        const std::wstring me = cb.currentUser ? cb.currentUser() : CurrentUserName();
        // Users are compared without case. Without an askWrongUser callback, another user's file
        // is refused with no error text.
        if (!EqualsI(user, me) && !(cb.askWrongUser && cb.askWrongUser(fileName, user))) return false;
    }
    if (!data.error.empty()) return error(std::wstring(data.error.begin(), data.error.end()));

    // Repeats are dropped by their upper-cased text; the first one counts.
    std::map<std::wstring, std::pair<std::wstring, int64_t>> uniqueFiles;
    for (const auto& f : data.files) {
        const std::wstring p = FromU16(f.path);
        // Keyed by the upper-cased path, so emplace keeps the first spelling and size and drops
        // later repeats.
        uniqueFiles.emplace(Upper(p), std::make_pair(p, f.size));
    }
    std::map<std::wstring, std::wstring> uniqueRegistry;
    std::vector<std::wstring> undo;
    for (const auto& v : data.registry) {
        const std::wstring line = FromU16(v4::RegistryLine(v));
        // Undo lines are taken only from the first occurrence of a registry line, so a repeated
        // value adds no second set.
        if (!uniqueRegistry.emplace(Upper(line), line).second) continue;
        for (const auto& l : v4::UndoLines(v)) undo.push_back(FromU16(l));
    }
    std::vector<std::wstring> uninstallKeys;
    for (const auto& key : data.registryKeys) {
        const std::wstring upper = Upper(FromU16(key));
        // Only subkeys under either Uninstall path match, because of the trailing backslash. They
        // are stored upper-cased and collapse to one in SortedCaseless.
        if (upper.find(L"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\") != std::wstring::npos ||
            upper.find(L"\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\UNINSTALL\\") != std::wstring::npos)
            uninstallKeys.push_back(upper);
    }
    // The ".reg" file depends on recorded keys, not values: keys without values still give a file
    // with only the header.
    const bool registryKept = !data.registryKeys.empty();

    std::vector<std::wstring> files, registry;
    int64_t totalBytes = 0;
    for (const auto& [k, v] : uniqueFiles) {
        files.push_back(v.first);
        totalBytes = v4::AddSize(totalBytes, v.second);
    }
    for (const auto& [k, v] : uniqueRegistry) registry.push_back(v);
    // The maps are ordered by upper-cased code units; re-sorting gives the user locale's caseless
    // order.
    files = SortedCaseless(std::move(files));
    registry = SortedCaseless(std::move(registry));
    uninstallKeys = SortedCaseless(std::move(uninstallKeys));
    std::wstring displayName = fileName;
    std::replace(displayName.begin(), displayName.end(), L'_', L'.');

    // Version 103 makes protocol::IsCurrent, which needs more than 102, accept the imported
    // protocol.
    std::wstring text = L"[Info]\r\nProtocolversion = 103\r\nInstall took ms = 0\r\n";
    text += L"FileCount = " + std::to_wstring(files.size()) + L"\r\n";
    text += L"FileCount_RenameOnReboot = 0\r\n";
    text += L"TotalBytes = " + std::to_wstring(totalBytes) + L"\r\n";
    text += L"RegistryValues = " + std::to_wstring(registry.size()) + L"\r\n";
    text += L"ImportedFromPV4 = 1\r\n\r\n";
    auto section = [&](const wchar_t* name, const std::vector<std::wstring>& lines) {
        text += L"[" + std::wstring(name) + L"]\r\n";
        for (const auto& l : lines) text += l + L"\r\n";
        text += L"\r\n";
    };
    section(L"DisplayNames", {L"(PV4) " + displayName});
    section(L"UninstallFullKeys", uninstallKeys);
    // Services and ReplaceFilesOnReboot are written empty so that the full set of sections is
    // present.
    section(L"Services", {});
    section(L"Registry", registry);
    section(L"Files_Added", files);
    section(L"ReplaceFilesOnReboot", {});

    // The result is ignored: an existing folder is fine, and any other failure surfaces when the
    // protocol is written.
    CreateDirectoryW(logsFolder.c_str(), nullptr);
    const std::wstring protocol = IncludeTrailingBackslash(logsFolder) + base;
    if (!ReplaceFile(protocol, ToAnsi(text))) {
        if (cb.showError) cb.showError(L"Error #10<br>The protocol could not be written:<br>" + HtmlEscape(protocol));
        return false;
    }
    if (registryKept) {
        // Swaps the trailing "txt" for "reg" beside the protocol.
        const std::wstring reg = protocol.substr(0, protocol.size() - 3) + L"reg";
        DebugLine(L"SAVE regundofile " + reg);
        std::wstring regText = L"Windows Registry Editor Version 5.00\r\n\r\n";
        for (const auto& l : undo) regText += l + L"\r\n";
        const std::string out = text::EncodeUtf16(ToU16(regText));
        if (!ReplaceFile(reg, out)) {
            if (cb.showError) cb.showError(L"Error #10<br>The protocol could not be written:<br>" + HtmlEscape(reg));
            return false;
        }
    }
    // Set only after both files were written.
    if (protocolPath) *protocolPath = protocol;
    return true;
}

}  // namespace pv
