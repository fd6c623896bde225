/*
 * Finds what a removed program leaves in places that its folder names point to: data folders and
 * registry keys named after its product path, plus COM classes and shell verbs whose commands run
 * a file from its folder. ProgramFilesRoots and ApplicationDataRoots are built once as canonical
 * folder lists. ProductPathOf turns a program folder into a name relative to those roots.
 * SearchOwnPlaces uses that name to search data folders through SearchFolderWhole and keys in
 * every view through InBothViews and KeyNamesFolder. It skips any name that TOtherPrograms shows
 * another installed program also uses. Registry reads run inside RegistryViewScope blocks that
 * choose the 64-bit or 32-bit view.
 */
#include "uninstall/leftover_places.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <set>

#include "foundation/canonical_path.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/link_safe_delete.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "uninstall/inventory.h"
#include "uninstall/program_paths_parse.h"

namespace pv {

namespace {

// The canonical form of each folder that has one, without duplicates.
std::vector<std::wstring> CanonicalFolders(const std::vector<std::wstring>& folders) {
    std::vector<std::wstring> out;
    for (const auto& f : folders) {
        if (f.empty()) continue;
        const CanonicalPathResult c = CanonicalPath(f);
        // A size of 3 or less drops drive roots such as "C:\", so a whole drive never becomes a
        // program folder.
        if (!c || c.path.size() <= 3) continue;
        bool seen = false;
        // Duplicates are compared case-insensitively, and the first spelling found is kept.
        for (const auto& o : out) seen = seen || EqualsI(o, c.path);
        if (!seen) out.push_back(c.path);
    }
    return out;
}

bool LiesIn(const std::wstring& uppedPath, const std::wstring& uppedDir) {
    // Both arguments must already be upper case, and callers pass the folder with a trailing
    // backslash. So "C:\APP\X.EXE" lies in "C:\APP\" but "C:\APPS\X.EXE" does not, and the folder
    // itself does not count.
    return uppedPath.size() > uppedDir.size() && StartsWith(uppedPath, uppedDir);
}

// The program file a registry command runs, as the program of that view means it.
std::wstring CommandFile(const std::wstring& command, bool view32) {
    // For the 32-bit view, environment variables are first rewritten the way a 32-bit program
    // reads them. The file is then cut from the command, and a System32 path is mapped to the
    // folder this process must open.
    if (!view32) return Extract_FileFromCommandLine(command);
    return ThirtyTwoBitProgramFile(Extract_FileFromCommandLine(AsThirtyTwoBitProgramMeansIt(command)));
}

// A key (or one below it, a few levels deep) holds a text value that names one of the folders.
bool KeyNamesFolder(HKEY root, const std::wstring& key, const std::vector<std::wstring>& uppedFolders, int depth = 0) {
    // Depth 0 is the key itself, so the key and three levels below it are read, and no more.
    if (uppedFolders.empty() || depth > 3) return false;
    UniqueHKey h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, ReadAccess(), h.put()) != ERROR_SUCCESS) return false;
    bool found = false;
    int values = 0;
    RegForEachValue(h.get(), true, RegEnumOnError::Skip,
                    [&](const wchar_t*, DWORD, DWORD type, const uint8_t* data, DWORD size) {
                        // At most 500 values of one key are looked at; returning false ends the
                        // enumeration.
                        if (++values > 500) return false;
                        if (type != REG_SZ && type != REG_EXPAND_SZ) return true;
                        // The size is given in bytes. The text is cut at the first NUL because
                        // stored strings may carry a terminator or more data after it.
                        std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
                        text = Upper(ExpandEnvironment(text.substr(0, text.find(L'\0'))));
                        for (const auto& folder : uppedFolders)
                            found = found || text.find(folder + L"\\") != std::wstring::npos ||
                                    ExcludeTrailingBackslash(Trim(text)) == folder;
                        // Returning false once a match is found stops the walk early.
                        return !found;
                    });
    if (found) return true;
    std::vector<std::wstring> subs;
    RegForEachSubKey(h.get(), RegEnumOnError::Skip, [&](const std::wstring& n) {
        subs.push_back(n);
        // At most 50 subkey names are collected per level; after the 50th the callback returns
        // false. Each one is then opened again by its full path from the root.
        return subs.size() < 50;
    });
    for (const auto& s : subs)
        if (KeyNamesFolder(root, key + L"\\" + s, uppedFolders, depth + 1)) return true;
    return false;
}

