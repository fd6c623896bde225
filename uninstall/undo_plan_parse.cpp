/*
 * Turns the lines of an install protocol and an optional parsed undo registry file into a Plan of
 * files, folders, services, processes and registry items, each accepted or refused with a reason.
 * Planner::Run keeps a fixed order: Files fills accepted_, which Folders, Services and Processes
 * read; Services fills services_ and servicesKept_, which the key rules read; Registry collects
 * the keys the protocol records before it judges the undo file's keys. Every fact of the machine
 * comes through a World callback, and an unset callback gives a fixed default answer. JudgeOwner
 * and Trusted rate who wrote the files.
 */
#include "uninstall/undo_plan_parse.h"

#include <algorithm>
#include <set>

#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"
#include "monitoring/protocol_parse.h"
#include "uninstall/class_keys.h"

namespace pv::undoplan {

namespace {

using pathtext::PlainDrivePath;
using regfile::Root;

// Registry() splits a protocol line at the last occurrence of this text and keeps what comes
// before it as the key.
constexpr std::u16string_view kValueSeparator = u"\\\\*VAL*\\\\";
// Upper case with backslashes on both sides, so EntryOfKey finds it only as whole key names.
constexpr std::u16string_view kUninstallMarker = u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Parser refusals other than these two (Empty being skipped earlier by Files) are reported as not
// a drive path.
Refusal FromPathRefusal(pathtext::Refusal r) {
    switch (r) {
        case pathtext::Refusal::ParentStep: return Refusal::ParentStep;
        case pathtext::Refusal::BadName: return Refusal::BadName;
        default: return Refusal::NotADrivePath;
    }
}

// Falls back to the plain path when there is no callback or it returns empty text.
std::u16string LongForm(const World& w, const std::u16string& plain) {
    if (!w.longForm) return plain;
    std::u16string l = w.longForm(plain);
    return l.empty() ? plain : l;
}

bool EndsWithI(std::u16string_view s, std::u16string_view tail) {
    return s.size() >= tail.size() && text::EqualsI(s.substr(s.size() - tail.size()), tail);
}

// Example: "C:\A\B.txt" gives "C:\A", that gives "C:\", and a path whose only backslash comes
// before the third character gives empty text.
std::u16string Parent(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos || slash < 2) return {};
    return path.substr(0, slash == 2 ? 3 : slash);  // "C:\A" -> "C:\"
}

std::vector<std::u16string_view> Names(std::u16string_view key) { return text::SplitNonEmpty(key, u'\\'); }

// Joins the names from index from on with backslashes and upper-cases them, the form the key lists
// below are written in.
std::u16string Join(const std::vector<std::u16string_view>& names, size_t from) {
    std::u16string s;
    for (size_t i = from; i < names.size(); ++i) {
        if (i > from) s += u'\\';
        s += names[i];
    }
    return text::Upper(s);
}

// The short root names the protocol writes.
std::optional<std::u16string_view> RecordRoot(Root root) {
    switch (root) {
        case Root::LocalMachine: return u"MACHINE";
        case Root::Users: return u"USER";
        case Root::ClassesRoot: return u"CLASSES";
        default: return std::nullopt;
    }
}

// Keys below SOFTWARE that Windows and every program share: never deleted as a whole.
constexpr std::u16string_view kSharedSoftwareKeys[] = {
    u"",
    u"\\CLASSES",
    u"\\POLICIES",
    u"\\MICROSOFT",
    u"\\MICROSOFT\\WINDOWS",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\APP PATHS",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHELL EXTENSIONS",
    u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES",
    u"\\MICROSOFT\\WINDOWS NT",
    u"\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION",
    u"\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\WINLOGON",
};
// Whole keys below HKEY_LOCAL_MACHINE, matched exactly, not as prefixes.
constexpr std::u16string_view kMachineKeys[] = {u"SYSTEM", u"HARDWARE", u"SAM", u"SECURITY", u"BCD00000000",
                                                u"SYSTEM\\SETUP", u"SYSTEM\\SELECT", u"SYSTEM\\MOUNTEDDEVICES"};
// Suffixes after a control set prefix; the empty one is the control set's key itself.
constexpr std::u16string_view kControlSetKeys[] = {u"", u"\\SERVICES", u"\\CONTROL", u"\\ENUM", u"\\HARDWARE PROFILES"};
// Keys of a user's hive, relative to the hive, matched exactly.
constexpr std::u16string_view kUserKeys[] = {u"ENVIRONMENT", u"CONTROL PANEL", u"KEYBOARD LAYOUT", u"NETWORK",
                                             u"PRINTERS", u"VOLATILE ENVIRONMENT", u"APPEVENTS", u"CONSOLE"};

// Matches exact keys only, under SOFTWARE and under SOFTWARE\WOW6432NODE: "SOFTWARE\MICROSOFT" is
// shared, "SOFTWARE\MICROSOFT\OFFICE" is not.
bool IsSoftwareKey(const std::u16string& rel) {
    for (std::u16string_view base : {std::u16string_view(u"SOFTWARE"), std::u16string_view(u"SOFTWARE\\WOW6432NODE")})
        for (std::u16string_view k : kSharedSoftwareKeys)
            if (rel == std::u16string(base) + std::u16string(k)) return true;
    return false;
}

// "SYSTEM\CURRENTCONTROLSET" or "SYSTEM\CONTROLSETnnn": how many characters it takes; 0 when the
// key does not begin so.
size_t ControlSetPrefix(std::u16string_view upped) {
    // Expects upper-case text. Example: "SYSTEM\CONTROLSET001\SERVICES" gives 20 and
    // "SYSTEM\CURRENTCONTROLSET" gives 24, while "SYSTEM\CONTROLSET1" gives 0 because exactly
    // three digits are needed. ends() demands the end of the key or a backslash, so
    // "SYSTEM\CURRENTCONTROLSETX" gives 0.
    constexpr std::u16string_view current = u"SYSTEM\\CURRENTCONTROLSET";
    constexpr std::u16string_view numbered = u"SYSTEM\\CONTROLSET";
    auto ends = [&](size_t n) { return upped.size() == n || upped[n] == u'\\'; };
    if (upped.substr(0, current.size()) == current && ends(current.size())) return current.size();
    if (upped.substr(0, numbered.size()) == numbered && upped.size() >= numbered.size() + 3) {
        for (size_t i = numbered.size(); i < numbered.size() + 3; ++i)
            if (upped[i] < u'0' || upped[i] > u'9') return 0;
        if (ends(numbered.size() + 3)) return numbered.size() + 3;
    }
    return 0;
}

// A key of Windows' own structure, or a whole file type or class: never deleted.
bool ProtectedKey(Root root, std::u16string_view path) {
    // An empty path is the root itself. The whole-class rule is tried first, for every root.
    const std::vector<std::u16string_view> names = Names(path);
    if (names.empty()) return true;
    if (classkeys::IsWholeClassKey(regfile::RootName(root), path)) return true;
    if (root == Root::Users) {
        if (names.size() == 1) return true;  // a user's hive
        // A _Classes hive has no shared keys of its own here; whole classes were already caught
        // above.
        if (EndsWithI(names[0], u"_Classes")) return false;  // its classes: whole classes handled above
        // Drops the hive name, so "<sid>\SOFTWARE\MICROSOFT" compares as "SOFTWARE\MICROSOFT" and
        // is protected.
        const std::u16string rel = Join(names, 1);
        if (IsSoftwareKey(rel)) return true;
        for (auto k : kUserKeys)
            if (rel == k) return true;
        return false;
    }
    if (root == Root::LocalMachine) {
        const std::u16string rel = Join(names, 0);
        if (IsSoftwareKey(rel)) return true;
        for (auto k : kMachineKeys)
            if (rel == k) return true;
        // Only a control set's own key and the top keys listed are protected:
        // "SYSTEM\CURRENTCONTROLSET\SERVICES" is, "SYSTEM\CURRENTCONTROLSET\SERVICES\FOO" is not.
        if (const size_t cs = ControlSetPrefix(rel))
            for (auto k : kControlSetKeys)
                if (rel.substr(cs) == k) return true;
        return false;
    }
    // Other roots, ClassesRoot among them, are protected only by the whole-class rule.
    return false;
}

// The service a key belongs to (upper case), when it lies in a control set's Services key;
// `own` tells whether the key is the service's own key and not one below it.
std::optional<std::u16string> ServiceOfKey(Root root, std::u16string_view path, bool& own) {
    // Example: "SYSTEM\CurrentControlSet\Services\Foo\Parameters" gives "FOO" with own false,
    // "...\Services\Foo" gives "FOO" with own true, and "...\Services" alone gives nothing; own is
    // written only when a name is returned.
    if (root != Root::LocalMachine) return std::nullopt;
    const std::u16string up = text::Upper(path);
    const size_t cs = ControlSetPrefix(up);
    if (!cs) return std::nullopt;
    constexpr std::u16string_view services = u"\\SERVICES\\";
    if (up.substr(cs, services.size()) != services) return std::nullopt;
    const std::u16string rest = up.substr(cs + services.size());
    const size_t slash = rest.find(u'\\');
    const std::u16string name = rest.substr(0, slash);
    if (name.empty()) return std::nullopt;
    own = slash == std::u16string::npos;
    return name;
}

// The uninstall entry a key lies in (the key up to the entry's own name), when it does.
std::optional<std::u16string> EntryOfKey(std::u16string_view path) {
    // A backslash on both sides of the upper-cased key lets the marker match at the key's start
    // and ends the entry's name even when the key stops there. The result is cut from the caller's
    // own text, nameEnd - 1 undoing the added leading backslash:
    // "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\App\Sub" gives
    // "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\App".
    std::u16string up(1, u'\\');
    up += text::Upper(path);
    up += u'\\';
    const size_t at = up.find(kUninstallMarker);
    if (at == std::u16string::npos) return std::nullopt;
    const size_t nameStart = at + kUninstallMarker.size();
    const size_t nameEnd = up.find(u'\\', nameStart);
    if (nameEnd == std::u16string::npos || nameEnd == nameStart) return std::nullopt;
    return std::u16string(path.substr(0, nameEnd - 1));
}

// At most 256 characters with no slash, backslash or control character; any other name is refused
// before the service lookup.
bool PlainServiceName(std::u16string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c < 0x20) return false;
    return true;
}

