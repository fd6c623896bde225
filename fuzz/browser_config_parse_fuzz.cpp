// The readers and edits of the browsers' files (plugins/browser_config_parse): the first byte
// chooses the reader, the rest is the file. An edit never adds anything: its result reads again,
// is no longer than the input and no longer lists the removed id.
#include "fuzz/fuzz_input.h"
#include "plugins/browser_config_parse.h"
#include "plugins/json_parse.h"

using namespace pv::plugins;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const uint8_t which = r.Byte();
    const std::string_view file = size > 0 ? pvfuzz::Bytes(data + 1, size - 1) : std::string_view();
    const std::u16string id = u"aaa";
    switch (which % 5) {
        case 0: {
            const auto m = ParseChromeManifest(file);
            if (m) (void)MessageKey(m->Name);
            break;
        }
        case 1: (void)LookupMessage(file, u"appName"); break;
        case 2: {
            const auto out = RemoveFromChromePreferences(file, id);
            if (!out) break;
            PV_FUZZ_CHECK(out->size() <= file.size());
            PV_FUZZ_CHECK(pv::json::Parse(*out).has_value());
            // One "extensions.settings" member of that id is gone, the others stay.
            auto count = [&](std::string_view bytes) {
                size_t n = 0;
                for (const auto& e : ChromeSettingsIds(bytes)) n += e == id;
                return n;
            };
            const size_t before = count(file);
            PV_FUZZ_CHECK(count(*out) == (before > 0 ? before - 1 : 0));
            break;
        }
        case 3: {
            const auto out = RemoveFromChromeSecurePreferences(file, id);
            if (!out) break;
            PV_FUZZ_CHECK(out->size() < file.size());
            PV_FUZZ_CHECK(pv::json::Parse(*out).has_value());
            break;
        }
        case 4: {
            const auto list = ParseFirefoxExtensions(file);
            const auto out = RemoveFromFirefoxExtensions(file, id);
            if (!out) break;
            PV_FUZZ_CHECK(list.has_value());
            PV_FUZZ_CHECK(out->size() <= file.size());
            const auto after = ParseFirefoxExtensions(*out);
            PV_FUZZ_CHECK(after.has_value() && after->size() <= list->size());
            break;
        }
    }
    return 0;
}
