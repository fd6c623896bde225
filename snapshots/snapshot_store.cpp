/*
 * Keeps a folder of snapshots, each a ".snapshot" file of file records beside ".reg1" to ".reg4"
 * files of registry records under the same base name: lists them with their sizes and header
 * counts, deletes and names them, compares two of them part by part, and turns the added entries
 * into a protocol. The comparison goes through the files first and then ".reg1", ".reg2" and
 * ".reg3", gathering everything into one Comparison, and stops at the first part that fails.
 * DraftProtocol filters the added entries and gathers uninstall keys, and PreselectedEntries keeps
 * the checked ones. WriteSnapshotProtocol then writes the undo file before the protocol text, so
 * that a failed protocol can take its undo file away again.
 */
#include "snapshots/snapshot_store.h"

#include "foundation/environment.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "snapshots/snapshot_files.h"
#include "snapshots/snapshot_format.h"

namespace pv::snapshots {

namespace {

// Every extension a snapshot may have. Sizes and deletion cover all five, while record counts come
// only from ".snapshot" and ".reg1" to ".reg3".
constexpr const wchar_t* kParts[] = {L".snapshot", L".reg1", L".reg2", L".reg3", L".reg4"};

std::wstring Base(const std::wstring& folder, const std::wstring& name) { return IncludeTrailingBackslash(folder) + name; }

// Only the failure of the attribute query is checked, so a folder of that name also counts as
// existing.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Reads only the first kHeaderSize bytes. A file that cannot be opened or is shorter than the
// header gives nullopt, and callers then add nothing for it. The share flags let the header be
// read while another handle writes or deletes the file.
std::optional<Header> ReadHeader(const std::wstring& path) {
    UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!f) return std::nullopt;
    std::string head(kHeaderSize, '\0');
    DWORD got = 0;
    if (!ReadFile(f.get(), head.data(), kHeaderSize, &got, nullptr) || got != kHeaderSize) return std::nullopt;
    return ParseHeader(head);
}

// Registry record texts are stored as ANSI bytes. They go through the wide form into UTF-16 so
// that they can be compared with the paths.
std::u16string DecodeAnsi(std::string_view bytes) { return ToU16(FromAnsi(bytes)); }

}  // namespace

std::vector<TTreeData_SnapShot> ListSnapshots(const std::wstring& folder) {
    std::vector<TTreeData_SnapShot> out;
    WIN32_FIND_DATAW fd;
    UniqueFind find(FindFirstFileW((IncludeTrailingBackslash(folder) + L"*.snapshot").c_str(), &fd));
    if (!find) return out;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        // The suffix is checked again, without regard to case. A file called only ".snapshot" (9
        // characters) would have an empty display name and is skipped.
        if (name.size() <= 9 || !EqualsI(name.substr(name.size() - 9), L".snapshot")) continue;
        TTreeData_SnapShot s;
        s.DisplayName = name.substr(0, name.size() - 9);
        s.filename = Base(folder, name);
        s.Date = fd.ftLastWriteTime;
        const std::wstring base = Base(folder, s.DisplayName);
        for (const wchar_t* ext : kParts) {
            WIN32_FILE_ATTRIBUTE_DATA a;
            // A missing part adds nothing. The two 32-bit halves form the size: high 1 and low 5
            // give 4294967301.
            if (GetFileAttributesExW((base + ext).c_str(), GetFileExInfoStandard, &a))
                s.SnapShopSize += (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
        }
        // When the header cannot be read, the counts stay 0 and the computer name stays empty, but
        // the snapshot is still listed.
        if (auto h = ReadHeader(s.filename)) {
            s.count_Files = h->records;
            s.count_Folders = h->folders;
            s.ComputerName = FromU16(h->computer);
        }
        // The registry count adds up the headers of three files; ".reg4" counts only toward the
        // size.
        for (const wchar_t* ext : {L".reg1", L".reg2", L".reg3"})
            if (auto h = ReadHeader(base + ext)) s.count_RegistryValues += h->records;
        out.push_back(std::move(s));
    } while (FindNextFileW(find.get(), &fd));
    return out;
}

bool SnapshotExists(const std::wstring& folder, const std::wstring& name) { return Exists(Base(folder, name) + L".snapshot"); }

bool DeleteSnapshot(const std::wstring& folder, const std::wstring& name) {
    bool all = true;
    for (const wchar_t* ext : kParts) {
        const std::wstring p = Base(folder, name) + ext;
        // A part that does not exist is no failure. A failed deletion does not stop the loop, so
        // the remaining parts are still tried.
        if (Exists(p) && !DeleteFileW(p.c_str())) all = false;
    }
    return all;
}

std::wstring FreeSnapshotName(const std::wstring& folder, const std::wstring& base) {
    std::wstring name = base;
    // When "X" and "X 2" exist, this gives "X 3". The loop ends only when it reaches a free name.
    for (int i = 2; SnapshotExists(folder, name); ++i) name = base + L" " + std::to_wstring(i);
    return name;
}

