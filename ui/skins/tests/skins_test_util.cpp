/*
 * Supports the skin tests: debug-line capture works by offsets into the process's debug-line file,
 * whose path is fixed during static initialisation; stripes of 64-pixel cells are built in memory;
 * a fake program folder lives below a scratch directory; the built program folder is found from
 * the test executable; and ini text is built from sections and keys.
 */
#include "ui/skins/tests/skins_test_util.h"

#include "foundation/textutil.h"

namespace skintest {

namespace {

// Decided once, before any test writes a debug line (the debug-line file is fixed at the first
// line a process writes).
const std::wstring& DebugLogPath() {
    static const std::wstring path = [] {
        wchar_t buf[1024];
        const DWORD n = ::GetEnvironmentVariableW(L"PV_DEBUGLOG", buf, 1024);
        // A value that fits is used as it is; when it is 1024 characters or longer the call
        // returns the size needed instead, so it falls through to a fresh scratch file.
        if (n > 0 && n < 1024) return std::wstring(buf, n);
        ::CreateDirectoryW(L"C:\\pvtest", nullptr);
        std::wstring p = L"C:\\pvtest\\" + pvtest::UniqueName(L"skins_debuglog") + L".txt";
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", p.c_str());
        return p;
    }();
    return path;
}

// Forces the path to be chosen during static initialisation, before any test runs.
[[maybe_unused]] const bool kDebugLogReady = (DebugLogPath(), true);

}  // namespace

// Records the log's length now; Text returns what follows it, or nothing if the file has not
// grown.
DebugLogCapture::DebugLogCapture() : start_(pvtest::ReadUtf8File(DebugLogPath()).size()) {}

std::wstring DebugLogCapture::Text() const {
    const std::wstring all = pvtest::ReadUtf8File(DebugLogPath());
    return all.size() > start_ ? all.substr(start_) : std::wstring();
}

pv::SkinImage MakeStripe(const std::vector<pv::Argb>& colours, int height) {
    // Width is 64 pixels per colour, so an empty list gives a stripe of width 0.
    pv::SkinImage image = pv::SkinImage::Filled(static_cast<int>(colours.size()) * 64, height);
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < colours.size(); ++i)
            for (int x = 0; x < 64; ++x) image.Set(static_cast<int>(i) * 64 + x, y, colours[i]);
    return image;
}

FakeProgram::FakeProgram() : dir_(L"skins") { folder_ = dir_.path() + L"\\Purvane"; dir_.MakeDir(L"Purvane\\skins"); }

bool FakeProgram::Write(const std::wstring& rel, const std::string& bytes) const {
    return dir_.WriteFile(L"Purvane\\" + rel, bytes);
}

bool FakeProgram::WritePng(const std::wstring& rel, const pv::SkinImage& image) const {
    std::string bytes;
    return pv::EncodePng(image, bytes) && Write(rel, bytes);
}

bool FakeProgram::MakeDir(const std::wstring& rel) const { return dir_.MakeDir(L"Purvane\\" + rel); }

std::wstring BuiltProgramFolder() {
    const std::wstring tests = pvtest::ExeFolder();  // ...\out\tests
    // The build folder is the parent of the tests folder, and the program folder sits beside the
    // tests in it.
    return tests.substr(0, tests.find_last_of(L'\\')) + L"\\Purvane";
}

std::string IniText(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& s) {
    std::string text;
    for (const auto& [section, keys] : s) {
        text += "[" + section + "]\r\n";
        for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
    }
    return text;
}

}  // namespace skintest
