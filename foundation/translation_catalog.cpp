/*
 * Keeps translation catalogues of name=value lines and moves texts between them and a tree of
 * components. THashedLines pairs its lines with an index from upper-cased name to line position.
 * TLang holds two of them, both keyed by "section.name": Translation for the texts, and Index for
 * each entry's kind, width and version. Set_Components writes translated texts into components,
 * Get_Components records changed component texts back, and Save_Translation writes both files. The
 * module keeps one current TLang, created on the first successful load and reused after that.
 */
#include "foundation/translation_catalog.h"

#include <windows.h>

#include "foundation/debuglog.h"
#include "foundation/message_table.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

// ---- hashed lines ----------------------------------------------------------------------

namespace {
// The line is converted to UTF-16 so that the catalog parser can find the name, then converted
// back.
std::wstring NameOf(const std::wstring& line) { return FromU16(catalog::LineName(ToU16(line))); }
}  // namespace

void THashedLines::Clear() {
    lines_.clear();
    index_.clear();
}

void THashedLines::Assign(std::vector<std::wstring> lines) {
    lines_ = std::move(lines);
    index_.clear();
    // Names are upper-cased with the system's Upper, so every lookup ignores case in the same way.
    for (size_t i = 0; i < lines_.size(); ++i) index_.emplace(Upper(NameOf(lines_[i])), i);
}

int THashedLines::IndexOfName(const std::wstring& name) const {
    // -1 means that no line has that name.
    auto it = index_.find(Upper(name));
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

// index must be a valid position, such as a non-negative result of IndexOfName.
std::wstring THashedLines::ValueAt(size_t index) const { return FromU16(catalog::LineValue(ToU16(lines_[index]))); }

void THashedLines::Put(const std::wstring& name, const std::wstring& value) {
    const int at = IndexOfName(name);
    if (at >= 0) {
        // The whole line is rewritten in place and keeps its position, so its index entry stays
        // valid.
        lines_[static_cast<size_t>(at)] = name + L"=" + value;
        return;
    }
    lines_.push_back(name + L"=" + value);
    // A new line goes to the end, and its upper-cased name is indexed at that position.
    index_.emplace(Upper(name), lines_.size() - 1);
}

// ---- files -----------------------------------------------------------------------------

bool ReadTextFileLines(const std::wstring& path, std::vector<std::wstring>& lines, TextEncoding& encoding) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    // The two lambdas capture nothing, so they can serve as plain decoder functions. The file's
    // encoding comes back through the pointer.
    const auto text = catalog::CatalogueLines(
        bytes, [](std::string_view b) { return ToU16(FromAnsi(b)); },
        [](std::string_view b) { return ToU16(FromUtf8(b)); }, &encoding);
    lines.clear();
    lines.reserve(text.size());
    for (const auto& l : text) lines.push_back(FromU16(l));
    return true;
}

namespace {
std::string Encode(const std::wstring& text, TextEncoding enc) {
    switch (enc) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            return text::EncodeUtf16(ToU16(text), enc);
        case TextEncoding::Utf8Bom:
            // A UTF-8 file is written with its three mark bytes in front.
            return "\xEF\xBB\xBF" + ToUtf8(text);
        case TextEncoding::Ansi:
            break;
    }
    // ANSI, and any value the switch does not name, is written in the system code page.
    return ToAnsi(text);
}

std::wstring JoinCrLf(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const auto& l : lines) {
        text += l;
        // Every line, the last one included, ends in CR LF.
        text += L"\r\n";
    }
    return text;
}
}  // namespace

// ---- TLang -----------------------------------------------------------------------------

void TLang::Load_Translation(const std::wstring& translationFile, const std::wstring& indexFile) {
    std::vector<std::wstring> lines;
    TextEncoding enc;
    // A file that cannot be read leaves that catalogue as it was. The translation file's encoding
    // is not kept.
    if (ReadTextFileLines(translationFile, lines, enc)) Translation.Assign(std::move(lines));
    // A moved-from vector is valid but in an unspecified state, so it is emptied before reuse.
    lines.clear();
    // The index file's encoding is kept, so Save_Translation writes the file back in the same
    // encoding.
    if (ReadTextFileLines(indexFile, lines, indexEncoding_)) Index.Assign(std::move(lines));
    DebugLine(L"TranslationCount=" + std::to_wstring(Translation.Lines().size()));
}

bool TLang::Save_Translation(const std::wstring& translationFile, const std::wstring& indexFile) {
    // Both files are written even when the first write fails. The translation file is always
    // written as UTF-16LE with a mark.
    const bool index = WriteFileAtomic(indexFile, Encode(JoinCrLf(Index.Lines()), indexEncoding_));
    const bool translation = WriteFileAtomic(translationFile, Encode(JoinCrLf(Translation.Lines()), TextEncoding::Utf16Le));
    return index && translation;
}