struct ViewedKey {
    HKEY root;
    std::wstring key;
    RegView view;
};

// The same key in the 64-bit and the 32-bit view, of the machine and of the user.
std::vector<ViewedKey> InBothViews(const std::wstring& machineKey, const std::wstring& userKey) {
    // MapCurrentUserRoot may change the user root and path in place before they are paired with
    // both views.
    HKEY user = HKEY_CURRENT_USER;
    std::wstring userPath = userKey;
    MapCurrentUserRoot(user, userPath);
    // The order is fixed: machine 64-bit, machine 32-bit, user 64-bit, user 32-bit.
    // Search_ClassRegistryReferences relies on index 0 being the machine's 64-bit view.
    return {{HKEY_LOCAL_MACHINE, machineKey, RegView::Bits64},
            {HKEY_LOCAL_MACHINE, machineKey, RegView::Bits32},
            {user, userPath, RegView::Bits64},
            {user, userPath, RegView::Bits32}};
}

}  // namespace

// ---- places by name ------------------------------------------------------------------------

const std::vector<std::wstring>& ProgramFilesRoots() {
    // A function-local static is built once, on the first call. An empty local-app-data folder
    // gives an empty entry, and CanonicalFolders drops it.
    static const std::vector<std::wstring> roots = [] {
        const std::wstring local = GetKnownFolder(FOLDERID_LocalAppData);
        return CanonicalFolders({GetKnownFolder(FOLDERID_ProgramFiles), GetKnownFolder(FOLDERID_ProgramFilesX86),
                                 GetKnownFolder(FOLDERID_ProgramFilesX64), GetKnownFolder(FOLDERID_UserProgramFiles),
                                 local.empty() ? std::wstring() : local + L"\\Programs"});
    }();
    return roots;
}

bool IsBelowProgramFilesRoot(const std::wstring& folder) {
    const CanonicalPathResult c = CanonicalPath(folder);
    if (!c) return false;
    std::vector<std::u16string> roots;
    for (const auto& r : ProgramFilesRoots()) roots.push_back(ToU16(r));
    // The folder counts as below a root when programpaths returns a non-empty path relative to one
    // of the roots. A folder with no canonical form is never below one.
    return !programpaths::RelativeToRoots(ToU16(c.path), roots).empty();
}

const std::vector<std::wstring>& ApplicationDataRoots() {
    static const std::vector<std::wstring> roots =
        CanonicalFolders({GetKnownFolder(FOLDERID_RoamingAppData), GetKnownFolder(FOLDERID_LocalAppData),
                          GetKnownFolder(FOLDERID_LocalAppDataLow), GetKnownFolder(FOLDERID_ProgramData)});
    return roots;
}

std::wstring ProductPathOf(const std::wstring& folder, const TProtectedFolders& protectedFolders) {
    if (Trim(folder).empty()) return {};
    const CanonicalPathResult c = CanonicalPath(folder);
    // Drive roots and protected folders never give a name, so their places are never searched.
    if (!c || c.path.size() <= 3 || protectedFolders.IsProtected(c.path)) return {};
    std::vector<std::u16string> roots;
    for (const auto& r : ProgramFilesRoots()) roots.push_back(ToU16(r));
    std::wstring product = FromU16(programpaths::RelativeToRoots(ToU16(c.path), roots));
    // A program-files root itself gives no name. Any other folder outside the roots gives its last
    // part, so "D:\Games\Tool" gives "Tool".
    if (product.empty()) {
        // Below no program-files root: its own name.
        for (const auto& r : ProgramFilesRoots())
            if (EqualsI(r, c.path)) return {};
        product = TextAfterLast(c.path, L"\\");
    }
    // Only the first part is checked against the shared names. For "Vendor\Product", that is
    // "Vendor"; a name without a backslash is checked whole.
    const std::wstring first = product.substr(0, product.find(L'\\'));
    if (programpaths::IsSharedName(ToU16(first))) return {};
    return product;
}

