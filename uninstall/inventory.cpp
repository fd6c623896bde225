#include "uninstall/inventory.h"
#include "uninstall/command_line_parse.h"
#include "uninstall/program_paths_parse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "ratings/rating_helper.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "foundation/environment.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {
const std::wstring kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kUninstallKey32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kSizeCacheKey = ProductKey + L"\\Cache\\Software";

int CompareTextI(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size())) -
           2;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return !b.empty() && EqualsI(ExcludeTrailingBackslash(a), ExcludeTrailingBackslash(b));
}

// Where the 32-bit view keeps an uninstall key, as the 64-bit view names it; false when the
// 32-bit view has no such key or shares it with the 64-bit view (then it was read already).
bool ThirtyTwoBitKey(HKEY root, const std::wstring& key, HKEY& realRoot, std::wstring& realPath) {
    HKEY root64 = nullptr;
    std::wstring path64;
    {
        RegistryViewScope view(RegView::Bits32);
        if (!RegKeyRealPath(root, key, realRoot, realPath)) return false;
    }
    {
        RegistryViewScope view(RegView::Bits64);
        if (RegKeyRealPath(root, key, root64, path64) && root64 == realRoot && EqualsI(path64, realPath)) return false;
    }
    // The usual place in its usual spelling, whatever letter case the registry keeps.
    if (realPath.size() >= kUninstallKey32.size() &&
        EqualsI(realPath.substr(realPath.size() - kUninstallKey32.size()), kUninstallKey32))
        realPath.replace(realPath.size() - kUninstallKey32.size(), kUninstallKey32.size(), kUninstallKey32);
    return true;
}
}  // namespace

bool IsFrom32BitView(const TTreeData_Uninstall& data) {
    return FindI(data.Key, L"\\WOW6432NODE\\") != std::wstring::npos;
}

std::wstring AsThirtyTwoBitProgramMeansIt(const std::wstring& text) {
    return FromU16(programpaths::ThirtyTwoBitVariables(ToU16(text)));
}

std::wstring ThirtyTwoBitProgramFile(const std::wstring& path) {
    return FromU16(programpaths::ThirtyTwoBitFilePath(ToU16(path), ToU16(ExcludeTrailingBackslash(WindowsFolder))));
}

uint32_t LoadSizeKB(const TTreeData_Uninstall& d) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(d.SizeKB)).load(std::memory_order_relaxed);
}
void StoreSizeKB(TTreeData_Uninstall& d, uint32_t value) {
    std::atomic_ref<uint32_t>(d.SizeKB).store(value, std::memory_order_relaxed);
}

// ---- search path and command-line helpers ----------------------------------------------

std::vector<std::wstring> BuildSearchPathList(const std::wstring& pathText) {
    std::vector<std::wstring> out;
    std::wstring rest = Trim(ReplaceAll(ExpandEnvironment(pathText), L";;", L";"));
    while (rest.size() > 2) {
        const size_t semi = rest.find(L';');
        std::wstring part = semi == std::wstring::npos ? rest : rest.substr(0, semi);
        rest = semi == std::wstring::npos ? std::wstring() : rest.substr(semi + 1);
        part = ExcludeTrailingBackslash(part);
        if (part.empty()) break;
        out.push_back(part);
    }
    return out;
}

const std::vector<std::wstring>& SearchPathList() {
    static const std::vector<std::wstring> list = [] {
        DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        std::wstring path(n, L'\0');
        n = ::GetEnvironmentVariableW(L"PATH", path.data(), n);
        path.resize(n);
        return BuildSearchPathList(path);
    }();
    return list;
}

namespace {
// While a Read runs, each relative program name is looked up in the folders once: many entries
// name the same program ("MsiExec.exe"), and every miss costs a file-system query per folder.
std::unordered_map<std::wstring, std::wstring>* g_searchCache = nullptr;

struct SearchCacheScope {
    std::unordered_map<std::wstring, std::wstring> cache;
    SearchCacheScope() { g_searchCache = &cache; }
    ~SearchCacheScope() { g_searchCache = nullptr; }
};

std::wstring SearchProgramFoldersUncached(const std::wstring& text);

// A relative program name found in the system folders or on the search path.
std::wstring SearchProgramFolders(const std::wstring& text) {
    if (text.find(L":\\") != std::wstring::npos || text.empty()) return text;
    if (!g_searchCache) return SearchProgramFoldersUncached(text);
    const std::wstring key = Upper(text);
    auto it = g_searchCache->find(key);
    if (it == g_searchCache->end()) it = g_searchCache->emplace(key, SearchProgramFoldersUncached(text)).first;
    // A miss returns the text as given, in its own letter case.
    return EqualsI(it->second, text) ? text : it->second;
}

// While a Read runs, the attributes of each path are asked once: entries share files and
// folders (every Windows Installer entry names msiexec.exe in the system folder), and under
// Wine a name whose letter case differs from the disk's costs a scan of the whole folder. The
// creation time comes with the attributes, so a folder's existence and its date cost one call.
struct KnownPath {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    FILETIME created{};
};
thread_local std::unordered_map<std::wstring, KnownPath>* g_attributeCache = nullptr;

struct AttributeCacheScope {
    std::unordered_map<std::wstring, KnownPath> cache;
    AttributeCacheScope() { g_attributeCache = &cache; }
    ~AttributeCacheScope() { g_attributeCache = nullptr; }
};

KnownPath AskPath(const std::wstring& path) {
    KnownPath k;
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) {
        k.attributes = d.dwFileAttributes;
        k.created = d.ftCreationTime;
    }
    return k;
}