class Planner {
public:
    Planner(const std::vector<std::u16string>& lines, const regfile::File* undo, const World& world)
        : lines_(lines), undo_(undo), w_(world) {}

    // Each step reads sets filled by the ones before it; in another order folders, services,
    // processes and keys would be judged against empty sets.
    Plan Run() {
        Files();
        Folders();
        Services();
        Processes();
        Registry();
        Entries();
        return std::move(plan_);
    }

private:
    // Without a place callback no path is refused by place.
    Refusal Place(const std::u16string& path, bool folder) const { return w_.place ? w_.place(path, folder) : Refusal::None; }

    void Files() {
        std::set<std::u16string> seen;
        // Empty lines are skipped and unparsable ones listed as written with their refusal.
        // Duplicates are found on the upper-case long form, so two spellings of one file count
        // once; files no longer there are only counted in filesGone.
        for (const std::u16string& raw : protocol::Section(lines_, u"Files_Added")) {
            const std::u16string line(text::Trim(raw));
            const pathtext::DrivePath plain = PlainDrivePath(line);
            if (plain.refusal == pathtext::Refusal::Empty) continue;
            if (plain.refusal != pathtext::Refusal::None) {
                plan_.files.push_back({line, FromPathRefusal(plain.refusal)});
                continue;
            }
            const std::u16string path = LongForm(w_, plain.path);
            const std::u16string up = text::Upper(path);
            if (!seen.insert(up).second) continue;
            // Any path holding "\NTUSER" is refused as a profile's registry file before its
            // existence is asked.
            if (up.find(u"\\NTUSER") != std::u16string::npos) {
                plan_.files.push_back({path, Refusal::UserHive});
                continue;
            }
            // Without the callback every path counts as an existing file.
            const Existence e = w_.existence ? w_.existence(path) : Existence::File;
            if (e == Existence::Missing) {
                ++plan_.filesGone;
                continue;
            }
            Refusal r = Place(path, e == Existence::Folder);
            // A folder that passes the place rules is still refused, as only plain files are
            // removed here; accepted_ keeps the accepted files' upper-case long forms for the
            // later steps.
            if (r == Refusal::None && e == Existence::Folder) r = Refusal::NotAFile;
            plan_.files.push_back({path, r});
            if (r == Refusal::None) accepted_.insert(up);
        }
    }

