/*
 * Tests the module start counters and the statistics texts by reading and writing the registry
 * directly. CounterGuard removes the listed values under both the machine and the user root before
 * a test and restores afterwards the ones that existed, so each test starts with no counters and
 * leaves the registry as it found it. The first test counts starts through CountModuleStart and
 * reads the counters back from the machine root. It then writes counts and dates itself to check
 * when the usage text appears, when "never" appears, and how the hover HTML embeds that line. The
 * second test writes four 64-bit statistics per case and compares StatisticsHtml with the message
 * template filled the same way.
 */
#include <gtest/gtest.h>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "ui/controls.h"

using namespace pv;

namespace {

// Holds one <module>_Count and <module>_Last pair per module plus TotalStartCount, as the counting
// test below reads them.
const std::wstring kStarts = ProductKey + L"\\Stats_ModuleStarts";

// Keeps the product's counters as they were around a test.
class CounterGuard {
public:
    // The counters under both roots: the program adds the user's own (the logger counts there)
    // to the machine's.
    explicit CounterGuard(std::vector<std::pair<std::wstring, std::wstring>> values) : values_(std::move(values)) {
        SetRegistryView64(true);
        // Fills saved_ machine root first, then user root, one entry per listed value per root;
        // the destructor walks the same nested order with its own index, so the two loops must
        // stay identical. With the seven values of the first test there are 14 entries, and the
        // user root's IC_Count sits at index 7.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const auto& [key, name] : values_) {
                std::vector<uint8_t> data;
                DWORD type = 0;
                // The read's result is kept as existed; type and data are stored even for a
                // missing value, but only existing ones are written back.
                saved_.push_back({RegReadRaw(root, key, name, data, type), type, data});
                // Deleted under both roots so the test starts from absent counters, whatever an
                // earlier run left.
                RegDeleteValue(root, key, name);
            }
    }
    // Deletes whatever the test wrote, then writes back only the values that existed, with their
    // original type and bytes; values that were absent stay absent.
    ~CounterGuard() {
        size_t i = 0;
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const auto& [key, name] : values_) {
                RegDeleteValue(root, key, name);
                if (saved_[i].existed)
                    RegWriteValue(root, key, name, saved_[i].data.data(), static_cast<DWORD>(saved_[i].data.size()),
                                  saved_[i].type);
                ++i;
            }
    }

private:
    struct Saved {
        bool existed;
        DWORD type;
        std::vector<uint8_t> data;
    };
    std::vector<std::pair<std::wstring, std::wstring>> values_;
    std::vector<Saved> saved_;
};

TEST(ModuleStarts, CountingAndTheToolsPageTexts) {
    CounterGuard guard({{kStarts, L"IC_Count"}, {kStarts, L"IC_Last"}, {kStarts, L"TotalStartCount"}, {kStarts, L"FW_Count"},
                        {kStarts, L"FW_Last"}, {kStarts, L"RC_Count"}, {kStarts, L"RC_Last"}});
    // Reset before the expected texts are fetched with Msg, so both sides of each comparison come
    // from the same message state.
    ResetMessages();
    const std::wstring never = Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_NEVER);
    EXPECT_EQ(ToolsPageUsageLine(L"IC"), never);

    // Two IC starts and one FW start: IC_Count 2, FW_Count 1 and TotalStartCount 3, the sum over
    // modules.
    CountModuleStart(L"IC");
    CountModuleStart(L"IC");
    CountModuleStart(L"FW");
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, kStarts, L"IC_Count"), 2);
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, kStarts, L"FW_Count"), 1);
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, kStarts, L"TotalStartCount"), 3);
    EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, kStarts, L"IC_Last").empty());

    // A count of 3 with a date shows both; a count with an empty date, or none, shows "never".
    RegWriteInteger(HKEY_LOCAL_MACHINE, kStarts, L"IC_Count", 3);
    RegWriteString(HKEY_LOCAL_MACHINE, kStarts, L"IC_Last", L"01.02.2026 10:11:12");
    RegWriteInteger(HKEY_LOCAL_MACHINE, kStarts, L"RC_Count", 5);
    RegWriteString(HKEY_LOCAL_MACHINE, kStarts, L"RC_Last", L"");
    std::wstring usage = Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_USAGE);
    // The expected line is built like the product's: %1 takes the count and %2 the date.
    usage.replace(usage.find(L"%1"), 2, L"3");
    usage.replace(usage.find(L"%2"), 2, L"01.02.2026 10:11:12");
    EXPECT_EQ(ToolsPageUsageLine(L"IC"), usage);
    // RC has a count of 5 but an empty date, so it still shows "never".
    EXPECT_EQ(ToolsPageUsageLine(L"RC"), never);
    // FW got a date from CountModuleStart above; with its count set to 0 it shows "never" despite
    // that date.
    RegWriteInteger(HKEY_LOCAL_MACHINE, kStarts, L"FW_Count", 0);
    EXPECT_EQ(ToolsPageUsageLine(L"FW"), never);

    // Relies on the IC values written above: the hover HTML is the name in the given colour, the
    // description, and IC's usage line.
    EXPECT_EQ(ToolsPageHoverHtml(L"IC", L"#f0ac2b"),
              L"<fontsize=\"20\"><FONT color=\"#f0ac2b\">" + ui::ModuleDisplayName(L"IC") +
                  L"<fontsize=\"12\"><Font color=\"#000000\"><br><br>" + ui::ModuleDescription(L"IC") + L"<br><br>" + usage);
}

TEST(Statistics, CountersAndNoneYetTexts) {
    const std::wstring stats = StatsKey;
    CounterGuard guard({{stats, L"ProtocolsCreated"}, {stats, L"TotalUninstalls"}, {stats, L"TotalDeletedObjectsDuringUninstalls"},
                        {stats, L"TotalDeletedObjectsDuringUninstalls_Bytes"}});
    ResetMessages();
    // Set to an empty string before any expected text is computed in this test.
    SetConsoleUserSidForRegistry(L"");
    struct Case {
        int64_t protocols, uninstalls, objects, bytes;
    } cases[] = {{0, 0, 0, 0}, {4, 2, 1234, 10485760}, {1, 0, 7, 10239}};
    for (const auto& c : cases) {
        RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"ProtocolsCreated", c.protocols);
        RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalUninstalls", c.uninstalls);
        RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalDeletedObjectsDuringUninstalls", c.objects);
        RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalDeletedObjectsDuringUninstalls_Bytes", c.bytes);
        const std::wstring none = Msg(MessageId::MESSAGEHTML_STATISTIK_NONEYET);
        // Maps a count of 0 to the "none yet" text and any other count to its decimal digits; the
        // size has its own "none yet" text.
        auto n = [&](int64_t v) { return v == 0 ? none : std::to_wstring(v); };
        const std::wstring want = FillPlaceholders(
            Msg(MessageId::MESSAGEHTML_STATISTIK),
            {{L"%1", n(c.protocols)},
             {L"%2", n(c.uninstalls)},
             {L"%3", n(c.objects)},
             {L"%4", c.bytes == 0 ? Msg(MessageId::MESSAGEHTML_STATISTIK_NONEYET_SIZE) : ui::SizeToText(c.bytes)}},
            false);
        // Streams the protocols count so a failure names the case.
        EXPECT_EQ(StatisticsHtml(), want) << c.protocols;
    }
    // The size uses the list's size text: 10 MB, and 10239 bytes stays in bytes.
    EXPECT_NE(StatisticsHtml().find(ui::SizeToText(10239)), std::wstring::npos);
    EXPECT_EQ(ui::SizeToText(10485760), L"10 MB");
}

}  // namespace
