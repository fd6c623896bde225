/*
 * Maps language codes to Windows locale ids and back, finds the translation files in a folder, and
 * picks the one the program uses. Codes go to ids through a fixed table and come back through the
 * system's locale information. ListLanguages reads a code or an id out of each "*.nlang3" file
 * name and keeps three parallel lists. ChooseLanguageFrom picks from those lists by a stored file
 * name, by the user's language and country, or by the system language. ChooseLanguage adds the
 * registry value and drops it when it names no file, and ChooseAndLoadProgramLanguage stores the
 * choice in the globals and loads its catalogue.
 */
#include "foundation/languages.h"

#include <unordered_map>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/translation_catalog.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
struct CodeLcid {
    const wchar_t* code;
    int lcid;
};
// Standard locale ids, with the few old spellings the translation files still use
// ("en" 9, "s" for Slovenian, "sz" Sami, "ji" Yiddish, "ge" Georgian, ...).
const CodeLcid kCodes[] = {
    {L"af", 1078},     {L"sq", 1052},     {L"ar-sa", 1025},  {L"ar-iq", 2049},  {L"ar-eg", 3073},  {L"ar-ly", 4097},
    {L"ar-dz", 5121},  {L"ar-ma", 6145},  {L"ar-tn", 7169},  {L"ar-om", 8193},  {L"ar-ye", 9217},  {L"ar-sy", 10241},
    {L"ar-jo", 11265}, {L"ar-lb", 12289}, {L"ar-kw", 13313}, {L"ar-ae", 14337}, {L"ar-bh", 15361}, {L"ar-qa", 16385},
    {L"hy", 1067},     {L"eu", 1069},     {L"bg", 1026},     {L"be", 1059},     {L"ca", 1027},     {L"zh-tw", 1028},
    {L"zh-cn", 2052},  {L"zh-hk", 3076},  {L"zh-sg", 4100},  {L"hr", 1050},     {L"cs", 1029},     {L"da", 1030},
    {L"nl", 1043},     {L"nl-nl", 1043},  {L"nl-be", 2067},  {L"en", 9},        {L"en-us", 1033},  {L"en-gb", 2057},
    {L"en-au", 3081},  {L"en-ca", 4105},  {L"en-nz", 5129},  {L"en-ie", 6153},  {L"en-za", 7177},  {L"en-jm", 8201},
    {L"en-bz", 10249}, {L"en-tt", 11273}, {L"et", 1061},     {L"fo", 1080},     {L"fa", 1065},     {L"fi", 1035},
    {L"fr", 1036},     {L"fr-be", 2060},  {L"fr-ca", 3084},  {L"fr-ch", 4108},  {L"fr-lu", 5132},  {L"mk", 1071},
    {L"gd", 1084},     {L"gd-ie", 2108},  {L"de", 1031},     {L"de-ch", 2055},  {L"de-at", 3079},  {L"de-lu", 4103},
    {L"de-li", 5127},  {L"el", 1032},     {L"he", 1037},     {L"hi", 1081},     {L"hu", 1038},     {L"is", 1039},
    {L"in", 1057},     {L"it", 1040},     {L"it-ch", 2064},  {L"ja", 1041},     {L"ko", 1042},     {L"lv", 1062},
    {L"lt", 1063},     {L"ms", 1086},     {L"mt", 1082},     {L"no", 1044},     {L"nn-no", 2068},  {L"pl", 1045},
    {L"pt-br", 1046},  {L"pt", 2070},     {L"rm", 1047},     {L"ro", 1048},     {L"ro-mo", 2072},  {L"ru", 1049},
    {L"ru-mo", 2073},  {L"sz", 1083},     {L"sr", 3098},     {L"sk", 1051},     {L"s", 1060},      {L"sb", 1070},
    {L"es", 1034},     {L"es-mx", 2058},  {L"es-gt", 4106},  {L"es-cr", 5130},  {L"es-pa", 6154},  {L"es-do", 7178},
    {L"es-ve", 8202},  {L"es-co", 9226},  {L"es-pe", 10250}, {L"es-ar", 11274}, {L"es-ec", 12298}, {L"es-c", 13322},
    {L"es-uy", 14346}, {L"es-py", 15370}, {L"es-bo", 16394}, {L"es-sv", 17418}, {L"es-hn", 18442}, {L"es-ni", 19466},
    {L"es-pr", 20490}, {L"sx", 1072},     {L"sv", 1053},     {L"sv-fi", 2077},  {L"th", 1054},     {L"ts", 1073},
    {L"tn", 1074},     {L"tr", 1055},     {L"uk", 1058},     {L"ur", 1056},     {L"ve", 1075},     {L"vi", 1066},
    {L"xh", 1076},     {L"ji", 1085},     {L"zu", 1077},     {L"ge", 1079},     {L"ka-ge", 1079},  {L"sl", 1060},
    {L"sl-si", 1060},  {L"kk-kz", 1087},
};

