#include "uninstall/leftover_reason.h"

#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"

namespace pv::leftover {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiAlnum(char16_t c) { return IsAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// The folder without a trailing backslash (a drive root keeps it: "C:\").
std::u16string_view WithoutTrailingSlash(std::u16string_view f) {
    while (f.size() > 3 && IsSlash(f.back())) f.remove_suffix(1);
    return f;
}

// Whether the text at `at` names the folder or something in it: the folder's text (slashes of
// either kind, any case) followed by the end or a character that cannot continue its last name.
// A blank can ("App Data" is not "App"), so a reference followed by one counts as elsewhere.
bool NamesFolder(std::u16string_view text, size_t at, std::u16string_view folder) {
    if (folder.empty() || text.size() - at < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        const char16_t a = text[at + i], b = folder[i];
        if (IsSlash(a) && IsSlash(b)) continue;
        if (text::UpperUnit(a) != text::UpperUnit(b)) return false;
    }
    if (IsSlash(folder.back())) return true;  // a drive root holds everything on it
    const size_t next = at + folder.size();
    if (next == text.size()) return true;
    switch (text[next]) {
    case u'\\': case u'/': case u'"': case u'\'': case u';': case u'|': case u',': case u'\0':
        return true;
    default:
        return false;
    }
}

}  // namespace

Confidence ConfidenceOf(Reason reason) {
    switch (reason) {
    case Reason::OwnFolder:
    case Reason::OwnReference:
        return Confidence::High;
    case Reason::SharedReference:
    case Reason::Reference:
    case Reason::WatchedFolder:
    case Reason::ProtocolFolder:
    case Reason::ProductPlace:
        return Confidence::Medium;
    case Reason::NameMatch:
    case Reason::None:
        break;
    }
    return Confidence::Low;
}

Reason FileReason(std::u16string_view path, std::u16string_view installFolder, FileSource source) {
    const std::u16string_view folder = WithoutTrailingSlash(installFolder);
    if (!folder.empty() && pathtext::IsSameOrBelow(WithoutTrailingSlash(path), folder)) return Reason::OwnFolder;
    switch (source) {
    case FileSource::WatchedFolder: return Reason::WatchedFolder;
    case FileSource::ProtocolFolder: return Reason::ProtocolFolder;
    case FileSource::ProtocolByName: return Reason::NameMatch;
    case FileSource::ProductPlace: return Reason::ProductPlace;
    case FileSource::InstallFolder: break;
    }
    // Listed from the install folder yet not in it (the folder was reached by another name):
    // nothing certain can be said of it.
    return Reason::None;
}

Reason RegistryReason(const std::vector<std::u16string>& texts, std::u16string_view installFolder) {
    const std::u16string_view folder = WithoutTrailingSlash(installFolder);
    bool inside = false, elsewhere = false;
    for (const std::u16string& t : texts) {
        for (size_t i = 0; i < t.size(); ++i) {
            const bool boundary = i == 0 || !IsAsciiAlnum(t[i - 1]);
            if (!boundary) continue;
            // A drive path: "X:\" or "X:/".
            if (IsAsciiLetter(t[i]) && i + 2 < t.size() && t[i + 1] == u':' && IsSlash(t[i + 2])) {
                if (NamesFolder(t, i, folder)) inside = true;
                else elsewhere = true;
                i += 2;
                continue;
            }
            // A share: "\\server\..." (not the "\\?\" or "\\.\" prefixes, whose drive path
            // follows and is read on its own).
            if (t[i] == u'\\' && i + 2 < t.size() && t[i + 1] == u'\\' && IsAsciiAlnum(t[i + 2])) {
                elsewhere = true;
                i += 2;
            }
        }
    }
    if (elsewhere) return Reason::SharedReference;
    return inside ? Reason::OwnReference : Reason::Reference;
}

namespace {
// The words the record stores, one table per kind of thing, read both ways.
template <typename T>
struct Named {
    T value;
    std::u16string_view word;
};
constexpr Named<Reason> kReasons[] = {
    {Reason::OwnFolder, u"OwnFolder"},           {Reason::OwnReference, u"OwnReference"},
    {Reason::SharedReference, u"SharedReference"}, {Reason::Reference, u"Reference"},
    {Reason::WatchedFolder, u"WatchedFolder"},   {Reason::ProtocolFolder, u"ProtocolFolder"},
    {Reason::NameMatch, u"NameMatch"},           {Reason::ProductPlace, u"ProductPlace"},
};
constexpr Named<Outcome> kOutcomes[] = {
    {Outcome::NotChosen, u"NotChosen"}, {Outcome::Removed, u"Removed"},   {Outcome::Recycled, u"Recycled"},
    {Outcome::AlreadyGone, u"AlreadyGone"}, {Outcome::NotEmpty, u"NotEmpty"}, {Outcome::Refused, u"Refused"},
    {Outcome::Failed, u"Failed"},
};
template <typename T, size_t N>
std::u16string_view WordIn(const Named<T> (&table)[N], T value) {
    for (const Named<T>& n : table)
        if (n.value == value) return n.word;
    return u"";
}
template <typename T, size_t N>
std::optional<T> ValueIn(const Named<T> (&table)[N], std::u16string_view word) {
    for (const Named<T>& n : table)
        if (text::EqualsI(n.word, word)) return n.value;
    return std::nullopt;
}
}  // namespace

std::u16string_view ReasonWord(Reason reason) { return WordIn(kReasons, reason); }
std::optional<Reason> ReasonFromWord(std::u16string_view word) { return ValueIn(kReasons, word); }
std::u16string_view OutcomeWord(Outcome outcome) { return WordIn(kOutcomes, outcome); }
std::optional<Outcome> OutcomeFromWord(std::u16string_view word) { return ValueIn(kOutcomes, word); }

std::u16string_view KindWord(int kind) {
    switch (kind) {
    case 0: return u"File";
    case 1: return u"Folder";
    case 2: return u"RegKey";
    case 3: return u"RegValue";
    default: return u"";
    }
}

}  // namespace pv::leftover
