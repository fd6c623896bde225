// The rating client against the reference rating service on 127.0.0.1: votes arrive with their
// fields and are stored, the daily download happens once a day, and a failed or timed-out
// download is reported and keeps the old file and the day value.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "ratings/rating_helper.h"
#include "ratings/tests/rating_service.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Each test runs against a freshly reset rating service, with a scratch program folder and no
// download-day values; the registry values found beforehand are put back afterwards.
class RatingClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.Running()) << "the rating service fixture did not start (C:\\pvratings\\port)";
        ASSERT_TRUE(service_.Reset());
        ProgramFolder = program_.path();
        ASSERT_TRUE(program_.MakeDir(L"data"));
        // The day values of the four downloadable kinds are saved (whether each exists, and its
        // number) and then deleted, so every helper starts with its download due.
        for (TRatingType k : {ratingType_Software, ratingType_ToolBars, ratingType_Apps, ratingType_Services}) {
            const std::wstring v = DownloadDayValue(k);
            saved_.push_back({v, RegValueExists(HKEY_LOCAL_MACHINE, ProductKey, v),
                              RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey, v)});
            RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey, v);
        }
    }
    void TearDown() override {
        // Restores each saved value exactly: rewritten when it existed, deleted when it did not,
        // so the values a test writes do not outlast it.
        for (const auto& s : saved_) {
            if (s.existed) RegWriteInteger(HKEY_LOCAL_MACHINE, ProductKey, s.name, s.value);
            else RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey, s.name);
        }
    }
    std::string FileText(TRatingType k) {
        std::string b;
        ReadFileBytes(RatingsFile(k), b);
        return b;
    }

    pvtest::ScopedEnvironment env_;
    pvtest::RatingService service_;
    pvtest::ScratchDir program_{L"ratingprog"};
    // Declared after service_, so it is built from the started service; 1500 is the 1.5 s deadline
    // that the timeout case measures.
    pvtest::ScopedRatingSettings settings_{service_, 1500};
    struct Saved {
        std::wstring name;
        bool existed;
        int32_t value;
    };
    std::vector<Saved> saved_;
};

// A progress that only answers the cancellation question.
struct StopFlag : IJobProgress {
    // Set from another thread while the download polls Cancelled, hence atomic.
    std::atomic<bool> stop{false};
    void Status(const std::wstring&) override {}
    void Position(uint64_t, uint64_t) override {}
    bool Cancelled() const override { return stop.load(); }
};

}  // namespace

TEST_F(RatingClient, VotesArriveWithTheirFieldsAndAreStored) {
    const std::wstring machine = MachineIdentifier();
    ASSERT_FALSE(machine.empty());
    // Asked twice, the identifier must come back the same.
    EXPECT_EQ(MachineIdentifier(), machine);  // stable
    struct Case {
        TRatingType kind;
        const wchar_t* id;
        int rating, browser;
        const char* stored;  // kind, identity, browser, rating as the service keeps them
    } cases[] = {
        {ratingType_Software, L"Contoso Notes 7", 4, 3, "software\t{M}\tContoso Notes 7\t0\t4"},
        {ratingType_ToolBars, L"abcdefghijklmnop", 2, 3, "addon\t{M}\tabcdefghijklmnop\t3\t2"},
        {ratingType_ToolBars, L"abcdefghijklmnop", 5, 2, "addon\t{M}\tabcdefghijklmnop\t2\t5"},
        {ratingType_Apps, L"Contoso.Paint", 1, 0, "app\t{M}\tContoso.Paint\t0\t1"},
        {ratingType_Services, L"PV Svc Rated", 2, 0, "service\t{M}\tPV Svc Rated\t0\t2"},
    };
    // Each vote must finish with HTTP 200 before the next starts, so the service stores them in
    // the order of the cases.
    for (const Case& c : cases) {
        TRatingHelper h(c.kind);
        std::atomic<int> status{0};
        // The callback writes -99 when the request did not complete, so the wait below also ends
        // on failure; 0 means no answer yet.
        ASSERT_TRUE(h.RateThis(c.id, c.rating, c.browser, [&](const HttpOutcome& r) { status = r.completed ? r.status : -99; }));
        ASSERT_TRUE(pvtest::WaitUntil([&] { return status.load() != 0; }, 5000)) << c.stored;
        EXPECT_EQ(status.load(), 200) << c.stored;
    }
    const std::string votes = service_.Votes();
    std::string want;
    // Builds the expected store, with the ANSI machine identifier in place of {M}. The program
    // vote is stored with browser 0 although 3 was passed, because only plug-in votes send a
    // browser field.
    for (const Case& c : cases) {
        std::string line = c.stored;
        line.replace(line.find("{M}"), 3, ToAnsi(machine));
        want += line + "\n";
    }
    EXPECT_EQ(votes, want);
    // A vote the service refuses (a rating out of range) is not stored.
    TRatingHelper apps(ratingType_Apps);
    std::atomic<int> refused{0};
    // The service refuses a rating of 9 with 400, and the stored votes must stay as they were.
    ASSERT_TRUE(apps.RateThis(L"Contoso.Paint", 9, 0, [&](const HttpOutcome& r) { refused = r.status; }));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return refused.load() != 0; }, 5000));
    EXPECT_EQ(refused.load(), 400);
    EXPECT_EQ(service_.Votes(), want);
}

