/*
 * Reads every extension key under HKEY_CLASSES_ROOT into the FTree records, resolving each to its
 * type key, the command of the chosen shell verb and the DefaultIcon location, and keeps Orginal_*
 * copies so that edits can be compared and taken back. MarkRemove, Reverse and SetEdited change
 * only the record in memory and recount Changed and Defekt. Apply makes one backup set, saves the
 * keys each changed record touches and only then calls Write for it. Read, Write and Apply each
 * run inside a RegistryViewScope for the view chosen in the constructor. After writing, Apply
 * stores the written count, notifies the shell and lists extensions whose UserChoice names another
 * type.
 */
#include "associations/file_associator.h"

#include <shlobj.h>

#include <algorithm>

#include "associations/association_rules.h"
#include "backup/registry_backup.h"
#include "cleaners/registry_optimizer.h"
#include "foundation/files_processes.h"
#include "foundation/job_runner.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

// Every read, write and backup goes through this root, which Windows presents as the merged view
// of machine and user classes.
const HKEY kRoot = HKEY_CLASSES_ROOT;

std::wstring W(const std::u16string& s) { return FromU16(s); }

// Current and Original pack the same four fields in the same order, so IsChanged compares like
// with like; descriptions and key names are never part of a change.
assoc::EditableValues Current(const TTreeData_FA& d) {
    return {ToU16(d.Command), ToU16(d.IconFile_FullString), ToU16(d.IconFile_File), d.IconFile_Index};
}
assoc::EditableValues Original(const TTreeData_FA& d) {
    return {ToU16(d.Orginal_Command), ToU16(d.Orginal_IconFile_FullString), ToU16(d.Orginal_IconFile_File),
            d.Orginal_IconFile_Index};
}

// FileExists is only the probe; IsBroken decides whether the program needs looking up at all.
bool Broken(const TTreeData_FA& d) {
    const assoc::AssociationText a{ToU16(d.Command), ToU16(d.Display_Format), ToU16(d.IconFile_File),
                                   ToU16(d.Command_ForIcon)};
    return assoc::IsBroken(a, [](std::u16string_view p) { return FileExists(FromU16(p)); });
}

}  // namespace

TFileAssociator::TFileAssociator(bool view64) : view64_(view64) {}

bool TFileAssociator::is_Changed(const TTreeData_FA& d) { return assoc::IsChanged(d.RemoveThis, Current(d), Original(d)); }

// A blank or all-space location gives an empty file and index -1, which tells "no icon" apart from
// index 0. Otherwise variables are expanded before splitting, so "%SystemRoot%\x.dll,3" gives an
// absolute file and index 3, while IconFile_FullString keeps the unexpanded text. Command_ForIcon
// is rebuilt on every call so that it follows edits of Command.
void TFileAssociator::Update_IconInfos(TTreeData_FA& d) {
    if (Trim(d.IconFile_FullString).empty()) {
        d.IconFile_File.clear();
        d.IconFile_Index = -1;
    } else {
        const assoc::IconLocation l = assoc::SplitIconLocation(ToU16(ExpandEnvironment(d.IconFile_FullString)));
        d.IconFile_File = W(l.file);
        d.IconFile_Index = l.index;
    }
    d.Command_ForIcon = ProgramOfCommand(d.Command);
}

// Yields "" for commands with no program part such as "%1"; otherwise the path is taken from the
// command line and ".exe" is added to a bare name, e.g. "C:\Tools\viewer" becomes
// "C:\Tools\viewer.exe".
std::wstring TFileAssociator::ProgramOfCommand(const std::wstring& command) {
    if (!assoc::CommandHasProgram(ToU16(command))) return {};
    return W(assoc::ProgramFileOf(ToU16(CommandLineToPath(command))));
}

