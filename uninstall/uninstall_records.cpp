/*
 * Writes and reads the per-program uninstall records and the DeepScanDone note, builds the page's
 * list of uninstalled programs, and runs the leftover search on its own. During a run,
 * StartUninstall clears the lists and starts the clock, the Add_ methods append one-line entries,
 * and StopUninstall writes the whole record as ANSI INI text and then updates the note under the
 * program's display name. Write_LeftoverOutcome later rewrites only the leftover sections of that
 * file. For the list, Read loads the record files into fTree and Add_ProtcolledInstalls adds to
 * them; Read_DeepScanDone sets each node's flag from the note, so it belongs after both.
 */
#include "uninstall/uninstall_records.h"
#include "uninstall/uninstall_records_parse.h"

#include <oleauto.h>
#include <shlobj.h>

#include <algorithm>
#include <unordered_set>

#include "foundation/link_safe_delete.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "uninstall/uninstall_run.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_search.h"

namespace pv {

namespace {

// The one section of the note this code owns; NoteFile::Save always writes it, between the kept
// lines that stood before and after it.
const wchar_t kNoteSection[] = L"DeepScanDone";

// An empty folder makes StopUninstall, DeepScanDoneFile and Open_Folder_in_Explorer do nothing,
// and Read list no files.
std::wstring UninstallFolder() { return ExcludeTrailingBackslash(UninstallLogsFolder); }

// An INI key can hold neither '=' nor line breaks, and must not look like a section or comment.
std::wstring NoteKey(const std::wstring& name) {
    // Example: " A=B " is trimmed to "A=B" and becomes "A_B"; "[X" becomes "_X". Trimming first
    // means a name of only blanks gives an empty key, which Write_DeepScanDone refuses.
    std::wstring k = Trim(name);
    for (auto& c : k)
        if (c == L'=' || c == L'\r' || c == L'\n') c = L'_';
    if (!k.empty() && (k[0] == L'[' || k[0] == L';')) k[0] = L'_';
    return k;
}
// The record is read back line by line, so a value with a line break would split into two lines;
// "a\r\nb" becomes "a  b".
std::wstring Line1(const std::wstring& v) {
    std::wstring s = v;
    for (auto& c : s)
        if (c == L'\r' || c == L'\n') c = L' ';
    return s;
}

// Written in the user's short date and time format; ParseDateTime reads it back with the same
// locale.
std::wstring DateTimeText(const SYSTEMTIME& st) {
    wchar_t d[128] = {}, t[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, d, 128);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, t, 128);
    return std::wstring(d) + L" " + t;
}
// Returns an OLE date, or 0 for empty or unparsable text, the "unknown" value of UninstallDate.
double ParseDateTime(const std::wstring& text) {
    if (Trim(text).empty()) return 0;
    DATE d = 0;
    std::wstring copy = Trim(text);
    if (SUCCEEDED(::VarDateFromStr(copy.data(), LOCALE_USER_DEFAULT, 0, &d))) return d;
    return 0;
}

// Appends the full paths of the folder's .txt files, sorted by upper-cased name; out is not
// cleared, so Add_ProtcolledInstalls gathers two folders into one list. The suffix is checked
// again because the wildcard can also match a file by its short name.
void ListTxt(const std::wstring& folder, std::vector<std::wstring>& out) {
    if (folder.empty()) return;
    WIN32_FIND_DATAW d{};
    HANDLE h = ::FindFirstFileW((IncludeTrailingBackslash(folder) + L"*.txt").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        if (!(d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && EndsWithI(d.cFileName, L".txt"))
            names.push_back(d.cFileName);
    } while (::FindNextFileW(h, &d));
    ::FindClose(h);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return Upper(a) < Upper(b); });
    for (const auto& n : names) out.push_back(IncludeTrailingBackslash(folder) + n);
}

