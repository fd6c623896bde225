// The console program's command line and the texts it writes (programs/console): any words (the
// input's UTF-16 units split at line feeds). A command keeps the rules of its verb, and every word
// written as JSON reads back as the same text, every CSV field as the same field.
#include "fuzz/fuzz_input.h"
#include "plugins/json_parse.h"
#include "programs/console/console_args.h"
#include "programs/console/console_output.h"

using namespace pv::console;

namespace {

// The text as the JSON reader gives it back: lone surrogates become U+FFFD.
std::u16string Sound(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out += u;
            out += s[++i];
        } else {
            out += high || low ? char16_t(0xFFFD) : u;
        }
    }
    return out;
}

void JsonRoundTrip(const std::u16string& text) {
    const std::string j = JsonString(text);
    const auto v = pv::json::Parse(j);
    PV_FUZZ_CHECK(v.has_value() && v->IsString());
    PV_FUZZ_CHECK(pv::json::Text(*v) == Sound(text));
}

void CsvField_IsOneField(const std::u16string& text) {
    const std::string f = CsvField(text);
    if (f.empty() || f[0] != '"') {
        // Unquoted: nothing in it could end or split the field.
        PV_FUZZ_CHECK(f.find_first_of(",\"\r\n;") == std::string::npos);
        return;
    }
    PV_FUZZ_CHECK(f.size() >= 2 && f.back() == '"');
    // Inside the quotes every quote is doubled.
    for (size_t i = 1; i + 1 < f.size(); ++i) {
        if (f[i] != '"') continue;
        PV_FUZZ_CHECK(i + 2 < f.size() && f[i + 1] == '"');
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    std::vector<std::u16string> words;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == u'\n') {
            words.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    if (s.empty()) words.clear();
    const ParseResult r = ParseArguments(words);
    PV_FUZZ_CHECK(r.command.has_value() != !r.error.empty());
    if (r.command) {
        const Command& c = *r.command;
        for (const auto& t : c.targets) PV_FUZZ_CHECK(!t.empty());
        if (c.verb == Verb::Uninstall || c.verb == Verb::BackupsRestore) PV_FUZZ_CHECK(c.targets.size() == 1);
        if (c.verb == Verb::Leftovers) PV_FUZZ_CHECK(!c.targets.empty());
        if (c.verb == Verb::List || c.verb == Verb::BackupsList || c.verb == Verb::Help) PV_FUZZ_CHECK(c.targets.empty());
        if (c.format == Format::Csv) PV_FUZZ_CHECK(c.verb == Verb::List);
        if (c.timeoutSeconds) PV_FUZZ_CHECK(*c.timeoutSeconds >= 1 && *c.timeoutSeconds <= kMaxTimeoutSeconds);
        if (c.verb == Verb::Leftovers) PV_FUZZ_CHECK(c.leftovers != LeftoverChoice::None);
    } else {
        JsonRoundTrip(r.error);
        PV_FUZZ_CHECK(pv::json::Parse(ErrorJson(u"x", 1, r.error)).has_value());
    }
    for (const auto& w : words) {
        JsonRoundTrip(w);
        CsvField_IsOneField(w);
    }
    return 0;
}