bool TFileAssociator::AddExtension(const std::wstring& ext, TTreeData_FA& d) const {
    // Resetting the record keeps no field of an earlier extension; ext must begin with its dot, as
    // Read ensures, for substr(1) to give the display name.
    d = TTreeData_FA{};
    d.Display_Endung = ext.substr(1);
    d.Key_Endung = ext;

    // The type is looked for in order: the extension's default value, then the default value of
    // OpenWithProgIDs, then its first non-empty value name.
    std::wstring type = RegReadString(kRoot, ext, L"");
    if (type.empty()) {
        const std::wstring progIds = ext + L"\\OpenWithProgIDs";
        if (RegKeyExists(kRoot, progIds)) {
            type = RegReadString(kRoot, progIds, L"");
            if (type.empty()) {
                std::vector<std::wstring> names;
                RegListValueNames(kRoot, progIds, names);
                for (const auto& n : names)
                    if (!n.empty()) {
                        type = n;
                        break;
                    }
            }
        }
    }
    // A type name is outside text: it names a key below the root and nothing else.
    if (!type.empty() && type.front() != L'\\' && RegKeyExists(kRoot, type)) {
        // Key_Format is set only when the type key exists; otherwise it stays empty and a later
        // Write makes one through MakeTypeKey.
        d.Key_Format = type;
        d.Display_Format = RegReadString(kRoot, type, L"");
    }
    if (!d.Key_Format.empty()) {
        const std::wstring shell = d.Key_Format + L"\\shell";
        std::vector<std::wstring> names;
        if (RegKeyExists(kRoot, shell) && RegListSubKeys(kRoot, shell, names)) {
            std::vector<assoc::ShellVerb> verbs;
            for (const auto& n : names) verbs.push_back({ToU16(n), RegKeyExists(kRoot, shell + L"\\" + n + L"\\command")});
            // ChooseVerb may yield no verb, for instance when the shell has no subkeys with a
            // command; Key_ToCommandLine and Command then stay empty and Write later creates
            // shell\open\command.
            if (const auto verb = assoc::ChooseVerb(ToU16(RegReadString(kRoot, shell, L"")), verbs)) {
                d.Key_ToCommandLine = shell + L"\\" + W(*verb) + L"\\command";
                d.Command = RegReadString(kRoot, d.Key_ToCommandLine, L"");
            }
        }
        d.IconFile_FullString = RegReadString(kRoot, d.Key_Format + L"\\DefaultIcon", L"");
    }
    // The originals are copied after the icon fields are derived, so Reverse restores derived
    // values that match what a fresh read would give.
    Update_IconInfos(d);
    d.Orginal_Command = d.Command;
    d.Orginal_IconFile_File = d.IconFile_File;
    d.Orginal_IconFile_Index = d.IconFile_Index;
    d.Orginal_IconFile_FullString = d.IconFile_FullString;
    d.defekt = Broken(d);
    return true;
}

int TFileAssociator::Read(IJobProgress* progress) {
    RegistryViewScope view(view64_);
    FTree.clear();
    // Changed is 0 because freshly read records equal their originals.
    Defekt = Changed = 0;
    std::vector<std::wstring> keys;
    RegListSubKeys(kRoot, L"", keys);
    std::vector<std::wstring> extensions;
    for (auto& k : keys)
        if (k.size() > 1 && k[0] == L'.' && !assoc::IsExcludedExtension(ToU16(k))) extensions.push_back(std::move(k));
    FTree.reserve(extensions.size());
    uint64_t done = 0;
    for (const auto& ext : extensions) {
        if (progress) {
            // Cancelling keeps the records read so far; they are still sorted and counted below.
            // Position is reported before the increment, so the first call reports 0 of n.
            if (progress->Cancelled()) break;
            progress->Position(done++, extensions.size());
        }
        TTreeData_FA d;
        AddExtension(ext, d);
        if (d.defekt) ++Defekt;
        FTree.push_back(std::move(d));
    }
    // Upper-casing makes the order case-insensitive; the stable sort keeps names that differ only
    // in case in registry order.
    std::stable_sort(FTree.begin(), FTree.end(), [](const TTreeData_FA& a, const TTreeData_FA& b) {
        return Upper(a.Display_Endung) < Upper(b.Display_Endung);
    });
    return static_cast<int>(FTree.size());
}

