/*
 * Exercises the translation layer with real files in scratch folders. TLang loads a UTF-16
 * catalogue and answers look-ups, Set_Components carries its texts onto a tree of controls, and
 * SaveFormTexts writes the catalogue and index back. The language functions map codes, list a
 * folder and pick a language, partly from the registry. FakeControl exposes plain fields through
 * the TComponent text properties, and FakeForm ties the controls together with Own, so the
 * translation code walks them as a window's components. The message tests use process-wide state
 * and reset it before and after.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "foundation/message_table.h"
#include "foundation/languages.h"
#include "foundation/registry.h"
#include "foundation/translation_catalog.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// A control with plain text properties, as the windows' controls present themselves.
class FakeControl : public TComponent {
public:
    FakeControl(std::wstring name, ComponentClass cls, int tag) : TComponent(std::move(name), cls, tag) {}
    // hasHtml, or the HtmlLabel class, switches HasHtmlText on; turning hasCaption off leaves a
    // control with no caption, as Box and List use.
    bool hasHtml = false, hasCaption = true;
    std::wstring html, caption;
    std::vector<std::wstring> items;
    int width = 0, changed = 0;
    bool autoSize = false;
    std::wstring headerFont;
    bool HasHtmlText() const override { return hasHtml || Class == ComponentClass::HtmlLabel; }
    std::wstring HtmlText() const override { return html; }
    void SetHtmlText(const std::wstring& t) override { html = t; }
    bool HasCaption() const override { return hasCaption; }
    std::wstring Caption() const override { return caption; }
    void SetCaption(const std::wstring& t) override { caption = t; }
    std::vector<std::wstring> ItemCaptions() const override { return items; }
    void SetItemCaption(size_t i, const std::wstring& t) override { items[i] = t; }
    void TextChanged() override { ++changed; }
    void SetHeaderFontName(const std::wstring& f) override { headerFont = f; }
    int Width() const override { return width; }
    bool HasAutoSize() const override { return true; }
    bool AutoSize() const override { return autoSize; }
};

// The root is named Form_Test, the section its catalogue keys start with. The controls live in
// parts as unique_ptr, so the raw pointers handed to Own stay valid as long as the FakeForm does.
struct FakeForm {
    FakeControl form{L"Form_Test", ComponentClass::Form, 0};
    std::vector<std::unique_ptr<FakeControl>> parts;
    FakeControl& Add(TComponent& owner, const std::wstring& name, ComponentClass cls, int tag) {
        parts.push_back(std::make_unique<FakeControl>(name, cls, tag));
        owner.Own(parts.back().get());
        return *parts.back();
    }
};

// Prefixes the FF FE mark and copies two bytes per wchar_t, which gives UTF-16LE where wchar_t is
// two little-endian bytes, as on Windows.
std::string Utf16File(const std::wstring& text) {
    return std::string("\xFF\xFE", 2) + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Section and name match without case, so the second label1 line loses to the first. An empty
// value counts like an absent key: the look-up fails and MissingItemsInTranslation grows, reaching
// 2 after Empty and Absent.
TEST(Translation, LookUpsDecodeLineBreaksAndTheFirstNameWins) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"xx.nlang3", Utf16File(L"Form_Test.Label1=Zeile 1%crlfZeile 2\r\n"
                                                      L"FORM_TEST.label1=second one\r\n"
                                                      L"Form_Test.Empty=\r\n"
                                                      L"MESSAGES.MESSAGE_YES=Yes\r\n")));
    TLang lang;
    lang.Load_Translation(dir / L"xx.nlang3", dir / L"index.txt");  // no index: fine
    std::wstring v;
    EXPECT_TRUE(lang.Get_StringW(L"Form_Test", L"LABEL1", v));
    EXPECT_EQ(v, L"Zeile 1\r\nZeile 2");
    EXPECT_EQ(lang.MissingItemsInTranslation, 0u);
    EXPECT_FALSE(lang.Get_StringW(L"Form_Test", L"Empty", v));
    EXPECT_FALSE(lang.Get_StringW(L"Form_Test", L"Absent", v));
    EXPECT_EQ(lang.MissingItemsInTranslation, 2u);
    // With the last argument true, a missing key still succeeds and yields the fixed test text.
    EXPECT_TRUE(lang.Get_StringW(L"Form_Test", L"Absent", v, true));
    EXPECT_EQ(v, L"TEST TRANSLATION");
}

// Set_Components visits the form's owned components, including those owned by other components,
// and writes Form_Test.<name> values only into those with a non-zero tag. A value split at %CRLF
// fills item lists: the last part repeats over extra items, and surplus parts are dropped. HTML
// labels get HTML text, captioned controls get a new caption with one TextChanged call, and the
// tree gets a Tahoma header font.
TEST(Translation, ApplyingToAWindow) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"xx.nlang3", Utf16File(L"Form_Test.Tree=A%CRLFB\r\n"
                                                      L"Form_Test.Tabs=One%CRLFTwo%CRLFThree%CRLFFour\r\n"
                                                      L"Form_Test.Info=<b>Hi</b>\r\n"
                                                      L"Form_Test.Button=Delete\r\n"
                                                      L"Form_Test.Untagged=Never\r\n"
                                                      L"Form_Test.Inner=Inside\r\n"
                                                      L"Form_Test.Box=No text property\r\n")));
    FakeForm f;
    auto& tree = f.Add(f.form, L"Tree", ComponentClass::TreeList, 1);
    tree.items = {L"Name", L"Datum", L"Größe"};
    auto& tabs = f.Add(f.form, L"Tabs", ComponentClass::TabSet, 1);
    tabs.items = {L"a", L"b"};
    auto& info = f.Add(f.form, L"Info", ComponentClass::HtmlLabel, 1);
    info.html = L"<b>Hallo</b>";
    auto& button = f.Add(f.form, L"Button", ComponentClass::UnicodeButton, 1);
    button.caption = L"Löschen";
    auto& empty = f.Add(f.form, L"EmptyOne", ComponentClass::Button, 1);
    empty.caption = L"Bleibt";
    auto& untagged = f.Add(f.form, L"Untagged", ComponentClass::Panel, 0);
    untagged.caption = L"Design";
    auto& inner = f.Add(untagged, L"Inner", ComponentClass::Label, 5);
    auto& box = f.Add(f.form, L"Box", ComponentClass::Panel, 1);
    box.hasCaption = false;

    TLang lang;
    lang.Load_Translation(dir / L"xx.nlang3", dir / L"index.txt");
    lang.Set_Components(L"Form_Test", f.form);
    EXPECT_EQ(tree.items, (std::vector<std::wstring>{L"A", L"B", L"B"}));  // the last part fills the rest
    EXPECT_EQ(tree.headerFont, L"Tahoma");
    EXPECT_EQ(tabs.items, (std::vector<std::wstring>{L"One", L"Two"}));
    EXPECT_EQ(info.html, L"<b>Hi</b>");
    EXPECT_EQ(button.caption, L"Delete");
    EXPECT_EQ(button.changed, 1);
    EXPECT_EQ(empty.caption, L"Bleibt");  // an empty value keeps the design text
    EXPECT_EQ(untagged.caption, L"Design");
    EXPECT_EQ(inner.caption, L"Inside");  // owned components are visited even below untagged ones
    // Box is the only tagged control that has a catalogue value but neither a caption, HTML text
    // nor items.
    EXPECT_EQ(lang.MissingObjects, 1u);
    EXPECT_EQ(lang.MissingItemsInTranslation, 1u);  // EmptyOne
}

// SaveFormTexts keeps the lines already in the catalogue and index, in their order, and appends
// the form's other tagged controls in form order; Hidden, with tag 0, is left out. CR LF inside a
// value, and the items of a control without a caption, are written joined by %CRLF. In the index,
// Same, whose text matches the catalogue, keeps 8.00.00. Button keeps the old width 120 but takes
// the new version, the auto-sized label records its width 64, and the rest record 0.
TEST(Translation, TemplateRunWritesCatalogueAndIndex) {
    pvtest::ScratchDir dir;
    // An older index keeps a width limit a translator asked for.
    ASSERT_TRUE(dir.WriteFile(L"index.txt", "Form_Test.Button=TEXT,120,8.00.00\r\nForm_Test.Same=TEXT,0,8.00.00\r\n"));
    ASSERT_TRUE(dir.WriteFile(L"de-de.nlang3", Utf16File(L"Form_Test.Same=Unverändert\r\n")));
    FakeForm f;
    auto& button = f.Add(f.form, L"Button", ComponentClass::Button, 1);
    button.caption = L"Löschen";
    button.width = 90;
    auto& html = f.Add(f.form, L"Info", ComponentClass::HtmlLabel, 1);
    html.html = L"<b>Zeile</b>\r\n2";
    auto& label = f.Add(f.form, L"Auto", ComponentClass::Label, 1);
    label.caption = L"Automatisch";
    label.autoSize = true;
    label.width = 64;
    auto& list = f.Add(f.form, L"List", ComponentClass::ListView, 1);
    list.hasCaption = false;
    list.items = {L"Spalte 1", L"Spalte 2"};
    auto& same = f.Add(f.form, L"Same", ComponentClass::Label, 1);
    same.caption = L"Unverändert";
    f.Add(f.form, L"Hidden", ComponentClass::Label, 0).caption = L"nicht übersetzbar";

    ASSERT_TRUE(SaveFormTexts(dir.path(), L"de-de", f.form, L"9.00.00"));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dir / L"de-de.nlang3", bytes));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // Reads the units back two bytes at a time, past the mark, which again needs a two-byte
    // wchar_t.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text, L"Form_Test.Same=Unverändert\r\n"
                    L"Form_Test.Button=Löschen\r\n"
                    L"Form_Test.Info=<b>Zeile</b>%CRLF2\r\n"
                    L"Form_Test.Auto=Automatisch\r\n"
                    L"Form_Test.List=Spalte 1%CRLFSpalte 2\r\n");
    std::vector<std::wstring> index;
    ASSERT_TRUE(ReadAnsiLines(dir / L"index.txt", index));
    EXPECT_EQ(index, (std::vector<std::wstring>{L"Form_Test.Button=TEXT,120,9.00.00", L"Form_Test.Same=TEXT,0,8.00.00",
                                                L"Form_Test.Info=HTML,0,9.00.00", L"Form_Test.Auto=TEXT,64,9.00.00",
                                                L"Form_Test.List=TEXT,0,9.00.00"}));
}

// A width in the old index that is not a number makes SaveFormTexts return false.
TEST(Translation, BadIndexWidthStopsTheTemplateRun) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"index.txt", "Form_Test.Button=TEXT,wide,8.00.00\r\n"));
    FakeForm f;
    f.Add(f.form, L"Button", ComponentClass::Button, 1).caption = L"Neu";
    EXPECT_FALSE(SaveFormTexts(dir.path(), L"de-de", f.form, L"9.00.00"));
}

// Look-ups ignore case, as EN-GB shows. The bare en gives 9, nl gives the same 1043 as nl-nl, and
// unknown or empty codes give 0. The reverse direction returns the lower-case language-country
// form.
TEST(Languages, CodeTable) {
    struct {
        const wchar_t* code;
        int lcid;
    } cases[] = {{L"de", 1031}, {L"de-ch", 2055}, {L"de-at", 3079}, {L"en-us", 1033}, {L"en", 9},   {L"EN-GB", 2057},
                 {L"nl", 1043}, {L"nl-nl", 1043}, {L"s", 1060},      {L"sl-si", 1060}, {L"es-c", 13322},
                 {L"kk-kz", 1087}, {L"ge", 1079}, {L"xx", 0},        {L"", 0}};
    for (const auto& c : cases) EXPECT_EQ(LanguageCodeToLcid(c.code), c.lcid) << c.code;
    EXPECT_EQ(LanguageCodeTableSize(), 128u);
    EXPECT_EQ(LcidToLanguageCode(1031), L"de-de");
    EXPECT_EQ(LcidToLanguageCode(2057), L"en-gb");
}

// ListLanguages takes only .nlang3 files whose name is a known code, an LCID number, or text and
// an underscore before a code. It lower-cases the file name and skips unknown codes such as xx-yy,
// as well as other extensions.
TEST(Languages, ListingTheTranslationFolder) {
    pvtest::ScratchDir dir;
    for (const wchar_t* f : {L"1031.nlang3", L"Custom_de-DE.nlang3", L"xx-yy.nlang3", L"en-us.nlang3", L"fr.nlang3",
                             L"readme.txt"})
        ASSERT_TRUE(dir.WriteFile(f, "x"));
    const LanguageList list = ListLanguages(dir.path());
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> got;
    // The three lists run in parallel, so index i ties a file name to its code and LCID text.
    for (size_t i = 0; i < list.LanguageFileNames.size(); ++i)
        got[list.LanguageFileNames[i]] = {list.LanguageCodes[i], list.LanguageLcids[i]};
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got[L"1031"], std::make_pair(std::wstring(L"de-de"), std::wstring(L"1031")));
    EXPECT_EQ(got[L"custom_de-de"], std::make_pair(std::wstring(L"de-de"), std::wstring(L"1031")));
    EXPECT_EQ(got[L"en-us"], std::make_pair(std::wstring(L"en-us"), std::wstring(L"1033")));
    EXPECT_EQ(got[L"fr"], std::make_pair(std::wstring(L"fr"), std::wstring(L"1036")));
    EXPECT_EQ(got.count(L"xx-yy"), 0u);
}

// ChooseLanguageFrom prefers a forced code found in the list, compared without case, and sets
// found for it. Next comes language-country, then the bare language. Without those, a Swiss system
// falls to de-de and the rest to the first English file in list order, en-gb. A forced code not in
// the list clears found, and an empty list gives an empty code and LCID 0.
TEST(Languages, ChoosingALanguage) {
    LanguageList list;
    auto add = [&](const wchar_t* file, const wchar_t* code, int lcid) {
        list.LanguageFileNames.push_back(file);
        list.LanguageCodes.push_back(code);
        list.LanguageLcids.push_back(std::to_wstring(lcid));
    };
    add(L"fr-fr", L"fr-fr", 1036);
    add(L"en-gb", L"en-gb", 2057);
    add(L"de", L"de", 1031);
    add(L"de-de", L"de-de", 1031);
    add(L"en-us", L"en-us", 1033);
    struct Case {
        const wchar_t *lang, *country;
        LANGID system;
        const wchar_t* forced;
        const wchar_t* want;
        bool forcedFound;
    } cases[] = {
        {L"de", L"de", 1031, L"", L"de-de", false},   // language-country before the bare language
        {L"de", L"at", 3079, L"", L"de", false},      // no de-at file: the bare language
        {L"rm", L"ch", 2055, L"", L"de-de", false},   // Swiss system, no Romansh: German
        {L"fr", L"be", 2060, L"", L"en-gb", false},   // no fr-be or fr: the first English file stays
        {L"it", L"it", 1040, L"", L"en-gb", false},
        {L"de", L"de", 1031, L"EN-US", L"en-us", true},
        {L"de", L"de", 1031, L"gone", L"de-de", false},
    };
    for (const auto& c : cases) {
        bool found = true;
        const LanguageChoice choice = ChooseLanguageFrom(list, c.lang, c.country, c.system, c.forced, found);
        EXPECT_EQ(choice.code, c.want) << c.lang << "-" << c.country;
        EXPECT_EQ(found, c.forcedFound) << c.lang << "-" << c.country;
    }
    LanguageList none;
    bool found = false;
    const LanguageChoice nothing = ChooseLanguageFrom(none, L"de", L"de", 1031, L"", found);
    EXPECT_EQ(nothing.code, L"");
    EXPECT_EQ(nothing.lcid, 0);
}

// SetForcedLanguage stores ForceLanguage_LCID under the scratch key in HKEY_LOCAL_MACHINE.
// ChooseLanguage deletes that value when it names no language file in the folder, and keeps it
// when it does.
TEST(Languages, AStaleForcedChoiceIsDeleted) {
    pvtest::ScratchDir dir;
    pvtest::ScratchKey options;
    ASSERT_TRUE(dir.WriteFile(L"en-us.nlang3", "x"));
    RegistryViewScope view(true);
    ASSERT_TRUE(SetForcedLanguage(options.path(), L"klingon"));
    ChooseLanguage(dir.path(), options.path());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, options.path(), L"ForceLanguage_LCID"));
    ASSERT_TRUE(SetForcedLanguage(options.path(), L"en-us"));
    const LanguageChoice c = ChooseLanguage(dir.path(), options.path());
    EXPECT_EQ(c.code, L"en-us");
    EXPECT_EQ(c.lcid, 1033);
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, options.path(), L"ForceLanguage_LCID"));
}

TEST(Messages, FetchedOnceAndEmptyKeysKeepTheirText) {
    pvtest::ScratchDir dir;
    ResetCurrentLang();
    ResetMessages();
    const std::wstring yesGerman = Msg(MessageId::MESSAGE_YES);
    const std::wstring noGerman = Msg(MessageId::MESSAGE_NO);
    EXPECT_FALSE(yesGerman.empty());
    // Without an index file no catalogue is made at all.
    ASSERT_TRUE(dir.WriteFile(L"xx.nlang3", Utf16File(L"MESSAGES.MESSAGE_YES=Yes please\r\nMESSAGES.MESSAGE_NO=\r\n")));
    LoadLanguage(dir.path(), L"xx");
    EXPECT_EQ(CurrentLang(), nullptr);
    EXPECT_EQ(Msg(MessageId::MESSAGE_YES), yesGerman);

    ASSERT_TRUE(dir.WriteFile(L"index.txt", ""));
    LoadLanguage(dir.path(), L"xx");
    ASSERT_NE(CurrentLang(), nullptr);
    EXPECT_EQ(Msg(MessageId::MESSAGE_YES), L"Yes please");
    EXPECT_EQ(Msg(MessageId::MESSAGE_NO), noGerman);

    ASSERT_TRUE(dir.WriteFile(L"yy.nlang3", Utf16File(L"MESSAGES.MESSAGE_YES=Oui\r\n")));
    LoadLanguage(dir.path(), L"yy");  // a second language in the same process is not fetched
    EXPECT_EQ(Msg(MessageId::MESSAGE_YES), L"Yes please");
    ResetCurrentLang();
    ResetMessages();
}

// FillPlaceholders replaces each name once, matching it without case. So the %2 inside the value
// of %1 stays, %displayname finds %DisplayName, and the unknown %3% is left as it is. With the
// HTML flag, only the inserted values get <, > and & escaped, not the template.
TEST(Messages, PlaceholdersAreFilledInOnePassAndEscapedForHtml) {
    const std::vector<std::pair<std::wstring, std::wstring>> values{
        {L"%1", L"<Tool & Co> %2"}, {L"%2", L"C:\\x"}, {L"%DisplayName", L"Name"}, {L"%col%", L"#FF0000"}};
    EXPECT_EQ(FillPlaceholders(L"A %1 B %2 %displayname %col%;%3%", values, false),
              L"A <Tool & Co> %2 B C:\\x Name #FF0000;%3%");
    EXPECT_EQ(FillPlaceholders(L"<b>%1</b>", values, true), L"<b>&lt;Tool &amp; Co&gt; %2</b>");
    EXPECT_EQ(kMessageCount, 727);
    // Every message needs a German default, and more than 100 of them are marked HTML.
    int html = 0;
    for (int i = 0; i < kMessageCount; ++i) {
        const auto id = static_cast<MessageId>(i);
        EXPECT_FALSE(std::wstring(MessageGermanDefault(id)).empty()) << i;
        html += IsHtmlMessage(id);
    }
    EXPECT_GT(html, 100);
}

}  // namespace

namespace {

// The shipped English catalogue in the program folder beside the tests.
TEST(Messages, EveryKeyHasGermanAndEnglishText) {
    // Reads the English catalogue and index from the translation folder one level above the test
    // program. Every message key must be in both, the index kind must match IsHtmlMessage, and no
    // look-up may count as missing.
    const std::wstring folder = pvtest::ExeFolder() + L"\\..\\Purvane\\translation";
    TLang english;
    english.Load_Translation(folder + L"\\en-us.nlang3", folder + L"\\index.txt");
    ASSERT_GE(english.Translation.Lines().size(), static_cast<size_t>(kMessageCount));
    for (int i = 0; i < kMessageCount; ++i) {
        const auto id = static_cast<MessageId>(i);
        std::wstring text;
        EXPECT_TRUE(english.Get_StringW(L"MESSAGES", MessageKey(id), text)) << i;
        EXPECT_FALSE(std::wstring(MessageGermanDefault(id)).empty()) << i;
        std::wstring version;
        int width = -1;
        bool html = false;
        ASSERT_TRUE(english.Read_FromIndex(L"MESSAGES", MessageKey(id), version, width, html));
        EXPECT_EQ(html, IsHtmlMessage(id)) << i;
    }
    EXPECT_EQ(english.MissingItemsInTranslation, 0u);
}

// Run by tests/language_locale_test.sh under different LC_ALL values: reports the language the
// start-up would choose for the catalogue folder and output file named in PV_LANGUAGE_CHILD.
TEST(Languages, DISABLED_ReportChoice) {
    // The DISABLED_ prefix keeps Google Test from running it unless disabled tests are asked for.
    // The variable holds the catalogue folder and the output file, separated at the first '|'. The
    // chosen code is written as UTF-8, with a scratch options key.
    wchar_t buf[1024];
    const DWORD n = ::GetEnvironmentVariableW(L"PV_LANGUAGE_CHILD", buf, 1024);
    ASSERT_GT(n, 0u) << "PV_LANGUAGE_CHILD names the catalogue folder and the output file";
    const std::wstring arg(buf, n);
    const size_t bar = arg.find(L'|');
    pvtest::ScratchKey options;
    RegistryViewScope view(true);
    const LanguageChoice c = ChooseLanguage(arg.substr(0, bar), options.path());
    ASSERT_TRUE(WriteFileAtomic(arg.substr(bar + 1), ToUtf8(c.code)));
}

}  // namespace