bool TLang::Get_StringW(const std::wstring& section, const std::wstring& name, std::wstring& value, bool testing) {
    const int at = Translation.IndexOfName(section + L"." + name);
    value = at >= 0 ? Translation.ValueAt(static_cast<size_t>(at)) : std::wstring();
    if (!value.empty()) value = FromU16(catalog::ExpandLineBreaks(ToU16(value)));
    // In testing mode every lookup gives the same non-empty text, so no missing item is counted.
    if (testing) value = L"TEST TRANSLATION";
    // An entry that is absent or empty counts as missing.
    if (value.empty()) ++MissingItemsInTranslation;
    return !value.empty();
}

int TLang::GetStringWIndex(const std::wstring& section, const std::wstring& name) const {
    return Translation.IndexOfName(section + L"." + name);
}

void TLang::Add_StringW(const std::wstring& section, const std::wstring& name, const std::wstring& value) {
    // CR LF is stored as "%CRLF", so each value stays on one line of the file.
    Translation.Put(section + L"." + name, ReplaceAll(value, L"\r\n", L"%CRLF"));
}

bool TLang::Read_FromIndex(const std::wstring& section, const std::wstring& name, std::wstring& version, int& maxWidth,
                           bool& isHtml) const {
    const int at = Index.IndexOfName(section + L"." + name);
    // A missing entry is not an error: the outputs stay as the caller set them.
    if (at < 0) return true;
    const auto entry = catalog::ParseIndexValue(ToU16(Index.ValueAt(static_cast<size_t>(at))));
    // An entry that does not parse returns false, which makes Get_Components stop.
    if (!entry) return false;
    isHtml = entry->html;
    maxWidth = entry->width;
    version = FromU16(entry->version);
    return true;
}

void TLang::Save_ToIndex(const std::wstring& section, const std::wstring& name, const std::wstring& version,
                         int maxWidth, bool isHtml) {
    // Names that contain MESSAGEHTML_ are always recorded as HTML.
    const bool html = isHtml || name.find(L"MESSAGEHTML_") != std::wstring::npos;
    // The value holds kind, width and version in that order, for example "TEXT,120," followed by
    // the version.
    Index.Put(section + L"." + name, std::wstring(html ? L"HTML" : L"TEXT") + L"," + std::to_wstring(maxWidth) + L"," + version);
}

void TLang::Set_Components(const std::wstring& section, TComponent& obj, bool testing) {
    // A component with Tag 0 is not translated, but the components it owns still are.
    if (obj.Tag != 0) {
        std::wstring value;
        Get_StringW(section, obj.Name, value, testing);
        // With no translated text, the component keeps its current text.
        if (!value.empty()) {
            bool set = true;
            switch (obj.Class) {
                case ComponentClass::HtmlLabel:
                    obj.SetHtmlText(value);
                    break;
                case ComponentClass::SmoothLabel:
                    obj.SetCaption(value);
                    break;
                case ComponentClass::TabSet:
                case ComponentClass::TreeList:
                case ComponentClass::ListView: {
                    const size_t items = obj.ItemCaptions().size();
                    if (items == 0) {
                        set = false;
                        break;
                    }
                    if (obj.Class == ComponentClass::TreeList) obj.SetHeaderFontName(L"Tahoma");
                    // Parts go to the items in order; the last part fills every remaining item.
                    std::wstring rest = value;
                    // Parts separated by CR LF go to the items in order, and the last part fills
                    // every remaining item: "A\r\nB" over three items gives "A", "B", "B".
                    for (size_t i = 0; i < items; ++i) {
                        const size_t br = rest.find(L"\r\n");
                        if (br == std::wstring::npos) {
                            obj.SetItemCaption(i, rest);
                            continue;
                        }
                        obj.SetItemCaption(i, rest.substr(0, br));
                        rest = rest.substr(br + 2);
                    }
                    break;
                }
                default:
                    if (obj.HasHtmlText()) obj.SetHtmlText(value);
                    else if (obj.HasCaption()) obj.SetCaption(value);
                    else set = false;
            }
            // A text found for a component that has nowhere to show it, such as a list with no
            // items, counts as a missing object.
            if (set) obj.TextChanged();
            else ++MissingObjects;
        }
    }
    for (TComponent* child : obj.Owned()) Set_Components(section, *child, testing);
}

namespace {
int WidthLimit(const TComponent& c) {
    // The limit of an auto-sized component is its current width; otherwise an explicit caption
    // width wins over the class default.
    if (c.HasAutoSize() && c.AutoSize()) return c.Width();
    if (c.HasCaptionMaxWidth()) return c.CaptionMaxWidth();
    switch (c.Class) {
        case ComponentClass::SmoothLabel:
        case ComponentClass::CheckBox:
        case ComponentClass::RadioButton:
        case ComponentClass::Button:
        case ComponentClass::UnicodeButton:
            return c.Width();
        case ComponentClass::GlowButton:
            // A glow button wider than 48 gets 26 less than its width, so 100 gives 74; the other
            // listed classes get their width, and all remaining classes get 0.
            return c.Width() > 48 ? c.Width() - 26 : c.Width();
        default:
            return 0;
    }
}
}  // namespace