// A folder is asked under its name without a trailing backslash, whichever way it is written.
const KnownPath& PathInfo(const std::wstring& path) {
    static thread_local KnownPath uncached;
    if (!g_attributeCache) return uncached = AskPath(path);
    const std::wstring key = path.size() > 3 ? ExcludeTrailingBackslash(path) : path;
    auto it = g_attributeCache->find(key);
    if (it == g_attributeCache->end()) it = g_attributeCache->emplace(key, AskPath(key)).first;
    return it->second;
}

// FileExists and DirectoryExists through the attributes of the running Read; a name written
// with a trailing backslash is a folder's.
bool KnownFileExists(const std::wstring& path) {
    if (path.empty() || path.back() == L'\\') return false;
    const DWORD a = PathInfo(path).attributes;
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool KnownDirectoryExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD a = PathInfo(path).attributes;
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// FileCreationTimeLocal through the same attributes.
double KnownCreationTimeLocal(const std::wstring& path) {
    if (path.empty()) return 0;
    const KnownPath& k = PathInfo(path);
    if (k.attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (path.back() == L'\\' && !(k.attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    return FileTimeToLocalDosDate(k.created);
}

// While a Read runs, the size cache's key stays open: opening it per entry costs a registry
// open for every program without a size of its own. Per thread: the background sizing asks the
// cache on its own thread.
thread_local const RegKeyReader* g_sizeCacheKey = nullptr;

struct SizeCacheScope {
    std::unique_ptr<RegKeyReader> key;
    SizeCacheScope() {
        RegistryViewScope view(Is64BitWindows);
        key = std::make_unique<RegKeyReader>(HKEY_LOCAL_MACHINE, kSizeCacheKey);
        g_sizeCacheKey = key.get();
    }
    ~SizeCacheScope() { g_sizeCacheKey = nullptr; }
};

std::wstring SearchProgramFoldersUncached(const std::wstring& text) {
    std::vector<std::wstring> folders{SystemFolder, WindowsFolder};
    const auto& path = SearchPathList();
    folders.insert(folders.end(), path.begin(), path.end());
    for (const auto& f : folders) {
        if (f.empty()) continue;
        const std::wstring candidate = f + L"\\" + text;
        if (KnownFileExists(candidate)) return candidate;
    }
    return text;
}

}  // namespace

const wchar_t* const kBackupCreateErrorText =
    L"Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n-Insufficient rights\r\n- "
    L"Operation blocked by another Software (Security-Software)";

bool Delete_UninstallEntry(const TTreeData_Uninstall& data, bool withBackup, std::wstring* errorBox) {
    if (errorBox) errorBox->clear();
    if (data.Key.empty() || !data.root) return false;
    if (!withBackup) return RegDeleteKeyTree(data.root, data.Key);
    auto refuse = [&](const std::wstring& why) {
        DebugLine(L"(Uninstallmodul) *** ERROR " + why + L"; entry kept: " + data.Key);
        if (errorBox) *errorBox = kBackupCreateErrorText;
        return false;
    };
    const std::wstring regFile = Backup_CreateFile(BackupsFolder(), L"UNINSTALL");
    if (regFile.empty()) return refuse(L"backup set could not be created");
    if (!Backup_WriteInfo(regFile, L"UNINSTALL", L"UNINSTALL_DELETED", true, data.DisplayName))
        return refuse(L"backup information could not be written");
    if (!Backup_RegistryKey(data.root, data.Key, regFile)) {
        Backup_Finish(regFile);  // drops the information file of the empty set
        return refuse(L"uninstall key could not be saved");
    }
    Backup_Finish(regFile);
    return RegDeleteKeyTree(data.root, data.Key);
}

void Show_BackupCreateError() {
    ::MessageBoxW(nullptr, kBackupCreateErrorText, ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

std::wstring Extract_FileFromCommandLine(const std::wstring& command) {
    std::wstring t = FromU16(cmdline::ProgramTextOfCommand(ToU16(ExpandEnvironment(command))));
    if (cmdline::HasShortName(ToU16(t))) t = LongPathName(FromU16(cmdline::BeforeFirstBlank(ToU16(t))));
    return SearchProgramFolders(FromU16(cmdline::CutAtProgramExtension(ToU16(t))));
}

std::wstring Extract_IconFileFromUninstallString(const std::wstring& command) {
    std::wstring t = command;
    if (t.find(L'%') != std::wstring::npos) t = ExpandEnvironment(t);
    t = SearchProgramFolders(FromU16(cmdline::IconTextOfCommand(ToU16(t))));
    return FromU16(cmdline::CutAfterExeBeforeBlank(ToU16(t)));
}

void Split_IconLocation(const std::wstring& text, std::wstring& file, int32_t& index) {
    const cmdline::IconLocation location = cmdline::SplitIconLocation(ToU16(text));
    file = FromU16(location.file);
    index = location.index;
}

std::wstring FormatSizeNumber(double value) { return FormatFixedFourDigits(value); }

std::wstring GetTextString_SizeKB(const TTreeData_Uninstall& data) {
    const uint32_t kb = LoadSizeKB(data);
    if (kb == 0) return {};
    if (kb < 1024) return std::to_wstring(kb) + L" KB";
    if (kb <= 1048575) return FormatSizeNumber(kb / 1024.0) + L" MB";
    return FormatSizeNumber(kb / 1048576.0) + L" GB";
}

double ParseInstallDate(const std::wstring& text) {
    if (text.size() != 8) return 0;
    auto num = [&](size_t pos, size_t len) { return ParseInt32(text.substr(pos, len)).value_or(-1); };
    if (text.find(L'/') == std::wstring::npos) {
        return EncodeDate(num(0, 4), num(4, 2), num(6, 2)).value_or(0);
    }
    if (text[2] == L'/') {
        const int a = num(0, 2), b = num(3, 2), y = num(6, 2);
        if (y < 0) return 0;
        double d = EncodeDate(2000 + y, a, b).value_or(0);  // MM/DD/YY
        if (d == 0) d = EncodeDate(2000 + y, b, a).value_or(0);  // DD/MM/YY
        return d;
    }
    return 0;
}

std::wstring BuildInternalID(const std::wstring& displayName) {
    std::wstring id = ReplaceAllI(displayName, L" v.", L" ");
    auto isNum = [](wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; };
    // 1-based positions as in the rule: P is the dot, the span never reaches position 1.
    auto at = [&](size_t pos1) { return id[pos1 - 1]; };
    size_t first = id.find(L'.');
    if (first == std::wstring::npos) return id;
    size_t P = first + 1;
    while (P > 2 && P < id.size()) {
        if (isNum(at(P - 1)) && isNum(at(P + 1))) {
            size_t L = P - 1;
            while (L > 2 && isNum(at(L - 1))) --L;
            size_t R = P + 1;
            while (R < id.size() && isNum(at(R + 1))) ++R;
            const std::wstring V = id.substr(L - 1, R - L + 1);
            const size_t hit = id.find(V);
            if (hit != std::wstring::npos) id.replace(hit, V.size(), V.substr(0, V.find(L'.')));
            return id;
        }
        const size_t next = id.find(L'.', P);  // P is 1-based, so this starts after the dot
        if (next == std::wstring::npos || next + 1 >= id.size()) return id;
        P = next + 1;
    }
    return id;
}

int DefaultEvent_CompareNodes(const TTreeData_Uninstall& a, const TTreeData_Uninstall& b, int column) {
    auto cmp = [](auto x, auto y) { return x == y ? 0 : (x < y ? -1 : 1); };
    switch (column) {
        case 0: {
            const std::wstring ua = Upper(a.DisplayName), ub = Upper(b.DisplayName);
            return ua == ub ? 0 : (ua < ub ? -1 : 1);
        }
        case 1:
            return cmp(a.InstallDate, b.InstallDate);
        case 2:
            return cmp(LoadSizeKB(a), LoadSizeKB(b));
        case 4:
            return cmp(a.Community_Rating, b.Community_Rating);
        default:
            return 0;
    }
}

uint32_t Rating_ReadRatingFromThisUser_Software(const std::wstring& id) {
    if (id.empty()) return 0;
    return static_cast<uint32_t>(RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey + L"\\Votings\\Software", id));
}

// ---- protocol index --------------------------------------------------------------------

bool ContainsKeyAtBoundary(const std::wstring& line, const std::wstring& key) {
    if (key.empty()) return false;
    for (size_t at = line.find(key); at != std::wstring::npos; at = line.find(key, at + 1)) {
        const size_t end = at + key.size();
        if (end == line.size() || line[end] == L'\\') return true;
    }
    return false;
}

void ProtocolIndex::Build(const std::vector<std::wstring>& folders) {
    entries_.clear();
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        // One listing gives the protocols with their dates and which of them have an undo file.
        struct Listed {
            std::wstring name;
            FILETIME written;
        };
        std::vector<Listed> texts;
        std::unordered_set<std::wstring> undoFiles;  // upper-cased names without ".REG"
        WIN32_FIND_DATAW d{};
        UniqueFind h(::FindFirstFileExW((IncludeTrailingBackslash(folder) + L"*").c_str(), FindExInfoBasic, &d,
                                        FindExSearchNameMatch, nullptr, 0));
        if (h) {
            do {
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                const std::wstring name = d.cFileName;
                if (name.size() > 4 && EqualsI(name.substr(name.size() - 4), L".txt")) texts.push_back({name, d.ftLastWriteTime});
                if (name.size() > 4 && EqualsI(name.substr(name.size() - 4), L".reg"))
                    undoFiles.insert(Upper(name.substr(0, name.size() - 4)));
            } while (::FindNextFileW(h.get(), &d));
        }
        for (const auto& t : texts) {
            const std::wstring f = IncludeTrailingBackslash(folder) + t.name;
            ProtocolText p;
            if (!p.Load(f) || !p.IsCurrent()) continue;
            Entry e;
            e.file = f;
            for (auto& l : p.Section(L"UninstallFullKeys")) e.keys.push_back(Upper(l));
            for (auto& l : p.Section(L"DisplayNames")) e.names.push_back(Upper(l));
            e.facts.written = FileTimeToLocalDosDate(t.written);
            e.facts.hasUndoFile = undoFiles.count(Upper(t.name.substr(0, t.name.size() - 4))) > 0;
            e.facts.hasFileCount = p.Value(L"Info", L"FileCount", e.facts.fileCount);
            e.facts.hasRegistryValues = p.Value(L"Info", L"RegistryValues", e.facts.registryValues);
            e.facts.hasTookMs = p.Value(L"Info", L"Install took ms", e.facts.tookMs);
            e.facts.hasTotalBytes = p.Value(L"Info", L"TotalBytes", e.facts.totalBytes);
            entries_.push_back(std::move(e));
        }
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return CompareTextI(a.file, b.file) < 0; });
    // A sorted list that ignores duplicates keeps one entry per file name.
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return CompareTextI(a.file, b.file) == 0; }),
                   entries_.end());
    byKeyPart_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
        for (const auto& k : entries_[i].keys)
            for (size_t start = 0;;) {
                const size_t slash = k.find(L'\\', start);
                auto& positions = byKeyPart_[k.substr(start, slash == std::wstring::npos ? slash : slash - start)];
                if (positions.empty() || positions.back() != i) positions.push_back(i);
                if (slash == std::wstring::npos) break;
                start = slash + 1;
            }
}