// GetLocaleInfoW counts the closing NUL, so n > 1 means at least one character came back; a
// failure (0) and an empty answer both give an empty string.
std::wstring LocaleInfo(LCID lcid, LCTYPE type) {
    wchar_t buf[128] = {};
    const int n = ::GetLocaleInfoW(lcid, type, buf, 128);
    return n > 1 ? std::wstring(buf) : std::wstring();
}
}  // namespace

int LanguageCodeToLcid(const std::wstring& code) {
    // Built once, on the first call; emplace keeps the first row should a code appear twice.
    static const std::unordered_map<std::wstring, int> map = [] {
        std::unordered_map<std::wstring, int> m;
        for (const auto& c : kCodes) m.emplace(c.code, c.lcid);
        return m;
    }();
    // The key is lowered first, so "DE" finds the "de" row; a code without a row gives 0.
    auto it = map.find(Lower(code));
    return it == map.end() ? 0 : it->second;
}

size_t LanguageCodeTableSize() { return sizeof kCodes / sizeof kCodes[0]; }

std::wstring LcidToLanguageCode(int lcid) {
    const std::wstring lang = LocaleInfo(static_cast<LCID>(lcid), LOCALE_SISO639LANGNAME);
    const std::wstring country = LocaleInfo(static_cast<LCID>(lcid), LOCALE_SISO3166CTRYNAME);
    // Without a language name there is no code; without a country the language name alone is the
    // code.
    if (lang.empty()) return {};
    return Lower(country.empty() ? lang : lang + L"-" + country);
}

std::wstring LanguageDisplayName(int lcid) {
    if (lcid <= 0) return {};
    return LocaleInfo(static_cast<LCID>(lcid), LOCALE_SLANGUAGE);
}

namespace {
std::wstring UserIso(LCTYPE iso, LCTYPE abbreviated) {
    std::wstring v = LocaleInfo(LOCALE_USER_DEFAULT, iso);
    // When the ISO name is missing, the first two characters of the abbreviated name stand in,
    // lowered like the ISO name.
    if (v.empty()) v = LocaleInfo(LOCALE_USER_DEFAULT, abbreviated).substr(0, 2);
    return Lower(v);
}
}  // namespace

std::wstring UserLanguageCode() { return UserIso(LOCALE_SISO639LANGNAME, LOCALE_SABBREVLANGNAME); }
std::wstring UserCountryCode() { return UserIso(LOCALE_SISO3166CTRYNAME, LOCALE_SABBREVCTRYNAME); }
std::wstring LcidToLinkCode(int lcid) { return Trim(LcidToLanguageCode(lcid)); }

LanguageList ListLanguages(const std::wstring& folder) {
    LanguageList list;
    std::vector<std::wstring> files;
    FindFiles(IncludeTrailingBackslash(folder), L"*.nlang3", files);
    for (const auto& path : files) {
        // Example: "C:\t\Lang_de-ch.nlang3" gives name "lang_de-ch.nlang3", base "lang_de-ch",
        // rest "de-ch" after the first underscore, language "de" and country "ch". A name without
        // an underscore keeps the whole base as rest.
        std::wstring name = Lower(TextAfterLast(path, L"\\"));
        const std::wstring base = name.substr(0, name.find(L'.'));
        std::wstring rest = base;
        const size_t underscore = rest.find(L'_');
        if (underscore != std::wstring::npos) rest = rest.substr(underscore + 1);
        const size_t dash = rest.find(L'-');
        const std::wstring language = rest.substr(0, dash);
        const std::wstring country = dash == std::wstring::npos ? std::wstring() : rest.substr(dash + 1);
        int lcid = 0;
        std::wstring code;
        // A rest of digits only, such as "1031", is taken as the locale id itself. The extra check
        // admits only plain digits, and the code then comes from the system.
        if (auto number = ParseInt32(rest); number && rest.find_first_not_of(L"0123456789") == std::wstring::npos) {
            lcid = *number;
            code = LcidToLanguageCode(lcid);
        } else {
            // Tried in order: language with country, language alone, then language paired with
            // itself; "de-ch" hits its own row, while "de-xx" falls back to "de".
            std::vector<std::wstring> tries;
            if (!country.empty()) tries.push_back(language + L"-" + country);
            tries.push_back(language);
            tries.push_back(language + L"-" + language);
            for (const auto& t : tries)
                if ((lcid = LanguageCodeToLcid(t)) != 0) break;
            code = rest;  // the file's own code, e.g. "de-de" even where only "de" has a table row
        }
        // A file whose name gives no known id is left out. The three lists only ever grow
        // together, so one index names one file in each of them.
        if (lcid == 0) continue;
        list.LanguageLcids.push_back(std::to_wstring(lcid));
        list.LanguageFileNames.push_back(base);
        list.LanguageCodes.push_back(code);
    }
    return list;
}

