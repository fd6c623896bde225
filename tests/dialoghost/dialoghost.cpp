// Shows one of the suite's question and message dialogs, chosen on the command line, for the
// dialog tests; not part of the product.
//
//   dialoghost.exe KIND [--skin NAME] [--lang CODE] [--text HTML] [--caption TEXT] [--default 6|7]
//                       [--icon N] [--check TEXT] [--yes TEXT] [--no TEXT] [--custom TEXT]
//                       [--top HTML] [--middle HTML] [--bottom HTML]
//
// KIND: ask, askcustom, okabort, info, warning, error, custom, infodialog, twobuttons,
// customorok, reboot, warnwindow, stats, protocol, record. --check shows the check box with that
// text; protocol and record show the protocol viewer on --file.
//
// Exit code: the dialog's answer (6, 7 or 99), plus 1000 when the check box was ticked; 0 after
// a message without answer; for warnwindow 1 after Yes, 0 otherwise; 2 for a wrong command line.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <map>
#include <string>

#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "app/statistics_window.h"
#include "monitoring/ui/protocol_viewer.h"
#include "ui/skinning.h"
#include "ui/window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    pv::ui::InitMainThreadDispatch();

    std::wstring kind;
    std::map<std::wstring, std::wstring> opt;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) {
            const std::wstring a = argv[i];
            if (a.rfind(L"--", 0) == 0 && i + 1 < argc)
                opt[a.substr(2)] = argv[++i];
            else if (kind.empty())
                kind = a;
        }
        ::LocalFree(argv);
    }
    auto get = [&](const wchar_t* key, const std::wstring& fallback = L"") {
        auto it = opt.find(key);
        return it == opt.end() ? fallback : it->second;
    };
    auto getInt = [&](const wchar_t* key, int fallback) {
        auto it = opt.find(key);
        return it == opt.end() ? fallback : _wtoi(it->second.c_str());
    };

    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path(exe, n);
    pv::ProgramFolder = path.substr(0, path.find_last_of(L'\\')) + L"\\..\\Purvane";
    pv::SkinFolder = pv::ProgramFolder + L"\\skins\\" + get(L"skin", L"default");
    pv::LanguageCode = get(L"lang");
    pv::ui::ApplySkinTheme();

    const std::wstring text = get(L"text", L"Soll das wirklich geschehen?");
    const std::wstring caption = get(L"caption", pv::ProgramTitle);
    const std::wstring check = get(L"check");
    const bool showCheck = opt.count(L"check") != 0;
    const unsigned def = static_cast<unsigned>(getInt(L"default", 6));
    const int icon = getInt(L"icon", pv::kIconQuestion);
    bool remember = false;
    auto answer = [&](unsigned result) { return static_cast<int>(result) + (remember ? 1000 : 0); };

    if (kind == L"ask") return answer(pv::AskYesOrNo(text, def));
    if (kind == L"askcustom") return answer(pv::AskYesOrNo_Custom(text, check, remember, showCheck, def, icon));
    if (kind == L"okabort")
        return answer(pv::AskOkAbortDialog(icon, text, caption, def, remember, showCheck, check));
    if (kind == L"infodialog") return answer(pv::InfoDialog(icon, text, caption, remember, showCheck, check));
    if (kind == L"twobuttons")
        return answer(pv::AskTwoButtonsDialog(icon, text, caption, def, get(L"no", L"Nein"), get(L"yes", L"Ja")));
    if (kind == L"customorok")
        return answer(pv::AskCustomOrOkDialog(icon, text, caption, remember, showCheck, get(L"custom", L"Details"), check));
    if (kind == L"info") {
        pv::Show_Info(text);
        return 0;
    }
    if (kind == L"warning") {
        pv::Show_Warning(text);
        return 0;
    }
    if (kind == L"error") {
        pv::Show_Error(text);
        return 0;
    }
    if (kind == L"custom") {
        pv::Show_CustomMessage(text, icon);
        return 0;
    }
    if (kind == L"reboot") {
        pv::RebootNeededInfo(text, caption);
        return 0;
    }
    if (kind == L"warnwindow") return pv::AskWarning(get(L"top", L"ACHTUNG!"), get(L"middle"), get(L"bottom")) ? 1 : 0;
    if (kind == L"stats") {
        pv::ShowStatistics(nullptr);
        return 0;
    }
    // The protocol viewer on --file: "protocol" an install protocol, "record" an uninstall
    // record. With --record FILE, a folder the viewer would open is written there instead.
    if (kind == L"protocol" || kind == L"record") {
        pv::protocol_view::ProtocolViewTree tree;
        if (kind == L"protocol") pv::BuildInstallProtocolView(tree, get(L"file"));
        else pv::BuildUninstallRecordView(tree, get(L"file"));
        pv::TForm_PV7Protocoll form(std::move(tree));
        if (kind == L"record") form.ShowAsRecord();
        if (opt.count(L"record"))
            form.OpenFolder = [file = get(L"record")](const std::wstring& folder) {
                HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h == INVALID_HANDLE_VALUE) return;
                DWORD written = 0;
                ::WriteFile(h, folder.data(), static_cast<DWORD>(folder.size() * sizeof(wchar_t)), &written, nullptr);
                ::CloseHandle(h);
            };
        form.ShowModal(nullptr);
        return 0;
    }
    return 2;
}
