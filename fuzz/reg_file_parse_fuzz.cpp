// Registry files in the registry editor's text format (monitoring/reg_file_parse): undo files
// and other programs' .reg files, read without touching the registry.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "monitoring/reg_file_parse.h"

using namespace pv;

namespace {

std::u16string Utf8AsBytes(std::string_view bytes) { return pvfuzz::Widen(bytes); }

// What must hold for any file: problems and keys carry real line numbers in order, nothing is
// read from a file without a header, removed keys and removed values carry nothing.
void Check(const regfile::File& f, size_t lineCount) {
    if (f.format == regfile::Format::Unknown) {
        PV_FUZZ_CHECK(f.keys.empty());
        return;
    }
    size_t last = 0;
    for (const auto& k : f.keys) {
        PV_FUZZ_CHECK(k.line >= 2 && k.line <= lineCount);
        PV_FUZZ_CHECK(k.line > last);
        last = k.line;
        if (k.remove) PV_FUZZ_CHECK(k.values.empty());
        PV_FUZZ_CHECK(k.path.empty() || (k.path.front() != u'\\' && k.path.back() != u'\\'));
        PV_FUZZ_CHECK(k.path.find(u"\\\\") == std::u16string::npos);
        for (const auto& v : k.values) {
            PV_FUZZ_CHECK(v.line >= k.line && v.line <= lineCount);
            if (v.remove) PV_FUZZ_CHECK(v.data.empty());
        }
    }
    for (const auto& p : f.problems) PV_FUZZ_CHECK(p.line >= 1 && p.line <= lineCount);
}

// Lines end at CR LF, LF or a lone CR.
size_t LineCount(std::u16string_view text) {
    size_t n = 1;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    const regfile::File fromBytes = regfile::ParseBytes(bytes, pvfuzz::Widen, Utf8AsBytes);
    // Every decoding yields at most one line per code unit (plus the first).
    Check(fromBytes, size + 1);
    const std::u16string text = pvfuzz::Utf16(data, size);
    const regfile::File fromText = regfile::ParseText(text, pvfuzz::Widen);
    Check(fromText, LineCount(text));
    // A file given as UTF-16LE with its mark reads as its text does.
    std::string marked = "\xff\xfe";
    marked.append(reinterpret_cast<const char*>(data), size & ~size_t{1});
    const regfile::File again = regfile::ParseBytes(marked, pvfuzz::Widen, Utf8AsBytes);
    PV_FUZZ_CHECK(again.format == fromText.format);
    PV_FUZZ_CHECK(again.keys == fromText.keys);
    return 0;
}