const ProtocolIndex::Facts* ProtocolIndex::FactsOf(const std::wstring& file) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), file,
                                     [](const Entry& e, const std::wstring& f) { return CompareTextI(e.file, f) < 0; });
    return it != entries_.end() && CompareTextI(it->file, file) == 0 ? &it->facts : nullptr;
}

std::vector<std::wstring> ProtocolIndex::FilesForKey(const std::wstring& uppedKey) const {
    std::vector<std::wstring> out;
    auto take = [&](const Entry& e) {
        for (const auto& k : e.keys)
            if (ContainsKeyAtBoundary(k, uppedKey)) {
                out.push_back(e.file);
                break;
            }
    };
    // A key with a backslash that stands whole in a line ends in a whole part of that line
    // (a backslash before it, the line's end or a backslash after it): only the protocols with
    // a line that has the key's last part can match. Each inventory entry asks once, so this
    // spares a pass over every line of every protocol per entry.
    const size_t slash = uppedKey.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == uppedKey.size()) {
        for (const auto& e : entries_) take(e);
        return out;
    }
    const auto it = byKeyPart_.find(uppedKey.substr(slash + 1));
    if (it != byKeyPart_.end())
        for (const size_t i : it->second) take(entries_[i]);
    return out;
}

std::wstring ProtocolIndex::FileForDisplayName(const std::wstring& uppedName) const {
    // The whole name only: a short name ("Go") must not take the protocol of a longer one that
    // contains it ("Google Chrome").
    const std::wstring wanted = Trim(uppedName);
    if (wanted.empty()) return {};
    for (const auto& e : entries_)
        for (const auto& n : e.names)
            if (Trim(n) == wanted) return e.file;
    return {};
}

