// uidriver.exe: the driver from the command line.
//   uidriver list WINDOW | click WINDOW CONTROL | type WINDOW CONTROL TEXT | text WINDOW CONTROL
//   uidriver rows WINDOW CONTROL | items WINDOW CONTROL | shot WINDOW FILE.png
// WINDOW is a title or a class name. Output is UTF-8, one item per line; exit 1 on failure.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/textutil.h"
#include "tests/uidriver/driver.h"

namespace {
void Print(const std::wstring& line) {
    const std::string s = pv::ToUtf8(line) + "\n";
    std::fwrite(s.data(), 1, s.size(), stdout);
}
}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::wstring> a(argv, argv + argc);
    ::LocalFree(argv);
    if (a.size() < 3) {
        Print(L"usage: uidriver list|click|type|text|rows|items|shot WINDOW [CONTROL] [TEXT|FILE]");
        return 2;
    }
    const std::wstring& cmd = a[1];
    HWND top = pvdriver::FindTopWindow(a[2], 0, 10000);
    if (!top) {
        Print(L"no window " + a[2]);
        return 1;
    }
    if (cmd == L"list") {
        for (const auto& [name, cls] : pvdriver::ListControls(top)) Print(name + L"\t" + cls);
        return 0;
    }
    if (cmd == L"shot" && a.size() >= 4) return pvdriver::Screenshot(top, a[3]) ? 0 : 1;
    if (a.size() < 4) return 2;
    HWND c = pvdriver::FindControl(top, a[3], 10000);
    if (!c) {
        Print(L"no control " + a[3]);
        return 1;
    }
    if (cmd == L"click") return pvdriver::Click(c) ? 0 : 1;
    if (cmd == L"type" && a.size() >= 5) return pvdriver::Type(c, a[4]) ? 0 : 1;
    if (cmd == L"text") {
        Print(pvdriver::ReadText(c));
        return 0;
    }
    if (cmd == L"rows" || cmd == L"items") {
        for (const auto& r : cmd == L"rows" ? pvdriver::ReadRows(c) : pvdriver::ReadItems(c)) Print(r);
        return 0;
    }
    return 2;
}
