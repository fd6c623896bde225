/*
 * Overwrites files, folder trees, recycle-bin contents and a drive's free space with fixed or
 * random byte patterns, then renames and deletes what was overwritten. Callers fill a list through
 * the Add_ methods and run Wipe, which first counts blocks over all items for the progress
 * figures, then hands each item to WipeFileImpl, WipeFolderImpl, WipeRecycleBin or WipeFreeSpace,
 * and lets FinishList drop the items that are done. Every write goes through WritePass, which
 * takes its block from four page buffers owned by the object and calls Tick, so OnProgress gets a
 * throttled snapshot. busy_ keeps the list and the entry points from being re-entered while Tick
 * pumps messages, and links met along the way are deleted as links, never followed.
 */
#include "cleaners/file_wiper.h"

#include "foundation/link_safe_delete.h"

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

// ---- methods and display helpers --------------------------------------------------------

TWipeMethod WipeMethodFromButtons(bool methode0, bool methode1, bool methode2, bool methode3) {
    // The checks run in order 0, 2, 3, so if several flags are set the lowest of them wins; for
    // example methode0 and methode3 both true gives OnePass.
    if (methode0) return TWipeMethod::OnePass;
    if (methode2) return TWipeMethod::SevenPasses;
    if (methode3) return TWipeMethod::ThirtyFivePasses;
    (void)methode1;  // the three-pass method is also what "nothing checked" means
    return TWipeMethod::ThreePasses;
}

// Builds the list of patterns, one per pass. The counts are 1, 3, 7 and 35: the last method has 9
// fixed entries, 16 bytes from 0x00 to 0xFF in steps of 0x11, 6 more bytes and 4 random passes.
std::vector<TWipePattern> WipePasses(TWipeMethod method, bool skipLeadingZeroPass) {
    // b makes a fixed-byte pass and r a random pass; the equality test further down compares
    // against b(0x00).
    const auto b = [](uint8_t v) { return TWipePattern{false, v}; };
    const TWipePattern r{true, 0};
    std::vector<TWipePattern> passes;
    switch (method) {
        case TWipeMethod::OnePass:
            passes = {b(0x00)};
            break;
        case TWipeMethod::ThreePasses:
            passes = {b(0x00), b(0xFF), b(0x00)};
            break;
        case TWipeMethod::SevenPasses:
            passes = {b(0x00), b(0xFF), b(0x00), b(0xFF), b(0x00), b(0xFF), r};
            break;
        case TWipeMethod::ThirtyFivePasses:
            passes = {r, r, r, r, b(0x55), b(0xAA), b(0x92), b(0x49), b(0x24)};
            for (int v = 0x00; v <= 0xFF; v += 0x11) passes.push_back(b(static_cast<uint8_t>(v)));
            for (uint8_t v : {0x92, 0x49, 0x24, 0x6D, 0xB6, 0xDB}) passes.push_back(b(v));
            for (int i = 0; i < 4; ++i) passes.push_back(r);
            break;
    }
    // Only a leading zero pass is dropped, so OnePass becomes empty, ThreePasses keeps 0xFF and
    // 0x00, and ThirtyFivePasses, which starts with a random pass, keeps all 35.
    if (skipLeadingZeroPass && !passes.empty() && passes.front() == b(0x00)) passes.erase(passes.begin());
    return passes;
}

// Formats seconds as hours, minutes and seconds, each padded to two digits; for example 3725 gives
// "01:02:05". Hours are not wrapped at 24, so 90000 gives "25:00:00".
std::wstring FormatElapsed(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const auto two = [](int64_t v) {
        std::wstring s = std::to_wstring(v);
        return s.size() < 2 ? L"0" + s : s;
    };
    return two(seconds / 3600) + L":" + two(seconds / 60 % 60) + L":" + two(seconds % 60);
}

// Projects the total time from the share done so far and subtracts what has passed. For example
// max 100, position 25 and elapsed 30 gives a total of 120 and a result of 90. It returns -1 when
// nothing is known yet.
int64_t RemainingSeconds(int64_t max, int64_t position, int64_t elapsed) {
    if (position <= 0 || max <= 0) return -1;
    // A position past the end is clamped so the estimate never goes below the time already spent.
    if (position > max) position = max;
    // In floating point: max × elapsed may exceed 64 bits for very long wipes of huge drives.
    const double total = static_cast<double>(max) * static_cast<double>(elapsed) / static_cast<double>(position);
    // Truncating the double rounds the estimate down, and the result is floored at 0.
    const int64_t rest = static_cast<int64_t>(total) - elapsed;
    return rest < 0 ? 0 : rest;
}

// Gives the share of position in max with two decimals and the user's decimal separator; for
// example 50 of 200 gives "25.00%", or "25,00%" under a comma locale. A max of 0 or less gives 0.
std::wstring ProgressPercentText(int64_t max, int64_t position) {
    const double pct = max > 0 ? static_cast<double>(std::clamp<int64_t>(position, 0, max)) * 100.0 / max : 0.0;
    wchar_t buf[32];
    // swprintf always writes '.' here, which is why the locale separator is put in afterwards
    // instead of formatting with the locale.
    swprintf(buf, 32, L"%.2f", pct);
    std::wstring text = buf;
    wchar_t sep[8] = L".";
    // If the locale lookup fails the text keeps its '.'.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) > 0) {
        const size_t dot = text.find(L'.');
        if (dot != std::wstring::npos) text.replace(dot, 1, sep);
    }
    return text + L"%";
}

// ---- buffers ----------------------------------------------------------------------------