// True when there is nothing to delete (empty path or no such file), so DeleteFiles treats an
// already missing file as deleted; the read-only flag is cleared because DeleteFile refuses
// read-only files.
bool DeleteIfThere(const std::wstring& path) {
    if (path.empty()) return true;
    const DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    if (a & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileNoFollow(path);
}

// The search note as ordered key lines; other sections are kept as they are.
struct NoteFile {
    std::vector<std::wstring> before, after;   // lines outside our section
    // The keys of our section in file order; Find returns the first one that matches ignoring
    // case.
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    // A missing or unreadable note leaves all lists empty, so the next Save creates a file holding
    // only our section.
    void Load(const std::wstring& path) {
        std::string bytes;
        if (!ReadFileBytes(path, bytes)) return;
        const records::NoteText note = records::ParseNote(ToU16(FromAnsi(bytes)));
        for (const auto& l : note.before) before.push_back(FromU16(l));
        for (const auto& l : note.after) after.push_back(FromU16(l));
        for (const auto& [k, v] : note.entries) entries.emplace_back(FromU16(k), FromU16(v));
    }
    std::wstring* Find(const std::wstring& key) {
        for (auto& e : entries)
            if (EqualsI(e.first, key)) return &e.second;
        return nullptr;
    }
    // Always writes the order before, section header, entries, after, even with no entries, and
    // replaces the whole file at once.
    bool Save(const std::wstring& path) const {
        std::wstring text;
        for (const auto& l : before) text += l + L"\r\n";
        text += L"[" + std::wstring(kNoteSection) + L"]\r\n";
        for (const auto& e : entries) text += e.first + L"=" + e.second + L"\r\n";
        for (const auto& l : after) text += l + L"\r\n";
        return WriteFileAtomic(path, ToAnsi(text));
    }
};

}  // namespace

// ---- INI text -----------------------------------------------------------------------------

bool TIniText::Load(const std::wstring& path) {
    // On a read failure the sections loaded earlier stay. Sections are keyed by upper-case name,
    // so a section that appears twice has its lines merged into one list.
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    sections_.clear();
    for (const auto& section : records::RecordSections(ToU16(FromAnsi(bytes)))) {
        auto& lines = sections_[Upper(FromU16(section.name))];
        for (const auto& l : section.lines) lines.push_back(FromU16(l));
    }
    return true;
}
// The same parsing as Load, over lines already in memory.
void TIniText::LoadLines(const std::vector<std::wstring>& lines) {
    std::vector<std::u16string> text;
    text.reserve(lines.size());
    for (const auto& l : lines) text.push_back(ToU16(l));
    sections_.clear();
    for (const auto& section : records::RecordSectionsOfLines(text)) {
        auto& out = sections_[Upper(FromU16(section.name))];
        for (const auto& l : section.lines) out.push_back(FromU16(l));
    }
}
// The first line whose text before its first '=' matches the key ignoring case; "SizeKB = 12"
// gives "12", and a value that itself holds '=' is kept whole. A missing section or key gives "".
std::wstring TIniText::Read(const std::wstring& section, const std::wstring& key) const {
    const auto& l = Lines(section);
    for (const auto& line : l) {
        const size_t eq = line.find(L'=');
        if (eq != std::wstring::npos && EqualsI(Trim(line.substr(0, eq)), key)) return Trim(line.substr(eq + 1));
    }
    return {};
}
const std::vector<std::wstring>& TIniText::Lines(const std::wstring& section) const {
    // A static empty list, so the returned reference stays valid for a missing section.
    static const std::vector<std::wstring> none;
    auto it = sections_.find(Upper(section));
    return it == sections_.end() ? none : it->second;
}
bool TIniText::HasSection(const std::wstring& section) const { return sections_.count(Upper(section)) > 0; }

// ---- helpers ------------------------------------------------------------------------------

std::wstring RecordRootWord(HKEY root) {
    // Any other root gives "", and the Add_DeepScan_Registry methods then record nothing.
    if (root == HKEY_LOCAL_MACHINE) return L"MACHINE";
    if (root == HKEY_USERS) return L"USER";
    if (root == HKEY_CLASSES_ROOT) return L"CLASSES";
    if (root == HKEY_CURRENT_USER) return L"HKCU";
    return {};
}

