/*
 * Resolves a dropped shortcut to its target path, reduces the target to an upper-cased folder, and
 * matches that folder against program install locations. GetProgramFilesFolders supplies the
 * Program Files paths that both ShortcutTargetFolder and FindProgramForShortcut refuse to match. A
 * shortcut pointing directly into Program Files therefore selects no program.
 */
#include "app/shortcut_run.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "foundation/textutil.h"
#include "foundation/environment.h"

namespace pv {

namespace {
// Holds one COM interface and releases it when the scope ends. put() hands its slot to a creating
// or querying call.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** put() { return &p; }
    T* operator->() const { return p; }
};
}  // namespace

std::wstring ResolveShortcutTarget(const std::wstring& lnkPath) {
    // S_FALSE (COM already initialized on this thread) also counts as success, so it is balanced
    // by CoUninitialize too.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring target;
    {
        ComPtr<IShellLinkW> link;
        ComPtr<IPersistFile> file;
        if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(link.put()))) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))) &&
            SUCCEEDED(file->Load(lnkPath.c_str(), STGM_READ))) {
            wchar_t buf[MAX_PATH * 4] = {};
            // SLGP_RAWPATH keeps environment variables unexpanded, so a target such as
            // %ProgramFiles%\X\x.exe stays in that form.
            if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) target = buf;
        }
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
    return target;
}

ProgramFilesFolders GetProgramFilesFolders() {
    ProgramFilesFolders pf;
    pf.pf64 = Upper(ExcludeTrailingBackslash(GetShellFolder(CSIDL_PROGRAM_FILES)));
    pf.pf32 = Upper(ExcludeTrailingBackslash(GetShellFolder(CSIDL_PROGRAM_FILESX86)));
    if (pf.pf32.empty()) pf.pf32 = pf.pf64;
    // When both shell folders come back equal, pf64 becomes pf32 with " (X86)" removed. For
    // example, "C:\PROGRAM FILES (X86)" gives "C:\PROGRAM FILES". Without that suffix, both stay
    // the same.
    if (pf.pf64 == pf.pf32) pf.pf64 = ReplaceAllI(pf.pf32, L" (X86)", L"");
    return pf;
}

std::wstring ShortcutTargetFolder(const std::wstring& target, const ProgramFilesFolders& pf) {
    if (target.empty()) return {};
    const size_t slash = target.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {};
    const std::wstring folder = Upper(IncludeTrailingBackslash(target.substr(0, slash)));
    // Rejects drive roots such as "C:\" (3 characters) and any folder of four characters or fewer.
    if (folder.size() <= 4 || folder == L"\\") return {};
    if (folder == pf.pf64 + L"\\" || folder == pf.pf32 + L"\\") return {};
    return folder;
}

int FindProgramForShortcut(const std::wstring& targetFolderUpper, const ProgramFilesFolders& pf,
                           const std::vector<std::wstring>& installLocations) {
    if (targetFolderUpper.empty()) return -1;
    for (size_t i = 0; i < installLocations.size(); ++i) {
        const std::wstring loc = Upper(installLocations[i]);
        // Locations of five characters or fewer, such as "C:\A\", are skipped. So are locations
        // longer than the target folder, since they cannot contain it.
        if (loc.size() <= 5 || loc.size() > targetFolderUpper.size()) continue;
        const std::wstring bare = ExcludeTrailingBackslash(loc);
        if (bare == pf.pf64 || bare == pf.pf32) continue;
        // Only whole folder names: "C:\APPS\AL\" never holds "C:\APPS\ALPHA2\".
        const std::wstring withSlash = IncludeTrailingBackslash(loc);
        if (targetFolderUpper.compare(0, withSlash.size(), withSlash) == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace pv
