// Why a leftover was found and whether it is preselected: builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/leftover_reason.h"

namespace {

using namespace pv::leftover;

// Reasons are compared through their words so that a failure prints readable names. The empty word
// is shown as "None", and each UTF-16 unit is narrowed to a char, which is enough for the words
// used here.
std::string Name(Reason r) {
    const std::u16string_view w = ReasonWord(r);
    return w.empty() ? std::string("None") : std::string(w.begin(), w.end());
}

// In these cases, a path inside the install folder is OwnFolder whatever the source. The match
// ignores case and a trailing backslash, and requires a separator after the folder, so AppX and
// "App Data" are not inside App. A drive root as install folder contains every path on that drive.
// An InstallFolder source outside the folder gives None, and the other sources keep their own
// reason when the path lies outside.
TEST(LeftoverReason, FilesByWhereTheyLie) {
    const std::u16string_view app = u"C:\\Program Files\\App";
    const struct {
        const char* what;
        std::u16string_view path, folder;
        FileSource source;
        Reason reason;
    } cases[] = {
        {"a file in the install folder", u"C:\\Program Files\\App\\settings.ini", app, FileSource::InstallFolder, Reason::OwnFolder},
        {"deeper in it", u"C:\\Program Files\\App\\data\\cache\\c.bin", app, FileSource::InstallFolder, Reason::OwnFolder},
        {"the folder itself", app, app, FileSource::InstallFolder, Reason::OwnFolder},
        {"other case, trailing backslash", u"c:\\program files\\APP\\x.dll", u"C:\\Program Files\\App\\", FileSource::InstallFolder, Reason::OwnFolder},
        {"a watched folder inside the install folder", u"C:\\Program Files\\App\\bin\\x.dll", app, FileSource::WatchedFolder, Reason::OwnFolder},
        {"a watched folder elsewhere", u"C:\\ProgramData\\App\\state.dat", app, FileSource::WatchedFolder, Reason::WatchedFolder},
        {"a sibling sharing the beginning", u"C:\\Program Files\\AppX\\x.dll", app, FileSource::WatchedFolder, Reason::WatchedFolder},
        {"a sibling with a blank", u"C:\\Program Files\\App Data\\x.dll", app, FileSource::WatchedFolder, Reason::WatchedFolder},
        {"the parent", u"C:\\Program Files", app, FileSource::WatchedFolder, Reason::WatchedFolder},
        {"a protocol folder, no install folder", u"C:\\Program Files\\Tool\\t.exe", u"", FileSource::ProtocolFolder, Reason::ProtocolFolder},
        {"a protocol matched only by name", u"C:\\Program Files\\Tool\\t.exe", u"", FileSource::ProtocolByName, Reason::NameMatch},
        {"a protocol file that lies in the install folder", u"C:\\Program Files\\App\\t.exe", app, FileSource::ProtocolByName, Reason::OwnFolder},
        {"listed from the install folder but not in it", u"C:\\Elsewhere\\x", app, FileSource::InstallFolder, Reason::None},
        {"a drive root as install folder holds all", u"D:\\x\\y", u"D:\\", FileSource::InstallFolder, Reason::OwnFolder},
        {"a data folder named like the program's", u"C:\\ProgramData\\Vendor\\App\\s.dat", app, FileSource::ProductPlace, Reason::ProductPlace},
        {"named like it yet inside the folder", u"C:\\Program Files\\App\\s.dat", app, FileSource::ProductPlace, Reason::OwnFolder},
    };
    // Both sides go through Name so that a mismatch shows two words rather than two enum values.
    for (const auto& c : cases) EXPECT_EQ(Name(FileReason(c.path, c.folder, c.source)), Name(c.reason)) << c.what;
}

// Each entry's texts are given as a list, mostly name and data alternating. The result is
// OwnReference when every path found lies in the folder, SharedReference when any path leads
// elsewhere (a sibling, another folder, a system program, a short name, a share, a Windows
// resource), and Reference when no path is found.
TEST(LeftoverReason, RegistryDataByWhatItNames) {
    const std::u16string_view app = u"C:\\Program Files\\App";
    using T = std::vector<std::u16string>;
    const struct {
        const char* what;
        T texts;
        Reason reason;
    } cases[] = {
        {"App Paths: program and Path in the folder", T{u"", u"C:\\Program Files\\App\\app.exe", u"Path", u"C:\\Program Files\\App"},
         Reason::OwnReference},
        {"App Paths: Path also names another folder",
         T{u"", u"C:\\Program Files\\App\\app.exe", u"Path", u"C:\\Program Files\\App;C:\\Program Files\\Other"},
         Reason::SharedReference},
        {"compatibility layer: the name is the program", T{u"C:\\Program Files\\App\\app.exe", u"~ RUNASADMIN"}, Reason::OwnReference},
        {"firewall rule", T{u"Rule_1", u"v2.30|Action=Allow|Dir=In|App=C:\\Program Files\\App\\app.exe|Name=App|"},
         Reason::OwnReference},
        {"shell cache name", T{u"C:\\Program Files\\App\\app.exe.FriendlyAppName", u"App"}, Reason::OwnReference},
        {"quoted command", T{u"", u"\"C:\\Program Files\\App\\app.exe\" \"%1\""}, Reason::OwnReference},
        {"forward slashes and a URL", T{u"file:///C:/Program Files/App/help.htm"}, Reason::OwnReference},
        {"long-path prefix", T{u"\\\\?\\C:\\Program Files\\App\\app.exe"}, Reason::OwnReference},
        {"lower case", T{u"c:\\program files\\app\\APP.EXE"}, Reason::OwnReference},
        {"a verb that also keeps Windows' text",
         T{u"MUIVerb", u"@C:\\Windows\\system32\\shell32.dll,-8496", u"", u"C:\\Program Files\\App\\app.exe %1"},
         Reason::SharedReference},
        {"run through a system program", T{u"", u"C:\\Windows\\system32\\rundll32.exe C:\\Program Files\\App\\a.dll,Run"},
         Reason::SharedReference},
        {"a sibling sharing the beginning", T{u"", u"C:\\Program Files\\AppX\\x.exe"}, Reason::SharedReference},
        {"a sibling with a blank", T{u"", u"C:\\Program Files\\App Extra\\x.exe"}, Reason::SharedReference},
        {"a short name is not read as the folder", T{u"", u"C:\\PROGRA~1\\App\\app.exe"}, Reason::SharedReference},
        {"a share", T{u"", u"C:\\Program Files\\App\\app.exe", u"Mirror", u"\\\\server\\share\\app.exe"}, Reason::SharedReference},
        {"the folder alone, exactly", T{u"Path", u"C:\\Program Files\\App"}, Reason::OwnReference},
        {"no path at all", T{u"Flags", u"RUNASADMIN"}, Reason::Reference},
        {"a drive letter inside a word is none", T{u"", u"ABC:\\x"}, Reason::Reference},
        {"nothing", T{}, Reason::Reference},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(RegistryReason(c.texts, app)), Name(c.reason)) << c.what;
    // Without an install folder nothing is the program's own.
    EXPECT_EQ(RegistryReason(T{u"C:\\Program Files\\App\\app.exe"}, u""), Reason::SharedReference);
}

// In this table only OwnFolder and OwnReference are High and preselected, and NameMatch and None
// are Low.
TEST(LeftoverReason, ConfidenceWordsAndPreselection) {
    const struct {
        Reason reason;
        Confidence confidence;
        bool preselected;
    } cases[] = {
        {Reason::OwnFolder, Confidence::High, true},
        {Reason::OwnReference, Confidence::High, true},
        {Reason::SharedReference, Confidence::Medium, false},
        {Reason::Reference, Confidence::Medium, false},
        {Reason::WatchedFolder, Confidence::Medium, false},
        {Reason::ProtocolFolder, Confidence::Medium, false},
        {Reason::NameMatch, Confidence::Low, false},
        {Reason::ProductPlace, Confidence::Medium, false},
        {Reason::None, Confidence::Low, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfidenceOf(c.reason), c.confidence) << Name(c.reason);
        EXPECT_EQ(IsPreselected(c.reason), c.preselected) << Name(c.reason);
        // Every reason is stored under a word that reads back as itself.
        if (c.reason != Reason::None) {
            EXPECT_FALSE(ReasonWord(c.reason).empty());
            EXPECT_EQ(ReasonFromWord(ReasonWord(c.reason)), c.reason);
        }
    }
    // Reading a reason word back ignores case, while an unknown or empty word gives no reason at
    // all.
    EXPECT_EQ(ReasonFromWord(u"ownfolder"), Reason::OwnFolder);
    EXPECT_EQ(ReasonFromWord(u"Unknown"), std::nullopt);
    EXPECT_EQ(ReasonFromWord(u""), std::nullopt);
}

// Each outcome's word must read back as the same outcome. Among these, only Removed and Recycled
// count as gone.
TEST(LeftoverReason, OutcomeAndKindWords) {
    const struct {
        Outcome outcome;
        const char16_t* word;
        bool wentAway;
    } cases[] = {
        {Outcome::NotChosen, u"NotChosen", false}, {Outcome::Removed, u"Removed", true},
        {Outcome::Recycled, u"Recycled", true},    {Outcome::AlreadyGone, u"AlreadyGone", false},
        {Outcome::NotEmpty, u"NotEmpty", false},   {Outcome::Refused, u"Refused", false},
        {Outcome::Failed, u"Failed", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutcomeWord(c.outcome), c.word);
        EXPECT_EQ(OutcomeFromWord(c.word), c.outcome);
        EXPECT_EQ(WentAway(c.outcome), c.wentAway);
    }
    // Outcome words are read back without regard to case; a word outside the list, such as
    // "Deleted", gives nothing.
    EXPECT_EQ(OutcomeFromWord(u"removed"), Outcome::Removed);
    EXPECT_EQ(OutcomeFromWord(u"Deleted"), std::nullopt);
    const char16_t* kinds[] = {u"File", u"Folder", u"RegKey", u"RegValue", u"", u""};
    // Kinds 0 to 3 have words. The loop also checks 4 (at k = 4) and -1 (at k = 5), and both must
    // give the empty word.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(KindWord(k == 5 ? -1 : k), kinds[k]) << k;
}

}  // namespace