    // The folders that held accepted files, up to the first one that may not be touched.
    void Folders() {
        std::set<std::u16string> seen;
        for (const FileItem& f : plan_.files) {
            if (f.refusal != Refusal::None) continue;
            // Walks up from each accepted file, stopping above the drive root, at a folder already
            // visited (its parents were visited too) or at the first folder a place rule refuses,
            // which is left out with all above it. Example: accepted "C:\Program
            // Files\App\bin\a.dll" with "C:\Program Files" protected lists "C:\Program
            // Files\App\bin" and "C:\Program Files\App".
            for (std::u16string dir = Parent(f.path); dir.size() > 3; dir = Parent(dir)) {
                if (!seen.insert(text::Upper(dir)).second) break;
                if (Place(dir, true) != Refusal::None) break;
                plan_.folders.push_back({dir});
            }
        }
        // Deepest first, so that a folder is empty of its subfolders when its turn comes.
        auto depth = [](const FolderItem& f) { return std::count(f.path.begin(), f.path.end(), u'\\'); };
        // Depth counts backslashes; the stable sort keeps the order of discovery among folders of
        // equal depth.
        std::stable_sort(plan_.folders.begin(), plan_.folders.end(),
                         [&](const FolderItem& a, const FolderItem& b) { return depth(a) > depth(b); });
    }

