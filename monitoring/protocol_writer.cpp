#include "monitoring/protocol_writer.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <functional>
#include <thread>
#include <unordered_map>

#include "backup/registry_backup.h"
#include "foundation/debuglog.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/raw_log_parse.h"
#include "monitoring/undo_journal_parse.h"

namespace pv {
namespace {

std::u16string AnsiDecoder(std::string_view bytes) { return ToU16(FromAnsi(bytes)); }
std::u16string Utf8Decoder(std::string_view bytes) { return ToU16(FromUtf8(bytes)); }

// A file's text: UTF-16 with its mark, UTF-8 with its mark, else ANSI. Empty when unreadable.
std::u16string ReadText(const std::wstring& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes, 4, 25)) return {};
    return text::DecodeFile(bytes, AnsiDecoder, Utf8Decoder).text;
}

// Milliseconds of the performance counter, for the debug lines that time the evaluation's steps.
double Ms() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}
std::wstring Took(double since) { return std::to_wstring(static_cast<int>(Ms() - since)) + L" ms"; }

bool Aborted(const EvaluationPlaces& p) { return p.abort && p.abort->load(); }

// Subfolders that a walk enters: not beginning with ".", not a link.
std::vector<std::wstring> Subfolders(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW d{};
    UniqueFind f(::FindFirstFileW((folder + L"\\*").c_str(), &d));
    if (!f) return out;
    do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (d.cFileName[0] == L'.') continue;
        out.push_back(folder + L"\\" + d.cFileName);
    } while (::FindNextFileW(f.get(), &d));
    return out;
}

