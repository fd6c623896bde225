// Cell numbers of the icon stripe that the programs use, named by what the icon means. The
// shipped stripes hold a picture in each of these cells (skins\STRIPE-CELLS.txt lists them).
#pragma once

namespace pv::stripe {

constexpr int AllRight = 0;          // nothing found / all right; badge "worth doing"
constexpr int Unknown = 1;           // drawn for a cell number outside the stripe (ErrorIndex)
constexpr int Question = 2;
constexpr int Information = 3;
constexpr int Warning = 4;
constexpr int Error = 5;
constexpr int StartAutomatic = 6;    // service start types
constexpr int Disabled = 7;
constexpr int StartManual = 8;
constexpr int StartDelayed = 9;
constexpr int PleaseWait = 10;
constexpr int FilterAll = 12;
constexpr int Search = 15;           // searching; the "details" arrow of summary rows
constexpr int AddEntry = 17;
constexpr int Shortcut = 18;
constexpr int CommandLine = 19;
constexpr int CurrentUser = 20;
constexpr int Options = 23;
constexpr int Language = 24;
constexpr int Computer = 25;         // restart notice; tools page with no tool selected
constexpr int Help = 26;
constexpr int Backups = 29;
constexpr int Exit = 30;
constexpr int Feedback = 37;
constexpr int Download = 44;
constexpr int FreeDiskSpace = 47;
constexpr int Folder = 48;
constexpr int File = 49;
constexpr int Internet = 55;
constexpr int Update = 57;
constexpr int Registry = 58;
constexpr int AllBrowsers = 59;
constexpr int InstallLogs = 66;
constexpr int Analysing = 71;
constexpr int DropHere = 73;
constexpr int DriveCleaner = 85;
constexpr int RegistryCleaner = 86;
constexpr int InternetCleaner = 87;
constexpr int Services = 89;
constexpr int Autostart = 90;
constexpr int FileWiper = 94;
constexpr int FileAssociations = 99;
constexpr int Uninstall = 100;
constexpr int Undeleter = 105;
constexpr int InternetExplorer = 111;
constexpr int Firefox = 112;
constexpr int Opera = 113;
constexpr int Safari = 114;
constexpr int Chrome = 115;
constexpr int RecycleBin = 187;
constexpr int EdgeWarning = 212;
constexpr int Edge = 220;
constexpr int NaviActiveFirst = 223;  // first-level navigation entries 1..7, selected: 223..229
constexpr int Toolbars = 226;
constexpr int NaviNormalFirst = 230;  // the same entries not selected: 230..236
constexpr int RegistryDefrag = 246;

// Every cell above, for checks over the whole set.
constexpr int kUsedCells[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  15,  17,  18,  19,  20,  23,  24,  25,
    26,  29,  30,  37,  44,  47,  48,  49,  55,  57,  58,  59,  66,  71,  73,  85,  86,  87,  89,  90,
    94,  99,  100, 105, 111, 112, 113, 114, 115, 187, 212, 220, 223, 224, 225, 226, 227, 228, 229, 230,
    231, 232, 233, 234, 235, 236, 246};

}  // namespace pv::stripe
