/*
 * Reads and edits the browsers' JSON configuration files without keeping any state between calls.
 * Each function parses the bytes with json::Parse, looks members up by path, and either copies
 * fields out or deletes parts and writes the tree back with json::Write. Ids arrive as UTF-16 and
 * are used in two ways. Array elements and Firefox ids are compared as text, ignoring case. Member
 * names are converted to UTF-8 and matched exactly through json::Remove.
 */
#include "plugins/browser_config_parse.h"

#include "foundation/text_parse.h"
#include "plugins/json_parse.h"

namespace pv::plugins {

namespace {

// ToUtf8 turns an unpaired surrogate into U+FFFD, so such an id can never match a member key
// exactly.
std::string Utf8Of(std::u16string_view s) { return json::ToUtf8(s); }

// Takes the first string element equal to id (ignoring case) out of the array at path.
bool RemoveFirstFromArray(json::Value& root, const std::vector<std::string_view>& path, std::u16string_view id) {
    json::Value* a = json::Find(root, path);
    if (!a || !a->IsArray()) return false;
    for (auto it = a->items.begin(); it != a->items.end(); ++it)
        if (it->IsString() && text::EqualsI(json::Text(*it), id)) {
            // Erasing invalidates the iterator, so the loop has to end here rather than continue.
            a->items.erase(it);
            return true;
        }
    return false;
}

}  // namespace

std::optional<ChromeManifest> ParseChromeManifest(std::string_view bytes) {
    auto root = json::Parse(bytes);
    // A document that parses but is an array or a scalar, such as "[1]", is refused just like
    // broken JSON.
    if (!root || !root->IsObject()) return std::nullopt;
    ChromeManifest m;
    // StringAt yields empty for a missing or non-string member, so an "author" object gives an
    // empty Author.
    m.Name = json::StringAt(*root, {"name"});
    m.Version = json::StringAt(*root, {"version"});
    m.Author = json::StringAt(*root, {"author"});
    m.Description = json::StringAt(*root, {"description"});
    m.DefaultLocale = json::StringAt(*root, {"default_locale"});
    // Falls back to "en" also when "default_locale" is present but empty or not a string.
    if (m.DefaultLocale.empty()) m.DefaultLocale = u"en";
    return m;
}

std::u16string MessageKey(std::u16string_view t) {
    // Needs at least 8 units and "__MSG" somewhere in the upper-cased text. It then drops 6 units
    // from the front and 2 from the back: "__MSG_appName__" (15 units) gives substr(6, 7) =
    // "appName". "__MSG__" has only 7 units and gives empty.
    if (t.size() < 8 || text::Upper(t).find(u"__MSG") == std::u16string::npos) return {};
    return std::u16string(t.substr(6, t.size() - 8));
}

std::optional<std::u16string> LookupMessage(std::string_view messagesBytes, std::u16string_view key) {
    if (key.empty()) return std::nullopt;
    auto root = json::Parse(messagesBytes);
    if (!root) return std::nullopt;
    // Only ASCII A–Z are lowered (by adding 32); any other character stays as it is.
    std::u16string lower(key);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    // Tries the exact key first, then the lower-cased one. An already lower-case key is simply
    // tried twice with the same result.
    for (const std::u16string& k : {std::u16string(key), lower}) {
        const std::string k8 = Utf8Of(k);
        // A key whose entry has no string "message" member falls through to the next candidate,
        // and finally to nullopt.
        const json::Value* msg = json::Find(*root, {k8, "message"});
        if (msg && msg->IsString()) return json::Text(*msg);
    }
    return std::nullopt;
}

std::vector<std::u16string> ChromeSettingsIds(std::string_view bytes) {
    std::vector<std::u16string> ids;
    auto root = json::Parse(bytes);
    if (!root) return ids;
    const json::Value* s = json::Find(*root, {"extensions", "settings"});
    if (!s || !s->IsObject()) return ids;
    // Keys are decoded (escapes resolved) and kept in file order, with duplicate keys listed once
    // each.
    for (const json::Member& m : s->members) ids.push_back(json::Text(m.rawKey));
    return ids;
}

std::optional<std::string> RemoveFromChromePreferences(std::string_view bytes, std::u16string_view id) {
    auto root = json::Parse(bytes);
    if (!root) return std::nullopt;
    const std::string id8 = Utf8Of(id);
    // Each removal is independent: a missing path or a missing element is skipped, and the file is
    // still written.
    RemoveFirstFromArray(*root, {"extensions", "toolbar"}, id);
    RemoveFirstFromArray(*root, {"extensions", "install_signature", "ids"}, id);
    RemoveFirstFromArray(*root, {"one_click_install_disabled_extensions"}, id);
    // Member names are matched exactly, so these three removals are case-sensitive, unlike the
    // three array removals above.
    json::Remove(*root, {"extensions", "opsettings"}, id8);
    json::Remove(*root, {"extensions", "settings"}, id8);
    json::Remove(*root, {"protection", "macs", "extensions", "settings"}, id8);
    // The output is compact: white space from the input is gone, but every untouched string and
    // number is copied byte for byte.
    return json::Write(*root);
}

std::optional<std::string> RemoveFromChromeSecurePreferences(std::string_view bytes, std::u16string_view id) {
    auto root = json::Parse(bytes);
    if (!root) return std::nullopt;
    const std::string id8 = Utf8Of(id);
    // The tree may already be changed when the second removal fails; it is then discarded and
    // nothing is written.
    if (!json::Remove(*root, {"extensions", "settings"}, id8)) return std::nullopt;
    if (!json::Remove(*root, {"protection", "macs", "extensions", "settings"}, id8)) return std::nullopt;
    return json::Write(*root);
}

std::optional<std::vector<FirefoxAddon>> ParseFirefoxExtensions(std::string_view bytes) {
    auto root = json::Parse(bytes);
    if (!root) return std::nullopt;
    std::vector<FirefoxAddon> out;
    const json::Value* addons = json::Get(*root, "addons");
    // A file that parses but has no "addons" array yields an empty list, not nullopt.
    if (!addons || !addons->IsArray()) return out;
    for (const json::Value& a : addons->items) {
        const json::Value* id = json::Get(a, "id");
        const json::Value* name = json::Find(a, {"defaultLocale", "name"});
        // An entry without a string "id" and a string "defaultLocale.name" is not listed at all.
        if (!id || !id->IsString() || !name || !name->IsString()) continue;
        FirefoxAddon f;
        f.Id = json::Text(*id);
        f.Name = json::Text(*name);
        f.Type = json::StringAt(a, {"type"});
        // Themes are recognised by "type" ignoring case, and dropped before their remaining fields
        // are read.
        if (text::Upper(f.Type) == u"THEME") continue;
        f.Version = json::StringAt(a, {"version"});
        f.Creator = json::StringAt(a, {"defaultLocale", "creator"});
        f.Description = json::StringAt(a, {"defaultLocale", "description"});
        f.Path = json::StringAt(a, {"path"});
        const json::Value* active = json::Get(a, "active");
        // Only a literal false marks an add-on inactive; a missing "active", true, or any other
        // value counts as active.
        f.Active = !(active && active->kind == json::Value::False);
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<std::string> RemoveFromFirefoxExtensions(std::string_view bytes, std::u16string_view id) {
    auto root = json::Parse(bytes);
    if (!root) return std::nullopt;
    json::Value* addons = json::Get(*root, "addons");
    // A missing, non-array or empty "addons" is refused. A non-empty array with no match is not
    // refused.
    if (!addons || !addons->IsArray() || addons->items.empty()) return std::nullopt;
    for (auto it = addons->items.begin(); it != addons->items.end(); ++it) {
        const json::Value* aid = json::Get(*it, "id");
        if (aid && aid->IsString() && text::EqualsI(json::Text(*aid), id)) {
            // Only the first case-insensitive match is removed; the erase invalidates the
            // iterator, so the loop breaks.
            addons->items.erase(it);
            break;
        }
    }
    // When nothing matched, the file is still rewritten, which only drops its white space.
    return json::Write(*root);
}

}  // namespace pv::plugins