std::wstring RecordRegistryValueLine(HKEY root, const std::wstring& key, const std::wstring& value) {
    const std::wstring w = RecordRootWord(root);
    // Example: HKEY_LOCAL_MACHINE, "Software\X", "Path" gives "MACHINE\Software\X\\*VAL*\\Path";
    // the doubled backslashes around *VAL* mark where the key ends and the value name begins.
    return w.empty() ? std::wstring() : w + L"\\" + key + L"\\\\*VAL*\\\\" + value;
}
std::wstring RecordRegistryKeyLine(HKEY root, const std::wstring& key) {
    const std::wstring w = RecordRootWord(root);
    return w.empty() ? std::wstring() : w + L"\\" + key;
}

// Drops wildcard, path, quote and control characters, then checks the part before the first dot;
// "nul.exe" gives "NUL", so the name becomes "_nul.exe.txt", and "My App: 2" gives "My App 2.txt".
std::wstring RecordFileNameFor(const std::wstring& displayName) {
    std::wstring n;
    for (wchar_t c : displayName)
        if (!wcschr(L"*?:/|<>\"\\", c) && c >= 32) n += c;
    // A device name ("CON", "NUL", "COM1"...) would name the device, not a file.
    const std::wstring u = Upper(Trim(n.substr(0, n.find(L'.'))));
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM2", L"COM3", L"COM4",
                                             L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                             L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* d : devices)
        if (u == d) return L"_" + n + L".txt";
    return n + L".txt";
}

// ---- the record ---------------------------------------------------------------------------

void TUninstalledManager::StartUninstall(const TTreeData_Uninstall&) {
    // Clears all five lists, so a record holds only this program's entries; StopUninstall measures
    // the duration from the tick count set here.
    fList_FilesDeleted.clear();
    fList_DeepScanFiles.clear();
    fList_Registry.clear();
    fList_RegistryKeys.clear();
    fList_Leftovers.clear();
    fTickCountStarted = ::GetTickCount();
}
// Each entry goes through Line1 so it stays one line of the record.
void TUninstalledManager::AddDeletedFile(const std::wstring& f) { fList_FilesDeleted.push_back(Line1(f)); }
void TUninstalledManager::Add_DeepScan_File(const std::wstring& f) { fList_DeepScanFiles.push_back(Line1(f)); }
void TUninstalledManager::Add_DeepScan_RegistryValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    const std::wstring line = RecordRegistryValueLine(root, key, value);
    // A root without a record word yields an empty line, which is skipped.
    if (!line.empty()) fList_Registry.push_back(Line1(line));
}
void TUninstalledManager::Add_DeepScan_RegistryKey(HKEY root, const std::wstring& key) {
    const std::wstring line = RecordRegistryKeyLine(root, key);
    if (!line.empty()) fList_RegistryKeys.push_back(Line1(line));
}

void TUninstalledManager::Add_Leftover(const std::wstring& line) { fList_Leftovers.push_back(Line1(line)); }

