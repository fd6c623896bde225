// Languages: which translation files exist, what locale each stands for, and which one the
// program uses.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace pv {

// Lower-case language code ("de", "de-ch") -> Windows locale id; 0 when unknown.
int LanguageCodeToLcid(const std::wstring& code);
size_t LanguageCodeTableSize();
// "de-de" for 1031: the system's ISO language and country names of the locale, lower-case.
std::wstring LcidToLanguageCode(int lcid);
std::wstring LanguageDisplayName(int lcid);
std::wstring UserLanguageCode();
std::wstring UserCountryCode();
std::wstring LcidToLinkCode(int lcid);

struct LanguageList {
    std::vector<std::wstring> LanguageLcids;      // decimal text
    std::vector<std::wstring> LanguageFileNames;  // base names, lower-case
    std::vector<std::wstring> LanguageCodes;      // lower-case codes
};
LanguageList ListLanguages(const std::wstring& folder);

struct LanguageChoice {
    std::wstring code;  // the file's base name; empty when nothing matched
    int lcid = 0;
};
// The choice rules for a given user locale; forcedFileName is the stored choice (may be empty),
// and forcedFound tells the caller whether that stored value is to be kept.
LanguageChoice ChooseLanguageFrom(const LanguageList& list, const std::wstring& userLanguage,
                                  const std::wstring& userCountry, LANGID systemLanguage,
                                  const std::wstring& forcedFileName, bool& forcedFound);
// The start-up choice: lists the folder, reads and, when stale, deletes ForceLanguage_LCID
// under optionsKey (HKEY_LOCAL_MACHINE).
LanguageChoice ChooseLanguage(const std::wstring& translationFolder, const std::wstring& optionsKey);
bool SetForcedLanguage(const std::wstring& optionsKey, const std::wstring& fileName);
// What both programs do at start-up: chooses the language from ProgramFolder\translation and the
// stored choice, sets LanguageCode and LanguageLcid, and loads that catalogue (without a
// catalogue file and its index the built-in German texts stay).
void ChooseAndLoadProgramLanguage();

}  // namespace pv
