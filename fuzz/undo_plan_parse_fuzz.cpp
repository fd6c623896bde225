// The undo plan of an install protocol (uninstall/undo_plan_parse): a protocol and an undo file
// from anyone who could write to the logs folder, judged against a small made-up machine. Whatever
// they say, the plan accepts only what the rules allow.
#include <algorithm>

#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/reg_file_parse.h"
#include "uninstall/undo_plan_parse.h"

using namespace pv;
using undoplan::Existence;
using undoplan::Refusal;

namespace {

bool SameOrBelow(std::u16string_view path, std::u16string_view folder) {
    return text::EqualsI(path, folder) ||
           (text::StartsWithI(path, folder) && path.size() > folder.size() && path[folder.size()] == u'\\');
}

Refusal Place(const std::u16string& p, bool) {
    if (SameOrBelow(p, u"C:\\Windows")) return Refusal::WindowsFolder;
    if (SameOrBelow(p, u"C:\\Users\\Bob\\Documents")) return Refusal::PersonalFolder;
    for (const char16_t* f : {u"C:\\Program Files", u"C:\\Users\\Bob", u"C:\\ProgramData"})
        if (SameOrBelow(f, p)) return Refusal::ProtectedFolder;
    if (SameOrBelow(p, u"C:\\Program Files\\Other") || SameOrBelow(u"C:\\Program Files\\Other", p))
        return Refusal::OtherProgram;
    return Refusal::None;
}

undoplan::World MadeUpMachine() {
    undoplan::World w;
    w.longForm = [](const std::u16string& p) {
        if (text::StartsWithI(p, u"C:\\PROGRA~1\\")) return u"C:\\Program Files\\" + p.substr(12);
        return p;
    };
    // Names decide what is there, so the fuzzer can reach every case.
    w.existence = [](const std::u16string& p) {
        if (text::EqualsI(text::Upper(p).substr(p.size() >= 4 ? p.size() - 4 : 0), u".DIR")) return Existence::Folder;
        if (p.find(u'~') != std::u16string::npos) return Existence::Missing;
        return Existence::File;
    };
    w.place = Place;
    w.serviceImage = [](const std::u16string& name) -> std::optional<std::u16string> {
        if (name.empty() || name[0] == u'X') return std::nullopt;
        if (name[0] == u'W') return u"\\SystemRoot\\System32\\" + name + u".exe";
        if (name[0] == u'Q') return u"\"C:\\Program Files\\App\\" + name + u".exe\" -k";
        return u"C:\\Program Files\\App\\" + name + u".exe";
    };
    w.expand = [](const std::u16string& t) { return t; };
    w.windowsFolder = u"C:\\Windows";
    w.processes = {{10, u"C:\\Program Files\\App\\app.exe"}, {11, u"C:\\Windows\\explorer.exe"},
                   {12, u"C:\\Program Files\\Other\\other.exe"}};
    w.uninstallEntry = [](regfile::Root, const std::u16string& key) {
        return text::Upper(key).find(u"OTHER") != std::u16string::npos ? undoplan::EntryState::OtherProgram : undoplan::EntryState::Removable;
    };
    return w;
}

bool AcceptedFile(const undoplan::Plan& plan, const std::u16string& path) {
    return std::any_of(plan.files.begin(), plan.files.end(), [&](const undoplan::FileItem& f) {
        return f.refusal == Refusal::None && text::EqualsI(f.path, path);
    });
}

}  // namespace

// Input: two bytes give the protocol's length in UTF-16 units; the protocol's text follows, then
// the undo file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const size_t split = r.Byte() | (static_cast<size_t>(r.Byte()) << 8);
    const std::u16string all = r.Rest16();
    const std::u16string protocolText = all.substr(0, std::min(split, all.size()));
    const std::u16string undoText = all.substr(std::min(split, all.size()));
    const regfile::File undo = regfile::ParseText(undoText, pvfuzz::Widen);
    const undoplan::World world = MadeUpMachine();
    const undoplan::Plan plan = undoplan::MakePlan(protocol::SplitProtocol(protocolText), &undo, world);

    const auto fc = plan.FileCounts(), sc = plan.ServiceCounts(), rc = plan.RegistryCounts();
    PV_FUZZ_CHECK(fc.accepted + fc.refused == plan.files.size());
    PV_FUZZ_CHECK(sc.accepted + sc.refused == plan.services.size());
    PV_FUZZ_CHECK(rc.accepted + rc.refused == plan.registry.size());

    // An accepted file is a plain drive path of a place that may be touched.
    for (const auto& f : plan.files) {
        if (f.refusal != Refusal::None) continue;
        const auto plain = pathtext::PlainDrivePath(f.path);
        PV_FUZZ_CHECK(plain.refusal == pathtext::Refusal::None);
        PV_FUZZ_CHECK(Place(f.path, false) == Refusal::None);
        PV_FUZZ_CHECK(!SameOrBelow(f.path, u"C:\\Windows"));
    }
    // A folder goes only when it held an accepted file, and only where it may be touched.
    for (const auto& d : plan.folders) {
        PV_FUZZ_CHECK(Place(d.path, true) == Refusal::None);
        PV_FUZZ_CHECK(std::any_of(plan.files.begin(), plan.files.end(), [&](const undoplan::FileItem& f) {
            return f.refusal == Refusal::None && SameOrBelow(f.path, d.path) && !text::EqualsI(f.path, d.path);
        }));
    }
    // Services and processes only of accepted programs.
    for (const auto& s : plan.services)
        if (s.refusal == Refusal::None) PV_FUZZ_CHECK(AcceptedFile(plan, s.image));
    for (const auto& p : plan.processes) PV_FUZZ_CHECK(AcceptedFile(plan, p.image));
    // Registry changes only where a protocol records them, never to another program's entry.
    for (const auto& item : plan.registry) {
        if (item.refusal != Refusal::None) continue;
        PV_FUZZ_CHECK(item.action != undoplan::RegAction::None);
        PV_FUZZ_CHECK(item.root != regfile::Root::CurrentUser && item.root != regfile::Root::CurrentConfig);
        if (item.action == undoplan::RegAction::DeleteEntry) PV_FUZZ_CHECK(text::Upper(item.key).find(u"OTHER") == std::u16string::npos);
    }
    return 0;
}
