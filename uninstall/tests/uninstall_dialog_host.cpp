// Opens the uninstall dialog for programs chosen by name from the installed-program list, as the
// Programs page does, for the dialog tests; not part of the product.
//
//   uninstall_dialog_host.exe [--lang CODE] --program NAME [--program NAME ...]
//
// Exit code: 10 + what ShowDoUninstall returned (9 when the dialog could not be shown, 10 when it
// was cancelled on the confirm page, 11 after a run); 2 for a wrong command line or a name that
// is not in the list.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "ui/skinning.h"
#include "ui/window.h"
#include "uninstall/ui/uninstall_dialog.h"
#include "uninstall/inventory.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    pv::ui::InitMainThreadDispatch();

    std::vector<std::wstring> names;
    std::wstring lang;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::wstring a = argv[i];
            if (a == L"--program") names.push_back(argv[i + 1]);
            else if (a == L"--lang") lang = argv[i + 1];
        }
        ::LocalFree(argv);
    }
    if (names.empty()) return 2;

    pv::DetectEnvironment();
    // The log folders, where the inventory finds install protocols, as the program's start-up makes them.
    pv::CreateDataFolders();
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path(exe, n);
    pv::ProgramFolder = path.substr(0, path.find_last_of(L'\\')) + L"\\..\\Purvane";
    pv::SkinFolder = pv::ProgramFolder + L"\\skins\\default";
    pv::LanguageCode = lang;
    if (!lang.empty()) pv::LoadLanguage(pv::ProgramFolder + L"\\translation", lang);
    pv::ui::ApplySkinTheme();

    // The programs as the Programs page lists them, in the order asked for.
    pv::TUninstallTree normal;
    pv::TUninstallManager manager(&normal, nullptr);
    manager.FLAG_DO_NOT_USE_DB = true;
    manager.Read();
    std::vector<pv::TTreeData_Uninstall> chosen;
    for (const auto& name : names) {
        bool found = false;
        for (size_t i = 0; i < normal.Count() && !found; ++i)
            if (normal.At(i).data.DisplayName == name) {
                chosen.push_back(normal.At(i).data);
                found = true;
            }
        if (!found) {
            pv::DebugLine(L"uninstall_dialog_host: not in the list: " + name);
            return 2;
        }
    }

    // A plain owner window in place of the main window.
    pv::ui::TForm owner(L"TForm_DoUninstallHost", L"Form_DoUninstallHost", 400, 200);
    owner.SetCaption(L"Purvane uninstall dialog host");
    owner.Show();
    const int result = pv::ShowDoUninstall(owner.Handle(), pv::uninstallType_Software, chosen);
    return 10 + result;
}