// ---- the manager -----------------------------------------------------------------------

TUninstallManager::TUninstallManager(TUninstallTree* treeNormal, TUninstallTree* treeUpdates)
    : FTree_Normal(treeNormal), FTree_Updates(treeUpdates) {
    for (TUninstallTree* t : {treeNormal, treeUpdates})
        if (t) t->Compare = DefaultEvent_CompareNodes;
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramW6432", buf, MAX_PATH);
    if (n > 0 && n < MAX_PATH) ProgramDir_W6432 = Trim(std::wstring(buf, n));
}

void TUninstallManager::EnsureProtocolIndex() {
    if (protocolsLoaded_) return;
    protocols_.Build({LogsFolder, LegacyLogsFolder});
    protocolsLoaded_ = true;
}

int TUninstallManager::Search_ALL_ProtokollFiles(const std::wstring& uppedKeyToFind,
                                                 std::vector<std::wstring>& protocolFiles) {
    EnsureProtocolIndex();
    protocolFiles = protocols_.FilesForKey(uppedKeyToFind);
    return static_cast<int>(protocolFiles.size());
}

std::wstring TUninstallManager::Search_ProtokollFile(const std::wstring& uppedKeyToFind) {
    std::vector<std::wstring> files;
    Search_ALL_ProtokollFiles(uppedKeyToFind, files);
    return files.empty() ? std::wstring() : files.front();
}

bool TUninstallManager::Search_ProtokollFile_by_DisplayName(const std::wstring& uppedDisplayNameToFind,
                                                            std::wstring& protocolFile) {
    EnsureProtocolIndex();
    protocolFile = protocols_.FileForDisplayName(uppedDisplayNameToFind);
    return !protocolFile.empty();
}

