// Paths of programs as text (uninstall/program_paths_parse): a 32-bit program's paths as it
// means them, and where a program's data lies by the name of its folder.
#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "uninstall/program_paths_parse.h"

using namespace pv;
using namespace pv::programpaths;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const uint8_t mode = r.Byte();
    const std::u16string s = r.Rest16();

    // Renaming only inserts "(x86)" into variable names: without those the texts are the same.
    // (Applying it twice may rename again: "%ProgramFiles%ProgramFiles%" gains a second variable
    // once the first one's closing "%" stands before "ProgramFiles%"; the text is renamed once.)
    const std::u16string v = ThirtyTwoBitVariables(s);
    auto withoutX86 = [](const std::u16string& t) {
        std::u16string u = text::Upper(t), out;
        for (size_t i = 0; i < u.size();) {
            if (u.compare(i, 5, u"(X86)") == 0) i += 5;
            else out.push_back(u[i++]);
        }
        return out;
    };
    PV_FUZZ_CHECK(v.size() >= s.size() && (v.size() - s.size()) % 5 == 0);
    PV_FUZZ_CHECK(withoutX86(v) == withoutX86(s));

    // Only paths in System32 or Sysnative of the Windows folder change, and they stay in it.
    const std::u16string windows = (mode & 1) ? u"C:\\Windows" : u"D:\\WINNT";
    const std::u16string p = ThirtyTwoBitFilePath(s, windows);
    if (!text::StartsWithI(s, windows + u"\\")) PV_FUZZ_CHECK(p == s);
    else PV_FUZZ_CHECK(text::StartsWithI(p, windows + u"\\"));

    // The path below a root never starts or ends with a backslash, and the root and it give the
    // folder back.
    const std::vector<std::u16string> roots = {u"C:\\Program Files", u"C:\\Program Files (x86)",
                                               u"C:\\Users\\Bob\\AppData\\Local\\Programs"};
    const std::u16string rel = RelativeToRoots(s, roots);
    const auto plain = pathtext::PlainDrivePath(s);
    if (!rel.empty()) PV_FUZZ_CHECK(rel.front() != u'\\' && rel.back() != u'\\');
    if (!rel.empty() && plain.refusal == pathtext::Refusal::None && plain.path == s) {
        PV_FUZZ_CHECK(rel.front() != u'\\' && rel.back() != u'\\');
        bool matched = false;
        for (const auto& root : roots) matched = matched || text::EqualsI(root + u"\\" + rel, s);
        PV_FUZZ_CHECK(matched);
    }
    (void)IsSharedName(s);
    return 0;
}