HKEY RootOfKey(const std::wstring& key, std::wstring& rest) {
    static const struct {
        const wchar_t* prefix;
        HKEY root;
    } kRoots[] = {{L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {L"HKEY_USERS\\", HKEY_USERS},
                  {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (const auto& r : kRoots)
        if (StartsWithI(key, r.prefix)) {
            rest = key.substr(wcslen(r.prefix));
            return r.root;
        }
    return nullptr;
}

// The undo journals read while searching, kept for the join (each is read once).
using JournalTexts = std::map<std::wstring, std::u16string>;

void SearchFolder(const std::wstring& folder, const EvaluationPlaces& places, std::vector<std::wstring>& out,
                  JournalTexts* texts) {
    if (Aborted(places)) return;
    std::u16string undo = ReadText(folder + L"\\undo.reg");
    for (const std::u16string& candidate : rawlog::UninstallCandidates(undo)) {
        std::wstring key;
        const HKEY root = RootOfKey(FromU16(candidate), key);
        if (root && RegReadInteger(root, key, L"SystemComponent") != 0) {
            DebugLine(L"PV Logger: SystemComponent<>0!");
            continue;
        }
        // An empty marker: created, nothing to write.
        UniqueFile marker(::CreateFileW((folder + L"\\hasuninstallentry.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        out.push_back(folder);
        break;
    }
    if (texts) (*texts)[Upper(folder)] = std::move(undo);
    for (const auto& sub : Subfolders(folder)) {
        if (Aborted(places)) return;
        SearchFolder(sub, places, out, texts);
    }
}

// The log.txt texts and undo journals of a folder and of its subfolders that are no protocol of
// their own. The journals read while searching are taken from there (moved: each is joined once).
void Collect(const std::wstring& folder, const EvaluationPlaces& places, std::u16string& log,
             std::vector<std::u16string>& journals, bool top, JournalTexts& texts) {
    if (Aborted(places)) return;
    if (!top && FileExists(folder + L"\\hasuninstallentry.txt")) return;
    const std::u16string part = ReadText(folder + L"\\log.txt");
    if (!part.empty()) {
        log += part;
        if (part.back() != u'\n') log += u"\r\n";
    }
    const auto known = texts.find(Upper(folder));
    std::u16string undo = known != texts.end() ? std::move(known->second) : ReadText(folder + L"\\undo.reg");
    if (!undo.empty()) journals.push_back(std::move(undo));
    for (const auto& sub : Subfolders(folder)) Collect(sub, places, log, journals, false, texts);
}

// Whether files exist and their sizes, asked once per file: a folder asked about often is listed
// once instead of asking the system for each of its files.
class TFileFacts {
public:
    bool Exists(const std::wstring& path) { return Size(path) >= 0; }
    // -1 when the file does not exist (a folder is no file).
    int64_t Size(const std::wstring& path) {
        const std::wstring up = Upper(path);
        if (const auto it = known_.find(up); it != known_.end()) return it->second;
        const size_t slash = up.rfind(L'\\');
        if (slash == std::wstring::npos) return Remember(up, -1);
        const std::wstring folder = up.substr(0, slash);
        Folder& f = folders_[folder];
        if (f.listed) return Remember(up, -1);  // not in the listing
        if (++f.asked >= 4) {
            List(path.substr(0, slash), folder);
            f.listed = true;
            if (const auto it = known_.find(up); it != known_.end()) return it->second;
            return Remember(up, -1);
        }
        WIN32_FILE_ATTRIBUTE_DATA d{};
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return Remember(up, -1);
        return Remember(up, (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
    }

private:
    struct Folder {
        int asked = 0;
        bool listed = false;
    };
    int64_t Remember(const std::wstring& up, int64_t size) {
        known_[up] = size;
        return size;
    }
    void List(const std::wstring& folder, const std::wstring& upFolder) {
        WIN32_FIND_DATAW d{};
        UniqueFind f(::FindFirstFileW((folder + L"\\*").c_str(), &d));
        if (!f) return;
        do {
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            known_.emplace(upFolder + L"\\" + Upper(d.cFileName),
                           (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
        } while (::FindNextFileW(f.get(), &d));
    }
    std::unordered_map<std::wstring, int64_t> known_;
    std::unordered_map<std::wstring, Folder> folders_;
};

std::wstring Today() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    wchar_t b[16];
    swprintf(b, 16, L"%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
    return t.wYear >= 1000 && t.wYear <= 9999 ? std::wstring(b) : std::wstring();
}

// Work done on a second thread while the caller goes on; Wait() joins it. When no thread can be
// made, the work is done at once, so the result is the same either way.
class TBesideWork {
public:
    explicit TBesideWork(std::function<void()> work) {
        try {
            thread_ = std::thread(work);
        } catch (...) {
            work();
        }
    }
    ~TBesideWork() { Wait(); }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

std::vector<std::u16string> ToU16Lines(const std::vector<std::wstring>& v) {
    std::vector<std::u16string> out;
    for (const auto& s : v) out.push_back(ToU16(s));
    return out;
}

}  // namespace

void* RootHandle(const std::wstring& rootName) {
    if (EqualsI(rootName, L"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    if (EqualsI(rootName, L"HKEY_USERS")) return HKEY_USERS;
    if (EqualsI(rootName, L"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    return nullptr;
}

bool AppendUndoRecord(const std::wstring& folder, const std::u16string& record) {
    const std::wstring file = folder + L"\\undo.reg";
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt) ::Sleep(50);
        UniqueFile h(::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) continue;
        LARGE_INTEGER size{};
        ::GetFileSizeEx(h.get(), &size);
        std::u16string text;
        if (size.QuadPart == 0) text = u"\xFEFF" + journal::FileStart();
        text += record;
        const std::string bytes = text::EncodeUtf16(text, TextEncoding::Utf16Le, false);
        DWORD written = 0;
        if (::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size())
            return true;
    }
    DebugLine(L"PV Logger: undo record could not be written to " + file);
    return false;
}

bool TUndoJournals::Append(const std::wstring& folder, const std::u16string& record) {
    std::lock_guard<std::mutex> lock(lock_);
    const std::wstring id = Upper(folder);
    auto it = files_.find(id);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt) ::Sleep(50);
        if (it == files_.end()) {
            const HANDLE h = ::CreateFileW((folder + L"\\undo.reg").c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            LARGE_INTEGER size{};
            ::GetFileSizeEx(h, &size);
            if (size.QuadPart == 0) {
                const std::string start = text::EncodeUtf16(journal::FileStart());
                DWORD written = 0;
                if (!::WriteFile(h, start.data(), static_cast<DWORD>(start.size()), &written, nullptr)) {
                    ::CloseHandle(h);
                    continue;
                }
            }
            it = files_.emplace(id, h).first;
        }
        const std::string bytes = text::EncodeUtf16(record, TextEncoding::Utf16Le, false);
        DWORD written = 0;
        if (::WriteFile(static_cast<HANDLE>(it->second), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size())
            return true;
        // The next attempt opens the journal again.
        ::CloseHandle(static_cast<HANDLE>(it->second));
        files_.erase(it);
        it = files_.end();
    }
    DebugLine(L"PV Logger: undo record could not be written to " + folder);
    return false;
}

std::u16string TUndoJournals::ValueRecord(uint64_t seq, const std::wstring& rootName, const std::wstring& key,
                                          const std::wstring& valueName) {
    const HKEY root = static_cast<HKEY>(RootHandle(rootName));
    std::vector<uint8_t> data;
    DWORD type = 0;
    bool found = false;
    if (root) {
        std::lock_guard<std::mutex> lock(lock_);
        const std::wstring id = Upper(rootName + L"\\" + key);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto it = keys_.find(id);
            if (it == keys_.end()) {
                HKEY h = nullptr;
                if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) break;
                if (keys_.size() >= 256) {
                    for (auto& k : keys_) ::RegCloseKey(static_cast<HKEY>(k.second));
                    keys_.clear();
                }
                it = keys_.emplace(id, h).first;
            }
            const HKEY h = static_cast<HKEY>(it->second);
            uint8_t first[1024];
            DWORD got = sizeof first;
            LONG rc = ::RegQueryValueExW(h, valueName.c_str(), nullptr, &type, first, &got);
            if (rc == ERROR_SUCCESS) {
                data.assign(first, first + got);
                found = true;
                break;
            }
            if (rc == ERROR_MORE_DATA) {
                found = RegReadRawFromKey(h, valueName, data, type);
                break;
            }
            if (rc == ERROR_FILE_NOT_FOUND) break;
            // A key deleted (and perhaps made again) since it was opened: open it again.
            ::RegCloseKey(h);
            keys_.erase(it);
        }
    }
    const std::wstring line = found ? RegValueLine(valueName, type, data.data(), data.size())
                                    : (valueName.empty() ? L"@=-" : L"\"" + RegEscape(valueName) + L"\"=-");
    return journal::ValueRecord(seq, ToU16(rootName), ToU16(key), ToU16(line));
}

void TUndoJournals::CloseAll() {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& f : files_) ::CloseHandle(static_cast<HANDLE>(f.second));
    files_.clear();
    for (auto& k : keys_) ::RegCloseKey(static_cast<HKEY>(k.second));
    keys_.clear();
}

std::u16string ValueUndoRecord(uint64_t seq, const std::wstring& rootName, const std::wstring& key,
                               const std::wstring& valueName) {
    const HKEY root = static_cast<HKEY>(RootHandle(rootName));
    std::vector<uint8_t> data;
    DWORD type = 0;
    std::wstring line;
    if (root && RegReadRaw(root, key, valueName, data, type))
        line = RegValueLine(valueName, type, data.data(), data.size());
    else
        line = valueName.empty() ? L"@=-" : L"\"" + RegEscape(valueName) + L"\"=-";
    return journal::ValueRecord(seq, ToU16(rootName), ToU16(key), ToU16(line));
}

std::wstring DevicePathToDrivePath(const std::wstring& devicePath) {
    static std::map<std::wstring, wchar_t> devices;  // upper-cased device name -> letter
    static DWORD madeAt = 0;
    if (devices.empty() || ::GetTickCount() - madeAt > 10000) {
        devices.clear();
        for (wchar_t l = L'A'; l <= L'Z'; ++l) {
            const wchar_t drive[3] = {l, L':', 0};
            wchar_t target[1024] = {};
            if (::QueryDosDeviceW(drive, target, 1024)) devices.emplace(Upper(target), l);
        }
        madeAt = ::GetTickCount();
    }
    std::wstring p = devicePath;
    if (p.compare(0, 2, L"\\\\") == 0)
        p.erase(0, 2);
    else if (!p.empty() && p[0] == L'\\')
        p.erase(0, 1);
    const size_t first = p.find(L'\\');
    if (first == std::wstring::npos) return {};
    const size_t second = p.find(L'\\', first + 1);
    const std::wstring device = L"\\" + p.substr(0, second);
    const std::wstring rest = second == std::wstring::npos ? std::wstring() : p.substr(second + 1);
    const auto it = devices.find(Upper(device));
    if (it == devices.end()) return {};
    return std::wstring(1, it->second) + L":\\" + rest;
}

std::vector<std::wstring> RawLogFile_UninstallEintragSuchen(const std::wstring& folder, const EvaluationPlaces& places) {
    std::vector<std::wstring> out;
    SearchFolder(folder, places, out, nullptr);
    return out;
}

Final_LogFile_Information RawLogFile_Finalize(const watch::WATCHLIST_ENTRY& root, const std::wstring& joinedLog,
                                              const std::u16string& logText, const std::u16string& undoText,
                                              const EvaluationPlaces& places, uint32_t nowTick) {
    Final_LogFile_Information info;
    DebugLine(L"PV6 ; RawLogFile_Finalize: " + joinedLog);
    // The undo file takes longest to write (it is flushed to the disk): it is written under a
    // temporary name at once, beside the evaluation, and named when the protocol's name is known.
    ::CreateDirectoryW(places.logsFolder.c_str(), nullptr);
    const std::wstring early = places.logsFolder + L"\\~" + TextAfterLast(joinedLog, L"\\") + L".undo" +
                               std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    bool earlyWritten = false;
    TBesideWork earlyUndo([&] {
        const double w0 = Ms();
        earlyWritten = WriteFileFlushed(early, text::EncodeUtf16(undoText));
        DebugLine(L"PV Logger: undo records written in " + Took(w0));
    });
    rawlog::Protocol p;
    p.tookMs = nowTick - root.StartTime;
    p.installDate = ToU16(Today());
    // The file lines and the registry lines are independent until the protocol is named: the
    // files are evaluated (and their sizes asked) beside the registry's split.
    rawlog::FileResult files;
    uint64_t fileBytes = 0;
    TBesideWork fileSide([&] {
        rawlog::World world;
        TFileFacts facts;
        world.toDrivePath = [](std::u16string_view d) { return ToU16(DevicePathToDrivePath(FromU16(d))); };
        world.fileExists = [&facts](std::u16string_view f) { return facts.Exists(FromU16(f)); };
        world.rawLogsFolderUpper = ToU16(Upper(places.rawLogsFolder));
        const double t0 = Ms();
        files = rawlog::EvaluateFileText(logText, world);
        for (const auto& f : files.added) fileBytes += static_cast<uint64_t>(std::max<int64_t>(0, facts.Size(FromU16(f))));
        for (const auto& f : files.replaceOnReboot)
            fileBytes += static_cast<uint64_t>(std::max<int64_t>(0, facts.Size(FromU16(f))));
        DebugLine(L"PV Logger: file lines evaluated in " + Took(t0));
    });
    const double t1 = Ms();
    p.registry = rawlog::SplitRegUndoFile(undoText);
    DebugLine(L"PV Logger: registry lines split in " + Took(t1));
    for (const auto& k : rawlog::UninstallKeys(p.registry)) {
        const std::wstring name = Trim(RegReadString(static_cast<HKEY>(RootHandle(FromU16(k.root))), FromU16(k.key), L"DisplayName"));
        if (!name.empty()) p.displayNames.push_back(ToU16(name));
        p.uninstallFullKeys.push_back(k.fullKey);
    }
    p.services = rawlog::Services(p.registry);
    rawlog::SortUnique(p.uninstallFullKeys);
    rawlog::SortUnique(p.displayNames);
    std::wstring name = FromU16(rawlog::ProtocolName(p.uninstallFullKeys, p.displayNames));
    if (name.empty()) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        name = L"log_PID" + std::to_wstring(root.OriginalSetupPID) + L"_" + std::to_wstring(std::rand() % 9999);
    }
    const std::wstring txt = places.logsFolder + L"\\" + name + L".txt";
    const std::wstring reg = places.logsFolder + L"\\" + name + L".reg";
    // An older protocol of the same name is merged, not overwritten.
    std::vector<std::wstring> old;
    const bool haveOld = FileExists(txt) && ReadAnsiLines(txt, old, 4, 25);
    std::u16string merged;
    if (FileExists(reg)) {
        std::u16string older = ReadText(reg);
        // The older records follow the new ones: imported last, its earlier states win.
        const std::u16string header(journal::kHeader);
        size_t skip = older.compare(0, header.size(), header) == 0 ? header.size() : 0;
        while (skip < older.size() && (older[skip] == u'\r' || older[skip] == u'\n')) ++skip;
        merged.reserve(undoText.size() + older.size() + 2);
        merged = undoText;
        if (!merged.empty() && merged.back() != u'\n') merged += u"\r\n";
        merged.append(older, skip, std::u16string::npos);
        p.registry = rawlog::SplitRegUndoFile(merged);
    }
    // The undo file (UTF-16LE with its mark) replaces an older one only when complete: the early
    // copy is named, or, when an older protocol was merged, the merged records are written. This
    // goes on while the protocol is composed.
    TBesideWork undoWrite([&] {
        earlyUndo.Wait();
        const double w0 = Ms();
        bool written = false;
        if (merged.empty() && earlyWritten) {
            written = ReplaceFileWith(early, reg);
        } else {
            ::DeleteFileW(early.c_str());
            written = WriteFileAtomic(reg, text::EncodeUtf16(merged.empty() ? undoText : merged));
        }
        if (!written) DebugLine(L"PV Logger: undo file could not be written: " + reg);
        DebugLine(L"PV Logger: undo file named in " + Took(w0));
    });
    fileSide.Wait();
    for (const auto& r : files.renamedFolders) DebugLine(L"PV6 : RENAME DIR: " + FromU16(r));
    p.filesAdded = std::move(files.added);
    p.filesChanged = std::move(files.changed);
    p.replaceOnReboot = std::move(files.replaceOnReboot);
    p.totalBytes = fileBytes;
    if (haveOld) {
        const protocol::Lines lines = ToU16Lines(old);
        for (const auto& l : protocol::Section(lines, u"Services")) p.services.push_back(l);
        for (const auto& l : protocol::Section(lines, u"Files_Added")) p.filesAdded.push_back(l);
        for (const auto& l : protocol::Section(lines, u"Files_Changed")) p.filesChanged.push_back(l);
        for (const auto& l : protocol::Section(lines, u"ReplaceFilesOnReboot")) p.replaceOnReboot.push_back(l);
    }
    info.LogFile = txt;
    info.TotalBytes = p.totalBytes;
    // The lists as the protocol will hold them, so that the counts are the protocol's.
    for (auto* list : {&p.displayNames, &p.uninstallFullKeys, &p.filesAdded, &p.replaceOnReboot, &p.registry,
                       &p.filesChanged, &p.services})
        rawlog::PrepareLines(*list);
    p.prepared = true;
    if (p.displayNames.size() == 1) info.DisplayName = FromU16(p.displayNames.front());
    info.FileCount = p.filesAdded.size() + p.replaceOnReboot.size();
    info.RegistryCount = p.registry.size();
    info.Tookms = p.tookMs;
    info.InstallEntriesCreated = static_cast<uint32_t>(p.uninstallFullKeys.size());
    if (p.filesAdded.empty() && p.replaceOnReboot.empty() && p.registry.empty() && p.filesChanged.empty()) return info;
    const double t2 = Ms();
    const std::wstring text = FromU16(rawlog::ComposeProtocol(std::move(p)));
    if (!WriteFileAtomic(txt, ToAnsi(text)))
        DebugLine(L"PV Logger: protocol could not be written: " + txt);
    else
        info.protocols.push_back(txt);
    DebugLine(L"PV Logger: protocol composed and written in " + Took(t2));
    return info;
}

Final_LogFile_Information RawLogFile_Auswerten(const watch::WATCHLIST_ENTRY& root, const EvaluationPlaces& places,
                                               uint32_t nowTick) {
    Final_LogFile_Information result;
    const std::wstring rootFolder = FromU16(root.FolderName);
    std::vector<std::wstring> folders;
    JournalTexts texts;
    const double s0 = Ms();
    SearchFolder(rootFolder, places, folders, &texts);
    DebugLine(L"PV Logger: uninstall entries searched in " + Took(s0));
    uint32_t entries = 0;
    for (const auto& folder : folders) {
        if (Aborted(places)) break;
        const auto id = ParseInt64(TextAfterLast(folder, L"\\"));
        if (!id || *id <= 0) continue;
        std::u16string log;
        std::vector<std::u16string> journals;
        const double t0 = Ms();
        Collect(folder, places, log, journals, true, texts);
        const double t1 = Ms();
        const std::u16string undo =
            journal::JoinJournalTexts(std::vector<std::u16string_view>(journals.begin(), journals.end()));
        DebugLine(L"PV Logger: raw logs collected in " + std::to_wstring(static_cast<int>(t1 - t0)) +
                  L" ms, undo records joined in " + Took(t1));
        // Joined in memory: no joined files are left in the raw log folder.
        const std::wstring joinedLog = places.rawLogsFolder + L"\\" + std::to_wstring(*id) + L".txt";
        const Final_LogFile_Information one = RawLogFile_Finalize(root, joinedLog, log, undo, places, nowTick);
        result.InstallEntriesCreated += one.InstallEntriesCreated;
        result.TotalBytes += one.TotalBytes;
        result.FileCount += one.FileCount;
        result.RegistryCount += one.RegistryCount;
        result.Tookms = one.Tookms;
        entries += one.InstallEntriesCreated;
        if (entries == 1 && one.InstallEntriesCreated == 1) {
            result.LogFile = one.LogFile;
            result.DisplayName = one.DisplayName;
        }
        result.protocols.insert(result.protocols.end(), one.protocols.begin(), one.protocols.end());
    }
    return result;
}

}  // namespace pv
