// The logger's notification queue, texts and placement, without windows: builds for Windows and
// natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/logger_notices.h"

using namespace pv::notices;

namespace {

// %1 to %5 stand for name, seconds, file count, size text and value count; oneEntry uses %1 twice,
// so the tests show that every occurrence is replaced.
Texts TestTexts() {
    Texts t;
    t.timeLeft = u"closes in %1 s";
    t.refused = u"busy; <b>%1</b> not logged";
    t.noDriver = u"no driver";
    t.warningTop = u"Warning";
    t.doneTop = u"Logged";
    t.nothingTop = u"Nothing";
    t.nothing = u"nothing recorded";
    t.oneEntry = u"<b>%1</b> in %2 s: %3 files (%4), %5 values; %1";
    t.noDisplayName = u"in %2 s: %3 files (%4), %5 values";
    t.moreEntries = u"<b>%1</b> programs in %2 s: %3 files (%4), %5 values";
    return t;
}

HintWindowEntry Entry(Kind kind, std::u16string name = u"") {
    HintWindowEntry e;
    e.kind = kind;
    e.name = std::move(name);
    return e;
}

}  // namespace

TEST(LoggerNotices, SizeTextRoundsHalvesToEven) {
    struct Case {
        uint64_t bytes;
        std::u16string_view want;
    } cases[] = {
        {0, u"0 Byte"},        {1, u"1 Bytes"},      {10239, u"10239 Bytes"}, {10240, u"10 KB"},
        {10752, u"10 KB"},     {11776, u"12 KB"},    {11264, u"11 KB"},       {10485759, u"10240 KB"},
        {10485760, u"10 MB"},  {11010048, u"10 MB"}, {11534336, u"11 MB"},    {12582912, u"12 MB"},
    };
    // Worked: 11776 / 1024 = 11.5 rounds to 12 KB and 10752 / 1024 = 10.5 to 10 KB. 10485759 bytes
    // is 10239.999 KB, shown as 10240 KB because it is below 10485760, the first size shown in MB.
    // Below 10240 the exact byte count is shown, with "Byte" only for zero.
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes), c.want) << c.bytes;
}

TEST(LoggerNotices, FacesByKind) {
    const Texts t = TestTexts();
    HintWindowEntry one = Entry(Kind::Result, u"Tool 1.0");
    one.fileCount = 3;
    one.totalBytes = 11776;
    one.registryCount = 7;
    // 4999 ms shows as "4 s": the seconds are cut off, not rounded.
    one.durationMs = 4999;
    one.entries = 1;
    HintWindowEntry noName = one;
    noName.name.clear();
    HintWindowEntry more = one;
    // With more than one entry the moreEntries text is used, and %1 becomes the entry count
    // instead of the name.
    more.entries = 2;
    HintWindowEntry escaped = Entry(Kind::Result, u"A<b> & \"C\"");
    escaped.fileCount = 1;
    escaped.totalBytes = 1;
    escaped.entries = 1;
    // No files and a single value are still enough for the success face.
    HintWindowEntry valuesOnly = Entry(Kind::Result);
    valuesOnly.registryCount = 1;
    valuesOnly.entries = 1;
    struct Case {
        const char* what;
        HintWindowEntry e;
        std::u16string_view html, top, picture;
        bool recorded;
    } cases[] = {
        {"one protocol", one, u"<b>Tool 1.0</b> in 4 s: 3 files (12 KB), 7 values; Tool 1.0", u"Logged",
         u"monitoring_success.gif", true},
        {"no display name", noName, u"in 4 s: 3 files (12 KB), 7 values", u"Logged", u"monitoring_success.gif", true},
        {"several protocols", more, u"<b>2</b> programs in 4 s: 3 files (12 KB), 7 values", u"Logged",
         u"monitoring_success.gif", true},
        {"values only", valuesOnly, u"in 0 s: 0 files (0 Byte), 1 values", u"Logged", u"monitoring_success.gif", true},
        {"nothing", Entry(Kind::Result, u"Tool"), u"nothing recorded", u"Nothing", u"monitoring_fail.gif", false},
        {"refused", Entry(Kind::Refused, u"C:\\setups\\other setup.exe"), u"busy; <b>other setup.exe</b> not logged",
         u"Warning", u"monitoring_fail.gif", false},
        {"no driver", Entry(Kind::NoDriver), u"no driver", u"Warning", u"monitoring_fail.gif", false},
        {"names stay text", escaped, u"<b>A&lt;b&gt; &amp; &quot;C&quot;</b> in 0 s: 1 files (1 Bytes), 0 values; "
         u"A&lt;b&gt; &amp; &quot;C&quot;", u"Logged", u"monitoring_success.gif", true},
        {"refused name stays text", Entry(Kind::Refused, u"C:\\x\\<i>.exe"), u"busy; <b>&lt;i&gt;.exe</b> not logged",
         u"Warning", u"monitoring_fail.gif", false},
    };
    // The "nothing" case has no counts, so it gets the nothing texts and the fail picture despite
    // its name. Refusals show only the file name after the last backslash. Every name is escaped
    // for <, >, & and the double quote, so it stays text.
    for (const Case& c : cases) {
        const Face f = FaceOf(c.e, t);
        EXPECT_EQ(f.html, c.html) << c.what;
        EXPECT_EQ(f.top, c.top) << c.what;
        EXPECT_EQ(f.picture, c.picture) << c.what;
        EXPECT_EQ(f.somethingRecorded, c.recorded) << c.what;
    }
}