    void Services() {
        std::set<std::u16string> seen;
        for (const std::u16string& raw : protocol::Section(lines_, u"Services")) {
            const std::u16string name(text::Trim(raw));
            const std::u16string up = text::Upper(name);
            if (name.empty() || !seen.insert(up).second) continue;
            // These three names are refused as services of Windows whatever the machine reports,
            // and their keys are kept.
            if (up == u"EVENTLOG" || up == u"PSCHED" || up == u"SHAREDACCESS") {
                plan_.services.push_back({name, {}, Refusal::SystemService});
                servicesKept_.insert(up);
                continue;
            }
            if (!PlainServiceName(name)) {
                plan_.services.push_back({name, {}, Refusal::BadServiceName});
                continue;
            }
            // A name with no service here stays out of the plan. A service is accepted only when
            // its program is one of the accepted files; otherwise it is refused, shown with its
            // program or its raw image path, and its keys are kept.
            const auto image = w_.serviceImage ? w_.serviceImage(name) : std::nullopt;
            if (!image) continue;  // no such service
            const std::u16string program = ServiceProgram(*image, w_);
            const bool ours = !program.empty() && accepted_.count(text::Upper(program)) > 0;
            plan_.services.push_back({name, program.empty() ? *image : program, ours ? Refusal::None : Refusal::ImageNotAdded});
            (ours ? services_ : servicesKept_).insert(up);
        }
    }

    void Processes() {
        // Lists the running processes whose image is an accepted file, compared in the same
        // upper-case long form; images the path parser refuses are ignored.
        for (const Process& p : w_.processes) {
            const pathtext::DrivePath plain = PlainDrivePath(p.image);
            if (plain.refusal != pathtext::Refusal::None) continue;
            const std::u16string image = LongForm(w_, plain.path);
            if (accepted_.count(text::Upper(image))) plan_.processes.push_back({p.pid, image});
        }
    }

