// The protocol text parser, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "monitoring/protocol_parse.h"

using namespace pv;

namespace {

// UTF-16 protocol with CRLF endings, shared by the first two tests. TotalBytes exceeds 32 bits,
// RegistryValues is negative, and the [files_added_not_this] header right after [Files_Added] must
// end that section.
const char16_t kProtocol[] =
    u"[Info]\r\n"
    u"Protocolversion = 103\r\n"
    u"Install took ms = 1500\r\n"
    u"FileCount = 2\r\n"
    u"FileCount_RenameOnReboot = 1\r\n"
    u"TotalBytes = 5000000000\r\n"
    u"RegistryValues = -4\r\n"
    u"InstallDate = 20240131\r\n"
    u"\r\n"
    u"[DisplayNames]\r\n"
    u"Tool 1.0\r\n"
    u"\r\n"
    u"[UninstallFullKeys]\r\n"
    u"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\TOOL\r\n"
    u"\r\n"
    u"[Files_Added]\r\n"
    u"C:\\Tool\\a.exe\r\n"
    u"C:\\Tool\\b.dll\r\n"
    u"[files_added_not_this]\r\n"
    u"C:\\x\r\n";

// Section and key match without regard to case. Integer and Cardinal each return nullopt for a
// missing key, a line without "=", or a value out of their range, so 5000000000 fits neither and
// -4 fits only Integer.
TEST(ProtocolParse, IntegersAndCardinals) {
    const auto lines = protocol::SplitProtocol(kProtocol);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::optional<int32_t> integer;
        std::optional<uint32_t> cardinal;
    } cases[] = {
        {u"Info", u"Protocolversion", 103, 103u},
        {u"INFO", u"Install took ms", 1500, 1500u},
        {u"Info", u"filecount", 2, 2u},  // prefix rule: the first FileCount line wins
        {u"Info", u"FileCount_RenameOnReboot", 1, 1u},
        {u"Info", u"RegistryValues", -4, std::nullopt},       // negative
        {u"Info", u"TotalBytes", std::nullopt, std::nullopt},  // above 4294967295
        {u"Info", u"NoSuchKey", std::nullopt, std::nullopt},
        {u"DisplayNames", u"Tool", std::nullopt, std::nullopt},  // a line without "="
        {u"Files_Added", u"FileCount", std::nullopt, std::nullopt},  // keys stay in their section
        {u"Nowhere", u"FileCount", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::u16string key = c.key;
        // The trace narrows each char16_t to char, which reads correctly only for ASCII keys like
        // the ones used here.
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        EXPECT_EQ(protocol::Integer(lines, c.section, c.key), c.integer);
        EXPECT_EQ(protocol::Cardinal(lines, c.section, c.key), c.cardinal);
    }
    // Value hands back the raw text after "=" without the blanks around it, here "20240131".
    EXPECT_EQ(protocol::Value(lines, u"Info", u"InstallDate"), std::u16string(u"20240131"));
}

// A section runs from its header to the next header; the header is matched as a whole name without
// regard to case. Blank lines inside are dropped, and a missing or empty name gives no lines.
TEST(ProtocolParse, SectionsEndAtTheNextHeaderAndSkipEmptyLines) {
    const auto lines = protocol::SplitProtocol(kProtocol);
    struct Case {
        const char16_t* section;
        protocol::Lines want;
    } cases[] = {
        {u"files_added", {u"C:\\Tool\\a.exe", u"C:\\Tool\\b.dll"}},
        {u"DisplayNames", {u"Tool 1.0"}},
        {u"files_added_NOT_this", {u"C:\\x"}},
        {u"Services", {}},
        {u"", {}},
        {u"Files", {}},  // a header matches as a whole, not by prefix
    };
    for (const auto& c : cases) EXPECT_EQ(protocol::Section(lines, c.section), c.want);
}

// IsCurrent needs Protocolversion under [Info] to read as a number of at least 103. A key after a
// later header belongs to that header, and malformed brackets never open [Info].
TEST(ProtocolParse, CurrentProtocolVersions) {
    struct Case {
        const char16_t* text;
        bool current;
    } cases[] = {
        {u"[Info]\r\nProtocolversion = 103\r\n", true},
        {u"[Info]\r\nProtocolversion = 102\r\n", false},
        {u"[Info]\r\nProtocolversion = x\r\n", false},
        {u"[Info]\nProtocolversion=200\n", true},  // LF endings
        {u"[Info]\rProtocolversion=200", true},     // CR endings, no final ending
        {u"[Other]\r\nProtocolversion = 200\r\n", false},
        {u"Protocolversion = 200\r\n", false},      // outside any section
        {u"[Info]\r\n[Next]\r\nProtocolversion = 200\r\n", false},
        {u"", false},
        {u"[", false},
        {u"[]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(protocol::IsCurrent(protocol::SplitProtocol(c.text)), c.current);
}

// Lines split at CRLF, LF or a lone CR and keep blanks and non-ASCII text as written. A final
// ending adds no empty line, so "\r\n" gives one empty line and "" gives none.
TEST(ProtocolParse, LinesKeepTheirTextAndEmptyLines) {
    struct Case {
        const char16_t* text;
        protocol::Lines want;
    } cases[] = {
        {u"a\r\nb", {u"a", u"b"}},
        {u"a\r\n\r\nb\r\n", {u"a", u"", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},  // LF then a lone CR: two endings
        {u"\r\n", {u""}},
        {u"", {}},
        {u" x = 1 \t", {u" x = 1 \t"}},
        {u"Caf\u00e9\u20ac", {u"Caf\u00e9\u20ac"}},
    };
    for (const auto& c : cases) EXPECT_EQ(protocol::SplitProtocol(c.text), c.want);
}

}  // namespace