std::wstring TUninstallManager::Expand_ProgramFiles_W6432(const std::wstring& text) const {
    if (!RegistryView64() || WindowsMajor <= 5 || ProgramDir_W6432.empty()) return text;
    if (Upper(text).find(L"%PROGRAMFILES%") == std::wstring::npos) return text;
    std::wstring r = ReplaceAllI(text, L"%PROGRAMFILES%", ProgramDir_W6432);
    if (!r.empty() && r[0] == L'@') r.erase(0, 1);
    return r;
}

uint32_t TUninstallManager::Cache_Get_SizeKB(const std::wstring& folder) {
    if (folder.empty()) return 0;
    if (g_sizeCacheKey)
        return static_cast<uint32_t>(
            static_cast<uint64_t>(g_sizeCacheKey->ReadInt64(Upper(IncludeTrailingBackslash(folder)))));
    RegistryViewScope view(Is64BitWindows);
    return static_cast<uint32_t>(
        static_cast<uint64_t>(RegReadInt64(HKEY_LOCAL_MACHINE, kSizeCacheKey, Upper(IncludeTrailingBackslash(folder)))));
}

void TUninstallManager::Cache_Set_SizeKB(const std::wstring& folder, uint64_t valueKB) {
    if (folder.empty()) return;
    RegistryViewScope view(Is64BitWindows);
    RegWriteInt64(HKEY_LOCAL_MACHINE, kSizeCacheKey, Upper(IncludeTrailingBackslash(folder)),
                  static_cast<int64_t>(valueKB));
}

void TUninstallManager::Read() {
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->Clear();
    Updates = Defekt = ProtokolliertCount = 0;
    seen_.clear();
    progress_ = 0;
    // Protocols are read once per Read into an index, not once per entry.
    protocolsLoaded_ = false;
    EnsureProtocolIndex();
    if (OnProgress) OnProgress(0, L"");
    SearchCacheScope searchCache;
    AttributeCacheScope attributeCache;
    SizeCacheScope sizeCache;

    // The 64-bit view, then what the 32-bit view keeps elsewhere, each read where it really
    // lives in the 64-bit view: the entries' keys name their place whatever view reads them later.
    const bool is64 = Is64BitWindows;
    for (HKEY source : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY root = source;
        std::wstring key = kUninstallKey;
        MapCurrentUserRoot(root, key);
        RegistryViewScope view(is64);
        Read_UninstallKey(root, key, false);
        if (!is64) continue;
        HKEY root32 = nullptr;
        std::wstring key32;
        if (!ThirtyTwoBitKey(root, key, root32, key32)) {
            // A view that shares the key (the user's, on most systems): its Wow6432Node branch,
            // where older setups wrote.
            root32 = source;
            key32 = kUninstallKey32;
            MapCurrentUserRoot(root32, key32);
        }
        Read_UninstallKey(root32, key32, true);
    }
    if (OnProgress) OnProgress(-1, L"");

    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->Sort();
    if (!FLAG_DO_NOT_BUILD_INTERNAL_IDS) Build_internalIDs();
    Mark_KnownSoftware();
    if (!FLAG_DO_NOT_USE_DB) Community_Calculate_Stuff();
    seen_.clear();
}

