// The viewer's tree of an install protocol or an uninstall record (monitoring/protocol_view_tree).
#include <unordered_set>

#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_view_tree.h"

using namespace pv;
using namespace pv::protocol_view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const bool recordMode = r.Byte() & 1;
    const std::u16string text = r.Rest16();
    SummaryTexts texts;
    texts.tookMs = u"%1 %2 %1";
    ProtocolViewTree t;
    t.AddHeaderLine(u"");
    t.AddProtocolSummary(text, texts);
    t.AddFileBranch(text, recordMode);
    t.AddRegistryBranch(text);

    // Every node is reached once from the top level, its parent link matches, and no node has
    // two children of the same caption unless one of them is a leaf.
    const auto& nodes = t.Nodes();
    std::vector<uint32_t> stack(t.TopLevel().rbegin(), t.TopLevel().rend());
    std::vector<bool> seen(nodes.size());
    size_t reached = 0;
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        PV_FUZZ_CHECK(i < nodes.size() && !seen[i]);
        seen[i] = true;
        ++reached;
        std::unordered_set<std::u16string> folders;
        for (uint32_t c : nodes[i].children) {
            PV_FUZZ_CHECK(c < nodes.size() && nodes[c].parent == i);
            if (nodes[c].intermediate) PV_FUZZ_CHECK(folders.insert(nodes[c].caption).second);
            stack.push_back(c);
        }
    }
    PV_FUZZ_CHECK(reached == nodes.size());
    for (const ProtocolViewNode& n : nodes) {
        if (n.kind == Kind::File) PV_FUZZ_CHECK(!n.intermediate && text.find(n.path) != std::u16string::npos);
        if (n.intermediate) PV_FUZZ_CHECK(!n.caption.empty() && n.caption.find(u'\\') == std::u16string::npos);
    }
    return 0;
}