namespace {
// Lets unique_ptr return a VirtualAlloc block with MEM_RELEASE, which needs a size of 0.
struct VirtualFreeDeleter {
    void operator()(uint8_t* p) const noexcept {
        if (p) ::VirtualFree(p, 0, MEM_RELEASE);
    }
};
using PageBuffer = std::unique_ptr<uint8_t, VirtualFreeDeleter>;

// Commits one block of kBlockSize bytes directly from the system; it returns an empty pointer on
// failure, which the constructor checks.
PageBuffer AllocBlock() {
    return PageBuffer(static_cast<uint8_t*>(
        ::VirtualAlloc(nullptr, static_cast<SIZE_T>(TFileWiper::kBlockSize), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}

// 32-bit words each below 0x7FFFFFFF, from the system's cryptographic generator (the clock-
// seeded generator only when that is unavailable).
void FillRandom(uint8_t* p, size_t bytes) {
    // The random bytes are reshaped into 32-bit words below; any tail past the last whole word is
    // left as BCryptGenRandom wrote it.
    const NTSTATUS st = ::BCryptGenRandom(nullptr, p, static_cast<ULONG>(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    auto* words = reinterpret_cast<uint32_t*>(p);
    const size_t n = bytes / 4;
    // Only when the system generator fails are the whole words overwritten with the clock-seeded
    // Mersenne Twister output.
    if (st != 0) {
        std::mt19937 gen(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (size_t i = 0; i < n; ++i) words[i] = gen();
    }
    for (size_t i = 0; i < n; ++i) words[i] %= 0x7FFFFFFFu;
}
}  // namespace

// Four blocks of the same size: a scratch block for bytes other than 0x00 and 0xFF, fixed zero and
// 0xFF blocks, and one random block made once and reused by every random pass.
struct TFileWiper::Buffers {
    PageBuffer working, zeros, ones, random;
};

// Allocates all four buffers; if any one fails, buffers_ stays empty and the blocks already taken
// are released when b goes out of scope.
TFileWiper::TFileWiper() {
    auto b = std::make_unique<Buffers>();
    b->working = AllocBlock();
    b->zeros = AllocBlock();  // committed pages are zero-filled
    b->ones = AllocBlock();
    b->random = AllocBlock();
    if (b->working && b->zeros && b->ones && b->random) {
        std::memset(b->ones.get(), 0xFF, kBlockSize);
        FillRandom(b->random.get(), kBlockSize);
        // buffers_ is set only once every block is filled, so a non-null buffers_ means all four
        // are usable.
        buffers_ = std::move(b);
    }
    // The name generator is seeded from the clock, mixed with the first eight random bytes when
    // the buffers exist, so two objects made in the same tick still get different name sequences.
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    if (buffers_) seed ^= *reinterpret_cast<const uint64_t*>(buffers_->random.get());
    names_.seed(seed);
}

TFileWiper::~TFileWiper() = default;

// Returns null when the buffers could not be allocated.
const uint8_t* TFileWiper::RandomPattern() const { return buffers_ ? buffers_->random.get() : nullptr; }

// Picks the block for a pass. Zeros, 0xFF and random have their own blocks; every other byte is
// written into the shared scratch block, and that block is refilled only when the byte changes
// from the one it holds. Expects buffers_ to be allocated.
const uint8_t* TFileWiper::BufferFor(const TWipePattern& pattern) {
    if (pattern.Random) return buffers_->random.get();
    if (pattern.Byte == 0x00) return buffers_->zeros.get();
    if (pattern.Byte == 0xFF) return buffers_->ones.get();
    if (workingByte_ != pattern.Byte) {
        std::memset(buffers_->working.get(), pattern.Byte, kBlockSize);
        workingByte_ = pattern.Byte;
    }
    return buffers_->working.get();
}

// ---- the list ---------------------------------------------------------------------------

namespace {
// Trims the path and makes it absolute; paths already in extended-length form are left as they
// are.
std::wstring NormalPath(const std::wstring& path) {
    std::wstring p = Trim(path);
    // A full path without "." or ".." parts and with backslashes only.
    if (!p.empty() && !StartsWith(p, L"\\\\?\\")) {
        // A first call with a zero-sized buffer returns the needed length including the
        // terminator; the second returns the length without it, so success means 0 < got < n.
        const DWORD n = ::GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
        std::wstring full(n, L'\0');
        const DWORD got = n ? ::GetFullPathNameW(p.c_str(), n, full.data(), nullptr) : 0;
        if (got > 0 && got < n) p.assign(full.c_str(), got);
    }
    // "C:\" keeps its backslash; every other path loses a trailing one.
    if (p.size() > 3) p = ExcludeTrailingBackslash(p);
    return p;
}
}  // namespace

// Shared by the add methods. It refuses while a wipe runs, for an empty path, or for an entry of
// the same type whose path matches without regard to case, and otherwise returns the new item's
// index.
int TFileWiper::AddItem(TWipeItemType typ, const std::wstring& path, wchar_t drive) {
    if (busy_ || path.empty()) return -1;
    if (Exists(path, typ) >= 0) return -1;
    items_.push_back(TWipeItem{typ, false, path, drive});
    return static_cast<int>(items_.size()) - 1;
}

int TFileWiper::Add_File(const std::wstring& fullPath) { return AddItem(TWipeItemType::File, NormalPath(fullPath), 0); }

int TFileWiper::Add_Folder(const std::wstring& fullPath) {
    return AddItem(TWipeItemType::Folder, NormalPath(fullPath), 0);
}

// Only one recycle-bin item is ever listed, whatever its display text.
int TFileWiper::Add_RecycleBin(const std::wstring& displayText) {
    if (busy_ || displayText.empty()) return -1;
    for (const auto& it : items_)
        if (it.Typ == TWipeItemType::RecycleBin) return -1;
    items_.push_back(TWipeItem{TWipeItemType::RecycleBin, false, displayText, 0});
    return static_cast<int>(items_.size()) - 1;
}

// Rejects anything that is not a letter. The display text goes in Path, so duplicates are judged
// by that text; the uppercased drive letter is kept separately for the wipe.
int TFileWiper::Add_FreeDiskSpace(wchar_t drive, const std::wstring& displayText) {
    if (!iswalpha(drive)) return -1;
    return AddItem(TWipeItemType::FreeSpace, displayText, static_cast<wchar_t>(towupper(drive)));
}

// File and folder paths are normalized the same way as when they were added, so "c:\a\..\b" finds
// an entry stored as "C:\b"; other types compare the text as given.
int TFileWiper::Exists(const std::wstring& fullPath, TWipeItemType typ) const {
    const bool isPath = typ == TWipeItemType::File || typ == TWipeItemType::Folder;
    const std::wstring want = isPath ? NormalPath(fullPath) : fullPath;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Typ == typ && EqualsI(items_[i].Path, want)) return static_cast<int>(i);
    return -1;
}

// Refuses while busy and for an index outside the list, returning false.
bool TFileWiper::Remove(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(items_.size())) return false;
    items_.erase(items_.begin() + index);
    return true;
}

bool TFileWiper::Clear() {
    if (busy_) return false;
    items_.clear();
    return true;
}

// Every item that is not a File counts towards folders.
void TFileWiper::Count_Items(int& files, int& folders) const {
    files = folders = 0;
    for (const auto& it : items_) (it.Typ == TWipeItemType::File ? files : folders)++;
}

// ---- progress ---------------------------------------------------------------------------

bool TFileWiper::Stopping() const { return AbortRequested || Terminating; }

// Builds a copy of the live counters; while timing, the elapsed time is taken from the clock.
// BlocksDone is capped at BlocksTotal so the remaining time and percentage never run past the end
// when the count came out low.
TWipeProgress TFileWiper::Progress() const {
    TWipeProgress p = progress_;
    if (timing_) p.ElapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
    p.BlocksDone = std::min(p.BlocksDone, p.BlocksTotal);
    p.RemainingSeconds = RemainingSeconds(p.BlocksTotal, p.BlocksDone, p.ElapsedSeconds);
    return p;
}

// Messages are pumped and the page told at most once per slice, never per block or file.
void TFileWiper::Tick(bool force) {
    const auto now = Clock::now();
    // Unforced calls within 20 ms of the last one return at once, so the per-block and per-file
    // calls cost little.
    if (!force && now - lastTick_ < std::chrono::milliseconds(20)) return;
    ProcessMessages();
    if (OnProgress) OnProgress(Progress());
    // The stamp is taken after the callback, so time spent in message handling and OnProgress does
    // not count towards the next interval.
    lastTick_ = Clock::now();
}

// Forces a tick so the new phase is shown immediately, even within the 20 ms window.
void TFileWiper::SetPhase(TWipePhase phase) {
    progress_.Phase = phase;
    Tick(true);
}

// Every failure is both recorded with its path, reason and error code and counted in the progress.
void TFileWiper::Fail(const std::wstring& path, TWipeFailReason reason, DWORD error) {
    failures_.push_back(TWipeFailure{path, reason, error});
    ++progress_.Errors;
}

// ---- one pass ---------------------------------------------------------------------------

TFileWiper::WriteOutcome TFileWiper::WritePass(HANDLE file, int64_t size, const TWipePattern& pattern, DWORD& error) {
    // Writes one pattern over the whole file from offset 0, in chunks of at most kBlockSize, each
    // taken from the same block, so the last chunk is shorter. An abort between chunks returns
    // Aborted without setting error.
    const uint8_t* data = BufferFor(pattern);
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) {
        error = ::GetLastError();
        return WriteOutcome::Failed;
    }
    for (int64_t left = size; left > 0;) {
        if (Stopping()) return WriteOutcome::Aborted;
        // The DWORD cast holds because the chunk never exceeds kBlockSize.
        const DWORD chunk = static_cast<DWORD>(std::min(left, kBlockSize));
        DWORD written = 0;
        // A short write counts as a failure too; error then holds whatever GetLastError reports.
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written != chunk) {
            error = ::GetLastError();
            return WriteOutcome::Failed;
        }
        left -= chunk;
        // One step per chunk, matching BlocksOf in the counting phase, which rounds each file up
        // to whole blocks.
        ++progress_.BlocksDone;
        Tick();
    }
    // Each pass reaches the disk before the next one starts.
    if (!::FlushFileBuffers(file)) {
        error = ::GetLastError();
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Done;
}

// ---- links ------------------------------------------------------------------------------


namespace {
// The extended-length form of a full path for the system calls, so folders nested beyond
// MAX_PATH are reached too; what the page shows keeps the ordinary form.
std::wstring Api(const std::wstring& path) {
    // Already extended paths pass through; "C:\x" becomes "\\?\C:\x", "\\server\share" becomes
    // "\\?\UNC\server\share", and anything else, such as a relative path, is returned unchanged.
    if (path.size() >= 4 && path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

// True only for the "." and ".." entries that every folder listing contains.
bool IsDots(const wchar_t* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }
bool IsLinkEntry(const WIN32_FIND_DATAW& d) { return IsWipeLink(d.dwFileAttributes, d.dwReserved0); }

// The path's own entry as its folder lists it (attributes and reparse tag); for a drive root,
// which no folder lists, the attributes alone.
DWORD EntryOf(const std::wstring& path, DWORD& tag) {
    // Looking the path up by name returns its own entry, including the reparse tag in dwReserved0;
    // a drive root matches no entry, so it falls back to GetFileAttributesW with the tag left at
    // 0.
    tag = 0;
    WIN32_FIND_DATAW d;
    UniqueFind h(::FindFirstFileExW(Api(path).c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
    if (!h) return ::GetFileAttributesW(Api(path).c_str());
    tag = d.dwReserved0;
    return d.dwFileAttributes;
}
// Decides by the same attributes and tag that the wipe looks at, so counting and listing skip
// exactly what the wipe would treat as a link.
bool PathIsLink(const std::wstring& path) {
    DWORD tag = 0;
    const DWORD attrs = EntryOf(path, tag);
    return IsWipeLink(attrs, tag);
}
}  // namespace

// The link is opened as itself and deleted through that very handle, and only when the handle
// shows the reparse point: a system that resolves the link on open (Wine does) would otherwise
// delete or rename what the link leads to. Such a link stays and is reported.
bool TFileWiper::RemoveLinkItself(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS allows a directory link to be opened; the share flags keep other
    // open handles from blocking the delete.
    UniqueFile h(::CreateFileW(Api(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) {
        Fail(path, TWipeFailReason::LinkNotRemoved, ::GetLastError());
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !IsWipeLink(tag.FileAttributes, tag.ReparseTag)) {
        Fail(path, TWipeFailReason::LinkNotRemoved, ERROR_NOT_A_REPARSE_POINT);
        return false;
    }
    // The read-only bit is cleared through the same handle because a read-only entry refuses to be
    // marked for deletion; if clearing fails, the disposition call below reports the error.
    if (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        if (::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
            basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            ::SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
        }
    }
    // Marks the entry for deletion; it goes away when the last handle to it closes, here when h is
    // destroyed.
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        Fail(path, TWipeFailReason::LinkNotRemoved, ::GetLastError());
        return false;
    }
    ++progress_.LinksRemoved;
    return true;
}

// ---- one file ---------------------------------------------------------------------------

std::wstring TFileWiper::RandomFileName(const std::wstring& folder) {
    // Builds a name from three numbers in 0..999999 without leading zeros, so names vary in
    // length, and draws again until no entry of that name exists in the folder.
    std::uniform_int_distribution<int> below(0, 999999);
    for (;;) {
        const std::wstring name =
            std::to_wstring(below(names_)) + std::to_wstring(below(names_)) + std::to_wstring(below(names_));
        const std::wstring full = IncludeTrailingBackslash(folder) + name;
        if (::GetFileAttributesW(Api(full).c_str()) == INVALID_FILE_ATTRIBUTES) return full;
    }
}

namespace {
// Puts the attributes back unless told that the file is gone.
class AttributeRestorer {
public:
    // Keeps a reference to the path, so the string passed in must outlive this object.
    AttributeRestorer(const std::wstring& path, DWORD attrs) : path_(path), attrs_(attrs) {}
    ~AttributeRestorer() {
        if (armed_) ::SetFileAttributesW(Api(path_).c_str(), attrs_);
    }
    void Dismiss() { armed_ = false; }

private:
    const std::wstring& path_;
    DWORD attrs_;
    bool armed_ = true;
};
}  // namespace

// Wipes one file: it checks the entry, removes links as links, opens the file exclusively, runs
// every pass, then renames and deletes it. For a dummy file from the free-space wipe it stops
// after the passes and leaves the deletion to the caller.
bool TFileWiper::WipeFileImpl(const std::wstring& path, bool dummyFile) {
    if (Stopping()) return false;
    progress_.CurrentPath = path;
    progress_.Pass = 0;
    DWORD reparseTag = 0;
    const DWORD attrs = EntryOf(path, reparseTag);
    // A missing entry or a folder is reported as not found, with ERROR_DIRECTORY for the folder
    // case.
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(path, TWipeFailReason::NotFound, attrs == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
        return false;
    }
    if (IsWipeLink(attrs, reparseTag)) return RemoveLinkItself(path);

    // The attributes are cleared to open read-only files for writing; every way out that
    // leaves the file in place (in use, write error, abort) puts them back.
    const std::wstring api = Api(path);
    ::SetFileAttributesW(api.c_str(), FILE_ATTRIBUTE_NORMAL);
    AttributeRestorer restore(path, attrs);
    // One exclusive handle for all passes: no other program can open the file between two
    // passes. Write-through plus a flush per pass puts every pass on the disk. The first open
    // takes a reparse point as itself, so a link put in the file's place since the look above
    // is seen (and removed, not written through); other reparse points (cloud placeholders,
    // deduplicated or compressed files) are opened again through their owner.
    const DWORD flags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN;
    UniqueFile file(::CreateFileW(api.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The tag is read from the open handle, not from the earlier look, so it describes what was
    // actually opened.
    if (file && ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The handle is closed before the link removal or the reopen, since it was opened with no
        // sharing and would block both.
        file.reset();
        if (IsWipeLink(tag.FileAttributes, tag.ReparseTag)) {
            restore.Dismiss();  // the attributes read belonged to the file that was there before
            return RemoveLinkItself(path);
        }
        file.reset(::CreateFileW(api.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
    }
    if (!file) {
        const DWORD err = ::GetLastError();
        const bool inUse = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
        Fail(path, inUse ? TWipeFailReason::InUse : TWipeFailReason::NotOpened, err);
        return false;
    }
    // A link that shows as a plain file opens as what it leads to: that is never written.
    if (!HandleIsPath(file.get(), path)) {
        file.reset();
        Fail(path, TWipeFailReason::LinkNotRemoved, ERROR_NOT_A_REPARSE_POINT);
        return false;
    }

    LARGE_INTEGER li{};
    const int64_t size = ::GetFileSizeEx(file.get(), &li) ? li.QuadPart : 0;
    // skipFirstNullStep_ drops the leading zero pass only for dummy files, which were already
    // written with zeros when they were made.
    const auto passes = WipePasses(USE_WIPE_METHOD, dummyFile && skipFirstNullStep_);
    progress_.PassCount = static_cast<int>(passes.size());
    // An empty file gets no passes but is still renamed and deleted; PassCount is set either way
    // so the progress shows the planned passes.
    if (size > 0) {
        for (size_t i = 0; i < passes.size(); ++i) {
            progress_.Pass = static_cast<int>(i) + 1;
            DWORD err = 0;
            const WriteOutcome out = WritePass(file.get(), size, passes[i], err);
            // An abort leaves the file partly overwritten and in place; the restorer puts its
            // attributes back.
            if (out == WriteOutcome::Aborted) return false;
            if (out == WriteOutcome::Failed) {
                Fail(path, TWipeFailReason::WriteFailed, err);
                return false;
            }
            if (OnPassDone) OnPassDone(path, progress_.Pass, passes[i]);
        }
    }
    file.reset();
    // Dummy files keep their name and stay on disk; success then just means no stop was requested.
    if (dummyFile) return !Stopping();
    if (OnStatistic) {
        OnStatistic(L"Files_wiped", 1);
        OnStatistic(L"Wiped_Bytes", size);
    }
    // The stop check comes after the statistics, so a file that got all its passes is counted even
    // when the wipe is then stopped before deletion.
    if (Stopping()) return false;

    // Under a random name, so not even the name is left behind in the folder's records.
    std::wstring last = path;
    const std::wstring renamed = RandomFileName(ExtractFolder(path));
    // If the rename fails, the file is deleted under its own name.
    if (::MoveFileExW(api.c_str(), Api(renamed).c_str(), 0)) last = renamed;
    if (!::DeleteFileW(Api(last).c_str())) {
        const DWORD err = ::GetLastError();
        // The content is gone either way; a renamed file keeps its cleared attributes.
        if (last != path) restore.Dismiss();
        Fail(last, TWipeFailReason::NotDeleted, err);
        return false;
    }
    restore.Dismiss();
    return true;
}

// ---- folders ----------------------------------------------------------------------------

// Done only when every file and every subfolder below was wiped (links removed as links).
bool TFileWiper::WipeFolderImpl(const std::wstring& dir) {
    if (Stopping()) return false;
    // A drive root such as "C:\" keeps its backslash; any other path loses a trailing one before
    // the lookups.
    const std::wstring base = dir.size() > 3 ? ExcludeTrailingBackslash(dir) : dir;
    DWORD reparseTag = 0;
    const DWORD attrs = EntryOf(base, reparseTag);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(base, TWipeFailReason::NotFound, attrs == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
        return false;
    }
    if (IsWipeLink(attrs, reparseTag)) return RemoveLinkItself(base);

    // The whole listing is read before anything is changed, so the renames and deletes below
    // cannot disturb the enumeration in progress.
    std::vector<WIN32_FIND_DATAW> files, subfolders;
    {
        const std::wstring pattern = IncludeTrailingBackslash(base) + L"*";
        WIN32_FIND_DATAW d;
        UniqueFind h(::FindFirstFileExW(Api(pattern).c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH));
        if (!h) {
            Fail(base, TWipeFailReason::FolderUnreadable, ::GetLastError());
            return false;
        }
        do {
            if (IsDots(d.cFileName)) continue;
            ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? subfolders : files).push_back(d);
        } while (::FindNextFileW(h.get(), &d));
    }
    const std::wstring prefix = IncludeTrailingBackslash(base);
    bool ok = true;
    // Files come first, then subfolders depth-first. The folder itself is left in place here;
    // FinishList removes emptied folders once the whole list is done.
    for (const auto& f : files) {
        const std::wstring full = prefix + f.cFileName;
        if (IsLinkEntry(f)) {
            // The call is placed before "&& ok" so every link is still removed after an earlier
            // failure.
            ok = RemoveLinkItself(full) && ok;
        } else if (WipeFileImpl(full, false)) {
            ++progress_.FilesDeleted;
        } else {
            ok = false;
        }
        // A stop request ends the walk at once and reports the folder as not done.
        if (Stopping()) return false;
    }
    for (const auto& s : subfolders) {
        const std::wstring full = prefix + s.cFileName;
        ok = (IsLinkEntry(s) ? RemoveLinkItself(full) : WipeFolderImpl(full)) && ok;
        if (Stopping()) return false;
    }
    return ok;
}

// ---- recycle bins -----------------------------------------------------------------------

namespace {
// Folder names checked in each fixed drive's root for recycle-bin contents.
const wchar_t* const kRecycleRoots[] = {L"RECYCLER", L"RECYCLED", L"$Recycle.Bin"};

// Index and settings files of the bin are left alone at every depth, so they never count as
// deleted items.
bool IsRecycleBookkeeping(const wchar_t* name) {
    return EqualsI(name, L"DESKTOP.INI") || EqualsI(name, L"INFO") || EqualsI(name, L"INFO2");
}

// Files at any depth below the folder: the per-user subfolders and the deleted folders in them.
// Links are neither followed nor listed.
void CollectRecycleFiles(const std::wstring& folder, std::vector<std::wstring>& list) {
    WIN32_FIND_DATAW d;
    UniqueFind h(::FindFirstFileExW(Api(folder + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return;
    std::vector<std::wstring> subs;
    do {
        if (IsDots(d.cFileName) || IsLinkEntry(d)) continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            subs.push_back(folder + L"\\" + d.cFileName);
        else if (!IsRecycleBookkeeping(d.cFileName))
            list.push_back(folder + L"\\" + d.cFileName);
    } while (::FindNextFileW(h.get(), &d));
    // Subfolders are walked after the listing handle is closed, so only one find handle is open
    // per level.
    for (const auto& s : subs) CollectRecycleFiles(s, list);
}

template <typename F>
void ForEachRecycleRoot(F&& fn) {
    // Yields each recycle root that exists as a real folder; a root that is a link is skipped
    // rather than followed.
    for (wchar_t letter : ListFixedDrives()) {
        for (const wchar_t* name : kRecycleRoots) {
            const std::wstring root = std::wstring(1, letter) + L":\\" + name;
            const DWORD a = ::GetFileAttributesW(root.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !PathIsLink(root)) fn(root);
        }
    }
}
}  // namespace

// Appends to list without clearing it first.
void TFileWiper::RecycleBin_GetFiles(std::vector<std::wstring>& list) const {
    ForEachRecycleRoot([&](const std::wstring& root) { CollectRecycleFiles(root, list); });
}

int TFileWiper::RecycleBin_GetFileCount() const {
    std::vector<std::wstring> files;
    RecycleBin_GetFiles(files);
    return static_cast<int>(files.size());
}

bool TFileWiper::RecycleBin_EmptyNow(HWND owner) {
    // A null root path empties the bins on all drives; the flags suppress confirmation, progress
    // window and sound.
    const HRESULT hr = ::SHEmptyRecycleBinW(owner, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    return SUCCEEDED(hr);
}

// Wipes every file found in the bins; the now-empty folders they leave are removed later in
// FinishList.
bool TFileWiper::WipeRecycleBin() {
    std::vector<std::wstring> files;
    RecycleBin_GetFiles(files);
    bool ok = true;
    for (const auto& f : files) {
        if (WipeFileImpl(f, false))
            ++progress_.FilesDeleted;
        else
            ok = false;
        if (Stopping()) return false;
    }
    return ok;
}

// ---- free space -------------------------------------------------------------------------

int64_t TFileWiper::FreeSpaceToFill(wchar_t drive, bool& known) const {
    // Returns 0 when the free space cannot be read or is none; a negative freeSpaceLimit_ means no
    // limit, otherwise the smaller value is used, so 10 GB free with a 1 GB limit gives 1 GB.
    int64_t freeBytes = 0, total = 0;
    known = GetDiskSpace(drive, freeBytes, total);
    if (!known || freeBytes <= 0) return 0;
    return freeSpaceLimit_ >= 0 ? std::min(freeBytes, freeSpaceLimit_) : freeBytes;
}

namespace {
// Turns off the system's error dialogs for this thread while it lives and puts the earlier mode
// back on destruction, so a full or failing drive reports through error codes instead of blocking
// on a message box.
class ThreadErrorModeScope {
public:
    ThreadErrorModeScope() {
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX, &old_);
    }
    ~ThreadErrorModeScope() { ::SetThreadErrorMode(old_, nullptr); }

private:
    DWORD old_ = 0;
};

// A new dummy file of exactly size zero bytes; never overwrites an existing file.
bool CreateDummyFile(const std::wstring& path, int64_t size, const uint8_t* zeros, DWORD& error) {
    // CREATE_NEW makes creation fail with ERROR_FILE_EXISTS when the name is taken, which the
    // caller skips past.
    UniqueFile f(::CreateFileW(Api(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!f) {
        error = ::GetLastError();
        return false;
    }
    bool ok = true;
    // Stops at the first short or failed write; the loop still subtracts that chunk, but ok is
    // false from then on.
    for (int64_t left = size; left > 0 && ok;) {
        const DWORD chunk = static_cast<DWORD>(std::min(left, TFileWiper::kBlockSize));
        DWORD written = 0;
        ok = ::WriteFile(f.get(), zeros, chunk, &written, nullptr) && written == chunk;
        left -= chunk;
    }
    ok = ok && ::FlushFileBuffers(f.get());
    // error is read right after the failing write or flush, before anything else resets it, and
    // the partial file is closed and removed so a failed dummy never takes space.
    if (!ok) {
        error = ::GetLastError();
        f.reset();
        ::DeleteFileW(Api(path).c_str());
    }
    return ok;
}
}  // namespace

// Fills the free space with zero-filled dummy files one block at a time, runs the remaining passes
// over them, and deletes them again. It returns true only when at least one dummy was made and all
// were wiped without a stop.
bool TFileWiper::WipeFreeSpace(const TWipeItem& item) {
    bool known = false;
    const int64_t toFill = FreeSpaceToFill(item.Drive, known);
    if (!known) {
        Fail(std::wstring(1, item.Drive) + L":\\", TWipeFailReason::FreeSpaceUnknown, ::GetLastError());
        return false;
    }
    // Nothing to fill returns false without recording a failure.
    if (toFill <= 0) return false;
    DebugLine(L"FreeSize total is " + std::to_wstring(toFill));

    // Dummies go into freeSpaceFolder_ when it is set, otherwise into the drive's root.
    const std::wstring folder =
        IncludeTrailingBackslash(freeSpaceFolder_.empty() ? std::wstring(1, item.Drive) + L":\\" : freeSpaceFolder_);
    std::vector<std::wstring> dummies;
    {
        ThreadErrorModeScope quiet;
        int64_t left = toFill, chunk = kBlockSize;
        // index always advances, so a name taken by another file or left by a failed attempt is
        // never tried twice.
        for (int64_t index = 0; left > 0 && !Stopping();) {
            const int64_t size = std::min(chunk, left);
            const std::wstring path = folder + L"crappydata_" + std::to_wstring(index++) + L".dat";
            progress_.CurrentPath = path;
            DWORD err = 0;
            if (CreateDummyFile(path, size, buffers_->zeros.get(), err)) {
                DebugLine(L"File created and " + std::to_wstring(size) + L" Bytes \"nulled\" " + path);
                dummies.push_back(path);
                left -= size;
                ++progress_.BlocksDone;
                Tick();
                continue;
            }
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;  // someone else's file
            DebugLine(L"***Error creating file " + path);
            if (err != ERROR_DISK_FULL && err != ERROR_HANDLE_DISK_FULL) {
                // A smaller file would fail the same way (missing folder, no access, ...).
                Fail(path, TWipeFailReason::NotOpened, err);
                break;
            }
            // The drive holds less than it reported: halve the chunk down to one sector.
            chunk = (size / 2) / 512 * 512;
            DebugLine(L"***Reduce FreeSize to " + std::to_wstring(chunk));
            if (chunk <= 512) break;
        }
    }
    DebugLine(L"All dummy-files created and \"nulled\"");

    bool done = !dummies.empty();
    // The flag only affects WipeFileImpl calls with dummyFile set, and is reset right after so
    // later items get all their passes.
    skipFirstNullStep_ = true;
    for (const auto& d : dummies) {
        if (!WipeFileImpl(d, true)) done = false;
        if (Stopping()) {
            done = false;
            break;
        }
    }
    skipFirstNullStep_ = false;

    // Removing the dummy files gives the space back and is never cut short.
    progress_.DummyFilesToDelete = static_cast<int64_t>(dummies.size());
    progress_.DummyFilesDeleted = 0;
    SetPhase(TWipePhase::DeletingDummyFiles);
    if (OnDeleteDummyCrappyFiles) OnDeleteDummyCrappyFiles(progress_.DummyFilesToDelete);
    // Runs even after a stop request, so the drive gets its space back. A file that fails to
    // delete is retried once with its attributes cleared.
    for (const auto& d : dummies) {
        if (!::DeleteFileW(Api(d).c_str())) {
            ::SetFileAttributesW(Api(d).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!::DeleteFileW(Api(d).c_str())) Fail(d, TWipeFailReason::NotDeleted, ::GetLastError());
        }
        ++progress_.DummyFilesDeleted;
        Tick();
    }
    if (OnDeleteDummyCrappyFilesDone) OnDeleteDummyCrappyFilesDone(0);
    SetPhase(TWipePhase::Wiping);
    return done && !Stopping();
}

// ---- counting ---------------------------------------------------------------------------

namespace {
// Rounds up to whole blocks, matching the chunking in WritePass; an empty file counts 0 blocks, so
// a file one byte past one block counts two.
int64_t BlocksOf(int64_t size) { return size > 0 ? (size + TFileWiper::kBlockSize - 1) / TFileWiper::kBlockSize : 0; }

// Adds the files, bytes and blocks under the folder to the running totals, skipping links, and
// stops early once a stop is requested.
void CountTree(const std::wstring& folder, int64_t& files, int64_t& bytes, int64_t& blocks) {
    WIN32_FIND_DATAW d;
    UniqueFind h(::FindFirstFileExW(Api(IncludeTrailingBackslash(folder) + L"*").c_str(), FindExInfoBasic, &d,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return;
    std::vector<std::wstring> subs;
    do {
        if (IsDots(d.cFileName) || IsLinkEntry(d)) continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            subs.push_back(IncludeTrailingBackslash(folder) + d.cFileName);
        } else {
            // The file size is put together from the two 32-bit halves of the find data.
            const int64_t size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
            ++files;
            bytes += size;
            blocks += BlocksOf(size);
        }
    } while (::FindNextFileW(h.get(), &d) && !(AbortRequested || Terminating));
    for (const auto& s : subs) {
        if (AbortRequested || Terminating) return;
        CountTree(s, files, bytes, blocks);
    }
}
}  // namespace

// Adds one item's counts to the totals. Block counts are multiplied by the number of passes,
// because WritePass advances BlocksDone once per chunk in every pass.
void TFileWiper::CountItem(const TWipeItem& item, int64_t& files, int64_t& bytes, int64_t& blocks) const {
    const int64_t passes = static_cast<int64_t>(WipePasses(USE_WIPE_METHOD).size());
    int64_t f = 0, b = 0, k = 0;
    switch (item.Typ) {
        case TWipeItemType::File: {
            const DWORD a = ::GetFileAttributesW(Api(item.Path).c_str());
            // A missing file or one that is a link adds nothing, since the wipe writes no blocks
            // for it.
            if (a == INVALID_FILE_ATTRIBUTES || PathIsLink(item.Path)) break;
            const int64_t size = std::max<int64_t>(FileSize64(Api(item.Path)), 0);
            f = 1, b = size, k = BlocksOf(size);
            break;
        }
        case TWipeItemType::Folder:
            if (!PathIsLink(item.Path)) CountTree(item.Path, f, b, k);
            break;
        case TWipeItemType::RecycleBin: {
            std::vector<std::wstring> list;
            RecycleBin_GetFiles(list);
            for (const auto& p : list) {
                const int64_t size = std::max<int64_t>(FileSize64(Api(p)), 0);
                ++f, b += size, k += BlocksOf(size);
            }
            break;
        }
        case TWipeItemType::FreeSpace: {
            bool known = false;
            const int64_t fill = FreeSpaceToFill(item.Drive, known);
            const int64_t dummyPasses = static_cast<int64_t>(WipePasses(USE_WIPE_METHOD, true).size());
            // The zero fill plus the remaining passes over the dummy files.
            files += 1, bytes += fill, blocks += BlocksOf(fill) * (1 + dummyPasses);
            return;
        }
    }
    files += f, bytes += b, blocks += k * passes;
}

// Resets the three totals and counts every item, ticking between items so the window stays
// responsive.
void TFileWiper::Prepare_CountFiles_and_TotalSize(int64_t& totalFiles, int64_t& totalSize, int64_t& totalBlocksToWipe) {
    totalFiles = totalSize = totalBlocksToWipe = 0;
    for (const auto& item : items_) {
        if (Stopping()) break;
        CountItem(item, totalFiles, totalSize, totalBlocksToWipe);
        Tick();
    }
}

// ---- the whole list ---------------------------------------------------------------------

TWipeResult TFileWiper::Wipe() {
    // A call while busy returns with Aborted set; a call when Ready() is false returns an empty
    // result.
    TWipeResult result;
    if (busy_ || !Ready()) {
        result.Aborted = busy_;
        return result;
    }
    busy_ = true;
    failures_.clear();
    // Counters and failures start fresh for each run, so the result covers only this run.
    progress_ = TWipeProgress{};
    timing_ = false;
    lastTick_ = Clock::now();

    SetPhase(TWipePhase::Counting);
    Prepare_CountFiles_and_TotalSize(progress_.TotalFiles, progress_.TotalBytes, progress_.BlocksTotal);
    // The clock starts after counting, so the time estimate reflects wiping only; a stop during
    // counting leaves timing_ off and the loop below never runs.
    started_ = Clock::now();
    timing_ = !Stopping();
    if (timing_) SetPhase(TWipePhase::Wiping);

    for (size_t i = 0; i < items_.size() && !Stopping(); ++i) {
        TWipeItem& item = items_[i];
        progress_.ItemIndex = static_cast<int>(i);
        switch (item.Typ) {
            case TWipeItemType::File: {
                const int64_t links = progress_.LinksRemoved;
                item.Done = WipeFileImpl(item.Path, false);
                // WipeFileImpl also returns true when it removed a link; an unchanged LinksRemoved
                // count tells a real file apart.
                if (item.Done && progress_.LinksRemoved == links) ++progress_.FilesDeleted;  // a link is no file
                break;
            }
            case TWipeItemType::Folder:
                item.Done = WipeFolderImpl(item.Path);
                break;
            case TWipeItemType::RecycleBin:
                item.Done = WipeRecycleBin();
                break;
            case TWipeItemType::FreeSpace:
                item.Done = WipeFreeSpace(item);
                break;
        }
    }
    // Reset in case a stop left the free-space wipe before it cleared the flag.
    skipFirstNullStep_ = false;
    result.Aborted = Stopping();
    // Freezes the final elapsed time into progress_ before timing_ is turned off, since Progress()
    // only reads the clock while timing.
    if (timing_) progress_.ElapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
    timing_ = false;
    FinishList();
    progress_.ItemIndex = -1;
    progress_.CurrentPath.clear();
    SetPhase(TWipePhase::Idle);
    result.FilesDeleted = progress_.FilesDeleted;
    result.Errors = progress_.Errors;
    busy_ = false;
    return result;
}

// Done items leave the list. A folder takes its emptied subfolders with it and then itself
// (a drive root stays); a folder that is still there afterwards is reported and stays listed.
void TFileWiper::FinishList() {
    for (size_t i = items_.size(); i-- > 0;) {
        TWipeItem& item = items_[i];
        if (!item.Done) continue;
        if (item.Typ == TWipeItemType::Folder) {
            // Only paths longer than a root such as "C:\" are removed as a whole; a root only
            // loses its empty subfolders.
            if (IncludeTrailingBackslash(item.Path).size() > 3) {
                RemoveEmptyFolderTree(Api(item.Path));
                if (::GetFileAttributesW(Api(item.Path).c_str()) != INVALID_FILE_ATTRIBUTES) {
                    Fail(item.Path, TWipeFailReason::NotDeleted, ERROR_DIR_NOT_EMPTY);
                    item.Done = false;
                    continue;
                }
            } else {
                RemoveEmptySubfolders(item.Path);
            }
        } else if (item.Typ == TWipeItemType::RecycleBin) {
            // A bin that still holds files stays listed as not done; its empty folders are then
            // left alone and the bin is not emptied.
            if (RecycleBin_GetFileCount() > 0) {
                item.Done = false;
                continue;
            }
            // The deleted-folder entries that are now empty, below each per-user folder.
            ForEachRecycleRoot([](const std::wstring& root) {
                std::vector<std::wstring> users;
                ListSubfolderNames(root, users);
                for (const auto& u : users) RemoveEmptySubfolders(Api(root + L"\\" + u));
            });
            RecycleBin_EmptyNow(nullptr);
        }
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Wipes one file outside the list; it refuses while busy or not ready, and does not reset the
// progress counters.
bool TFileWiper::Wipe_File(const std::wstring& fullPath) {
    if (busy_ || !Ready()) return false;
    busy_ = true;
    const int64_t links = progress_.LinksRemoved;
    const bool ok = WipeFileImpl(fullPath, false);
    if (ok && progress_.LinksRemoved == links) ++progress_.FilesDeleted;
    busy_ = false;
    return ok;
}

// Wipes one folder's contents outside the list; unlike a listed folder, the emptied folders are
// not removed afterwards.
bool TFileWiper::Wipe_Folder(const std::wstring& dir) {
    if (busy_ || !Ready()) return false;
    busy_ = true;
    const bool ok = WipeFolderImpl(dir);
    busy_ = false;
    return ok;
}

}  // namespace pv