bool ValidSnapshotName(const std::wstring& name) {
    if (Trim(name).empty()) return false;
    // Only the emptiness test uses the trimmed name, so leading or trailing blanks are accepted.
    return name.find_first_of(L"*?:\\/|\"><") == std::wstring::npos;
}

// Counts the records of the first snapshot only, because progress reports how many records of the
// first snapshot are done.
uint64_t CompareWork(const std::wstring& folder, const std::wstring& first) {
    uint64_t n = 0;
    const std::wstring base = Base(folder, first);
    if (auto h = ReadHeader(base + L".snapshot")) n += h->records;
    for (const wchar_t* ext : {L".reg1", L".reg2", L".reg3"})
        if (auto h = ReadHeader(base + ext)) n += h->records;
    return n;
}

bool CompareSnapshots(const std::wstring& folder, const std::wstring& first, const std::wstring& second,
                      bool protocolMode, const CompareProgress& progress, Comparison& result) {
    // Reset first, so any early return leaves complete false. Entries from the parts already
    // compared stay in result.
    result = Comparison{};
    struct Step {
        const wchar_t* ext;
        ComparePart part;
        const char16_t* root;
    };
    // ".reg4" is never compared. ".reg1" and ".reg3" both lie under HKEY_LOCAL_MACHINE.
    const Step steps[] = {{L".snapshot", ComparePart::Files, nullptr},
                          {L".reg1", ComparePart::Machine, u"HKEY_LOCAL_MACHINE\\"},
                          {L".reg2", ComparePart::Users, u"HKEY_USERS\\"},
                          {L".reg3", ComparePart::Machine3, u"HKEY_LOCAL_MACHINE\\"}};
    for (const auto& s : steps) {
        const bool files = s.part == ComparePart::Files;
        const size_t size = files ? kFileRecordSize : kRegistryRecordSize;
        const std::wstring a = Base(folder, first) + s.ext, b = Base(folder, second) + s.ext;
        FileSource fa, fb;
        // Without both ".snapshot" files the whole comparison fails. A registry part missing in
        // either snapshot is skipped without a trace.
        if (!Exists(a) || !Exists(b)) {
            if (files) return false;  // no snapshot without its file records
            continue;
        }
        if (!fa.Open(a, size) || !fb.Open(b, size)) return false;
        CompareOptions o;
        o.kind = files ? RecordKind::File : RecordKind::Registry;
        o.protocolMode = protocolMode;
        if (!files) {
            o.registryRoot = s.root;
            o.decode = DecodeAnsi;
        }
        const ComparePart part = s.part;
        // The part is copied into the lambda so each part reports as itself. When no callback is
        // set, the result is false, so the comparison never stops.
        o.progress = [&progress, part](uint64_t done) { return progress && progress(part, done); };
        // Counters and entries build up across all four parts.
        if (!Compare(fa, fb, o, result.counters, result.entries)) return false;
    }
    result.complete = true;
    return true;
}

bool LiveValueExists(std::u16string_view root, std::u16string_view key, std::u16string_view value) {
    // Any root other than HKEY_USERS, compared without regard to case, is read under
    // HKEY_LOCAL_MACHINE.
    HKEY r = text::EqualsI(root, u"HKEY_USERS") ? HKEY_USERS : HKEY_LOCAL_MACHINE;
    RegistryViewScope view(Is64BitWindows);
    return RegValueExists(r, FromU16(key), FromU16(value));
}

ProtocolDraft DraftProtocol(const std::vector<CompareEntry>& added, std::u16string_view upperDataFolder,
                            const PreselectFolders& folders, const ValueExists& exists) {
    ProtocolDraft d;
    for (const auto& e : added) {
        // Only added entries that are no noise go further. Each kept entry gets its preselection
        // at the same index, so the two lists stay parallel.
        if (e.kind != kAdded || IsNoise(e.path, upperDataFolder)) continue;
        d.entries.push_back(e);
        d.preselection.push_back(Preselect(e.path, folders));
        if (IsFilePath(e.path)) continue;
        const auto name = SplitRegistryPath(e.path, exists);
        if (!name) continue;
        const std::u16string key = UninstallKeyOf(*name);
        if (key.empty()) continue;
        bool known = false;
        // Linear search keeps each key once, in the order first seen. Two values under
        // "...\UNINSTALL\FOO" give a single key.
        for (const auto& k : d.uninstallKeys) known |= k == key;
        if (!known) {
            OutputDebugStringW((L"new Uninstallkey found=" + FromU16(key)).c_str());
            d.uninstallKeys.push_back(key);
        }
    }
    return d;
}

std::vector<CompareEntry> PreselectedEntries(const ProtocolDraft& draft) {
    std::vector<CompareEntry> out;
    for (size_t i = 0; i < draft.entries.size(); ++i)
        if (i >= draft.preselection.size() || draft.preselection[i].checked) out.push_back(draft.entries[i]);
    return out;
}