    // The checks run in this order and the first refusal wins. An exactly recorded key is
    // accepted; a deletion of a key that is only a parent of recorded keys is accepted as
    // delete-if-empty, the one case that writes onlyIfEmpty. Example: recorded
    // "MACHINE\SOFTWARE\APP\SETTINGS" lets LocalMachine's "SOFTWARE\APP" be deleted only if empty.
    Refusal KeyRefusal(Root root, const std::u16string& path, bool deletion, bool* onlyIfEmpty) const {
        const auto prefix = RecordRoot(root);
        if (!prefix) return Refusal::RootNotRecorded;
        if (deletion && ProtectedKey(root, path)) return Refusal::ProtectedKey;
        // A service the protocol names but that stays keeps its key whole; no service that stays
        // loses its own key.
        bool ownKey = false;
        // Every key of a kept service is refused; the own key of a service the protocol never
        // names is refused only for deletion, so its values may still be set or removed. Keys of
        // accepted services pass.
        if (const auto service = ServiceOfKey(root, path, ownKey);
            service && !services_.count(*service) && (servicesKept_.count(*service) || (deletion && ownKey)))
            return Refusal::ServiceKept;
        // Keys inside an uninstall entry of another program are refused.
        if (const auto entry = EntryOfKey(path); entry && w_.uninstallEntry &&
                                                 w_.uninstallEntry(root, *entry) == EntryState::OtherProgram)
            return Refusal::OtherProgramEntry;
        const std::u16string full = text::Upper(std::u16string(*prefix) + u"\\" + path);
        if (recorded_.count(full)) return Refusal::None;
        if (deletion && recordedParents_.count(full)) {
            *onlyIfEmpty = true;
            return Refusal::None;
        }
        return Refusal::NotRecorded;
    }

    void Registry() {
        for (const std::u16string& raw : protocol::Section(lines_, u"Registry")) {
            // Lines without the separator are ignored. Each recorded key adds all its ancestors:
            // "MACHINE\SOFTWARE\APP\X" adds "MACHINE\SOFTWARE\APP", "MACHINE\SOFTWARE" and
            // "MACHINE".
            const size_t sep = raw.rfind(kValueSeparator);
            if (sep == std::u16string::npos) continue;
            const std::u16string key = text::Upper(text::Trim(std::u16string_view(raw).substr(0, sep)));
            if (key.empty()) continue;
            recorded_.insert(key);
            for (std::u16string p = key; !p.empty();) {
                const size_t slash = p.rfind(u'\\');
                if (slash == std::u16string::npos) break;
                p.resize(slash);
                recordedParents_.insert(p);
            }
        }
        // Without an undo file only the recorded sets are built, for Entries gives no use of them,
        // and no registry items come from the undo file.
        if (!undo_) return;
        std::vector<RegItem> items;
        for (const regfile::Key& k : undo_->keys) {
            // A key removal becomes one item. For any other key the refusal is judged once, as no
            // deletion, and shared by all its values, set or removed.
            if (k.remove) {
                bool onlyIfEmpty = false;
                RegItem item;
                item.root = k.root;
                item.key = k.path;
                item.line = k.line;
                item.refusal = KeyRefusal(k.root, k.path, true, &onlyIfEmpty);
                item.action = onlyIfEmpty ? RegAction::DeleteKeyIfEmpty : RegAction::DeleteKey;
                items.push_back(std::move(item));
                continue;
            }
            bool unused = false;
            const Refusal r = KeyRefusal(k.root, k.path, false, &unused);
            for (const regfile::Value& v : k.values) {
                RegItem item;
                item.action = v.remove ? RegAction::DeleteValue : RegAction::SetValue;
                item.root = k.root;
                item.key = k.path;
                item.value = v.name;
                item.type = v.type;
                item.data = v.data;
                item.line = v.line;
                item.refusal = r;
                items.push_back(std::move(item));
            }
        }
        // Lines the undo parser could not read are listed as BadLine items carrying their text.
        for (const regfile::LineProblem& p : undo_->problems) {
            RegItem item;
            item.line = p.line;
            item.text = p.text;
            item.refusal = Refusal::BadLine;
            items.push_back(std::move(item));
        }
        // Sorting by line number keeps the undo file's order, with the problem lines placed among
        // the items; the stable sort keeps a key's values in their order.
        std::stable_sort(items.begin(), items.end(), [](const RegItem& a, const RegItem& b) { return a.line < b.line; });
        for (auto& i : items) plan_.registry.push_back(std::move(i));
    }