TEST(LoggerNotices, Placement) {
    // 440 = (1280 - 400) / 2 and 312 = (1024 - 400) / 2: the live window is centred horizontally,
    // 8 pixels from the top.
    EXPECT_EQ(LiveWindowPlace(1280, 400), (Point{440, 8}));
    EXPECT_EQ(LiveWindowPlace(1024, 400), (Point{312, 8}));
    EXPECT_EQ(LiveWindowPlace(800, 400), (Point{0, 8}));  // a narrow screen keeps it at the left
    // 920 = 1280 - 360 puts the window against the right edge; 844 = 1024 - 140 - 40 and 854 =
    // 1024 - 140 - 30, so the flag chooses a 40- or 30-pixel gap below.
    EXPECT_EQ(NotificationPlace(1280, 1024, 360, 140, true), (Point{920, 844}));
    EXPECT_EQ(NotificationPlace(1280, 1024, 360, 140, false), (Point{920, 854}));
}

TEST(LoggerNotices, OneWindowAtATimeCountingDownAndClosing) {
    const Texts t = TestTexts();
    NoticeQueue q;
    q.Queue(Entry(Kind::SetupRecognised, u"C:\\s\\setup.exe"));
    q.Queue(Entry(Kind::Refused, u"C:\\s\\second.exe"));
    q.Queue(Entry(Kind::Result, u"Tool"));

    // The recognised setup shows the live window and is never a notification.
    TickResult r = q.Tick(1000, false);
    // The first tick takes the recognised setup off the queue at once and reports it as showLive;
    // the two other entries stay queued.
    EXPECT_TRUE(r.showLive);
    EXPECT_EQ(r.entry.name, u"C:\\s\\setup.exe");
    EXPECT_FALSE(r.create);
    ASSERT_EQ(q.Size(), 2u);

    // The refusal's window: made on the next tick, its time runs from then.
    r = q.Tick(1250, false);
    EXPECT_TRUE(r.create);
    EXPECT_FALSE(r.refreshTimeLeft);
    // The refusal was queued second and carries sequence 2.
    EXPECT_EQ(r.entry.sequence, 2u);
    EXPECT_EQ(TimeLeftText(r.entry.displayTimeMs, t), u"closes in 10 s");
    r = q.Tick(1500, false);  // under a second: the label stays as it was made
    EXPECT_FALSE(r.create || r.refreshTimeLeft || r.close);
    r = q.Tick(2250, false);
    EXPECT_TRUE(r.refreshTimeLeft);
    EXPECT_EQ(TimeLeftText(r.entry.displayTimeMs, t), u"closes in 9 s");  // three ticks of its time have run
    // After forty ticks of its own it slides away; a refusal does not end the logger.
    uint32_t now = 2250;
    // Ticks every 250 ms; the 20000 bound ends the loop if no close ever comes.
    do {
        now += 250;
        r = q.Tick(now, false);
    } while (!r.close && now < 20000);
    // The close comes at 11500, which is 10250 ms after the window was made at 1250.
    EXPECT_EQ(now, 11500u);
    EXPECT_TRUE(r.slideOut);
    EXPECT_FALSE(r.mayEnd);
    ASSERT_EQ(q.Size(), 1u);

    // The result waits its turn; closed by the person at once, it still lets the logger end.
    r = q.Tick(now + 250, false);
    EXPECT_TRUE(r.create);
    EXPECT_EQ(r.entry.kind, Kind::Result);
    // The second argument reports the window closed by the person, so the close comes at once,
    // without the slide.
    r = q.Tick(now + 500, true);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.slideOut);
    EXPECT_TRUE(r.mayEnd);
    EXPECT_TRUE(q.Empty());
    // With the queue empty, a tick asks for nothing.
    r = q.Tick(now + 750, false);
    EXPECT_FALSE(r.showLive || r.create || r.refreshTimeLeft || r.close);
}

TEST(LoggerNotices, TimeLeftIsAtLeastOneSecond) {
    const Texts t = TestTexts();
    EXPECT_EQ(TimeLeftText(10000, t), u"closes in 10 s");
    EXPECT_EQ(TimeLeftText(999, t), u"closes in 1 s");
    // Nothing remaining still reads 1 s, so the label never shows 0.
    EXPECT_EQ(TimeLeftText(0, t), u"closes in 1 s");
}
