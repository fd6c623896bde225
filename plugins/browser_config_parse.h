// What the plug-in list reads from the browsers' own files, and the edits a removal makes to
// them. Pure: the files' bytes in, data or the changed bytes out. Every edit keeps the rest of
// the file as it was read (json_parse).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::plugins {

// ---- Chrome and Opera -------------------------------------------------------------------

// An extension's "manifest.json". nullopt when it does not parse as a JSON object.
struct ChromeManifest {
    std::u16string Name, Version, Author, Description;
    std::u16string DefaultLocale;  // "en" when the manifest names none
};
std::optional<ChromeManifest> ParseChromeManifest(std::string_view bytes);

// A name or description that refers to the messages file ("__MSG_key__", in any case): its key;
// empty when the text is no such reference.
std::u16string MessageKey(std::u16string_view text);
// The message of a locale's "messages.json": key + ".message", else the key in lower case +
// ".message". nullopt when neither is there (or the file does not parse).
std::optional<std::u16string> LookupMessage(std::string_view messagesBytes, std::u16string_view key);

// The extension ids of a "Preferences" or "Secure Preferences" file (the members of
// "extensions.settings"); empty when there are none or the file does not parse.
std::vector<std::u16string> ChromeSettingsIds(std::string_view bytes);

// "Preferences" without the extension: the first element equal to the id (ignoring case) taken
// out of "extensions.toolbar", "extensions.install_signature.ids" and
// "one_click_install_disabled_extensions"; the members "extensions.opsettings.<id>",
// "extensions.settings.<id>" and "protection.macs.extensions.settings.<id>" removed where they
// are. nullopt when the file does not parse (it is then left alone).
std::optional<std::string> RemoveFromChromePreferences(std::string_view bytes, std::u16string_view id);
// "Secure Preferences" without the extension: "extensions.settings.<id>" and
// "protection.macs.extensions.settings.<id>" removed. nullopt when the file does not parse or
// either member is missing (it is then left alone).
std::optional<std::string> RemoveFromChromeSecurePreferences(std::string_view bytes, std::u16string_view id);

// ---- Firefox ----------------------------------------------------------------------------

struct FirefoxAddon {
    std::u16string Id, Name, Type, Version, Creator, Description;
    std::u16string Path;  // as recorded ("path"), not checked
    bool Active = true;
};
// The add-ons of a profile's "extensions.json" that the list shows: elements of "addons" with
// an "id" and a "defaultLocale.name", themes left out. nullopt when the file does not parse.
std::optional<std::vector<FirefoxAddon>> ParseFirefoxExtensions(std::string_view bytes);
// "extensions.json" without the first add-on whose id equals `id` (ignoring case); unchanged
// otherwise. nullopt when the file does not parse or has no non-empty "addons" array.
std::optional<std::string> RemoveFromFirefoxExtensions(std::string_view bytes, std::u16string_view id);

}  // namespace pv::plugins