    void Entries() {
        std::set<std::u16string> seen;
        // Each line is a full key starting with a recorded root name; duplicates are found after
        // upper-casing.
        for (const std::u16string& raw : protocol::Section(lines_, u"UninstallFullKeys")) {
            const std::u16string line = text::Upper(text::Trim(raw));
            if (line.empty() || !seen.insert(line).second) continue;
            RegItem item;
            item.action = RegAction::DeleteEntry;
            item.text = line;
            std::optional<Root> root;
            for (auto [prefix, r] : {std::pair<std::u16string_view, Root>{u"MACHINE\\", Root::LocalMachine},
                                     {u"USER\\", Root::Users},
                                     {u"CLASSES\\", Root::ClassesRoot}})
                if (line.substr(0, prefix.size()) == prefix) {
                    root = r;
                    item.key = line.substr(prefix.size());
                    break;
                }
            // Only an uninstall entry itself: one name right below an Uninstall key.
            const auto entry = root ? EntryOfKey(item.key) : std::nullopt;
            // Only a key with a known root that is itself an uninstall entry, not a key inside
            // one, passes; every other line, and keys of 16 characters or fewer, is listed whole
            // as NotAnEntry.
            if (!root || !entry || *entry != item.key || item.key.size() <= 16) {
                item.key = line;
                item.refusal = Refusal::NotAnEntry;
                plan_.registry.push_back(std::move(item));
                continue;
            }
            item.root = *root;
            // Without the callback every entry is removable. Missing entries and the inputs' kept
            // entry are left out of the plan altogether.
            const EntryState state = w_.uninstallEntry ? w_.uninstallEntry(*root, item.key) : EntryState::Removable;
            if (state == EntryState::Missing || state == EntryState::Kept) continue;
            item.refusal = state == EntryState::OtherProgram ? Refusal::OtherProgramEntry : Refusal::None;
            plan_.registry.push_back(std::move(item));
        }
    }

    const std::vector<std::u16string>& lines_;
    const regfile::File* undo_;
    const World& w_;
    Plan plan_;
    std::set<std::u16string> accepted_;  // upper-case long forms of accepted files
    std::set<std::u16string> services_;      // upper-case names of accepted services
    std::set<std::u16string> servicesKept_;  // and of those the protocol names that stay
    std::set<std::u16string> recorded_, recordedParents_;  // "MACHINE\KEY" upper case
};

// An item counts as accepted only when it has no refusal.
template <typename T>
Counts CountOf(const std::vector<T>& items) {
    Counts c;
    for (const auto& i : items) (i.refusal == Refusal::None ? c.accepted : c.refused) += 1;
    return c;
}

}  // namespace

std::u16string_view RefusalName(Refusal r) {
    switch (r) {
        case Refusal::None: return u"accepted";
        case Refusal::NotADrivePath: return u"not a drive path";
        case Refusal::ParentStep: return u"a '..' step";
        case Refusal::BadName: return u"a name the system reads otherwise";
        case Refusal::WindowsFolder: return u"the Windows folder";
        case Refusal::ProtectedFolder: return u"a protected folder";
        case Refusal::PersonalFolder: return u"a person's own folder";
        case Refusal::OtherProgram: return u"another program's folder";
        case Refusal::UserHive: return u"a profile's registry file";
        case Refusal::NotAFile: return u"not a plain file";
        case Refusal::SystemService: return u"a service of Windows";
        case Refusal::BadServiceName: return u"no service name";
        case Refusal::ImageNotAdded: return u"its program is no file of the protocol";
        case Refusal::NotRecorded: return u"a key the protocol does not record";
        case Refusal::RootNotRecorded: return u"a root the protocol never records";
        case Refusal::ProtectedKey: return u"a key of Windows' own structure";
        case Refusal::ServiceKept: return u"the key of a service that stays";
        case Refusal::OtherProgramEntry: return u"another program's uninstall entry";
        case Refusal::NotAnEntry: return u"no uninstall entry";
        case Refusal::BadLine: return u"a line that is not understood";
    }
    // Reached only for a value outside the enumeration.
    return u"";
}