void TUninstallManager::Read_UninstallKey(HKEY root, const std::wstring& keyPath, bool view32) {
    // A 32-bit program's texts as that program means them: its %ProgramFiles% is Program Files
    // (x86), its System32 is SysWOW64.
    auto written = [view32](const std::wstring& t) { return view32 ? AsThirtyTwoBitProgramMeansIt(t) : t; };
    auto file = [view32](const std::wstring& f) { return view32 ? ThirtyTwoBitProgramFile(f) : f; };
    // The entries are opened below the one open uninstall key: a path from the root costs the
    // registry a walk through every step of it, each time.
    const RegKeyReader parent(root, keyPath);
    if (!parent.IsOpen()) return;
    std::vector<std::wstring> subkeys;
    RegForEachSubKey(parent.Handle(), RegEnumOnError::Skip, [&](const std::wstring& name) {
        subkeys.push_back(name);
        return true;
    });
    if (subkeys.empty()) return;
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->BeginUpdate();
    // Entries whose uninstaller is missing, written to the debug log in one piece at the end: a
    // debug line costs more than reading an entry.
    std::wstring missingUninstallers;

    for (const auto& N : subkeys) {
        const std::wstring key = keyPath + L"\\" + N;
        // The entry's key is opened once and every value is read through that handle: a key
        // open costs far more than a value query (much more so under Wine).
        const RegKeyReader entry(parent.Handle(), N);
        const std::wstring displayName = entry.ReadString(L"DisplayName");
        const std::wstring uninstallString = entry.ReadString(L"UninstallString");
        if (OnProgress) OnProgress(++progress_, N);
        if (displayName.empty()) continue;

        const bool systemComponent = entry.ReadInteger(L"SystemComponent") == 1;
        std::wstring publisher = entry.ReadString(L"Publisher");
        if (systemComponent) {
            if (!FLAG_FIND_SYSTEMCOMPONENTS_OTHER && !FLAG_FIND_SYSTEMCOMPONENTS_MS) continue;
            const bool ms = Upper(publisher).find(L"MICROSOFT") != std::wstring::npos;
            if (ms ? !FLAG_FIND_SYSTEMCOMPONENTS_MS : !FLAG_FIND_SYSTEMCOMPONENTS_OTHER) continue;
        }
        const std::wstring version = entry.ReadString(L"DisplayVersion");
        const std::wstring parentKey = entry.ReadString(L"ParentKeyName");
        const size_t kb = displayName.find(L"(KB");
        const bool isUpdate = !parentKey.empty() || (kb != std::wstring::npos && kb > 0);

        // Same name and version as a listed program: the one read first stays.
        std::wstring identity = displayName + L'\n' + version;
        if (seen_.count(identity)) continue;

        std::wstring command = uninstallString;
        if (command.empty() && entry.ValueExists(L"LocalPackage"))
            command = entry.ReadString(L"LocalPackage");
        if (command.empty()) {
            const std::wstring source = entry.ReadString(L"InstallSource");
            if (!source.empty()) {
                const std::wstring folder = IncludeTrailingBackslash(source);
                if (KnownDirectoryExists(folder)) {
                    std::vector<std::wstring> msis;
                    FindFiles(folder, L"*.msi", msis);
                    if (!msis.empty()) command = folder + TextAfterLast(msis.front(), L"\\");
                }
            }
        }

        if (isUpdate) ++Updates;
        TUninstallTree* target = isUpdate ? FTree_Updates : FTree_Normal;
        if (!target) continue;
        if (!isUpdate) seen_.insert(std::move(identity));

        TTreeData_Uninstall& d = target->Add();
        d.IconFile_Index = -1;
        d.Key = key;
        d.root = root;
        d.DisplayName = displayName;
        d.Command = command;
        d.is_rateable = true;
        d.IsUpdate = isUpdate;
        d.IsSystemComponent = systemComponent;
        d.Version = version;
        d.Publisher = publisher;
        d.Website = entry.ReadString(L"URLInfoAbout");
        const std::wstring registryLocation = entry.ReadString(L"InstallLocation");
        d.InstallLocation = registryLocation;

        // The program file named by the uninstall command, worked out at most once per entry:
        // the install folder and the check for a missing uninstaller both need it.
        std::wstring uninstallFile;
        bool haveUninstallFile = false;
        auto fileOfUninstallString = [&]() -> const std::wstring& {
            if (!haveUninstallFile) {
                uninstallFile = file(Extract_FileFromCommandLine(written(uninstallString)));
                haveUninstallFile = true;
            }
            return uninstallFile;
        };

        const std::wstring displayIcon = written(entry.ReadString(L"DisplayIcon"));
        if (d.InstallLocation.empty() && !displayIcon.empty()) {
            const std::wstring f = view32 ? ExtractFolder(file(ExpandEnvironment(displayIcon))) : ExtractFolder(displayIcon);
            if (KnownDirectoryExists(f)) d.InstallLocation = f;
        }
        if (d.InstallLocation.empty()) {
            const std::wstring f =
                view32 ? ExtractFolder(file(ExpandEnvironment(written(uninstallString)))) : ExtractFolder(uninstallString);
            if (KnownDirectoryExists(f)) {
                d.InstallLocation = f;
            } else {
                const std::wstring g = ExtractFolder(fileOfUninstallString());
                if (KnownDirectoryExists(g)) d.InstallLocation = g;
            }
        }
        {
            std::wstring& loc = d.InstallLocation;
            if (!loc.empty() && loc[0] == L'"') loc = loc.size() >= 2 ? loc.substr(1, loc.size() - 2) : std::wstring();
            loc = IncludeTrailingBackslash(loc);
            if (SameFolder(loc, WindowsFolder) || SameFolder(loc, SystemFolder) || loc.size() <= 4) loc.clear();
            // A 32-bit program's System folder is SysWOW64.
            if (view32 && !SystemFolder.empty() && SameFolder(loc, ExtractFolder(file(IncludeTrailingBackslash(SystemFolder) + L"x"))))
                loc.clear();
        }

        d.SizeKB = static_cast<uint32_t>(entry.ReadInteger(L"EstimatedSize"));
        if (d.SizeKB == 0) d.SizeKB = Cache_Get_SizeKB(d.InstallLocation);

        d.Protokollfile = Search_ProtokollFile(Upper(d.Key));
        if (!d.Protokollfile.empty()) ++ProtokolliertCount;

        d.InstallDate = ParseInstallDate(entry.ReadString(L"InstallDate"));
        if (!d.Protokollfile.empty()) Read_AdditionalData_from_Protocoll_to_PTreeData(d);

        if (!FLAG_DO_NOT_GET_ICONS) {
            if (!displayIcon.empty()) {
                Split_IconLocation(displayIcon, d.IconFile_File, d.IconFile_Index);
                if (view32) d.IconFile_File = file(ExpandEnvironment(d.IconFile_File));
            } else {
                d.IconFile_File = file(Extract_IconFileFromUninstallString(written(d.Command)));
                if (d.IconFile_File.find(L'~') != std::wstring::npos) d.IconFile_File = LongPathName(d.IconFile_File);
                d.IconFile_Index = 0;
            }
        }

        const std::wstring trimmedCommand = Trim(d.Command);
        if (!trimmedCommand.empty() && (ContainsI(trimmedCommand, L".EXE") || ContainsI(trimmedCommand, L".DLL"))) {
            // The command's file as written is worked out only where it is needed.
            const bool sameCommand = d.Command == uninstallString;
            std::wstring named;
            if (!sameCommand || view32) named = Extract_FileFromCommandLine(written(d.Command));
            std::wstring F = sameCommand ? fileOfUninstallString() : file(named);
            // A program of the 32-bit view names System32 for SysWOW64; a file that is only in
            // System32 (msiexec.exe is in both) counts too.
            bool present = KnownFileExists(F) || (view32 && KnownFileExists(named));
            // A second look only when the 64-bit program folder gives another command line;
            // the same one would name the same file.
            if (!present) {
                const std::wstring expanded = Expand_ProgramFiles_W6432(d.Command);
                if (expanded != d.Command) {
                    F = Extract_FileFromCommandLine(expanded);
                    present = KnownFileExists(F);
                }
            }
            if (!present) {
                d.defekt = true;
                ++Defekt;
                if (!missingUninstallers.empty()) missingUninstallers += L"\r\n";
                missingUninstallers += L"DEFEKT : " + F;
            }
        }

        if (d.InstallDate == 0 && !registryLocation.empty())
            d.InstallDate = KnownCreationTimeLocal(IncludeTrailingBackslash(registryLocation));
        if (d.InstallDate == 0 && d.IconFile_File.find(L'\\') != std::wstring::npos) {
            const std::wstring folder = ExtractFolder(d.IconFile_File);
            if (!SameFolder(folder, WindowsFolder) && !SameFolder(folder, SystemFolder))
                d.InstallDate = KnownCreationTimeLocal(IncludeTrailingBackslash(folder));
        }
        if (d.InstallDate == 0) d.InstallDate = entry.LastWriteTime();
        if (d.InstallDate == 0 && !d.IconFile_File.empty()) d.InstallDate = KnownCreationTimeLocal(d.IconFile_File);
    }

    if (!missingUninstallers.empty()) DebugLine(missingUninstallers);
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->EndUpdate();
}

