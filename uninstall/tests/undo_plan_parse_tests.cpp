// The undo plan of an install protocol, against a small made-up machine: builds for Windows and
// natively.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_parse.h"
#include "monitoring/protocol_parse.h"
#include "uninstall/undo_plan_parse.h"

using namespace pv;
using undoplan::EntryState;
using undoplan::Existence;
using undoplan::FileItem;
using undoplan::FolderItem;
using undoplan::ProcessItem;
using undoplan::RegAction;
using undoplan::RegItem;
using undoplan::Refusal;
using undoplan::ServiceItem;
using regfile::Root;

namespace {

// Matches case-insensitively against the folder plus a backslash, so "C:\Program Files\App" is
// below "C:\Program Files" but "C:\Program FilesX" is not, and a folder is never below itself.
bool Below(const std::u16string& path, const std::u16string& folder) {
    return text::StartsWithI(path, folder + u"\\");
}
// True for the folder itself or anything under it, with either side in any case: "c:\windows" and
// "C:\Windows\System32" both match "C:\Windows".
bool SameOrBelow(const std::u16string& path, const std::u16string& folder) {
    return text::EqualsI(path, folder) || Below(path, folder);
}

// A machine with one person (Bob), the Windows folder, Program Files with another program in it,
// and the short name of Program Files.
struct Machine {
    // Keys must be stored in upper case, because the existence callback upper-cases the path it is
    // asked about before looking it up; a mixed-case entry would never be found.
    std::set<std::u16string> files, folders;  // upper case
    // The value is the raw ImagePath text, with quotes, arguments, variables or NT prefixes left
    // in for the plan to resolve.
    std::map<std::u16string, std::u16string> services;  // upper-case name -> ImagePath
    // Keys absent from this map make the uninstallEntry callback report EntryState::Missing.
    std::map<std::u16string, EntryState> entries;        // upper-case key -> state
    // Copied into each World as it is built, so changes made after World() is called are not seen.
    std::vector<undoplan::Process> processes;