std::vector<std::wstring> ProgramFoldersOf(const TTreeData_Uninstall& data) {
    std::vector<std::wstring> out;
    // The install location is taken as it is, with no check against the roots. The command and
    // icon folders below must lie below a program-files root, and they are stored in canonical
    // form.
    if (!Trim(data.InstallLocation).empty()) out.push_back(data.InstallLocation);
    const bool view32 = IsFrom32BitView(data);
    auto belowRoots = [&](const std::wstring& file) {
        // Only absolute drive paths count. A bare file name or a relative path gives no folder.
        if (file.find(L":\\") == std::wstring::npos) return;
        const std::wstring folder = ExtractFolder(file);
        if (IsBelowProgramFilesRoot(folder)) out.push_back(CanonicalPath(folder).path);
    };
    // MSIEXEC commands are skipped because the file they run is the Windows Installer, not a file
    // of the program.
    if (!Trim(data.Command).empty() && !ContainsI(data.Command, L"MSIEXEC")) belowRoots(CommandFile(data.Command, view32));
    // The icon file is expanded with this process's environment, without the 32-bit mapping that
    // the command gets.
    if (!data.IconFile_File.empty()) belowRoots(ExpandEnvironment(data.IconFile_File));
    return out;
}

// ---- other programs' places ---------------------------------------------------------------

void TOtherPrograms::AddProductPath(const std::wstring& productPath) {
    // Names are kept upper case so that OverlapsProductPath compares them case-insensitively. An
    // empty name is ignored.
    if (!productPath.empty()) products_.insert(Upper(productPath));
}

bool TOtherPrograms::OverlapsProductPath(const std::wstring& productPath) const {
    const std::wstring p = Upper(productPath);
    for (const auto& o : products_)
        if (o == p || StartsWith(o, p + L"\\") || StartsWith(p, o + L"\\")) return true;
    return false;
}

// ---- the search of the places ----------------------------------------------------------------