void TUninstallManager::Read_AdditionalData_from_Protocoll_to_PTreeData(TTreeData_Uninstall& data) {
    if (data.Protokollfile.empty()) return;
    // The index read every protocol once already; a file it does not hold is read here.
    ProtocolIndex::Facts read;
    const ProtocolIndex::Facts* facts = protocolsLoaded_ ? protocols_.FactsOf(data.Protokollfile) : nullptr;
    if (!facts) {
        read.written = FileTimeLocal(data.Protokollfile);
        ProtocolText p;
        if (p.Load(data.Protokollfile)) {
            read.hasFileCount = p.Value(L"Info", L"FileCount", read.fileCount);
            read.hasRegistryValues = p.Value(L"Info", L"RegistryValues", read.registryValues);
            read.hasTookMs = p.Value(L"Info", L"Install took ms", read.tookMs);
            read.hasTotalBytes = p.Value(L"Info", L"TotalBytes", read.totalBytes);
        }
        read.hasUndoFile = data.Protokollfile.size() > 5 &&
                           FileExists(data.Protokollfile.substr(0, data.Protokollfile.size() - 3) + L"reg");
        facts = &read;
    }
    if (facts->written != 0) data.InstallDate = facts->written;
    auto read32 = [](bool has, const std::wstring& v) -> uint32_t {
        if (!has) return 0;
        const int64_t n = ParseInt64(v).value_or(0);
        return (static_cast<uint64_t>(n) >> 32) == 0 ? static_cast<uint32_t>(n) : 0;
    };
    data.Protokoll_FileCount = read32(facts->hasFileCount, facts->fileCount);
    data.Protokoll_RegCount = read32(facts->hasRegistryValues, facts->registryValues);
    data.Protokoll_TooksMS = read32(facts->hasTookMs, facts->tookMs);
    if (data.SizeKB == 0 && facts->hasTotalBytes) {
        const int64_t bytes = ParseInt64(facts->totalBytes).value_or(0);
        data.SizeKB = static_cast<uint32_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0));
    }
    if (facts->hasUndoFile && data.Protokollfile.size() > 5)
        data.regundofile = data.Protokollfile.substr(0, data.Protokollfile.size() - 3) + L"reg";
}

void TUninstallManager::Build_internalIDs() {
    if (!FTree_Normal) return;
    for (size_t i = 0; i < FTree_Normal->Count(); ++i) {
        auto& d = FTree_Normal->At(i).data;
        d.Community_InternalID = BuildInternalID(d.DisplayName);
    }
}

