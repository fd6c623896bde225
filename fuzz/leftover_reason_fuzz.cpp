// Why a leftover was found and whether it comes preselected (uninstall/leftover_reason).
#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "uninstall/leftover_reason.h"

using namespace pv;
using namespace pv::leftover;

namespace {

// The input's text split at U+0001 into the install folder and the rest.
void Split(const std::u16string& s, std::u16string& first, std::u16string& rest) {
    const size_t at = s.find(u'\x01');
    first = s.substr(0, at);
    rest = at == std::u16string::npos ? std::u16string() : s.substr(at + 1);
}

bool Inside(std::u16string_view path, std::u16string_view folder) {
    const auto p = pathtext::PlainDrivePath(path), f = pathtext::PlainDrivePath(folder);
    return p.refusal == pathtext::Refusal::None && f.refusal == pathtext::Refusal::None &&
           pathtext::IsSameOrBelow(p.path, f.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const auto source = static_cast<FileSource>(r.Byte() % 5);
    std::u16string folder, rest;
    Split(r.Rest16(), folder, rest);
    // The search gives both in their plain form; the rules below are those of that form.
    bool plain = true;
    for (std::u16string* t : {&folder, &rest}) {
        const auto p = pathtext::PlainDrivePath(*t);
        if (p.refusal == pathtext::Refusal::None) *t = p.path;
        else plain = plain && t->empty();
    }

    // Only what lies in the install folder is the program's own, and only that is preselected
    // among files; whatever listing found it, a file there is the program's own.
    const Reason file = FileReason(rest, folder, source);
    if (file == Reason::OwnFolder && plain) PV_FUZZ_CHECK(!folder.empty() && Inside(rest, folder));
    if (!folder.empty() && Inside(rest, folder)) PV_FUZZ_CHECK(file == Reason::OwnFolder);
    if (IsPreselected(file)) PV_FUZZ_CHECK(file == Reason::OwnFolder);

    // Registry data is the program's own only when every path it names lies in the folder.
    std::vector<std::u16string> texts;
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find(u'\x02', at), rest.size());
        texts.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    const Reason reg = RegistryReason(texts, folder);
    PV_FUZZ_CHECK(reg == Reason::OwnReference || reg == Reason::SharedReference || reg == Reason::Reference);
    if (folder.empty()) PV_FUZZ_CHECK(reg != Reason::OwnReference);
    // Adding a text that names a path elsewhere never makes data more certainly the program's.
    if (reg == Reason::SharedReference) {
        texts.push_back(folder + u"\\x");
        PV_FUZZ_CHECK(RegistryReason(texts, folder) == Reason::SharedReference);
    }

    // The words stored in the record read back as what they were.
    for (Reason x : {file, reg}) {
        const std::u16string_view w = ReasonWord(x);
        if (!w.empty()) PV_FUZZ_CHECK(ReasonFromWord(w) == x);
    }
    if (const auto back = ReasonFromWord(rest)) PV_FUZZ_CHECK(text::EqualsI(ReasonWord(*back), rest));
    if (const auto back = OutcomeFromWord(rest)) PV_FUZZ_CHECK(text::EqualsI(OutcomeWord(*back), rest));
    return 0;
}
