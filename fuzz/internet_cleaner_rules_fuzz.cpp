// The Internet Cleaner's text rules (cleaners/internet_cleaner_rules): texts from prefs.js, cookie
// hosts and folder listings that other programs write.
#include "cleaners/internet_cleaner_rules.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;
using namespace pv::ic;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);

    const std::u16string cache = FirefoxCacheParent(text);
    PV_FUZZ_CHECK(cache.empty() || cache.size() > 2);
    PV_FUZZ_CHECK(cache.size() <= text.size());

    // A host is safe with itself on the list, whatever else the list holds; never on an empty list.
    const std::vector<std::u16string> parts = [&] {
        std::vector<std::u16string> v;
        for (auto p : text::SplitNonEmpty(text, u'\n')) v.emplace_back(p);
        return v;
    }();
    const SafeHosts safe = MakeSafeHosts(parts);
    PV_FUZZ_CHECK(!IsSafeCookieHost(text, SafeHosts{}));
    for (const auto& p : parts) {
        const std::u16string_view t = text::Trim(p);
        const bool plain = !t.empty() && t.front() != u'.' && t.back() != u'/' && t.find(u":\\") == std::u16string_view::npos &&
                           text::Trim(t).size() == t.size();
        if (plain) PV_FUZZ_CHECK(IsSafeCookieHost(t, safe));
        (void)IsSafeCookieHost(p, safe);
    }
    (void)CookieHostOfLocation(text);

    const UserFolders f = SplitUserFolders(text);
    PV_FUZZ_CHECK(f.root.empty() == f.currentUser.empty());
    if (!f.currentUser.empty()) {
        PV_FUZZ_CHECK(f.currentUser.find(u'\\') == std::u16string::npos);
        // Switching to the same user changes nothing.
        PV_FUZZ_CHECK(SwitchUserPath(text, f.currentUser, f.currentUser) == text);
    }
    for (const auto& u : OtherUsers(parts, f.currentUser)) PV_FUZZ_CHECK(!u.empty() && u[0] != u'.');

    const std::vector<std::u16string> orphans = OrphanedOperaIcons(text, parts, parts);
    for (const auto& o : orphans) PV_FUZZ_CHECK(!o.empty());
    return 0;
}
