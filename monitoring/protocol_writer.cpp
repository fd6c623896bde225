#include "monitoring/protocol_writer.h"

#include <windows.h>

#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <optional>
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

// A raw log file's text. The logger's files are UTF-16LE with their mark: such a file is mapped
// and read where it lies (no copy, no cleared memory); any other is read and decoded.
class TRawText {
public:
    static TRawText Read(const std::wstring& path) {
        TRawText t;
        UniqueFile f;
        for (int attempt = 0; attempt < 4 && !f; ++attempt) {
            if (attempt) ::Sleep(25);
            f.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!f && ::GetLastError() == ERROR_FILE_NOT_FOUND) return t;
        }
        LARGE_INTEGER size{};
        if (f && ::GetFileSizeEx(f.get(), &size) && size.QuadPart >= 2 && size.QuadPart % 2 == 0 &&
            size.QuadPart <= 512ll * 1024 * 1024 && std::endian::native == std::endian::little) {
            const UniqueHandle mapping(::CreateFileMappingW(f.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
            UniqueMappedView view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr);
            if (view && *static_cast<const char16_t*>(view.get()) == 0xFEFF) {
                t.view_ = std::move(view);
                t.units_ = static_cast<size_t>(size.QuadPart / 2);
                return t;
            }
        }
        t.owned_ = ReadText(path);
        return t;
    }
    // Without the byte-order mark.
    std::u16string_view Text() const {
        if (!view_) return owned_;
        return std::u16string_view(static_cast<const char16_t*>(view_.get()) + 1, units_ - 1);
    }

private:
    UniqueMappedView view_;
    size_t units_ = 0;
    std::u16string owned_;
};

// Milliseconds of the performance counter, for the debug lines that time the evaluation's steps.
double Ms() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}
// How long the evaluation's steps took, gathered while it runs (on both threads) and written as
// one debug line at its end: a debug line is a file write of its own, and would be timed too.
class TStepTimes {
public:
    void Add(const wchar_t* step, double since) {
        wchar_t b[32];
        swprintf(b, 32, L" %.1f ms", Ms() - since);
        std::lock_guard<std::mutex> lock(lock_);
        if (!text_.empty()) text_ += L", ";
        text_ += step;
        text_ += b;
    }
    ~TStepTimes() {
        if (!text_.empty()) DebugLine(L"PV Logger: evaluation steps: " + text_);
    }

private:
    std::mutex lock_;
    std::wstring text_;
};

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