LanguageChoice ChooseLanguageFrom(const LanguageList& list, const std::wstring& userLanguage,
                                  const std::wstring& userCountry, LANGID systemLanguage,
                                  const std::wstring& forcedFileName, bool& forcedFound) {
    LanguageChoice choice;
    auto select = [&](size_t i) {
        choice.code = list.LanguageFileNames[i];
        choice.lcid = ParseInt32(list.LanguageLcids[i]).value_or(0);
    };
    auto findIn = [](const std::vector<std::wstring>& v, const std::wstring& s) -> int {
        for (size_t i = 0; i < v.size(); ++i)
            if (EqualsI(v[i], s)) return static_cast<int>(i);
        return -1;
    };
    // The default is the first file whose code starts with "en", in folder order. It stays the
    // choice when no rule below matches, and the choice stays empty when no such file exists.
    for (size_t i = 0; i < list.LanguageCodes.size(); ++i)
        if (list.LanguageCodes[i].rfind(L"en", 0) == 0) {
            select(i);
            break;
        }
    forcedFound = false;
    if (!forcedFileName.empty()) {
        // The stored choice is a file base name, compared without case, and it wins over every
        // user setting.
        const int i = findIn(list.LanguageFileNames, forcedFileName);
        if (i >= 0) {
            forcedFound = true;
            select(static_cast<size_t>(i));
            return choice;
        }
    }
    // Example: user "de" and "at" with codes {"en-us", "de"}: "de-at" misses, and the next lookup
    // finds "de" at index 1.
    int i = findIn(list.LanguageCodes, userLanguage + L"-" + userCountry);
    if (i >= 0) {
        select(static_cast<size_t>(i));
        return choice;
    }
    i = findIn(list.LanguageCodes, userLanguage);
    if (i >= 0) {
        select(static_cast<size_t>(i));
        return choice;
    }
    // These are the ids the table gives "de-ch" and "de-at"; such a system gets "de-de", else
    // "de", and keeps the default when neither file exists.
    if (systemLanguage == 2055 || systemLanguage == 3079) {
        i = findIn(list.LanguageCodes, L"de-de");
        if (i < 0) i = findIn(list.LanguageCodes, L"de");
        if (i >= 0) select(static_cast<size_t>(i));
    }
    return choice;
}

LanguageChoice ChooseLanguage(const std::wstring& translationFolder, const std::wstring& optionsKey) {
    const LanguageList list = ListLanguages(translationFolder);
    const bool hasForced = RegValueExists(HKEY_LOCAL_MACHINE, optionsKey, L"ForceLanguage_LCID");
    // The value holds a file base name, as SetForcedLanguage writes it.
    const std::wstring forced = hasForced ? RegReadString(HKEY_LOCAL_MACHINE, optionsKey, L"ForceLanguage_LCID") : L"";
    bool forcedFound = false;
    LanguageChoice c = ChooseLanguageFrom(list, UserLanguageCode(), UserCountryCode(), ::GetSystemDefaultLangID(),
                                          forced, forcedFound);
    // A stored name that matches no file is deleted, so a translation file that has gone is not
    // asked for again at the next start.
    if (hasForced && !forcedFound) RegDeleteValue(HKEY_LOCAL_MACHINE, optionsKey, L"ForceLanguage_LCID");
    return c;
}

bool SetForcedLanguage(const std::wstring& optionsKey, const std::wstring& fileName) {
    return RegWriteString(HKEY_LOCAL_MACHINE, optionsKey, L"ForceLanguage_LCID", fileName);
}

void ChooseAndLoadProgramLanguage() {
    const std::wstring folder = ProgramFolder + L"\\translation";
    const LanguageChoice choice = ChooseLanguage(folder, OptionsKey);
    // When nothing matched, LanguageCode and LanguageLcid keep their earlier values, and that code
    // is what gets loaded.
    if (!choice.code.empty()) {
        LanguageCode = choice.code;
        LanguageLcid = choice.lcid;
    }
    LoadLanguage(folder, LanguageCode);
}

}  // namespace pv
