// Reading and writing whole text files in the encodings the suite uses.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// Reads an ANSI (system code page) text file into lines (CR LF, LF or CR). Opening is retried
// up to `attempts` times, `pauseMs` apart, because writers in other processes do not lock.
bool ReadAnsiLines(const std::wstring& path, std::vector<std::wstring>& lines, int attempts = 1, unsigned pauseMs = 0);
// Reads a file's bytes; false when it cannot be opened or read.
bool ReadFileBytes(const std::wstring& path, std::string& bytes, int attempts = 1, unsigned pauseMs = 0);
// Writes bytes to a temporary file beside the target and moves it over the target.
bool WriteFileAtomic(const std::wstring& path, const std::string& bytes);
// The two halves of that: writes a file and flushes it to the disk (no file is left when that
// fails), and moves such a file over a target.
bool WriteFileFlushed(const std::wstring& path, const std::string& bytes);
// The same for bytes given in parts, written one after the other.
bool WriteFileFlushed(const std::wstring& path, std::initializer_list<std::string_view> parts);
bool ReplaceFileWith(const std::wstring& written, const std::wstring& path);
// ANSI text with CR LF after every line.
bool WriteAnsiLines(const std::wstring& path, const std::vector<std::wstring>& lines);
// Splits text into lines at CR LF, LF or CR.
std::vector<std::wstring> SplitLines(const std::wstring& text);

}  // namespace pv