PreselectFolders SystemPreselectFolders() {
    PreselectFolders f;
    f.windows = ToU16(WindowsFolder);
    for (const auto& t : {WindowsTempFolder, UserTempFolder})
        if (!t.empty()) f.temporary.push_back(ToU16(t));
    return f;
}

std::wstring LiveDisplayName(const std::u16string& uninstallKey) {
    const std::wstring k = FromU16(uninstallKey);
    const size_t slash = k.find(L'\\');
    if (slash == std::wstring::npos) return {};
    // The root is taken from the text before the first backslash. A root starting with neither
    // "HKEY_U" nor "HKEY_L", or a key with no backslash at all, gives an empty name.
    HKEY root = StartsWithI(k, L"HKEY_U") ? HKEY_USERS : StartsWithI(k, L"HKEY_L") ? HKEY_LOCAL_MACHINE : nullptr;
    if (!root) return {};
    RegistryViewScope view(Is64BitWindows);
    return Trim(RegReadString(root, k.substr(slash + 1), L"DisplayName"));
}

ProtocolWrite WriteSnapshotProtocol(const std::wstring& logsFolder, const std::vector<CompareEntry>& checked,
                                    const std::vector<std::u16string>& uninstallKeys,
                                    const std::vector<std::u16string>& displayNames, const ValueExists& exists) {
    ProtocolWrite w;
    ProtocolContent c;
    c.uninstallKeys = uninstallKeys;
    c.displayNames = displayNames;
    for (const auto& e : checked) {
        if (IsFilePath(e.path)) {
            c.files.push_back({e.path, e.size});
        } else if (auto name = SplitRegistryPath(e.path, exists)) {
            c.registry.push_back(std::move(*name));
        }
    }
    const std::wstring folder = IncludeTrailingBackslash(logsFolder);
    // The result is ignored: a folder that already exists is fine, and a real failure shows up
    // when the files are written.
    CreateDirectoryW(logsFolder.c_str(), nullptr);
    // Only the numbered fallback avoids existing files. A name taken from a display name is used
    // again even when its file exists, which is why an old undo file is dealt with below.
    const std::u16string fileName = ProtocolFileName(
        displayNames, [&folder](std::u16string_view n) { return Exists(folder + FromU16(n)); });
    w.protocol = folder + FromU16(fileName);
    // Replaces the 4 characters of ".txt": "Foo.txt" becomes "Foo.reg".
    const std::wstring undoPath = w.protocol.substr(0, w.protocol.size() - 4) + L".reg";
    const std::u16string undo = UndoText(c);
    // The undo file is written first, so that a protocol that fails to write can delete it and
    // leave no undo file behind without its protocol.
    if (!undo.empty()) {
        if (!WriteFileAtomic(undoPath, text::EncodeUtf16(undo))) {
            w.error = L"the undo file could not be written: " + undoPath;
            return w;
        }
        w.undo = undoPath;
    } else if (Exists(undoPath)) {
        // An undo file of an older protocol of this name would be taken for this one's.
        SetFileAttributesW(undoPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(undoPath.c_str())) {
            w.error = L"an older undo file could not be removed: " + undoPath;
            return w;
        }
    }
    if (!WriteFileAtomic(w.protocol, ToAnsi(FromU16(ProtocolText(c))))) {
        w.error = L"the protocol could not be written: " + w.protocol;
        if (!w.undo.empty()) DeleteFileW(w.undo.c_str());
        // Cleared even when the deletion failed, so the result never names an undo file for a
        // protocol that was not written.
        w.undo.clear();
        return w;
    }
    w.ok = true;
    return w;
}

std::wstring ReportText(const ReportInput& in) {
    std::wstring t;
    // Every line, the empty ones included, ends with CR LF. Each heading gives the number of paths
    // listed under it.
    auto line = [&t](const std::wstring& s) { t += s + L"\r\n"; };
    line(L"Report created: " + in.created);
    line(L"Compare Snapshot: " + in.firstName + L" (" + in.firstDate + L")");
    line(L"Compare with Snapshot: " + in.secondName + L" (" + in.secondDate + L")");
    line(L"");
    line(L"Objects added: " + std::to_wstring(in.added.size()));
    for (const auto& p : in.added) line(FromU16(p));
    line(L"");
    line(L"Objects removed: " + std::to_wstring(in.removed.size()));
    for (const auto& p : in.removed) line(FromU16(p));
    line(L"Objects changed: " + std::to_wstring(in.changed.size()));
    for (const auto& p : in.changed) line(FromU16(p));
    return t;
}

bool WriteReport(const std::wstring& path, const ReportInput& in) {
    // The result of the deletion is ignored (a missing file is normal). Only the write decides the
    // return value.
    DeleteFileW(path.c_str());
    return WriteFileAtomic(path, ToAnsi(ReportText(in)));
}

}  // namespace pv::snapshots
