// The undo plan of a program's install protocol on this machine: the protocol and its undo file
// read and judged against the places that are protected here, the services and processes that
// run, the uninstall entries there are, and who wrote the two files (undo_plan_parse.h has the
// rules). The uninstall run shows the plan and acts only on what it accepts.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uninstall/undo_plan_parse.h"

namespace pv {

struct TTreeData_Uninstall;
class TProtectedFolders;

// The owner of a file as its security information gives it, as SID text; empty when it cannot
// be read.
std::wstring FileOwnerSid(const std::wstring& path);

// Every profile of the machine (the profile list) with its root and its known folders. The
// person's own folders (documents, pictures, music, videos, downloads, favourites...) are also
// in `personal`: nothing in them is a setup's to remove.
struct TProfileFolders {
    std::vector<std::wstring> protectedFolders;  // roots and known folders, the person's own ones too
    std::vector<std::wstring> personal;
};
TProfileFolders ProfileFoldersOfEveryProfile();

struct TUndoPlan {
    std::wstring DisplayName;         // the program's
    std::wstring Protocol, UndoFile;  // UndoFile empty when the protocol has none
    undoplan::Plan Items;
    undoplan::Owner ProtocolOwner = undoplan::Owner::Unknown, UndoOwner = undoplan::Owner::Unknown;
    std::wstring ProtocolOwnerSid, UndoOwnerSid;
    bool Read = false;  // the protocol could be read

    // Not written by an administrator, the system or this account: used only after an explicit yes.
    bool WrittenByAnotherAccount() const;
};

struct TUndoPlanInputs {
    // The owner lookup; FileOwnerSid when not set. Tests set it, as Wine keeps no owners.
    std::function<std::wstring(const std::wstring& path)> OwnerOf;
    // An entry whose backup failed before: kept, not listed (root null: none).
    HKEY KeptRoot = nullptr;
    std::wstring KeptKey;
    // The folders of the programs that stay installed are read from the inventory.
};

// The plan for a program's protocol (and its undo file, empty when none).
TUndoPlan MakeUndoPlan(const TTreeData_Uninstall& program, const std::wstring& protocol, const std::wstring& undoFile,
                       const TUndoPlanInputs& inputs);

// The registry root of a plan item.
HKEY RootKeyOf(regfile::Root root);

}  // namespace pv