TEST_F(RatingClient, OwnVotesAreKeptPerKindAndBrowser) {
    pvtest::ScratchKey unused;  // (the vote keys are the product's own; each value is removed below)
    const std::wstring id = L"pvtest-" + pvtest::UniqueName(L"vote");
    TRatingHelper plugins(ratingType_ToolBars), programs(ratingType_Software);
    // Before marking, the identity reads as not rated; afterwards the same kind and browser read
    // it back with its rating of 4.
    EXPECT_FALSE(plugins.Rating_isAlreadyRatedByThisUser(id, 3));
    plugins.Rating_MarkAsRated(id, 3, 4);
    EXPECT_TRUE(plugins.Rating_isAlreadyRatedByThisUser(id, 3));
    EXPECT_EQ(plugins.Rating_ReadRatingFromThisUser(id, 3), 4);
    // The same identity in Firefox and as a program is another vote.
    EXPECT_FALSE(plugins.Rating_isAlreadyRatedByThisUser(id, 2));
    EXPECT_EQ(plugins.Rating_ReadRatingFromThisUser(id, 2), 0);
    EXPECT_FALSE(programs.Rating_isAlreadyRatedByThisUser(id, 3));
    // Browser 3 lands under the plug-ins' Chrome subkey, following the browser numbering of the
    // ratings header.
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, ProductKey + L"\\Votings\\plugins\\Chrome", id));
    // Nothing for an empty identity.
    programs.Rating_MarkAsRated(L"", 0, 5);
    EXPECT_FALSE(programs.Rating_isAlreadyRatedByThisUser(L"", 0));
    RegDeleteValue(HKEY_LOCAL_MACHINE, ProductKey + L"\\Votings\\plugins\\Chrome", id);
}