    // Builds a World whose callbacks capture this, so the result may only be used while the
    // Machine is alive; every test passes it straight into MakePlan.
    undoplan::World World() const {
        undoplan::World w;
        // Only the one short name is known: the prefix "C:\PROGRA~1\" is 12 characters, so
        // "C:\PROGRA~1\App\bin\core.dll" becomes "C:\Program Files\App\bin\core.dll"; any other
        // path comes back unchanged.
        w.longForm = [](const std::u16string& p) {
            if (text::StartsWithI(p, u"C:\\PROGRA~1\\")) return u"C:\\Program Files\\" + p.substr(12);
            return p;
        };
        // Files are checked before folders, and a path in neither set is Missing; the first test
        // shows a missing added file dropped from the plan and counted in filesGone.
        w.existence = [this](const std::u16string& p) {
            if (files.count(text::Upper(p))) return Existence::File;
            if (folders.count(text::Upper(p))) return Existence::Folder;
            return Existence::Missing;
        };
        // The order of checks decides which refusal wins when several apply: the Windows folder
        // first, then personal folders, then protected folders, then the other program. The bool
        // argument is ignored.
        w.place = [](const std::u16string& p, bool) {
            if (SameOrBelow(p, u"C:\\Windows")) return Refusal::WindowsFolder;
            // Uses Below, so only items inside a Documents folder are personal; the Documents
            // folder itself falls through to the protected check next.
            for (const char16_t* personal : {u"C:\\Users\\Bob\\Documents", u"C:\\Users\\Public\\Documents"})
                if (Below(p, personal)) return Refusal::PersonalFolder;
            // Protected themselves, and so are the folders that hold them.
            for (const char16_t* f : {u"C:\\Program Files", u"C:\\Program Files\\Common Files", u"C:\\Users\\Bob",
                                      u"C:\\Users\\Bob\\Documents", u"C:\\Users\\Public\\Documents", u"C:\\ProgramData",
                                      u"C:\\Users\\Bob\\AppData\\Roaming", u"C:\\Users\\Bob\\Desktop"})
                if (SameOrBelow(f, p)) return Refusal::ProtectedFolder;
            // Refuses both anything inside the other program's folder and any folder that contains
            // it. "C:\Program Files" would match the second test, but the protected check above
            // reports it first.
            if (SameOrBelow(p, u"C:\\Program Files\\Other") || SameOrBelow(u"C:\\Program Files\\Other", p))
                return Refusal::OtherProgram;
            // Everything else, such as "C:\Program Files\App\app.exe" or the Desktop shortcut, may
            // be removed.
            return Refusal::None;
        };
        // An unknown name gives nullopt; in the service test NOSUCH is then left out of the plan
        // altogether rather than refused.
        w.serviceImage = [this](const std::u16string& name) -> std::optional<std::u16string> {
            const auto it = services.find(text::Upper(name));
            if (it == services.end()) return std::nullopt;
            return it->second;
        };
        // Only the exact, case-sensitive "%ProgramFiles%" is replaced. The search restarts from
        // the start after each replacement, which ends because the replacement text does not
        // contain the variable.
        w.expand = [](const std::u16string& t) {
            std::u16string s = t;
            const std::u16string var = u"%ProgramFiles%";
            for (size_t at = s.find(var); at != std::u16string::npos; at = s.find(var))
                s.replace(at, var.size(), u"C:\\Program Files");
            return s;
        };
        // The service test expects "\SystemRoot\..." and the relative
        // "system32\drivers\appdrv.sys" to resolve under this folder, as "C:\Windows\System32\..."
        // and "C:\Windows\system32\...".
        w.windowsFolder = u"C:\\Windows";
        w.processes = processes;
        // The root is ignored; keys are matched in upper case, and unknown keys are Missing, which
        // keeps the GONE entry out of the registry test's plan.
        w.uninstallEntry = [this](Root, const std::u16string& key) {
            const auto it = entries.find(text::Upper(key));
            return it == entries.end() ? EntryState::Missing : it->second;
        };
        return w;
    }
};

// Puts an [Info] section with protocol version 103 in front, so the sections passed in must
// themselves use CRLF lines and a blank line between sections.
std::vector<std::u16string> Protocol(const std::u16string& sections) {
    return protocol::SplitProtocol(u"[Info]\r\nProtocolversion = 103\r\n\r\n" + sections);
}

// Truncates each UTF-16 unit to one byte, so it is only fit for the ASCII paths printed with a
// failing expectation.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Checks each added file's refusal, that other spellings of one file collapse into one item, that
// missing files are counted, and which folders are queued.
TEST(UndoPlan, FilesAreJudgedByTheirTextAndTheirPlace) {
    Machine m;
    // Upper case, to match how Machine stores and looks up paths.
    for (const char16_t* f : {u"C:\\PROGRAM FILES\\APP\\APP.EXE", u"C:\\PROGRAM FILES\\APP\\BIN\\CORE.DLL",
                              u"C:\\PROGRAM FILES\\APP\\DATA\\X.DAT", u"C:\\WINDOWS\\SYSTEM32\\CANARY.DLL",
                              u"C:\\USERS\\BOB\\DOCUMENTS\\CANARY.TXT", u"C:\\USERS\\BOB\\DESKTOP\\APP.LNK",
                              u"C:\\PROGRAM FILES\\OTHER\\OTHER.EXE", u"C:\\USERS\\BOB\\NTUSER.DAT",
                              u"C:\\USERS\\BOB\\APPDATA\\ROAMING\\VENDOR\\APP\\SETTINGS.INI"})
        m.files.insert(f);
    // Data is a folder, so its Files_Added line yields NotAFile; "C:\Program Files" is also a
    // folder, but it is expected as ProtectedFolder, so a place refusal is reported ahead of
    // NotAFile.
    m.folders = {u"C:\\PROGRAM FILES\\APP\\DATA", u"C:\\PROGRAM FILES"};
    // No undo registry file is given, so the plan has no registry items. The trailing empty
    // [Services] section makes the protocol end like a complete one.
    const auto plan = undoplan::MakePlan(Protocol(u"[Files_Added]\r\n"
                                                  u"C:\\Program Files\\App\\app.exe\r\n"
                                                  u"C:\\PROGRA~1\\App\\bin\\core.dll\r\n"   // short name, one file
                                                  u"c:/program files/app/bin/core.dll\r\n"  // another form of it
                                                  u"C:\\Program Files\\App\\missing.txt\r\n"
                                                  u"C:\\Program Files\\App\\Data\r\n"
                                                  u"C:\\Windows\\System32\\canary.dll\r\n"
                                                  u"C:\\Users\\Bob\\Documents\\canary.txt\r\n"
                                                  u"C:\\Program Files\\App\\..\\..\\Users\\Bob\\Documents\\canary.txt\r\n"
                                                  u"\\\\?\\C:\\Program Files\\App\\app.exe\r\n"
                                                  u"\\\\server\\share\\x.txt\r\n"
                                                  u"relative\\x.txt\r\n"
                                                  u"C:\\Program Files\\App\\x.txt:stream\r\n"
                                                  u"C:\\Users\\Bob\\Desktop\\App.lnk\r\n"
                                                  u"C:\\Program Files\\Other\\other.exe\r\n"
                                                  u"C:\\Users\\Bob\\NTUSER.DAT\r\n"
                                                  u"C:\\Users\\Bob\\AppData\\Roaming\\Vendor\\App\\settings.ini\r\n"
                                                  u"C:\\Program Files\r\n"
                                                  u"\r\n[Services]\r\n"),
                                         nullptr, m.World());
    // Items follow the protocol's order of first appearance. The short-name, slash and "\\?\"
    // spellings of app.exe and core.dll are absent because they repeat earlier items in long form,
    // and missing.txt is absent because it does not exist.
    const std::vector<FileItem> expected = {
        {u"C:\\Program Files\\App\\app.exe", Refusal::None},
        {u"C:\\Program Files\\App\\bin\\core.dll", Refusal::None},
        {u"C:\\Program Files\\App\\Data", Refusal::NotAFile},
        {u"C:\\Windows\\System32\\canary.dll", Refusal::WindowsFolder},
        {u"C:\\Users\\Bob\\Documents\\canary.txt", Refusal::PersonalFolder},
        {u"C:\\Program Files\\App\\..\\..\\Users\\Bob\\Documents\\canary.txt", Refusal::ParentStep},
        {u"\\\\server\\share\\x.txt", Refusal::NotADrivePath},
        {u"relative\\x.txt", Refusal::NotADrivePath},
        {u"C:\\Program Files\\App\\x.txt:stream", Refusal::BadName},
        {u"C:\\Users\\Bob\\Desktop\\App.lnk", Refusal::None},
        {u"C:\\Program Files\\Other\\other.exe", Refusal::OtherProgram},
        {u"C:\\Users\\Bob\\NTUSER.DAT", Refusal::UserHive},
        {u"C:\\Users\\Bob\\AppData\\Roaming\\Vendor\\App\\settings.ini", Refusal::None},
        {u"C:\\Program Files", Refusal::ProtectedFolder},
    };
    // An assertion, so that the loop below never indexes past the end of plan.files.
    ASSERT_EQ(plan.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(plan.files[i], expected[i]) << Narrow(expected[i].path);
    // Only missing.txt is gone; the repeated spellings of existing files are not counted here.
    EXPECT_EQ(plan.filesGone, 1u);
    // Of the 14 items, app.exe, core.dll, App.lnk and settings.ini have Refusal::None and the
    // other 10 are refused, giving Counts{4, 10}.
    EXPECT_EQ(plan.FileCounts(), (undoplan::Counts{4, 10}));
    // The folders that held accepted files, deepest first, up to the first protected one.
    const std::vector<FolderItem> folders = {
        {u"C:\\Users\\Bob\\AppData\\Roaming\\Vendor\\App"},
        {u"C:\\Users\\Bob\\AppData\\Roaming\\Vendor"},
        {u"C:\\Program Files\\App\\bin"},
        {u"C:\\Program Files\\App"},
    };
    // Ordered by depth, the seven-part Roaming\Vendor\App before the three-part Program Files\App.
    // Each walk stops below a protected folder: Roaming and Program Files are not listed, and the
    // Desktop shortcut adds no folder at all.
    EXPECT_EQ(plan.folders, folders);
}

// Services are accepted only when their resolved image is an accepted added file, and processes
// only when their long-form path is one.
TEST(UndoPlan, ServicesAndProcessesOnlyOfAcceptedPrograms) {
    Machine m;
    // drv.sys and appdrv.sys are both added, but appdrv.sys lies in the Windows folder and is
    // refused as a file, which makes the services that use it ImageNotAdded.
    for (const char16_t* f : {u"C:\\PROGRAM FILES\\APP\\SVC.EXE", u"C:\\PROGRAM FILES\\APP\\SVC TOOL.EXE",
                              u"C:\\PROGRAM FILES\\APP\\DRV.SYS", u"C:\\WINDOWS\\SYSTEM32\\DRIVERS\\APPDRV.SYS",
                              u"C:\\PROGRAM FILES\\APP\\GUI.EXE"})
        m.files.insert(f);
    // Upper-case names, as serviceImage looks them up after upper-casing.
    m.services = {
        {u"APPSVC", u"\"C:\\Program Files\\App\\svc.exe\" -service"},
        {u"APPTOOL", u"C:\\Program Files\\App\\svc tool.exe /run"},       // unquoted, with a blank
        {u"APPVAR", u"\"%ProgramFiles%\\App\\svc.exe\""},                  // a variable
        {u"APPSHORT", u"C:\\PROGRA~1\\App\\drv.sys"},                      // a short name
        {u"APPDEV", u"\\??\\C:\\Program Files\\App\\drv.sys"},             // the NT form
        {u"APPDRV", u"\\SystemRoot\\System32\\drivers\\appdrv.sys"},       // a file in the Windows folder: refused above
        {u"APPREL", u"system32\\drivers\\appdrv.sys"},
        {u"CANARY", u"\"C:\\Windows\\System32\\svchost.exe\" -k netsvcs"}, // not an added file
        {u"EMPTY", u""},
        {u"EVENTLOG", u"C:\\Program Files\\App\\svc.exe"},
    };
    // Only 10 and 11 are expected in the plan: 11 names svc.exe by its short name, 12 is not an
    // added file, and 13 names a file never added.
    m.processes = {{10, u"C:\\Program Files\\App\\gui.exe"}, {11, u"C:\\PROGRA~1\\App\\svc.exe"},
                   {12, u"C:\\Windows\\explorer.exe"}, {13, u"C:\\Program Files\\App\\gone.exe"}};
    // APPSVC appears twice, once in lower case, and yields one item; NOSUCH has no ImagePath and
    // yields none; BAD\NAME contains a backslash.
    const auto plan = undoplan::MakePlan(Protocol(u"[Services]\r\nAPPSVC\r\nappsvc\r\nAPPTOOL\r\nAPPVAR\r\nAPPSHORT\r\n"
                                                  u"APPDEV\r\nAPPDRV\r\nAPPREL\r\nCANARY\r\nEMPTY\r\nNOSUCH\r\nEVENTLOG\r\n"
                                                  u"BAD\\NAME\r\n\r\n"
                                                  u"[Files_Added]\r\nC:\\Program Files\\App\\svc.exe\r\n"
                                                  u"C:\\Program Files\\App\\svc tool.exe\r\nC:\\Program Files\\App\\drv.sys\r\n"
                                                  u"C:\\Windows\\System32\\drivers\\appdrv.sys\r\n"
                                                  u"C:\\Program Files\\App\\gui.exe\r\n"),
                                         nullptr, m.World());
    const std::vector<ServiceItem> services = {
        {u"APPSVC", u"C:\\Program Files\\App\\svc.exe", Refusal::None},
        {u"APPTOOL", u"C:\\Program Files\\App\\svc tool.exe", Refusal::None},
        {u"APPVAR", u"C:\\Program Files\\App\\svc.exe", Refusal::None},
        {u"APPSHORT", u"C:\\Program Files\\App\\drv.sys", Refusal::None},
        {u"APPDEV", u"C:\\Program Files\\App\\drv.sys", Refusal::None},
        {u"APPDRV", u"C:\\Windows\\System32\\drivers\\appdrv.sys", Refusal::ImageNotAdded},
        {u"APPREL", u"C:\\Windows\\system32\\drivers\\appdrv.sys", Refusal::ImageNotAdded},
        {u"CANARY", u"C:\\Windows\\System32\\svchost.exe", Refusal::ImageNotAdded},
        {u"EMPTY", u"", Refusal::ImageNotAdded},
        {u"EVENTLOG", u"", Refusal::SystemService},
        {u"BAD\\NAME", u"", Refusal::BadServiceName},
    };
    ASSERT_EQ(plan.services.size(), services.size());
    for (size_t i = 0; i < services.size(); ++i) EXPECT_EQ(plan.services[i], services[i]) << Narrow(services[i].name);
    // APPSVC, APPTOOL, APPVAR, APPSHORT and APPDEV are accepted; the other 6 are refused.
    EXPECT_EQ(plan.ServiceCounts(), (undoplan::Counts{5, 6}));
    // Process ids are kept and paths given in long form; the order follows the machine's process
    // list.
    EXPECT_EQ(plan.processes, (std::vector<ProcessItem>{{10, u"C:\\Program Files\\App\\gui.exe"},
                                                        {11, u"C:\\Program Files\\App\\svc.exe"}}));
}

// Each line of the undo .reg text becomes an item that is accepted only if the protocol recorded
// its key and it passes the key, service and uninstall-entry checks.
TEST(UndoPlan, RegistryChangesOnlyForRecordedKeys) {
    Machine m;
    m.files.insert(u"C:\\PROGRAM FILES\\APP\\SVC.EXE");
    m.services = {{u"APPSVC", u"C:\\Program Files\\App\\svc.exe"}, {u"CANARYSVC", u"C:\\Windows\\canary.exe"}};
    // Ends with a backslash so that appending a program name gives its entry key.
    const std::u16string uninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // App may be removed, Other belongs to another program and Broken is Kept; GONE is not in the
    // map, so it reads as Missing.
    m.entries = {{text::Upper(uninstall + u"App"), EntryState::Removable},
                 {text::Upper(uninstall + u"Other"), EntryState::OtherProgram},
                 {text::Upper(uninstall + u"Broken"), EntryState::Kept}};
    // The trailing comments give each text line's position, counting the header as 1, which
    // RegItem::line is expected to report.
    const std::u16string undoText =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"              // 3
        u"\"Version\"=-\r\n"                                             // 4
        u"\"Changed\"=\"old\"\r\n"                                       // 5
        u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"              // 6: recorded: with everything below
        u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n"                   // 7: only holds recorded keys
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\PvCanary]\r\n"                  // 8: not recorded
        u"\"Evil\"=\"x\"\r\n"                                            // 9
        u"[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"                           // 10: recorded, but Windows' own
        u"[-HKEY_CLASSES_ROOT\\txtfile]\r\n"                             // 11: a whole class
        u"[HKEY_CLASSES_ROOT\\txtfile\\shell\\open\\command]\r\n"        // 12: a verb the setup changed
        u"@=\"notepad.exe %1\"\r\n"                                      // 13
        u"[HKEY_CURRENT_USER\\Software\\Vendor]\r\n"                     // 14: never recorded
        u"\"x\"=-\r\n"                                                   // 15
        u"[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\AppSvc]\r\n"     // 16
        u"[-HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\CanarySvc]\r\n"      // 17
        u"[HKEY_LOCAL_MACHINE\\" + uninstall + u"Other]\r\n"             // 18
        u"\"DisplayName\"=-\r\n"                                         // 19
        u"[HKEY_LOCAL_MACHINE\\" + uninstall + u"App]\r\n"               // 20
        u"\"DisplayName\"=-\r\n"                                         // 21
        u"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
        u"FirewallRules]\r\n"                                            // 22: a service the protocol does not name
        u"\"AppRule\"=-\r\n"                                             // 23
        u"[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Unlisted]\r\n"  // 24: a service's own key
        u"this is no line\r\n";                                         // 25
    // Parsed once here and passed by address to MakePlan, which reads the registry items from it.
    const auto undo = regfile::ParseText(undoText, nullptr);
    // In the protocol this marker joins a recorded key to a value name; with nothing after it, as
    // for MACHINE\SOFTWARE, the key alone is named.
    const std::u16string rec = u"\\\\*VAL*\\\\";
    // The Changed value is recorded under the lower-case "machine\software\vendor\app" and is
    // still accepted, so recorded keys match regardless of case.
    const auto plan = undoplan::MakePlan(
        Protocol(u"[UninstallFullKeys]\r\nMACHINE\\" + text::Upper(uninstall) + u"APP\r\nMACHINE\\" + text::Upper(uninstall) +
                 u"OTHER\r\nMACHINE\\" + text::Upper(uninstall) + u"BROKEN\r\nMACHINE\\" + text::Upper(uninstall) +
                 u"GONE\r\nMACHINE\\SOFTWARE\\VENDOR\\APP\r\nNOWHERE\\X\r\n\r\n"
                 u"[Services]\r\nAPPSVC\r\nCANARYSVC\r\n\r\n"
                 u"[Registry]\r\nMACHINE\\SOFTWARE\\Vendor\\App" + rec + u"Version\r\nmachine\\software\\vendor\\app" + rec +
                 u"Changed\r\nMACHINE\\SOFTWARE" + rec + u"\r\nCLASSES\\txtfile" + rec + u"\r\nCLASSES\\txtfile\\shell\\open\\command" +
                 rec + u"\r\nMACHINE\\SYSTEM\\CurrentControlSet\\Services\\AppSvc" + rec + u"ImagePath\r\n" +
                 u"MACHINE\\SYSTEM\\ControlSet001\\Services\\CanarySvc" + rec + u"ImagePath\r\n" +
                 u"MACHINE\\" + uninstall + u"Other" + rec + u"DisplayName\r\nMACHINE\\" + uninstall + u"App" + rec +
                 u"DisplayName\r\nMACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
                 u"FirewallRules" + rec + u"AppRule\r\nMACHINE\\SYSTEM\\CurrentControlSet\\Services\\Unlisted" + rec +
                 u"ImagePath\r\n\r\n"
                 u"[Files_Added]\r\nC:\\Program Files\\App\\svc.exe\r\n"),
        &undo, m.World());

    // Fills only the fields shared by most expected items; type, data and text keep their defaults
    // unless set afterwards.
    auto item = [](RegAction a, Root root, std::u16string key, std::u16string value, size_t line, Refusal r) {
        RegItem i;
        i.action = a;
        i.root = root;
        i.key = std::move(key);
        i.value = std::move(value);
        i.line = line;
        i.refusal = r;
        return i;
    };
    // REG_SZ data is UTF-16LE with its terminator: "old" is 3 units plus the null, 8 bytes.
    RegItem changed = item(RegAction::SetValue, Root::LocalMachine, u"SOFTWARE\\Vendor\\App", u"Changed", 5, Refusal::None);
    changed.type = regfile::kTypeSz;
    changed.data = {'o', 0, 'l', 0, 'd', 0, 0, 0};
    RegItem evil = item(RegAction::SetValue, Root::LocalMachine, u"SOFTWARE\\PvCanary", u"Evil", 9, Refusal::NotRecorded);
    evil.type = regfile::kTypeSz;
    evil.data = {'x', 0, 0, 0};
    RegItem verb = item(RegAction::SetValue, Root::ClassesRoot, u"txtfile\\shell\\open\\command", u"", 13, Refusal::None);
    verb.type = regfile::kTypeSz;
    // Each character goes in as its low byte and a zero, which holds for this ASCII text: 14
    // characters and the terminator give 30 bytes.
    for (char16_t c : std::u16string(u"notepad.exe %1")) verb.data.push_back(static_cast<uint8_t>(c)), verb.data.push_back(0);
    verb.data.push_back(0), verb.data.push_back(0);
    // A line that does not parse keeps its raw text and is refused, with its action and root left
    // at their defaults.
    RegItem bad;
    bad.line = 25;
    bad.text = u"this is no line";
    bad.refusal = Refusal::BadLine;
    // Uninstall entries come from the [UninstallFullKeys] section rather than the .reg text, so
    // they have position 0, the protocol's upper-case key, and text holding the full "MACHINE\..."
    // line.
    auto entry = [&](std::u16string name, Refusal r) {
        RegItem i = item(RegAction::DeleteEntry, Root::LocalMachine, text::Upper(uninstall) + name, u"", 0, r);
        i.text = u"MACHINE\\" + i.key;
        return i;
    };
    // A key outside the Uninstall path is refused as NotAnEntry and keeps the whole protocol text,
    // "MACHINE\" included, as its key.
    RegItem notEntry = item(RegAction::DeleteEntry, Root::LocalMachine, u"MACHINE\\SOFTWARE\\VENDOR\\APP", u"", 0,
                            Refusal::NotAnEntry);
    notEntry.text = notEntry.key;
    RegItem nowhere = item(RegAction::DeleteEntry, Root::LocalMachine, u"NOWHERE\\X", u"", 0, Refusal::NotAnEntry);
    nowhere.text = nowhere.key;

    // The .reg items come first in text order, then the uninstall entries in protocol order.
    // Broken (Kept) and GONE (Missing) are left out, while position 3, the plain key header, adds
    // no item.
    const std::vector<RegItem> expected = {
        item(RegAction::DeleteValue, Root::LocalMachine, u"SOFTWARE\\Vendor\\App", u"Version", 4, Refusal::None),
        changed,
        item(RegAction::DeleteKey, Root::LocalMachine, u"SOFTWARE\\Vendor\\App", u"", 6, Refusal::None),
        item(RegAction::DeleteKeyIfEmpty, Root::LocalMachine, u"SOFTWARE\\Vendor", u"", 7, Refusal::None),
        evil,
        item(RegAction::DeleteKey, Root::LocalMachine, u"SOFTWARE", u"", 10, Refusal::ProtectedKey),
        item(RegAction::DeleteKey, Root::ClassesRoot, u"txtfile", u"", 11, Refusal::ProtectedKey),
        verb,
        item(RegAction::DeleteValue, Root::CurrentUser, u"Software\\Vendor", u"x", 15, Refusal::RootNotRecorded),
        item(RegAction::DeleteKey, Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\AppSvc", u"", 16, Refusal::None),
        item(RegAction::DeleteKey, Root::LocalMachine, u"SYSTEM\\ControlSet001\\Services\\CanarySvc", u"", 17,
             Refusal::ServiceKept),
        item(RegAction::DeleteValue, Root::LocalMachine, uninstall + u"Other", u"DisplayName", 19, Refusal::OtherProgramEntry),
        item(RegAction::DeleteValue, Root::LocalMachine, uninstall + u"App", u"DisplayName", 21, Refusal::None),
        item(RegAction::DeleteValue, Root::LocalMachine,
             u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules", u"AppRule", 23,
             Refusal::None),
        item(RegAction::DeleteKey, Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\Unlisted", u"", 24,
             Refusal::ServiceKept),
        bad,
        // The uninstall entries: the program's own goes, another program's stays, a kept or gone
        // one is not listed, a line that names no entry is refused.
        entry(u"APP", Refusal::None),
        entry(u"OTHER", Refusal::OtherProgramEntry),
        notEntry,
        nowhere,
    };
    // An assertion, so that the comparison loop never reads past plan.registry.
    ASSERT_EQ(plan.registry.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(plan.registry[i], expected[i]) << "item " << i << ": " << Narrow(expected[i].key);
    // Nine items have Refusal::None: Version, Changed, the two Vendor keys, the verb, AppSvc,
    // App's DisplayName, AppRule and the APP entry; the other 11 are refused.
    EXPECT_EQ(plan.RegistryCounts(), (undoplan::Counts{9, 11}));
}

// Each case deletes one key through a one-line .reg file; ProtectedKey must be given exactly for
// the keys marked protected.
TEST(UndoPlan, KeysOfWindowsOwnStructureAreNeverDeleted) {
    struct Case {
        Root root;
        const char16_t* key;
        bool isProtected;
    } cases[] = {
        {Root::LocalMachine, u"", true},
        {Root::LocalMachine, u"SOFTWARE", true},
        {Root::LocalMachine, u"Software\\WOW6432Node", true},
        {Root::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", true},
        {Root::LocalMachine, u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
        {Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services", true},
        {Root::LocalMachine, u"SYSTEM\\ControlSet002", true},
        {Root::LocalMachine, u"SOFTWARE\\Classes\\.txt", true},
        {Root::LocalMachine, u"SOFTWARE\\Vendor", false},
        {Root::LocalMachine, u"SOFTWARE\\Classes\\CLSID\\{1}", false},
        {Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\AppSvc", false},
        {Root::LocalMachine, u"SYSTEM\\ControlSet0012\\Services", false},  // not a control set name
        {Root::Users, u"S-1-5-21-1", true},
        {Root::Users, u"S-1-5-21-1\\Software", true},
        {Root::Users, u"S-1-5-21-1\\Environment", true},
        {Root::Users, u"S-1-5-21-1_Classes\\Directory", true},
        {Root::Users, u"S-1-5-21-1\\Software\\Vendor", false},
        {Root::ClassesRoot, u"*", true},
        {Root::ClassesRoot, u"Directory\\shell\\app", false},
    };
    // The protocol records a value at the key and one in Sub below it, so a refusal can only come
    // from the key's place and not from it being unrecorded. The World is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.key));
        const std::u16string rootName(regfile::RootName(c.root));
        // An empty key leaves out the backslash, so the .reg line deletes the whole root.
        const std::u16string text = u"Windows Registry Editor Version 5.00\r\n[-" + rootName +
                                    (std::u16string(c.key).empty() ? u"" : u"\\" + std::u16string(c.key)) + u"]\r\n";
        const auto undo = regfile::ParseText(text, nullptr);
        // Maps each root to the prefix the protocol uses for it.
        const std::u16string prefix = c.root == Root::LocalMachine ? u"MACHINE" : c.root == Root::Users ? u"USER" : u"CLASSES";
        const auto plan = undoplan::MakePlan(
            Protocol(u"[Registry]\r\n" + prefix + u"\\" + c.key + u"\\\\*VAL*\\\\x\r\n" + prefix + u"\\" + c.key +
                     u"\\Sub\\\\*VAL*\\\\y\r\n[Services]\r\nAPPSVC\r\n"),
            &undo, undoplan::World{});
        // Exactly one item, the deletion, whichever way it is judged.
        ASSERT_EQ(plan.registry.size(), 1u);
        // ControlSet002 is protected while ControlSet0012 is not, so a control set name has
        // exactly three digits.
        EXPECT_EQ(plan.registry[0].refusal == Refusal::ProtectedKey, c.isProtected);
    }
}

// Classifies the owner of a protocol by its SID string, with the current user's SID given
// separately, and checks which classes the Trusted function accepts.
TEST(UndoPlan, OwnersWhoseProtocolsAreUsedWithoutAsking) {
    struct Case {
        const char16_t* owner;
        undoplan::Owner judged;
        bool trusted;
    } cases[] = {
        {u"S-1-5-32-544", undoplan::Owner::Administrators, true},
        {u"S-1-5-18", undoplan::Owner::System, true},
        {u"s-1-5-21-7-8-9-1001", undoplan::Owner::CurrentUser, true},
        {u"S-1-5-21-7-8-9-1002", undoplan::Owner::Other, false},
        {u"S-1-5-32-545", undoplan::Owner::Other, false},  // Users
        {u"S-1-1-0", undoplan::Owner::Other, false},       // Everyone
        {u"", undoplan::Owner::Unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.owner));
        // The lower-case "s-1-5-21-..." is still judged CurrentUser, so SIDs are compared
        // regardless of case.
        const auto o = undoplan::JudgeOwner(c.owner, u"S-1-5-21-7-8-9-1001");
        EXPECT_EQ(o, c.judged);
        // True only for Administrators, System and CurrentUser; Other and Unknown give false.
        EXPECT_EQ(undoplan::Trusted(o), c.trusted);
    }
    // Without a current user only the administrators and the system count.
    EXPECT_EQ(undoplan::JudgeOwner(u"S-1-5-21-7-8-9-1001", u""), undoplan::Owner::Other);
}

}  // namespace