Counts Plan::FileCounts() const { return CountOf(files); }
Counts Plan::ServiceCounts() const { return CountOf(services); }
Counts Plan::RegistryCounts() const { return CountOf(registry); }

// filesGone does not count here, so a plan whose files are all gone is empty.
bool Plan::Empty() const {
    return files.empty() && folders.empty() && services.empty() && processes.empty() && registry.empty();
}

Plan MakePlan(const std::vector<std::u16string>& protocolLines, const regfile::File* undo, const World& world) {
    return Planner(protocolLines, undo, world).Run();
}

// Expands variables, then takes the quoted program or, unquoted, the text up to the earliest
// ".EXE", ".SYS" or ".COM" followed by a space, a tab or the end; with none the whole text is the
// program. Example: "C:\Program Files\App\svc.exe -k run" gives "C:\Program Files\App\svc.exe".
// Empty when the quote is not closed or the path parser refuses the result.
std::u16string ServiceProgram(std::u16string_view imagePath, const World& w) {
    std::u16string s(text::Trim(imagePath));
    if (w.expand) s = w.expand(s);
    s = std::u16string(text::Trim(s));
    if (s.empty()) return {};
    std::u16string program;
    if (s[0] == u'"') {
        const size_t q = s.find(u'"', 1);
        if (q == std::u16string::npos) return {};
        program = s.substr(1, q - 1);
    } else {
        // Up to the first program name that ends a word; the whole text without one.
        const std::u16string up = text::Upper(s);
        size_t cut = std::u16string::npos;
        for (std::u16string_view ext : {u".EXE", u".SYS", u".COM"}) {
            for (size_t at = up.find(ext); at != std::u16string::npos; at = up.find(ext, at + 1)) {
                const size_t end = at + ext.size();
                if (end == up.size() || up[end] == u' ' || up[end] == u'\t') {
                    cut = std::min(cut, end);
                    break;
                }
            }
        }
        program = cut == std::u16string::npos ? s : s.substr(0, cut);
    }
    const std::u16string windows(text::Trim(w.windowsFolder));
    // "\SystemRoot" is replaced by the Windows folder, keeping the backslash after it; a path with
    // neither a leading backslash nor a drive is taken relative to the Windows folder. With
    // "C:\Windows", "\SystemRoot\System32\drivers\x.sys" and "System32\drivers\x.sys" both give
    // "C:\Windows\System32\drivers\x.sys".
    if (text::StartsWithI(program, u"\\SystemRoot\\")) {
        program = windows + program.substr(11);
    } else if (!program.empty() && program[0] != u'\\' && (program.size() < 2 || program[1] != u':')) {
        program = windows + u"\\" + program;  // relative to the Windows folder, as drivers are written
    }
    const pathtext::DrivePath plain = PlainDrivePath(program);
    if (plain.refusal != pathtext::Refusal::None) return {};
    return LongForm(w, plain.path);
}

// Empty owner text is Unknown; the two fixed SIDs give Administrators and System; a match with the
// current user's SID gives CurrentUser, where an empty current SID never matches; anything else is
// Other.
Owner JudgeOwner(std::u16string_view ownerSid, std::u16string_view currentUserSid) {
    const std::u16string_view sid = text::Trim(ownerSid);
    if (sid.empty()) return Owner::Unknown;
    if (text::EqualsI(sid, u"S-1-5-32-544")) return Owner::Administrators;
    if (text::EqualsI(sid, u"S-1-5-18")) return Owner::System;
    if (!text::Trim(currentUserSid).empty() && text::EqualsI(sid, text::Trim(currentUserSid))) return Owner::CurrentUser;
    return Owner::Other;
}

// Unknown and Other owners are not trusted.
bool Trusted(Owner owner) {
    return owner == Owner::Administrators || owner == Owner::System || owner == Owner::CurrentUser;
}

}  // namespace pv::undoplan