TEST_F(RatingClient, TheDailyDownloadHappensOnceADay) {
    // Seeds the service so its exports can be predicted. The two app votes give average 3.50 from
    // 2 votes, and the plug-in vote in browser 3 gives "3.00;3;1". The three service votes of 2
    // give "3;2.00", enough to pass the services' rule of more than 2 votes.
    ASSERT_TRUE(service_.Vote(ratingType_Apps, L"m1", L"Contoso.Paint", 5));
    ASSERT_TRUE(service_.Vote(ratingType_Apps, L"m2", L"Contoso.Paint", 2));
    ASSERT_TRUE(service_.Vote(ratingType_ToolBars, L"m1", L"ext", 3, 3));
    for (const wchar_t* m : {L"m1", L"m2", L"m3"}) ASSERT_TRUE(service_.Vote(ratingType_Services, m, L"PV Svc", 2));
    struct Case {
        TRatingType kind;
        const wchar_t* path;
        const char* file;
    } cases[] = {
        {ratingType_Apps, L"/export/app-ratings.dat", "\xEF\xBB\xBF" "Contoso.Paint=3.50;2\r\n"},
        {ratingType_ToolBars, L"/export/addon-ratings.dat", "\xEF\xBB\xBF" "ext=3.00;3;1\r\n"},
        {ratingType_Software, L"/export/software-ratings.dat", "\xEF\xBB\xBF"},
        {ratingType_Services, L"/export/services.dat", "\xEF\xBB\xBF" "PV Svc;3;2.00\r\n"},
    };
    // For each kind, the download runs once, the file holds the export with its UTF-8 mark, the
    // temporary download file is gone and today's day number is recorded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TRatingHelper h(c.kind);
        EXPECT_FALSE(h.Download_DB_DoneForToday());
        EXPECT_EQ(h.DownloadIfDue().result, TRatingHelper::DownloadResult::Done);
        EXPECT_EQ(FileText(c.kind), c.file);
        EXPECT_FALSE(pvtest::FileThere(RatingsDownloadFile(c.kind)));
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(c.kind)), TodayDayNumber());
        EXPECT_TRUE(h.Download_DB_DoneForToday());
        // Started again the same day: nothing is asked for.
        TRatingHelper again(c.kind);
        // A new helper on the same day sees the stored day and sends no request, so the path's
        // count stays 1.
        EXPECT_EQ(again.DownloadIfDue().result, TRatingHelper::DownloadResult::NotDue);
        EXPECT_EQ(service_.Requests(c.path), 1);
    }
    // A day value of yesterday makes it due again.
    RegWriteInteger(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(ratingType_Apps), TodayDayNumber() - 1);
    EXPECT_EQ(TRatingHelper(ratingType_Apps).DownloadIfDue().result, TRatingHelper::DownloadResult::Done);
    EXPECT_EQ(service_.Requests(L"/export/app-ratings.dat"), 2);
    // The downloaded ratings join into a list.
    const auto r = ReadRatings(ratingType_ToolBars, {{u"EXT", 3}, {u"ext", 2}});
    EXPECT_TRUE(r[0].found);
    EXPECT_FLOAT_EQ(r[0].rating, 3);
    EXPECT_EQ(r[0].votes, 1u);
    EXPECT_FALSE(r[1].found);
    // The lower-case query still finds "PV Svc", whose 3 votes pass the threshold.
    const auto s = ReadRatings(ratingType_Services, {{u"pv svc"}});
    EXPECT_TRUE(s[0].found);
    EXPECT_FLOAT_EQ(s[0].rating, 2);
    EXPECT_EQ(s[0].votes, 3u);
}

TEST_F(RatingClient, FailedDownloadsAreReportedAndKeepTheOldFileAndDay) {
    // Each case starts with an old ratings file, a stale partial download and a day value three
    // days back. The failure must keep the old file and the day value, and remove the partial
    // file.
    const std::string old = "Old.App=4.00;9\r\n";
    struct Case {
        const char* what;
        int status;
        double delay;
        int wantCode;
    } cases[] = {
        {"not found", 404, 0, 404},
        {"server error", 500, 0, 500},
        {"no answer in time", 0, 4.0, kHttpTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(service_.Reset());
        ASSERT_TRUE(service_.SetMode(L"/export/app-ratings.dat", c.status, c.delay));
        ASSERT_TRUE(WriteFileAtomic(RatingsFile(ratingType_Apps), old));
        ASSERT_TRUE(WriteFileAtomic(RatingsDownloadFile(ratingType_Apps), "stale"));
        RegWriteInteger(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(ratingType_Apps), TodayDayNumber() - 3);
        TRatingHelper h(ratingType_Apps);
        // Timed around the call so that the timeout case can check the deadline.
        const ULONGLONG start = ::GetTickCount64();
        const auto o = h.DownloadDatabase();
        const ULONGLONG took = ::GetTickCount64() - start;
        EXPECT_EQ(o.result, TRatingHelper::DownloadResult::Failed);
        EXPECT_EQ(o.errorCode, c.wantCode);
        EXPECT_FALSE(o.errorText.empty());
        EXPECT_EQ(FileText(ratingType_Apps), old);
        EXPECT_FALSE(pvtest::FileThere(RatingsDownloadFile(ratingType_Apps)));
        // The day value must still be three days back, so the download stays due for the next
        // start.
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(ratingType_Apps)), TodayDayNumber() - 3);
        EXPECT_FALSE(h.Download_DB_DoneForToday());
        if (c.delay > 0) {
            // The deadline of 1.5 s holds although the service answers only after 4 s.
            EXPECT_GE(took, 1400u);
            EXPECT_LT(took, 3000u);
        }
    }
}