bool TLang::Get_Components(const std::wstring& section, TComponent& obj, const std::wstring& version) {
    if (obj.Tag != 0) {
        std::wstring text;
        bool html = false;
        // HTML labels and smooth labels always give their own text, even when it is empty. Other
        // components give their HTML text or caption when it is non-empty, and otherwise their
        // item captions joined.
        if (obj.Class == ComponentClass::HtmlLabel) {
            text = obj.HtmlText();
            html = true;
        } else if (obj.Class == ComponentClass::SmoothLabel) {
            text = obj.Caption();
        } else if (obj.HasHtmlText() && !obj.HtmlText().empty()) {
            text = obj.HtmlText();
            html = true;
        } else if (obj.HasCaption() && !obj.Caption().empty()) {
            text = obj.Caption();
        } else {
            for (const auto& item : obj.ItemCaptions()) text += item + L"\r\n";
            // Removing the last two units leaves no CR LF after the last item.
            if (!text.empty()) text.resize(text.size() - 2);
        }
        std::wstring current;
        const int at = GetStringWIndex(section, obj.Name);
        // The stored value is compared in its expanded form, which is the form Set_Components
        // would apply.
        if (at >= 0) current = FromU16(catalog::ExpandLineBreaks(ToU16(Translation.ValueAt(static_cast<size_t>(at)))));
        // Only a text that differs from the stored one is written, so an unchanged component keeps
        // its index entry.
        if (current != text) {
            Add_StringW(section, obj.Name, text);
            std::wstring oldVersion;
            int oldWidth = 0;
            bool oldHtml = false;
            if (!Read_FromIndex(section, obj.Name, oldVersion, oldWidth, oldHtml)) return false;
            // A width already recorded is kept, and only a new entry gets the component's limit.
            // The version written is always the given one.
            const int width = oldWidth > 0 ? oldWidth : WidthLimit(obj);
            Save_ToIndex(section, obj.Name, version, width, html);
        }
    }
    // A failure in any child stops the walk and is passed up.
    for (TComponent* child : obj.Owned())
        if (!Get_Components(section, *child, version)) return false;
    return true;
}

// ---- module level ----------------------------------------------------------------------

namespace {
std::unique_ptr<TLang>& LangHolder() {
    // The holder starts empty on the first call and holds a TLang only after EnsureCatalogue makes
    // one.
    static std::unique_ptr<TLang> lang;
    return lang;
}

bool EnsureCatalogue(const std::wstring& folder, const std::wstring& code) {
    const std::wstring base = IncludeTrailingBackslash(folder);
    const std::wstring translation = base + code + L".nlang3", index = base + L"index.txt";
    auto& lang = LangHolder();
    if (!lang) {
        // A TLang is made only for a non-empty code whose catalogue file and index.txt both exist
        // in folder.
        if (code.empty() || ::GetFileAttributesW(translation.c_str()) == INVALID_FILE_ATTRIBUTES ||
            ::GetFileAttributesW(index.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
        lang = std::make_unique<TLang>();
    }
    // Once a TLang exists, it is reloaded on every call, even if the files have since gone; a file
    // that cannot be read then leaves the old lines in place.
    lang->Load_Translation(translation, index);
    return true;
}
}  // namespace

TLang* CurrentLang() { return LangHolder().get(); }
void ResetCurrentLang() { LangHolder().reset(); }

void LoadLanguage(const std::wstring& folder, const std::wstring& code) {
    const DWORD t0 = ::GetTickCount();
    if (EnsureCatalogue(folder, code)) FetchMessages();
    DebugLine(L"LOAD_INTERNAL_ONLY took " + std::to_wstring(::GetTickCount() - t0) + L" ms");
}

void TranslateForm(const std::wstring& folder, const std::wstring& code, TComponent& form) {
    const DWORD t0 = ::GetTickCount();
    if (EnsureCatalogue(folder, code)) {
        // The form's own name is the section for all of its components.
        CurrentLang()->Set_Components(form.Name, form, false);
        FetchMessages();
    }
    DebugLine(L"LOAD_TRANSLATION_TO_FORM \"" + form.ClassName() + L"\" took " + std::to_wstring(::GetTickCount() - t0) +
              L" ms");
}

bool SaveFormTexts(const std::wstring& folder, const std::wstring& code, TComponent& form, const std::wstring& version) {
    const std::wstring base = IncludeTrailingBackslash(folder);
    // A fresh TLang separate from the current one, so collecting texts does not change the
    // catalogue that forms are translated with.
    TLang lang;
    lang.Load_Translation(base + code + L".nlang3", base + L"index.txt");
    // If collecting fails, nothing is saved.
    if (!lang.Get_Components(form.Name, form, version)) return false;
    return lang.Save_Translation(base + code + L".nlang3", base + L"index.txt");
}

}  // namespace pv
