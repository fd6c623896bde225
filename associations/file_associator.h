// The File Associator's engine: the file extensions registered under HKEY_CLASSES_ROOT with their
// type description, open command and icon, which of them are broken, and changes to them that are
// collected in the list and written in one step.
//
// Nothing is written unless the keys concerned were saved into the step's backup set first: one
// set per Apply, and a record whose save failed is not written and counts as a failure. Since
// Windows 8 the user's own choice ("UserChoice" under the user's FileExts key) overrides what is
// registered, and programs cannot write it; Apply reports the extensions where such a choice
// names another type, so that the user can be sent to the system's default-apps settings.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

class IJobProgress;

// One extension: node data of the list.
struct TTreeData_FA {
    std::wstring Display_Endung;       // the extension without its dot
    std::wstring Display_Format;       // the type description
    std::wstring Key_Endung;           // the extension key, with its dot
    std::wstring Key_Format;           // the type key; empty when none
    std::wstring Key_ToCommandLine;    // the key whose default value holds the command
    std::wstring Command;              // the open command (as edited)
    std::wstring Command_ForIcon;      // the program file of the command
    std::wstring IconFile_File;
    int32_t IconFile_Index = -1;
    std::wstring IconFile_FullString;  // the icon location as stored
    bool defekt = false;
    bool RemoveThis = false;
    std::wstring Orginal_Command;
    std::wstring Orginal_IconFile_File;
    int32_t Orginal_IconFile_Index = -1;
    std::wstring Orginal_IconFile_FullString;
};

// What one Apply did.
struct TFileAssociatorApply {
    bool backupCreated = false;  // false: the set could not be made and nothing was changed
    std::wstring backupFile;
    int written = 0;
    int failures = 0;  // records whose save or write failed
    // Extensions written whose user's own choice names another type (with its dot).
    std::vector<std::wstring> overriddenByUser;
};

class TFileAssociator {
public:
    // view64: read and write the 64-bit registry view (64-bit Windows).
    explicit TFileAssociator(bool view64);

    std::vector<TTreeData_FA> FTree;
    int Defekt = 0;   // broken records
    int Changed = 0;  // records with pending changes

    // Clears and fills the list (sorted by extension); stops early when the progress is
    // cancelled. The number of records.
    int Read(IJobProgress* progress = nullptr);
    // Writes one changed record; true when everything it changes was written.
    bool Write(TTreeData_FA& d);
    static bool is_Changed(const TTreeData_FA& d);
    // The icon file and index from the icon location, the program file from the command.
    static void Update_IconInfos(TTreeData_FA& d);
    // The program file a command runs ("" for none): found as the Registry Optimizer finds it,
    // ".exe" added to a name without an extension.
    static std::wstring ProgramOfCommand(const std::wstring& command);

    // Pending changes, kept in the list; each recounts Changed.
    void MarkRemove(TTreeData_FA& d);
    void Reverse(TTreeData_FA& d);
    // A new command and icon location from the edit dialog.
    void SetEdited(TTreeData_FA& d, const std::wstring& command, const std::wstring& iconLocation);
    void RecountChanged();
    // Whether the record is broken as it stands (after an edit too); Defekt follows.
    void Judge(TTreeData_FA& d);

    // Saves and writes every changed record, in list order, into one new backup set in
    // backupsFolder, then writes the set's information and tells the shell.
    TFileAssociatorApply Apply(const std::wstring& backupsFolder);

    // The type the user's own choice names for the extension ("" when there is none): the
    // "ProgId" of the console user's FileExts\<ext>\UserChoice key.
    static std::wstring UserChoiceProgId(const std::wstring& extension);

private:
    bool AddExtension(const std::wstring& ext, TTreeData_FA& d) const;
    std::wstring NewTypeKey(const std::wstring& ext) const;
    bool WriteDefault(const std::wstring& key, const std::wstring& text, bool keepType) const;
    bool MakeTypeKey(TTreeData_FA& d) const;

    bool view64_;
};

// The system's settings page where the user chooses default programs.
inline constexpr wchar_t kDefaultAppsSettings[] = L"ms-settings:defaultapps";

}  // namespace pv