// Whether files exist and their sizes, asked once per file: a folder asked about often is listed
// once instead of asking the system for each of its files. Paths are compared regardless of case
// and kept in large blocks of their own, so that asking makes no copies.
class TFileFacts {
public:
    bool Exists(std::u16string_view path) { return Size(path) >= 0; }
    // -1 when the file does not exist (a folder is no file).
    int64_t Size(std::u16string_view path) {
        if (const auto it = known_.find(path); it != known_.end()) return it->second;
        const size_t slash = path.rfind(u'\\');
        if (slash == std::u16string_view::npos) return Remember(path, -1);
        const std::u16string_view folder = path.substr(0, slash);
        auto f = folders_.find(folder);
        if (f == folders_.end()) f = folders_.emplace(Keep(folder), Folder{}).first;
        if (f->second.listed) return Remember(path, -1);  // not in the listing
        if (++f->second.asked >= 4) {
            f->second.listed = true;
            List(FromU16(folder));
            if (const auto it = known_.find(path); it != known_.end()) return it->second;
            return Remember(path, -1);
        }
        WIN32_FILE_ATTRIBUTE_DATA d{};
        if (!::GetFileAttributesExW(FromU16(path).c_str(), GetFileExInfoStandard, &d) ||
            (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return Remember(path, -1);
        return Remember(path, (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
    }

private:
    struct Folder {
        int asked = 0;
        bool listed = false;
    };
    // A lasting copy of a text, in the current block.
    std::u16string_view Keep(std::u16string_view a, std::u16string_view b = {}, std::u16string_view c = {}) {
        const size_t n = a.size() + b.size() + c.size();
        if (blocks_.empty() || blocks_.back().size() + n > blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max<size_t>(n, 32 * 1024));
        }
        std::u16string& block = blocks_.back();  // never grows past its capacity: views stay valid
        const size_t at = block.size();
        block.append(a).append(b).append(c);
        return std::u16string_view(block).substr(at, n);
    }
    int64_t Remember(std::u16string_view path, int64_t size) {
        known_.emplace(Keep(path), size);
        return size;
    }
    void Found(std::u16string_view folder, std::u16string_view name, int64_t size) {
        known_.emplace(Keep(folder, u"\\", name), size);
    }
    // The folder's entries in large blocks through its handle (fewer calls than a find); a folder
    // that cannot be opened so is listed with a find.
    void List(const std::wstring& folder) {
        const std::u16string folder16 = ToU16(folder);
        UniqueFile dir(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!dir) return ListWithFind(folder);
        std::vector<uint64_t> block(64 * 1024 / sizeof(uint64_t));  // 8-byte aligned, as the entries are
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        while (::GetFileInformationByHandleEx(dir.get(), kind, block.data(), static_cast<DWORD>(block.size() * 8))) {
            kind = FileIdBothDirectoryInfo;
            const auto* base = reinterpret_cast<const uint8_t*>(block.data());
            for (size_t at = 0;;) {
                const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + at);
                if (!(e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    Found(folder16, std::u16string_view(reinterpret_cast<const char16_t*>(e->FileName), e->FileNameLength / 2),
                          e->EndOfFile.QuadPart);
                if (!e->NextEntryOffset) break;
                at += e->NextEntryOffset;
            }
        }
    }
    void ListWithFind(const std::wstring& folder) {
        const std::u16string folder16 = ToU16(folder);
        WIN32_FIND_DATAW d{};
        UniqueFind f(::FindFirstFileW((folder + L"\\*").c_str(), &d));
        if (!f) return;
        do {
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            Found(folder16, ToU16(d.cFileName), (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
        } while (::FindNextFileW(f.get(), &d));
    }
    std::vector<std::u16string> blocks_;
    std::unordered_map<std::u16string_view, int64_t, text::HashI, text::EqualI> known_;
    std::unordered_map<std::u16string_view, Folder, text::HashI, text::EqualI> folders_;
};

// The file lines of one protocol with the sizes of its files.
struct FileSide {
    rawlog::FileResult files;
    uint64_t bytes = 0;
};

FileSide EvaluateFiles(std::u16string_view logText, const EvaluationPlaces& places, TFileFacts& facts) {
    FileSide out;
    rawlog::World world;
    world.toDrivePath = [](std::u16string_view d) { return ToU16(DevicePathToDrivePath(FromU16(d))); };
    world.fileExists = [&facts](std::u16string_view f) { return facts.Exists(f); };
    world.rawLogsFolderUpper = ToU16(Upper(places.rawLogsFolder));
    out.files = rawlog::EvaluateFileText(logText, world);
    for (const auto* list : {&out.files.added, &out.files.replaceOnReboot})
        for (const auto& f : *list) out.bytes += static_cast<uint64_t>(std::max<int64_t>(0, facts.Size(f)));
    for (auto* list : {&out.files.added, &out.files.changed, &out.files.replaceOnReboot}) rawlog::PrepareLines(*list);
    return out;
}

// The texts of a raw log tree, each file read once (folders upper-cased): the logs and their file
// lines are read ahead while the search reads the journals.
struct TreeTexts {
    std::map<std::wstring, TRawText> journals, logs;
    std::map<std::wstring, FileSide> files;  // each folder's file lines on their own
};

// Reads the log of every folder of the tree and evaluates its file lines on their own: a protocol
// of one folder takes them as they are, a larger one finds the files' facts known.
void ReadLogsAhead(const std::wstring& folder, const EvaluationPlaces& places, TreeTexts& texts, TFileFacts& facts) {
    if (Aborted(places)) return;
    const std::wstring id = Upper(folder);
    TRawText log = TRawText::Read(folder + L"\\log.txt");
    texts.files[id] = EvaluateFiles(log.Text(), places, facts);
    texts.logs[id] = std::move(log);
    for (const auto& sub : Subfolders(folder)) ReadLogsAhead(sub, places, texts, facts);
}

void SearchFolder(const std::wstring& folder, const EvaluationPlaces& places, std::vector<std::wstring>& out,
                  std::map<std::wstring, TRawText>* journals) {
    if (Aborted(places)) return;
    TRawText undo = TRawText::Read(folder + L"\\undo.reg");
    // The first entry that is no system component marks the folder; the rest of the journal need
    // not be read for it.
    const bool entry = rawlog::TakeUninstallCandidate(undo.Text(), [](const std::u16string& candidate) {
        std::wstring key;
        const HKEY root = RootOfKey(FromU16(candidate), key);
        if (root && RegReadInteger(root, key, L"SystemComponent") != 0) {
            DebugLine(L"PV Logger: SystemComponent<>0!");
            return false;
        }
        return true;
    });
    if (entry) {
        // An empty marker: created, nothing to write.
        UniqueFile marker(::CreateFileW((folder + L"\\hasuninstallentry.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        out.push_back(folder);
    }
    if (journals) (*journals)[Upper(folder)] = std::move(undo);
    for (const auto& sub : Subfolders(folder)) {
        if (Aborted(places)) return;
        SearchFolder(sub, places, out, journals);
    }
}

// The folders of one protocol: the folder and those below it that are no protocol of their own,
// each before its subfolders (upper-cased). Their undo journals are taken from those read while
// searching (moved: each is joined once).
void Collect(const std::wstring& folder, const EvaluationPlaces& places, std::vector<TRawText>& journals,
             std::vector<std::wstring>& from, bool top, TreeTexts& texts) {
    if (Aborted(places)) return;
    if (!top && FileExists(folder + L"\\hasuninstallentry.txt")) return;
    const std::wstring id = Upper(folder);
    from.push_back(folder);
    const auto known = texts.journals.find(id);
    TRawText undo = known != texts.journals.end() ? std::move(known->second) : TRawText::Read(folder + L"\\undo.reg");
    if (!undo.Text().empty()) journals.push_back(std::move(undo));
    for (const auto& sub : Subfolders(folder)) Collect(sub, places, journals, from, false, texts);
}

// The file lines of one protocol: those of its one folder as read ahead, else those of its
// folders' logs joined in their order.
FileSide FilesOf(const std::vector<std::wstring>& from, const EvaluationPlaces& places, TreeTexts& texts,
                 TFileFacts& facts) {
    if (from.size() == 1)
        if (const auto it = texts.files.find(Upper(from.front())); it != texts.files.end()) return std::move(it->second);
    std::u16string log;
    for (const auto& folder : from) {
        const auto known = texts.logs.find(Upper(folder));
        const TRawText read = known != texts.logs.end() ? std::move(known->second) : TRawText::Read(folder + L"\\log.txt");
        const std::u16string_view part = read.Text();
        if (part.empty()) continue;
        log += part;
        if (part.back() != u'\n') log += u"\r\n";
    }
    return EvaluateFiles(log, places, facts);
}

std::wstring Today() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    wchar_t b[16];
    swprintf(b, 16, L"%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
    return t.wYear >= 1000 && t.wYear <= 9999 ? std::wstring(b) : std::wstring();
}

// Pieces of work done in the order given on one thread of its own while the caller goes on;
// Drain() returns when all that was given is done. When no thread can be made, each piece is done
// when given, so the result is the same either way.
class TBesideQueue {
public:
    TBesideQueue() {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
        }
    }
    ~TBesideQueue() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Returns the piece's number, for WaitFor.
    uint64_t Add(std::function<void()> work) {
        if (!thread_.joinable()) {
            work();
            return 0;
        }
        uint64_t number = 0;
        {
            std::lock_guard<std::mutex> lock(lock_);
            work_.push_back(std::move(work));
            number = ++added_;
        }
        changed_.notify_all();
        return number;
    }
    // Returns when the piece of that number and those before it are done.
    void WaitFor(uint64_t number) {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return done_ >= number; });
    }
    void Drain() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return done_ >= added_; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            changed_.wait(lock, [this] { return closing_ || !work_.empty(); });
            if (work_.empty()) return;
            std::function<void()> work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            ++done_;
            changed_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    uint64_t added_ = 0, done_ = 0;
    bool closing_ = false;
    std::thread thread_;
};

// The evaluations' worker: one thread for the process, made at its first use. Making a thread
// costs about as much here as a tenth of an evaluation; the logger makes it when it begins to
// watch (PrepareEvaluation), so that an evaluation never waits for it.
TBesideQueue& EvaluationWorker() {
    static TBesideQueue worker;
    return worker;
}

// Waits, when it goes, until the queue has done all it was given: the work given to it uses the
// texts of the scope it was made in. With `times`, the wait is timed as `step`.
class TDrainAtEnd {
public:
    explicit TDrainAtEnd(TBesideQueue& queue, TStepTimes* times = nullptr, const wchar_t* step = nullptr)
        : queue_(queue), times_(times), step_(step) {}
    ~TDrainAtEnd() {
        const double d0 = Ms();
        queue_.Drain();
        if (times_) times_->Add(step_, d0);
    }
    TDrainAtEnd(const TDrainAtEnd&) = delete;
    TDrainAtEnd& operator=(const TDrainAtEnd&) = delete;

private:
    TBesideQueue& queue_;
    TStepTimes* times_;
    const wchar_t* step_;
};

std::vector<std::u16string_view> Views(const std::vector<TRawText>& texts) {
    std::vector<std::u16string_view> out;
    for (const auto& t : texts) out.push_back(t.Text());
    return out;
}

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

namespace {

// One protocol. The registry's lines are split from the journals' records first; the file lines
// (`files`, asked for when they are needed) are independent of them until the protocol is named,
// so they may be worked out meanwhile. The undo file is joined and written on `undoQueue`, which is drained
// before the protocol counts as written.
Final_LogFile_Information Finalize(const watch::WATCHLIST_ENTRY& root, const std::wstring& joinedLog,
                                   const std::vector<std::u16string_view>& journals, const std::function<FileSide()>& files,
                                   const EvaluationPlaces& places, uint32_t nowTick, TBesideQueue& undoQueue,
                                   TStepTimes& times) {
    Final_LogFile_Information info;
    DebugLine(L"PV6 ; RawLogFile_Finalize: " + joinedLog);
    // The records in their joined order, as views of the journals. The joined text (the undo
    // file's) is made beside this thread and written under a temporary name at once, as it takes
    // long (it is flushed to the disk); it is named when the protocol's name is known. The
    // registry's lines are split from the records meanwhile.
    ::CreateDirectoryW(places.logsFolder.c_str(), nullptr);
    const std::wstring early = places.logsFolder + L"\\~" + TextAfterLast(joinedLog, L"\\") + L".undo" +
                               std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    const double r0 = Ms();
    const std::vector<journal::JoinedRecord> records = journal::JoinedRecords(journals);
    times.Add(L"records ordered", r0);
    std::u16string undoText, merged;
    std::wstring reg;
    bool earlyWritten = false;
    // Whatever way this ends, the work beside it (which uses the texts above) is done first.
    const TDrainAtEnd drainFirst(undoQueue, &times, L"undo file awaited");
    const uint64_t joined = undoQueue.Add([&] {
        const double j0 = Ms();
        undoText = journal::JoinedText(records);
        times.Add(L"undo records joined", j0);
        const double w0 = Ms();
        // UTF-16LE with its mark: the text's units are those bytes already.
        static_assert(std::endian::native == std::endian::little);
        const char16_t mark = 0xFEFF;
        earlyWritten = WriteFileFlushed(early, {std::string_view(reinterpret_cast<const char*>(&mark), 2),
                                                std::string_view(reinterpret_cast<const char*>(undoText.data()),
                                                                 undoText.size() * 2)});
        times.Add(L"undo records written", w0);
    });
    rawlog::Protocol p;
    p.tookMs = nowTick - root.StartTime;
    p.installDate = ToU16(Today());
    const double t1 = Ms();
    std::vector<std::u16string_view> parts;
    parts.reserve(records.size());
    for (const auto& r : records) parts.push_back(r.text);
    p.registry = rawlog::SplitRegUndoParts(parts);
    times.Add(L"registry lines split", t1);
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
    reg = places.logsFolder + L"\\" + name + L".reg";
    // An older protocol of the same name is merged, not overwritten.
    std::vector<std::wstring> old;
    const bool haveOld = FileExists(txt) && ReadAnsiLines(txt, old, 4, 25);
    if (FileExists(reg)) {
        undoQueue.WaitFor(joined);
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
    undoQueue.Add([&] {
        const double w0 = Ms();
        bool written = false;
        if (merged.empty() && earlyWritten) {
            written = ReplaceFileWith(early, reg);
        } else {
            ::DeleteFileW(early.c_str());
            written = WriteFileAtomic(reg, text::EncodeUtf16(merged.empty() ? undoText : merged));
        }
        if (!written) DebugLine(L"PV Logger: undo file could not be written: " + reg);
        times.Add(L"undo file named", w0);
    });
    // The lists as the protocol will hold them, so that the counts are the protocol's. The
    // registry's (the longest) is sorted while the files are still being asked about.
    times.Add(L"protocol named", t1);
    const double s1 = Ms();
    for (auto* list : {&p.displayNames, &p.uninstallFullKeys, &p.registry, &p.services}) rawlog::PrepareLines(*list);
    times.Add(L"registry lines sorted", s1);
    FileSide fileSide = files();
    for (const auto& r : fileSide.files.renamedFolders) DebugLine(L"PV6 : RENAME DIR: " + FromU16(r));
    p.filesAdded = std::move(fileSide.files.added);
    p.filesChanged = std::move(fileSide.files.changed);
    p.replaceOnReboot = std::move(fileSide.files.replaceOnReboot);
    p.totalBytes = fileSide.bytes;
    if (haveOld) {
        const protocol::Lines lines = ToU16Lines(old);
        for (const auto& l : protocol::Section(lines, u"Services")) p.services.push_back(l);
        for (const auto& l : protocol::Section(lines, u"Files_Added")) p.filesAdded.push_back(l);
        for (const auto& l : protocol::Section(lines, u"Files_Changed")) p.filesChanged.push_back(l);
        for (const auto& l : protocol::Section(lines, u"ReplaceFilesOnReboot")) p.replaceOnReboot.push_back(l);
        for (auto* list : {&p.services, &p.filesAdded, &p.filesChanged, &p.replaceOnReboot}) rawlog::PrepareLines(*list);
    }
    p.prepared = true;
    info.LogFile = txt;
    info.TotalBytes = p.totalBytes;
    if (p.displayNames.size() == 1) info.DisplayName = FromU16(p.displayNames.front());
    info.FileCount = p.filesAdded.size() + p.replaceOnReboot.size();
    info.RegistryCount = p.registry.size();
    info.Tookms = p.tookMs;
    info.InstallEntriesCreated = static_cast<uint32_t>(p.uninstallFullKeys.size());
    if (p.filesAdded.empty() && p.replaceOnReboot.empty() && p.registry.empty() && p.filesChanged.empty()) return info;
    const double t2 = Ms();
    const auto toAnsi = [](std::u16string_view piece) { return ToAnsi(FromU16(piece)); };
    if (!WriteFileAtomic(txt, rawlog::ComposeProtocolBytes(std::move(p), toAnsi)))
        DebugLine(L"PV Logger: protocol could not be written: " + txt);
    else
        info.protocols.push_back(txt);
    times.Add(L"protocol composed and written", t2);
    return info;
}

}  // namespace

Final_LogFile_Information RawLogFile_Finalize(const watch::WATCHLIST_ENTRY& root, const std::wstring& joinedLog,
                                              const std::u16string& logText, const std::vector<std::u16string>& journals,
                                              const EvaluationPlaces& places, uint32_t nowTick) {
    TStepTimes times;
    const auto files = [&] {
        TFileFacts facts;
        return EvaluateFiles(logText, places, facts);
    };
    return Finalize(root, joinedLog, std::vector<std::u16string_view>(journals.begin(), journals.end()), files, places,
                    nowTick, EvaluationWorker(), times);
}

void PrepareEvaluation() { EvaluationWorker(); }

Final_LogFile_Information RawLogFile_Auswerten(const watch::WATCHLIST_ENTRY& root, const EvaluationPlaces& places,
                                               uint32_t nowTick) {
    Final_LogFile_Information result;
    const std::wstring rootFolder = FromU16(root.FolderName);
    std::vector<std::wstring> folders;
    TreeTexts texts;
    TFileFacts facts;
    TStepTimes times;
    // One thread beside this one (a second would only compete for the processors): it reads the
    // logs ahead while the journals are searched here, then joins and writes each protocol's undo
    // file. All it was given is done before the texts above go.
    TBesideQueue& beside = EvaluationWorker();
    const TDrainAtEnd drainFirst(beside);
    const double s0 = Ms();
    const uint64_t readAhead = beside.Add([&] {
        ReadLogsAhead(rootFolder, places, texts, facts);
        times.Add(L"logs read ahead", s0);
    });
    SearchFolder(rootFolder, places, folders, &texts.journals);
    times.Add(L"uninstall entries searched", s0);
    uint32_t entries = 0;
    for (const auto& folder : folders) {
        if (Aborted(places)) break;
        const auto id = ParseInt64(TextAfterLast(folder, L"\\"));
        if (!id || *id <= 0) continue;
        std::vector<TRawText> journals;
        std::vector<std::wstring> from;
        Collect(folder, places, journals, from, true, texts);
        const auto files = [&] {
            const double w0 = Ms();
            beside.WaitFor(readAhead);
            times.Add(L"logs awaited", w0);
            const double f0 = Ms();
            FileSide side = FilesOf(from, places, texts, facts);
            times.Add(L"file lines taken", f0);
            return side;
        };
        // Joined in memory: no joined files are left in the raw log folder.
        const std::wstring joinedLog = places.rawLogsFolder + L"\\" + std::to_wstring(*id) + L".txt";
        const Final_LogFile_Information one =
            Finalize(root, joinedLog, Views(journals), files, places, nowTick, beside, times);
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
