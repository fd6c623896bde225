// What a removed program keeps outside its install folder, in the places its own name gives and
// in both registry views:
//  - its data folders: the application-data folders (roaming, local, local-low, common) hold
//    "Vendor\Product" when the program was installed in "Program Files\Vendor\Product";
//  - its own keys: "SOFTWARE\Vendor\Product" of the machine (64-bit and 32-bit view) and of the
//    user;
//  - registry entries of both views that run it: COM classes whose server lies in its folder
//    (machine and user, 64-bit and 32-bit view), the shell verbs of the user's own file types.
// A place is the program's only when no other installed program's place is the same, holds it or
// lies in it; a place of a single name ("Program Files\Tools") is taken for a key only when the
// key names the install folder. Places of names that Windows or every program shares
// ("Microsoft", "Classes", ...) are never taken.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/leftover_search.h"

namespace pv {

struct TTreeData_Uninstall;

// The roots below which programs are installed: Program Files, Program Files (x86) and the
// user's own program folder (AppData\Local\Programs), in the canonical form.
const std::vector<std::wstring>& ProgramFilesRoots();
// The folder lies below one of the program-files roots.
bool IsBelowProgramFilesRoot(const std::wstring& folder);
// The application-data folders a program keeps its data in.
const std::vector<std::wstring>& ApplicationDataRoots();

// The name a folder of a program gives its places: its path below a program-files root
// ("Vendor\Product"), or for a folder elsewhere its own name; empty for a folder that gives none
// (a root, a protected folder, a shared name first).
std::wstring ProductPathOf(const std::wstring& folder, const TProtectedFolders& protectedFolders);
// The folders of an installed program that name it: its install folder, and the folders of its
// uninstaller and its icon when they lie below a program-files root.
std::vector<std::wstring> ProgramFoldersOf(const TTreeData_Uninstall& data);

// COM classes of both views and the user's file types whose commands run a program from the
// folder (upper case, trailing backslash). Classes found through HKEY_CLASSES_ROOT by the
// Registry Optimizer's search are not given again.
std::vector<TResteRegEntry> Search_ClassRegistryReferences(const std::wstring& uppedDir);

}  // namespace pv
