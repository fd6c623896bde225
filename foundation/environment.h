// The start-up environment: process-wide values computed once at start-up and read by every
// module afterwards, and the start-up helpers that other modules call.
#pragma once
#include <windows.h>

#include <string>

namespace pv {

inline const std::wstring ProgramTitle = L"Korvath Purvane FREE";
// The online help of this product; the language's link code and the topic follow.
inline const std::wstring HelpAddress = L"https://www.korvath.example/purvane/help/";
// Registry home of the product under HKEY_LOCAL_MACHINE.
inline const std::wstring ProductKey = L"SOFTWARE\\Korvath\\Korvath Purvane FREE";
inline const std::wstring OptionsKey = ProductKey + L"\\Options";
inline const std::wstring StatsKey = ProductKey + L"\\Stats";
inline const std::wstring ContextMenusKey = ProductKey + L"\\contextmenus";

extern DWORD StartTick;
extern std::wstring ProgramFolder, DataFolder, LogsFolder, RawLogsFolder, UninstallLogsFolder, LegacyLogsFolder;
extern std::wstring WindowsFolder, SystemFolder, WindowsTempFolder, UserTempFolder, SkinFolder;
extern bool Is64BitWindows, IsWindows7OrLater, IsWindows8OrLater, IsWindows10;
extern std::wstring WindowsName;
extern int IEMajorVersion;
extern DWORD WindowsMajor, WindowsMinor, WindowsBuild;
extern std::wstring ConsoleUserSid;
extern std::wstring LanguageCode;
extern int LanguageLcid;

// What the version numbers (and, for 6.4 and above, the product name) say about Windows.
struct WindowsVersionInfo {
    std::wstring name;
    bool is7OrLater = false;
    bool is8OrLater = false;
    bool is10 = false;
};
WindowsVersionInfo ClassifyWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::wstring& productName);
// IEMajorVersion from the "Version" text; current is kept when the text has no ".".
int ParseIEMajorVersion(const std::wstring& versionText, int current);
// The user temp folder from the local application-data folder.
std::wstring UserTempFromLocalAppData(const std::wstring& localAppData, DWORD major);

// Fills the environment (module initialisation): version, 64-bit, folders, IE version.
void DetectEnvironment();

std::wstring GetShellFolder(int csidl);
// DataFolder from the shell (empty when unknown); publicDocs overrides the shell for tests.
std::wstring GetDataFolder();
std::wstring DataFolderFrom(const std::wstring& publicDocuments, const std::wstring& windowsFolder);
// Fills DataFolder and the log folders and creates them; false when any of them is missing.
bool CreateDataFolders();
// The access rules given to the log folders (SDDL).
extern const wchar_t* const kLogFolderSddl;
std::wstring GetConsoleUserSid();
// The account this process runs as (its HKEY_CURRENT_USER is HKEY_USERS\<this>); empty when unknown.
std::wstring ProcessUserSid();
bool IsUserAdmin();

}  // namespace pv