TEST_F(RatingClient, AnAbortedDownloadIsSilentAndKeepsTheOldFile) {
    // The export answers only after 3 s, which leaves the stop flag, set after 300 ms, time to end
    // the download early.
    ASSERT_TRUE(service_.SetMode(L"/export/software-ratings.dat", 0, 3.0));
    ASSERT_TRUE(WriteFileAtomic(RatingsFile(ratingType_Software), "Old=1;1\r\n"));
    StopFlag stop;
    std::thread stopper([&] {
        ::Sleep(300);
        stop.stop = true;
    });
    const ULONGLONG start = ::GetTickCount64();
    const auto o = TRatingHelper(ratingType_Software).DownloadDatabase(&stop);
    const ULONGLONG took = ::GetTickCount64() - start;
    // Joined before the checks so that the thread has finished before stop goes out of scope.
    stopper.join();
    EXPECT_EQ(o.result, TRatingHelper::DownloadResult::Aborted);
    // Well under the 3 s answer: the cancellation took effect while the download was waiting.
    EXPECT_LT(took, 1200u);
    EXPECT_EQ(FileText(ratingType_Software), "Old=1;1\r\n");
    // SetUp deleted the day value, and an aborted download must not write one.
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(ratingType_Software)));
}

TEST_F(RatingClient, AnAddressThatIsNoWebAddressIsRefused) {
    // An ftp address fails the scheme check, so the download is expected to fail with
    // kHttpBadAddress and RateThis to return false.
    AppSettings().SetText(L"Edit_Community_Server", L"ftp://127.0.0.1");
    const auto o = TRatingHelper(ratingType_Apps).DownloadDatabase();
    EXPECT_EQ(o.result, TRatingHelper::DownloadResult::Failed);
    EXPECT_EQ(o.errorCode, kHttpBadAddress);
    EXPECT_FALSE(TRatingHelper(ratingType_Apps).RateThis(L"x", 3, 0));
}

// The identifier sent with a vote: the machine's GUID (trimmed), else the preloading "ID"
// (trimmed), else a new braced GUID that is stored as that "ID" and used from then on.
TEST(MachineIdentity, FallsBackAndKeepsWhatItMade) {
    const std::wstring crypto = L"SOFTWARE\\Microsoft\\Cryptography";
    const std::wstring preload = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Preloading";
    struct Saved {
        std::wstring key, name;
        bool existed;
        std::wstring text;
        // Puts the value back on scope exit, including when an ASSERT below returns early.
        ~Saved() {
            if (existed) RegWriteString(HKEY_LOCAL_MACHINE, key, name, text);
            else RegDeleteValue(HKEY_LOCAL_MACHINE, key, name);
        }
    };
    Saved guid{crypto, L"MachineGuid", RegValueExists(HKEY_LOCAL_MACHINE, crypto, L"MachineGuid"),
               RegReadString(HKEY_LOCAL_MACHINE, crypto, L"MachineGuid")};
    Saved id{preload, L"ID", RegValueExists(HKEY_LOCAL_MACHINE, preload, L"ID"), RegReadString(HKEY_LOCAL_MACHINE, preload, L"ID")};
    struct Case {
        const wchar_t* machineGuid;
        const wchar_t* preloadingId;
        const wchar_t* want;
    } cases[] = {
        {L" {1111-aaaa} ", L"other", L"{1111-aaaa}"},
        {L"", L" \tpre-id ", L"pre-id"},
        {L"   ", L"pre-id-2", L"pre-id-2"},
    };
    // Blanks around the GUID are trimmed; an empty or blank-only GUID falls through to the
    // preloading ID, trimmed of spaces and tabs.
    for (const Case& c : cases) {
        RegWriteString(HKEY_LOCAL_MACHINE, crypto, L"MachineGuid", c.machineGuid);
        RegWriteString(HKEY_LOCAL_MACHINE, preload, L"ID", c.preloadingId);
        EXPECT_EQ(MachineIdentifier(), c.want);
    }
    // Neither: a new GUID, stored and then kept.
    RegWriteString(HKEY_LOCAL_MACHINE, crypto, L"MachineGuid", L"");
    RegDeleteValue(HKEY_LOCAL_MACHINE, preload, L"ID");
    const std::wstring made = MachineIdentifier();
    // 38 units is the braced GUID form: 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(made.size(), 38u) << ToAnsi(made);
    EXPECT_EQ(made.front(), L'{');
    EXPECT_EQ(made.back(), L'}');
    // The new GUID is written as the preloading ID and is returned unchanged by the next call.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, preload, L"ID"), made);
    EXPECT_EQ(MachineIdentifier(), made);
}