std::wstring TUninstalledManager::StopUninstall(const TTreeData_Uninstall& s, bool deepScanDone) {
    if (UninstallFolder().empty()) return {};
    // Unsigned subtraction gives the right duration even if the tick count wrapped once since
    // StartUninstall.
    const uint32_t took = ::GetTickCount() - fTickCountStarted;  // wraps at 2^32
    // Named after the display name only, so a later uninstall of a program with the same name
    // replaces the earlier record.
    const std::wstring file = UninstallFolder() + L"\\" + RecordFileNameFor(s.DisplayName);
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // Info, Files, Files_DeepScan and Registry are always written, even empty; Registry_Keys and
    // the leftover section only when they have lines.
    std::wstring t;
    t += L"[Info]\r\n";
    t += L"Name=" + Line1(s.DisplayName) + L"\r\n";
    t += L"Version=" + Line1(s.Version) + L"\r\n";
    t += L"Publisher=" + Line1(s.Publisher) + L"\r\n";
    t += L"WebSite=" + Line1(s.Website) + L"\r\n";
    t += L"InstallLocation=" + Line1(s.InstallLocation) + L"\r\n";
    t += L"SizeKB=" + std::to_wstring(LoadSizeKB(s)) + L"\r\n";
    t += L"Uninstall_Time_in_ms=" + std::to_wstring(took) + L"\r\n";
    t += L"UninstallDate=" + DateTimeText(now) + L"\r\n";
    t += L"\r\n[Files]\r\n";
    for (const auto& f : fList_FilesDeleted) t += f + L"\r\n";
    t += L"\r\n[Files_DeepScan]\r\n";
    for (const auto& f : fList_DeepScanFiles) t += f + L"\r\n";
    t += L"\r\n[Registry]\r\n";
    for (const auto& f : fList_Registry) t += f + L"\r\n";
    if (!fList_RegistryKeys.empty()) {
        t += L"\r\n[Registry_Keys]\r\n";
        for (const auto& f : fList_RegistryKeys) t += f + L"\r\n";
    }
    if (!fList_Leftovers.empty()) {
        t += L"\r\n[" + FromU16(records::kLeftoverSection) + L"]\r\n";
        for (const auto& f : fList_Leftovers) t += f + L"\r\n";
    }
    // The read-only flag is cleared first so it cannot block replacing an existing record.
    const DWORD a = ::GetFileAttributesW(file.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(file.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    const bool ok = WriteFileAtomic(file, ToAnsi(t));
    // The note is updated even when the record could not be written; the caller then gets "".
    Write_DeepScanDone(s.DisplayName, deepScanDone);
    if (!ok) DebugLine(L"Uninstall record not written: " + file);
    return ok ? file : std::wstring();
}

// Reads the written record, lets records::WithLeftovers replace its leftover sections and writes
// the whole text back; an empty path or unreadable file returns false without writing.
bool TUninstalledManager::Write_LeftoverOutcome(const std::wstring& file, const records::LeftoverOutcome& outcome) {
    std::string bytes;
    if (file.empty() || !ReadFileBytes(file, bytes)) return false;
    const std::u16string text = records::WithLeftovers(ToU16(FromAnsi(bytes)), outcome);
    const DWORD a = ::GetFileAttributesW(file.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(file.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    const bool ok = WriteFileAtomic(file, ToAnsi(FromU16(text)));
    if (!ok) DebugLine(L"Uninstall record not rewritten: " + file);
    return ok;
}

// ---- the search note ----------------------------------------------------------------------

std::wstring TUninstalledManager::DeepScanDoneFile() {
    // The note lives next to the records; "" when the folder is unknown, which every note method
    // treats as having no note.
    return UninstallFolder().empty() ? std::wstring() : UninstallFolder() + L"\\DeepScanDone.ini";
}
// An existing key keeps its place and spelling and gets the new value; a new key is appended.
// Other keys and sections stay. False when the note has no location or the name gives an empty
// key.
bool TUninstalledManager::Write_DeepScanDone(const std::wstring& name, bool done) {
    const std::wstring f = DeepScanDoneFile();
    if (f.empty() || NoteKey(name).empty()) return false;
    NoteFile n;
    n.Load(f);
    if (auto* v = n.Find(NoteKey(name)))
        *v = done ? L"1" : L"0";
    else
        n.entries.emplace_back(NoteKey(name), done ? L"1" : L"0");
    return n.Save(f);
}
// A missing note counts as success, every entry matching ignoring case is removed, and the file is
// rewritten only when something was removed.
bool TUninstalledManager::Remove_DeepScanDone(const std::wstring& name) {
    const std::wstring f = DeepScanDoneFile();
    if (f.empty() || ::GetFileAttributesW(f.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    NoteFile n;
    n.Load(f);
    const std::wstring key = NoteKey(name);
    const size_t before = n.entries.size();
    n.entries.erase(std::remove_if(n.entries.begin(), n.entries.end(), [&](const auto& e) { return EqualsI(e.first, key); }),
                    n.entries.end());
    return n.entries.size() == before || n.Save(f);
}
// nullopt both when the note has no location and when the program has no key;
// records::NoteValueIsDone judges the value.
std::optional<bool> TUninstalledManager::DeepScanDoneOf(const std::wstring& name) {
    const std::wstring f = DeepScanDoneFile();
    if (f.empty()) return std::nullopt;
    NoteFile n;
    n.Load(f);
    if (auto* v = n.Find(NoteKey(name))) {
        return records::NoteValueIsDone(ToU16(*v));
    }
    return std::nullopt;
}

// ---- the list -----------------------------------------------------------------------------

void TUninstalledManager::Read() {
    // Without a tree the list cannot be built; otherwise it is rebuilt from scratch.
    if (!fTree) return;
    fTree->Clear();
    // Creates the folder and any missing parents, so it exists for later records and for opening
    // it in Explorer.
    if (!UninstallFolder().empty()) ::SHCreateDirectoryExW(nullptr, UninstallFolder().c_str(), nullptr);
    std::vector<std::wstring> files;
    ListTxt(UninstallFolder(), files);
    for (const auto& f : files) {
        TIniText ini;
        if (!ini.Load(f)) continue;
        auto& d = fTree->Add();
        d.RecordFile = f;
        d.Name = ini.Read(L"Info", L"Name");
        d.Version = ini.Read(L"Info", L"Version");
        d.Publisher = ini.Read(L"Info", L"Publisher");
        d.InstallLocation = ini.Read(L"Info", L"InstallLocation");
        // A missing or non-numeric size gives 0; the cast keeps only the low 32 bits of larger
        // numbers.
        d.SizeKB = static_cast<uint32_t>(ParseUInt64(ini.Read(L"Info", L"SizeKB")).value_or(0));
        d.UninstallDate = ParseDateTime(ini.Read(L"Info", L"UninstallDate"));
    }
    fTree->Sort();
}

void TUninstalledManager::Add_ProtcolledInstalls() {
    if (!fTree) return;
    // A fresh inventory read, with the three FLAG_ options set, gives the programs installed right
    // now.
    TUninstallTree normal, updates;
    TUninstallManager m(&normal, &updates);
    m.FLAG_DO_NOT_USE_DB = true;
    m.FLAG_DO_NOT_BUILD_INTERNAL_IDS = true;
    m.FLAG_DO_NOT_GET_ICONS = true;
    m.Read();
    std::unordered_set<std::wstring> installed;
    for (TUninstallTree* t : {&normal, &updates})
        for (size_t i = 0; i < t->Count(); ++i) installed.insert(Upper(t->At(i).data.DisplayName));
    std::vector<std::wstring> files;
    ListTxt(ExcludeTrailingBackslash(LogsFolder), files);
    ListTxt(ExcludeTrailingBackslash(LegacyLogsFolder), files);
    for (const auto& f : files) {
        TIniText ini;
        if (!ini.Load(f)) continue;
        // Protocols without a version number, or with version 102 or lower, are not listed.
        if (ParseInt64(ini.Read(L"Info", L"Protocolversion")).value_or(0) <= 102) continue;
        const auto& names = ini.Lines(L"DisplayNames");
        if (names.empty()) continue;
        bool still = false;
        // A protocol is listed only when none of its display names is still installed, comparing
        // upper-cased names.
        for (const auto& n : names) still = still || installed.count(Upper(n)) > 0;
        if (still) continue;
        auto& d = fTree->Add();
        d.ProtocolFile = f;
        d.Name = names.front();
        const int64_t total = ParseInt64(ini.Read(L"Info", L"TotalBytes")).value_or(0);
        // TotalBytes rounded down to KB; a missing or negative total gives 0. The tree is not
        // cleared, so these nodes join the records already read.
        d.SizeKB = total > 0 ? static_cast<uint32_t>(total / 1024) : 0;
    }
    fTree->Sort();
}

// Every node first goes back to false; only a value of "1" or "true" (any case) sets it. A
// protocol node is looked up by its first display name.
void TUninstalledManager::Read_DeepScanDone() {
    if (!fTree) return;
    NoteFile n;
    const std::wstring f = DeepScanDoneFile();
    if (!f.empty()) n.Load(f);
    for (size_t i = 0; i < fTree->Count(); ++i) {
        auto& d = fTree->At(i).data;
        d.DeepScanDone = false;
        if (auto* v = n.Find(NoteKey(d.Name))) d.DeepScanDone = Trim(*v) == L"1" || EqualsI(Trim(*v), L"true");
    }
}

// Empty text shows every node; otherwise a node shows when the text occurs in its name or
// publisher, ignoring case, so "edit" shows "Text Editor".
size_t TUninstalledManager::Filter(const std::wstring& searchText) {
    if (!fTree) return 0;
    const std::wstring f = Upper(Trim(searchText));
    size_t visible = 0;
    for (size_t i = 0; i < fTree->Count(); ++i) {
        auto& d = fTree->At(i).data;
        d.Visible = f.empty() || Upper(d.Name).find(f) != std::wstring::npos ||
                    Upper(d.Publisher).find(f) != std::wstring::npos;
        if (d.Visible) ++visible;
    }
    return visible;
}

bool TUninstalledManager::DeleteFiles(const TTreeData_Uninstalled& d) {
    bool ok = DeleteIfThere(d.RecordFile);
    if (!d.ProtocolFile.empty()) {
        // Each deletion runs before "&& ok", so a failed deletion does not stop the next one.
        // "X.txt" also removes "X.reg".
        ok = DeleteIfThere(d.ProtocolFile) && ok;
        if (EndsWithI(d.ProtocolFile, L".txt"))
            ok = DeleteIfThere(d.ProtocolFile.substr(0, d.ProtocolFile.size() - 4) + L".reg") && ok;
    }
    // The note key is removed whatever the deletions gave, and its result does not change the
    // return value.
    Remove_DeepScanDone(d.Name);
    return ok;
}

void TUninstalledManager::Open_Folder_in_Explorer(HWND owner) const {
    if (!UninstallFolder().empty()) ShellOpen(owner, UninstallFolder(), L"");
}

// ---- the search on its own -----------------------------------------------------------------

uint32_t ResteSucheOnly(TUninstallReste& reste, const std::wstring& displayName, const std::wstring& installLocation,
                        const std::wstring& protocolFile) {
    DebugLine(L"Prepare_ResteSucheOnly ; InstallLocation=" + installLocation);
    // Clears the findings and any earlier refusal, so a reused searcher shows nothing from a
    // previous search.
    reste.Clear();
    reste.Refused.reset();
    reste.DisplayName = displayName;
    reste.InstallLocation = installLocation;
    reste.ProtocolFile = protocolFile;
    // Fills the list of programs still installed and the protected folders the search must not
    // offer.
    reste.Others = OtherProgramsFromInventory(nullptr, displayName, reste.Protected);
    // A location that is an installed program's folder, or lies in one, is that program's: the
    // search would offer nothing of it, and the user is told why instead.
    if (!Trim(installLocation).empty()) {
        // Checked only for a non-empty location; on a refusal Refused holds the folder's holder
        // and 0 findings are returned without searching.
        if (auto holder = reste.Others.HolderOf(installLocation)) {
            DebugLine(L"Prepare_ResteSucheOnly ; refused, installed program's folder=" + holder->folder);
            reste.Refused = std::move(holder);
            return 0;
        }
    }
    return reste.MakeDeepScan(nullptr);
}

JobRunner::Work ResteSucheOnlyJob(TUninstallReste& reste, const std::wstring& displayName,
                                  const std::wstring& installLocation, const std::wstring& protocolFile) {
    // reste is captured by reference and the strings by value, so reste must outlive the job while
    // the strings go with it.
    return [&reste, displayName, installLocation, protocolFile](IJobProgress& progress) {
        reste.Job = &progress;
        ResteSucheOnly(reste, displayName, installLocation, protocolFile);
        // Reset once the search ends, so later use of reste does not report to a finished job.
        reste.Job = nullptr;
    };
}

}  // namespace pv