void TFileAssociator::RecountChanged() {
    Changed = static_cast<int>(std::count_if(FTree.begin(), FTree.end(), [](const TTreeData_FA& d) { return is_Changed(d); }));
}

// d must be an element of FTree for its new flag to count, because Defekt is recounted over the
// whole list.
void TFileAssociator::Judge(TTreeData_FA& d) {
    d.defekt = Broken(d);
    Defekt = static_cast<int>(std::count_if(FTree.begin(), FTree.end(), [](const TTreeData_FA& r) { return r.defekt; }));
}

void TFileAssociator::MarkRemove(TTreeData_FA& d) {
    d.RemoveThis = true;
    RecountChanged();
}

// Restores every edited field, then derives the icon file and index again from the restored
// location so they stay consistent with it.
void TFileAssociator::Reverse(TTreeData_FA& d) {
    d.RemoveThis = false;
    d.Command = d.Orginal_Command;
    d.IconFile_File = d.Orginal_IconFile_File;
    d.IconFile_Index = d.Orginal_IconFile_Index;
    d.IconFile_FullString = d.Orginal_IconFile_FullString;
    Update_IconInfos(d);
    Judge(d);
    RecountChanged();
}

void TFileAssociator::SetEdited(TTreeData_FA& d, const std::wstring& command, const std::wstring& iconLocation) {
    d.Command = command;
    d.IconFile_FullString = iconLocation;
    Update_IconInfos(d);
    Judge(d);
    RecountChanged();
}

std::wstring TFileAssociator::NewTypeKey(const std::wstring& ext) const {
    const std::wstring bare = !ext.empty() && ext[0] == L'.' ? ext.substr(1) : ext;
    // The bare extension yields candidates such as "xyzfile", then "xyzfile_HX", "xyzfile_HX2"; ""
    // when every candidate already exists.
    return W(assoc::NewTypeKeyName(ToU16(bare), [](std::u16string_view k) { return RegKeyExists(kRoot, FromU16(k)); }));
}

bool TFileAssociator::WriteDefault(const std::wstring& key, const std::wstring& text, bool keepType) const {
    DWORD size = 0, type = REG_NONE;
    const bool exists = RegValueInfo(kRoot, key, L"", size, type);
    // With keepType and an existing value, an expandable value stays REG_EXPAND_SZ; without an
    // existing value a plain REG_SZ is written.
    if (keepType && exists) {
        if (type == REG_EXPAND_SZ) return RegWriteExpandString(kRoot, key, L"", text);
        if (type == REG_SZ) return RegWriteString(kRoot, key, L"", text);
        return false;  // another type is not overwritten
    }
    return RegWriteString(kRoot, key, L"", text);
}

// The description key is written first and the extension's default value pointed at it second;
// Key_Format is set only when both succeed.
bool TFileAssociator::MakeTypeKey(TTreeData_FA& d) const {
    const std::wstring name = NewTypeKey(d.Key_Endung);
    if (name.empty()) return false;
    if (!RegWriteString(kRoot, name, L"", d.Display_Format)) return false;
    if (!RegWriteString(kRoot, d.Key_Endung, L"", name)) return false;
    d.Key_Format = name;
    return true;
}