uint32_t TUninstallReste::SearchOwnPlaces(const void* customPointer) {
    // The result counts only the nodes this search added.
    const size_t before = Nodes.size();
    // The install location comes first, so for a duplicate name its folder is the one recorded as
    // the source.
    std::vector<std::wstring> folders{InstallLocation};
    folders.insert(folders.end(), ProgramFolders.begin(), ProgramFolders.end());
    std::vector<std::pair<std::wstring, std::wstring>> products;  // the name and the folder that gave it
    for (const auto& f : folders) {
        const std::wstring p = ProductPathOf(f, Protected);
        if (p.empty()) continue;
        bool seen = false;
        for (const auto& q : products) seen = seen || EqualsI(q.first, p);
        if (seen) continue;
        if (Others.OverlapsProductPath(p)) {
            DebugLine(L"PV8 ; own places shared with an installed program: " + p);
            continue;
        }
        const CanonicalPathResult c = CanonicalPath(f);
        products.emplace_back(p, c ? c.path : f);
    }
    // A key of a single name must name one of the program's folders.
    std::vector<std::wstring> uppedFolders;
    // Every folder goes into this list, including those whose name was shared or skipped, so a
    // single-name key may refer to any of them.
    for (const auto& f : folders) {
        const CanonicalPathResult c = CanonicalPath(f);
        if (c && c.path.size() > 3) uppedFolders.push_back(Upper(c.path));
    }
    // The same real key can be reached from more than one view, or from both the machine and the
    // user root. Recording root name plus upper-cased path adds it only once.
    std::set<std::wstring> keysSeen;
    for (const auto& [product, source] : products) {
        if (Stopped()) break;
        DebugLine(L"PV8 ; own places of " + product);
        // Its data folders.
        for (const auto& root : ApplicationDataRoots())
            SearchFolderWhole(root + L"\\" + product, customPointer, leftover::FileSource::ProductPlace);
        // Its own keys, where each view keeps them. A key of a single name must name the folder.
        const bool single = product.find(L'\\') == std::wstring::npos;
        for (const ViewedKey& k : InBothViews(L"SOFTWARE\\" + product, L"Software\\" + product)) {
            if (Stopped()) break;
            HKEY root = nullptr;
            std::wstring key;
            {
                RegistryViewScope view(k.view);
                // The real path is resolved in the key's own view. The scope closes before the
                // 64-bit scope below reads that resolved path.
                if (!RegKeyRealPath(k.root, k.key, root, key)) continue;
            }
            if (!keysSeen.insert(RootKeyName(root) + L"\\" + Upper(key)).second) continue;
            RegistryViewScope view(RegView::Bits64);
            if (single && !KeyNamesFolder(root, key, uppedFolders)) {
                DebugLine(L"PV8 ; own key names none of the program's folders: " + RootKeyName(root) + L"\\" + key);
                continue;
            }
            DebugLine(L"PV8 ; own key: " + RootKeyName(root) + L"\\" + key);
            TTreeData_Reste n;
            n.Typ = resteRegKey;
            n.root = root;
            n.Key = key;
            n.Path = RootKeyName(root) + L"\\" + key;
            n.AdditionalInfo = source;  // the folder whose name the key carries
            n.CustomPointer = customPointer;
            n.Reason = leftover::Reason::ProductPlace;
            // When AddNode refuses the key, its content is not read either.
            if (!AddNode(n)) continue;
            uint32_t subKeys = 0, values = 0;
            // The node is kept by index, not by reference, because Add_RegKeyContent appends nodes
            // and may move the vector's storage.
            const size_t at = Nodes.size() - 1;
            Add_RegKeyContent(root, key, n.AdditionalInfo, customPointer, subKeys, values, 0);
            Nodes[at].SubKeyCount = subKeys;
            Nodes[at].ValueCount = values;
        }
    }
    return static_cast<uint32_t>(Nodes.size() - before);
}

uint32_t TUninstallReste::SearchFolderWhole(const std::wstring& dirIn, const void* customPointer,
                                            leftover::FileSource source) {
    const CanonicalPathResult c = CanonicalPath(dirIn);
    if (!c) return 0;
    const std::wstring folder = ExcludeTrailingBackslash(c.path);
    const DirEntryInfo e = ReadDirEntry(folder);
    // A missing path, a file, or a link gives 0, so a link never leads the search into another
    // folder.
    if (!e.exists || !(e.attrs & FILE_ATTRIBUTE_DIRECTORY) || IsLinkEntry(e)) return 0;
    if (Protected.IsProtectedFolder(folder) || !MayOffer(folder, true)) return 0;
    const size_t before = Nodes.size();
    Status(folder);
    // The files and subfolders are added before the folder's own node, so that node follows its
    // contents.
    SucheFiles(folder, customPointer, true, source);
    AddSubfolders(folder, customPointer, source);
    TTreeData_Reste n;
    n.Path = folder;
    n.Typ = resteFolder;
    n.CustomPointer = customPointer;
    n.Reason = leftover::FileReason(ToU16(folder), ToU16(ownFolder_), source);
    AddNode(std::move(n));
    return static_cast<uint32_t>(Nodes.size() - before);
}

// ---- classes of both views ------------------------------------------------------------------

