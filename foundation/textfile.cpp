/*
 * Reads whole files as bytes and writes them so that a failed write leaves no partial file; the
 * ANSI line readers and writers are built on these. ReadFileBytes retries opening while other
 * processes hold the file. WriteFileAtomic first writes and flushes a temporary file beside the
 * target with WriteFileFlushed, then moves it over the target with ReplaceFileWith.
 */
#include "foundation/textfile.h"

#include <windows.h>

#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

bool ReadFileBytes(const std::wstring& path, std::string& bytes, int attempts, unsigned pauseMs) {
    UniqueFile f;
    for (int i = 0; i < attempts && !f; ++i) {
        if (i > 0) ::Sleep(pauseMs);
        f.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A missing file is not retried; other open failures are retried, pauseMs apart.
        if (!f && ::GetLastError() == ERROR_FILE_NOT_FOUND) return false;
    }
    if (!f) return false;
    LARGE_INTEGER size{};
    // Files over 512 MiB are refused, and the size sets how many bytes are read.
    if (!::GetFileSizeEx(f.get(), &size) || size.QuadPart > 512ll * 1024 * 1024) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Reads in pieces of at most 1 MiB so that each request fits a DWORD.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!::ReadFile(f.get(), bytes.data() + done, want, &got, nullptr)) return false;
        // Zero bytes means the file ended early, for example because it shrank; the buffer is then
        // cut to what was read.
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return true;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            lines.emplace_back(text, start, i - start);
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text, start, text.size() - start);
    return lines;
}

bool ReadAnsiLines(const std::wstring& path, std::vector<std::wstring>& lines, int attempts, unsigned pauseMs) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes, attempts, pauseMs)) return false;
    // On failure, lines is left as it was.
    lines = SplitLines(FromAnsi(bytes));
    return true;
}

bool WriteFileFlushed(const std::wstring& path, std::initializer_list<std::string_view> parts) {
    {
        UniqueFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
        if (!f) return false;
        bool ok = true;
        for (std::string_view part : parts)
            while (ok && !part.empty()) {
                DWORD written = 0;
                const DWORD want = static_cast<DWORD>(std::min<size_t>(part.size(), 1u << 30));
                // A short write counts as failure, and the while condition then skips all
                // remaining parts.
                ok = ::WriteFile(f.get(), part.data(), want, &written, nullptr) && written == want;
                part.remove_prefix(want);
            }
        if (ok && ::FlushFileBuffers(f.get())) return true;
    }
    ::DeleteFileW(path.c_str());
    return false;
}

bool WriteFileFlushed(const std::wstring& path, const std::string& bytes) { return WriteFileFlushed(path, {bytes}); }

bool ReplaceFileWith(const std::wstring& written, const std::wstring& path) {
    // The temporary file lies beside the target, so the move stays on one volume. On failure the
    // temporary file is removed.
    if (::MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    ::DeleteFileW(written.c_str());
    return false;
}

bool WriteFileAtomic(const std::wstring& path, const std::string& bytes) {
    // The process id keeps two processes that write the same file from sharing a temporary file:
    // "a.txt" in process 1234 uses "a.txt.tmp1234".
    const std::wstring temp = path + L".tmp" + std::to_wstring(::GetCurrentProcessId());
    return WriteFileFlushed(temp, bytes) && ReplaceFileWith(temp, path);
}

bool WriteAnsiLines(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const auto& l : lines) {
        text += l;
        // The last line also ends in CR LF, and no lines give an empty file.
        text += L"\r\n";
    }
    return WriteFileAtomic(path, ToAnsi(text));
}

}  // namespace pv
