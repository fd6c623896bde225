// Helpers shared by the skin tests: debug-line capture, small stripes built in memory, a fake
// program folder, and the program folder the build made.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ui/skins/skin_image.h"
#include "tests/support/test_support.h"

namespace skintest {

// The debug lines written while an instance lives. The process's debug-line file is set up before
// the first test runs (PV_DEBUGLOG, or a scratch file when the variable is not set).
class DebugLogCapture {
public:
    DebugLogCapture();
    std::wstring Text() const;  // everything written since construction
    bool Contains(const std::wstring& piece) const { return Text().find(piece) != std::wstring::npos; }

private:
    size_t start_;
};

// A stripe of `cells` cells of 64 × 64 and the given height; cell i is filled with colours[i].
pv::SkinImage MakeStripe(const std::vector<pv::Argb>& colours, int height = 64);

// A program folder below a scratch folder: writes files relative to it.
class FakeProgram {
public:
    FakeProgram();
    const std::wstring& folder() const { return folder_; }
    std::wstring skins() const { return folder_ + L"\\skins"; }
    bool Write(const std::wstring& rel, const std::string& bytes) const;
    bool WritePng(const std::wstring& rel, const pv::SkinImage& image) const;
    bool MakeDir(const std::wstring& rel) const;

private:
    pvtest::ScratchDir dir_;
    std::wstring folder_;
};

// The program folder the build made (C:\pvbuild\out\Purvane), found from the test's folder.
std::wstring BuiltProgramFolder();

// Lines "Key=Value" under [Section] as ini text (CR LF).
std::string IniText(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& s);

}  // namespace skintest