void TUninstallManager::Mark_KnownSoftware() {
    if (!FTree_Normal) return;
    for (size_t i = 0; i < FTree_Normal->Count(); ++i) {
        auto& d = FTree_Normal->At(i).data;
        const std::wstring N = Upper(Trim(d.DisplayName)), P = Upper(Trim(d.Publisher));
        auto has = [](const std::wstring& s, const wchar_t* w) { return s.find(w) != std::wstring::npos; };
        if (has(P, L"ORACLE") && has(N, L"JAVA")) d.IsKnownFramework = true, d.is_rateable = false;
        if (has(P, L"MICROSOFT") && has(N, L"REDISTRIBUTABLE")) d.IsKnownRedistributable = true, d.is_rateable = false;
        if (has(P, L"MICROSOFT") && has(N, L"FRAMEWORK")) d.IsKnownFramework = true, d.is_rateable = false;
    }
}

void TUninstallManager::Community_Calculate_Stuff() {
    if (!FTree_Normal) return;
    std::vector<ratings::RatingQuery> queries;
    queries.reserve(FTree_Normal->Count());
    for (size_t i = 0; i < FTree_Normal->Count(); ++i) queries.push_back({ToU16(FTree_Normal->At(i).data.Community_InternalID)});
    const std::vector<ratings::RatingResult> found = ReadRatings(ratingType_Software, queries);
    const RegKeyReader votes(HKEY_LOCAL_MACHINE, VotesKey(ratingType_Software, 0));
    for (size_t i = 0; i < FTree_Normal->Count(); ++i) {
        auto& d = FTree_Normal->At(i).data;
        d.Community_Rating = found[i].rating;
        d.Community_Votes = found[i].votes;
        const int32_t v = d.Community_InternalID.empty() ? 0 : votes.ReadInteger(d.Community_InternalID);
        d.Community_ThisUsersVote = v >= 1 && v <= 5 ? static_cast<uint32_t>(v) : 0;
    }
}

void TUninstallManager::Sort_by_Name() {
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->SortBy(0, true);
}
void TUninstallManager::Sort_by_Date() {
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->SortBy(1, false);
}
void TUninstallManager::Sort_by_Size() {
    for (TUninstallTree* t : {FTree_Normal, FTree_Updates})
        if (t) t->SortBy(2, false);
}

uint32_t TUninstallManager::Get_CheckedSizeKB(const TUninstallTree& tree) const {
    uint32_t sum = 0;
    for (size_t i = 0; i < tree.Count(); ++i)
        if (tree.At(i).checked) sum += LoadSizeKB(tree.At(i).data);
    return sum;
}

// ---- background sizing -----------------------------------------------------------------

TCalcDirSizeThread::TCalcDirSizeThread(TUninstallTree& tree, std::function<void(size_t)> onRepaint)
    : tree_(tree), onRepaint_(std::move(onRepaint)) {
    thread_ = std::thread([this] { Execute(); });
}

TCalcDirSizeThread::~TCalcDirSizeThread() {
    Terminate();
    WaitFor();
}

void TCalcDirSizeThread::Terminate() {
    if (!terminated_.exchange(true)) DebugLine(L"TCalcDirSizeThread terminate now");
    terminated_.notify_all();
}

void TCalcDirSizeThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

int64_t TCalcDirSizeThread::FolderBytes(const std::wstring& folder) {
    int64_t bytes = 0;
    std::vector<std::wstring> pending{ExcludeTrailingBackslash(folder)};
    while (!pending.empty()) {
        if (terminated_ || AbortRequested) return bytes;
        const std::wstring dir = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW d;
        UniqueFind h(::FindFirstFileExW((dir + L"\\*.*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH));
        if (!h) continue;
        do {
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Links are not followed: their targets belong to someone else (or to us twice).
                if (d.cFileName[0] != L'.' && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    pending.push_back(dir + L"\\" + d.cFileName);
            } else {
                bytes += (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
            }
        } while (!terminated_ && ::FindNextFileW(h.get(), &d));
    }
    return bytes;
}

void TCalcDirSizeThread::Execute() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    DebugLine(L"TCalcDirSizeThread started");
    for (size_t i = 0; i < tree_.Count() && !terminated_; ++i) {
        auto& d = tree_.At(i).data;
        if (LoadSizeKB(d) != 0) continue;
        const uint32_t cached = TUninstallManager::Cache_Get_SizeKB(d.InstallLocation);
        if (cached != 0) {
            StoreSizeKB(d, cached);
            if (onRepaint_) onRepaint_(i);
            continue;
        }
        if (d.InstallLocation.empty()) continue;
        const int64_t bytes = FolderBytes(d.InstallLocation);
        if (terminated_) break;
        if (bytes > 0) {
            const uint64_t kb = static_cast<uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0));
            StoreSizeKB(d, static_cast<uint32_t>(kb));
            TUninstallManager::Cache_Set_SizeKB(d.InstallLocation, kb);
            if (!terminated_ && onRepaint_) onRepaint_(i);
        }
    }
    done_ = true;
    DebugLine(L"TCalcDirSizeThread done");
    // Waits until told to end; the owner stops it before the list changes, and must not wait long.
    terminated_.wait(false);
}

}  // namespace pv