bool TFileAssociator::Write(TTreeData_FA& d) {
    RegistryViewScope view(view64_);
    if (d.RemoveThis) {
        // Only the extension key is deleted, not the type key; success is judged by the key being
        // gone, so an already missing key also succeeds.
        RegDeleteKeyTree(kRoot, d.Key_Endung);
        return !RegKeyExists(kRoot, d.Key_Endung);
    }
    bool ok = true;
    // Compared without case, so an edit that differs only in case is not written, matching
    // IsChanged.
    if (!EqualsI(d.Command, d.Orginal_Command)) {
        if (!d.Key_ToCommandLine.empty()) {
            ok = WriteDefault(d.Key_ToCommandLine, d.Command, true);
        } else {
            if (d.Key_Format.empty() && !MakeTypeKey(d)) return false;
            // Setting the shell's default to "open" makes the next read choose this new verb.
            d.Key_ToCommandLine = d.Key_Format + L"\\shell\\open\\command";
            ok = RegWriteString(kRoot, d.Key_ToCommandLine, L"", d.Command) &&
                 RegWriteString(kRoot, d.Key_Format + L"\\shell", L"", L"open");
        }
    }
    const bool iconSame = EqualsI(d.IconFile_FullString, d.Orginal_IconFile_FullString) &&
                          EqualsI(d.IconFile_File, d.Orginal_IconFile_File) && d.IconFile_Index == d.Orginal_IconFile_Index;
    if (!iconSame) {
        if (d.Key_Format.empty() && !MakeTypeKey(d)) return false;
        const std::wstring key = d.Key_Format + L"\\DefaultIcon";
        // A location with variables stays expandable, as the system's own icon keys are.
        DWORD size = 0, type = REG_NONE;
        // An icon write is still tried after a failed command write; ok only collects the result.
        const bool expand = d.IconFile_FullString.find(L'%') != std::wstring::npos ||
                            (RegValueInfo(kRoot, key, L"", size, type) && type == REG_EXPAND_SZ);
        if (!(expand ? RegWriteExpandString(kRoot, key, L"", d.IconFile_FullString)
                     : RegWriteString(kRoot, key, L"", d.IconFile_FullString)))
            ok = false;
    }
    return ok;
}

std::wstring TFileAssociator::UserChoiceProgId(const std::wstring& extension) {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + extension + L"\\UserChoice";
    // MapCurrentUserRoot may replace both root and path before the ProgId value is read.
    MapCurrentUserRoot(root, key);
    return RegReadString(root, key, L"ProgId");
}

TFileAssociatorApply TFileAssociator::Apply(const std::wstring& backupsFolder) {
    TFileAssociatorApply r;
    r.backupFile = Backup_CreateFile(backupsFolder, L"FA");
    // Without a backup set nothing is written and FTree keeps every pending change; backupCreated
    // stays false.
    if (r.backupFile.empty()) return r;
    r.backupCreated = true;
    RegistryViewScope view(view64_);
    for (TTreeData_FA& d : FTree) {
        if (!is_Changed(d)) continue;
        const std::wstring& set = r.backupFile;
        // A removal without a type key saves only the extension key. NewTypeKey here gives the
        // same name MakeTypeKey picks inside Write, because both run before this record writes
        // anything.
        bool saved = Backup_RegistryKey(kRoot, d.Key_Endung, set);
        if (saved && !d.Key_Format.empty()) {
            saved = Backup_RegistryKey(kRoot, d.Key_Format, set) && Backup_RegistryKey(kRoot, d.Key_Format + L"\\DefaultIcon", set);
        } else if (saved && !d.RemoveThis) {
            // The type key this change makes is saved as not existing, so that the set removes it again.
            const std::wstring made = NewTypeKey(d.Key_Endung);
            saved = Backup_RegistryValue(kRoot, d.Key_Endung, L"", set) && !made.empty() && Backup_RegistryKey(kRoot, made, set);
        }
        // Write is not tried when any save failed.
        if (!saved || !Write(d)) {
            ++r.failures;
            continue;
        }
        ++r.written;
        // Key_Format may have been set by MakeTypeKey within Write just above. Originals are not
        // updated, so written records still count as changed until Read runs again.
        if (!d.RemoveThis && !d.Key_Format.empty()) {
            const std::wstring choice = UserChoiceProgId(d.Key_Endung);
            if (!choice.empty() && !EqualsI(choice, d.Key_Format)) r.overriddenByUser.push_back(d.Key_Endung);
        }
    }
    // The info is written even when nothing was written; SHCNE_ASSOCCHANGED makes the shell
    // refresh its association data.
    Backup_WriteInfo(r.backupFile, L"FA", L"FA_CHANGED", true, std::to_wstring(r.written));
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return r;
}

}  // namespace pv