std::vector<TResteRegEntry> Search_ClassRegistryReferences(const std::wstring& uppedDirIn) {
    std::vector<TResteRegEntry> out;
    // The folder is upper-cased and given a trailing backslash for LiesIn. Anything shorter than 4
    // characters, such as "C:\", is rejected.
    const std::wstring dir = IncludeTrailingBackslash(Upper(uppedDirIn));
    if (dir.size() < 4) return out;
    std::set<std::wstring> seen;
    const auto roots = InBothViews(L"SOFTWARE\\Classes", L"Software\\Classes");
    for (size_t i = 0; i < roots.size(); ++i) {
        const ViewedKey& c = roots[i];
        const bool view32 = c.view == RegView::Bits32;
        RegistryViewScope view(c.view);
        // COM classes: the class goes whole when its server is the program's.
        HKEY clsidRoot = nullptr;
        std::wstring clsidKey;
        if (RegKeyRealPath(c.root, c.key + L"\\CLSID", clsidRoot, clsidKey) &&
            seen.insert(RootKeyName(clsidRoot) + L"\\" + Upper(clsidKey)).second) {
            // Through one handle of the class list: each class is then one short open and the
            // servers it has, not a walk from the root per value (thousands of classes).
            UniqueHKey list;
            // The list is opened by the view's own path, while the entry records the resolved real
            // root and key.
            if (::RegOpenKeyExW(c.root, (c.key + L"\\CLSID").c_str(), 0, ReadAccess(), list.put()) == ERROR_SUCCESS) {
                RegForEachSubKey(list.get(), RegEnumOnError::Skip, [&](const std::wstring& id) {
                    UniqueHKey cls;
                    if (::RegOpenKeyExW(list.get(), id.c_str(), 0, KEY_READ, cls.put()) != ERROR_SUCCESS) return true;
                    // InprocServer32 is checked before LocalServer32. The first server inside the
                    // folder adds the whole class key, and the loop breaks so the class is added
                    // only once.
                    for (const wchar_t* server : {L"InprocServer32", L"LocalServer32"}) {
                        UniqueHKey srv;
                        if (::RegOpenKeyExW(cls.get(), server, 0, KEY_QUERY_VALUE, srv.put()) != ERROR_SUCCESS) continue;
                        const std::wstring text = RegReadStringFromKey(srv.get(), L"");
                        if (Trim(text).empty()) continue;
                        const std::wstring file = CommandFile(text, view32);
                        if (!LiesIn(Upper(file), dir)) continue;
                        out.push_back({clsidRoot, clsidKey + L"\\" + id, L"", true, file});
                        break;
                    }
                    return true;
                });
            }
        }
        // File types of the user, and of the machine's 32-bit view where that view keeps its
        // own: the verbs that run the program. (The machine's classes are found through
        // HKEY_CLASSES_ROOT.)
        HKEY classesRoot = nullptr;
        std::wstring classesKey;
        // Because of the evaluation order, the machine's 64-bit classes key is recorded in seen
        // before i == 0 skips it. If the machine's 32-bit view resolves to that same key, it is
        // skipped as well.
        if (!RegKeyRealPath(c.root, c.key, classesRoot, classesKey) ||
            !seen.insert(RootKeyName(classesRoot) + L"\\" + Upper(classesKey)).second || i == 0)
            continue;
        std::vector<std::wstring> types;
        RegListSubKeys(c.root, c.key, types);
        for (const auto& t : types) {
            // Extensions, GUID-named keys and class-infrastructure keys are passed over; only the
            // other type names are searched for verbs.
            if (t.empty() || t[0] == L'.' || t[0] == L'{' || EqualsI(t, L"CLSID") || EqualsI(t, L"Wow6432Node") ||
                EqualsI(t, L"Interface") || EqualsI(t, L"TypeLib") || EqualsI(t, L"AppID"))
                continue;
            std::vector<std::wstring> verbs;
            RegListSubKeys(c.root, c.key + L"\\" + t + L"\\shell", verbs);
            for (const auto& v : verbs) {
                const std::wstring sub = t + L"\\shell\\" + v;
                const std::wstring command = RegReadString(c.root, c.key + L"\\" + sub + L"\\command", L"");
                const std::wstring file = CommandFile(command, view32);
                if (command.empty() || !LiesIn(Upper(file), dir)) continue;
                {
                    // Where the classes of the machine show the same verb, that search finds it.
                    RegistryViewScope machine(RegView::Bits64);
                    // The command is compared with HKEY_CLASSES_ROOT in the 64-bit view. An
                    // identical verb there is left out here.
                    if (RegReadString(HKEY_CLASSES_ROOT, sub + L"\\command", L"") == command) continue;
                }
                out.push_back({classesRoot, classesKey + L"\\" + sub, L"", true, file});
            }
        }
    }
    return out;
}

}  // namespace pv
