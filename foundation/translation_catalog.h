// The translation catalogue: "<code>.nlang3" (UTF-16LE, "Section.Name=value" lines) with the
// shared "index.txt" (kind, width limit and version of every text). The text of both is parsed by
// foundation/translation_parse.h; this reads, looks up and writes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/component.h"
#include "foundation/translation_parse.h"

namespace pv {

// A list of "name=value" lines with a case-insensitive name index; the first line of a name wins.
class THashedLines {
public:
    void Clear();
    void Assign(std::vector<std::wstring> lines);
    const std::vector<std::wstring>& Lines() const { return lines_; }
    int IndexOfName(const std::wstring& name) const;  // -1 when absent
    std::wstring ValueAt(size_t index) const;
    // Replaces the line of that name or appends one.
    void Put(const std::wstring& name, const std::wstring& value);

private:
    std::vector<std::wstring> lines_;
    std::unordered_map<std::wstring, size_t> index_;  // upper-cased name -> first line
};

class TLang {
public:
    uint32_t MissingItemsInTranslation = 0;
    uint32_t MissingObjects = 0;
    THashedLines Translation;
    THashedLines Index;

    void Load_Translation(const std::wstring& translationFile, const std::wstring& indexFile);
    bool Save_Translation(const std::wstring& translationFile, const std::wstring& indexFile);
    bool Get_StringW(const std::wstring& section, const std::wstring& name, std::wstring& value, bool testing = false);
    int GetStringWIndex(const std::wstring& section, const std::wstring& name) const;
    void Add_StringW(const std::wstring& section, const std::wstring& name, const std::wstring& value);
    // False when the width field is not a number; unchanged outputs when the name is absent.
    bool Read_FromIndex(const std::wstring& section, const std::wstring& name, std::wstring& version, int& maxWidth,
                        bool& isHtml) const;
    void Save_ToIndex(const std::wstring& section, const std::wstring& name, const std::wstring& version, int maxWidth,
                      bool isHtml);
    void Set_Components(const std::wstring& section, TComponent& obj, bool testing = false);
    bool Get_Components(const std::wstring& section, TComponent& obj, const std::wstring& version);

private:
    TextEncoding indexEncoding_ = TextEncoding::Ansi;
};

// Reads a text file whose encoding is told by its byte-order mark (ANSI without one).
bool ReadTextFileLines(const std::wstring& path, std::vector<std::wstring>& lines, TextEncoding& encoding);

// The process-wide catalogue; null until a translation was loaded.
TLang* CurrentLang();
void ResetCurrentLang();  // tests

void LoadLanguage(const std::wstring& folder, const std::wstring& code);
void TranslateForm(const std::wstring& folder, const std::wstring& code, TComponent& form);
bool SaveFormTexts(const std::wstring& folder, const std::wstring& code, TComponent& form, const std::wstring& version);

}  // namespace pv
