// The protocol made from two snapshots (snapshots/snapshot_protocol): any registry path and any
// display name; the protocol's text reads back through the protocol reader with the counts it
// claims, the file name holds nothing a file name cannot, the value name comes back whole; the
// wizard's preselection names a rule for every entry it leaves unchecked and ignores case.
#include <set>

#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/reg_file_parse.h"
#include "snapshots/snapshot_preselect.h"
#include "snapshots/snapshot_protocol.h"
#include "foundation/text_parse.h"

using namespace pv::snapshots;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::u16string text = pvfuzz::Utf16(data + 1, size - 1);
    // The first byte picks which split points hold a value.
    const unsigned mask = data[0];
    int calls = 0;
    const ValueExists exists = [&](std::u16string_view, std::u16string_view, std::u16string_view) {
        return ((mask >> (calls++ % 8)) & 1) != 0;
    };
    const std::u16string clean = CleanProtocolName(text);
    PV_FUZZ_CHECK(clean.size() <= 201);
    for (char16_t c : clean) PV_FUZZ_CHECK(c >= 0x20 && std::u16string_view(u"*?:/\\\"<>|").find(c) == std::u16string_view::npos);

    ProtocolContent content;
    content.displayNames = {text};
    content.files = {{text, 7}};
    for (const std::u16string root : {u"HKEY_LOCAL_MACHINE\\", u"HKEY_USERS\\"})
        if (auto name = SplitRegistryPath(root + text, exists)) {
            PV_FUZZ_CHECK(name->root + u"\\" + name->key + u"\\" + name->value == root + text);
            content.registry.push_back(*name);
            const std::u16string key = UninstallKeyOf(*name);
            if (!key.empty()) content.uninstallKeys.push_back(key);
        }
    const auto lines = pv::protocol::SplitProtocol(ProtocolText(content));
    PV_FUZZ_CHECK(pv::protocol::IsCurrent(lines));
    const auto values = pv::protocol::Integer(lines, u"Info", u"RegistryValues");
    PV_FUZZ_CHECK(values && static_cast<size_t>(*values) == pv::protocol::Section(lines, u"Registry").size());
    const auto undo = pv::regfile::ParseText(UndoText(content), nullptr);
    size_t read = 0;
    for (const auto& k : undo.keys)
        for (const auto& v : k.values) {
            PV_FUZZ_CHECK(v.remove);
            ++read;
        }
    PV_FUZZ_CHECK(read == static_cast<size_t>(*values) || !undo.problems.empty());

    const PreselectFolders folders{u"C:\\Windows", {u"C:\\Users\\me\\AppData\\Local\\Temp", text}};
    for (const std::u16string& path : {text, u"HKEY_LOCAL_MACHINE\\" + text, u"C:\\" + text}) {
        const Preselection p = Preselect(path, folders);
        PV_FUZZ_CHECK(p.checked == (p.kind == NoiseKind::None));
        PV_FUZZ_CHECK(p.rule.empty() == p.checked);
        PV_FUZZ_CHECK(Preselect(pv::text::Upper(path), folders).kind == p.kind);
    }
    return 0;
}
