// The rating client: the user's own votes and the machine identifier in the registry, the daily
// download of a list's ratings file from the rating service, and the vote sent to it.
//
// The service's address is the setting "Edit_Community_Server" (http or https); every request
// has the deadline "AdvSpinEdit_Community_Timeout" (milliseconds), which the client enforces
// itself: a request still running then is dropped and reported as timed out. The proxy settings
// of the Options are used; the proxy password is read from the settings store, which keeps it
// encrypted in the registry.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "ratings/ratings_parse.h"

namespace pv {

enum TRatingType { ratingType_Software = 1, ratingType_ToolBars = 2, ratingType_Apps = 3, ratingType_Services = 4, ratingType_Startup = 5 };

inline constexpr wchar_t kDefaultRatingService[] = L"https://ratings.korvath.com";

// The ratings file of a kind in the program folder's data folder, and the name it is downloaded
// under before it replaces that file.
std::wstring RatingsFile(TRatingType kind);
std::wstring RatingsDownloadFile(TRatingType kind);
// The value under the product key that holds the day of the last successful download.
std::wstring DownloadDayValue(TRatingType kind);
// The key (below HKEY_LOCAL_MACHINE) of the user's votes of a kind; plug-ins per browser.
std::wstring VotesKey(TRatingType kind, int browser);
// Today's day number (days from 1 January of the year 1, that day being 1), local time.
int32_t TodayDayNumber();

// The identifier sent with a vote: the machine's cryptography GUID, else the stored "ID" of the
// Explorer's preloading key, else a new GUID that is stored there.
std::wstring MachineIdentifier();

// The ratings of the entries of a list, read from the kind's ratings file (all zero and not found
// when there is none).
std::vector<ratings::RatingResult> ReadRatings(TRatingType kind, const std::vector<ratings::RatingQuery>& queries);

// One HTTP exchange with the deadline enforced here.
struct HttpOutcome {
    bool completed = false;   // an answer arrived in full
    bool cancelled = false;   // the caller stopped it
    bool timedOut = false;    // the deadline passed first
    int status = 0;           // the HTTP status; else a negative code (below) or the system's error
    std::wstring reason;      // the reason phrase, or what went wrong
    std::string body;
};
inline constexpr int kHttpAborted = -1;
inline constexpr int kHttpTimedOut = -2;
inline constexpr int kHttpBadAddress = -3;
// The proxy of the Options, read on the caller's thread.
struct HttpProxy {
    bool use = false;
    std::wstring host;  // host[:port]
    bool auth = false;
    std::wstring user, password;
    static HttpProxy FromSettings();
};
HttpOutcome HttpExchange(const std::wstring& url, bool post, const std::string& body, DWORD deadlineMs,
                         const HttpProxy& proxy, const IJobProgress* progress);

class TRatingHelper {
public:
    explicit TRatingHelper(TRatingType kind) : fRatingType(kind) {}
    TRatingType Kind() const { return fRatingType; }

    // The service address from the settings (without a trailing "/").
    static std::wstring ServiceAddress();
    static DWORD DeadlineMs();

    // GET url into fileName: an existing file of that name is deleted first; the file is written
    // only when the whole answer arrived with status 200. errorCode/errorText: the status and
    // reason, or kHttpAborted / kHttpTimedOut / kHttpBadAddress / a system error and its text.
    bool DownloadFile(const std::wstring& url, const std::wstring& fileName, std::wstring& errorText, int& errorCode,
                      const IJobProgress* progress = nullptr);

    // Sends a vote on a thread of its own; true when the request was started (the answer is only
    // written to the debug output). `done` (optional) is called on that thread with the outcome.
    bool RateThis(const std::wstring& id, int rating, int browser,
                  std::function<void(const HttpOutcome&)> done = nullptr);

    void Rating_MarkAsRated(const std::wstring& id, int browser, int vote);
    bool Rating_isAlreadyRatedByThisUser(const std::wstring& id, int browser);
    int Rating_ReadRatingFromThisUser(const std::wstring& id, int browser);
    bool Download_DB_DoneForToday();
    void Download_DB_Mark_as_DoneForToday();

    // The page command "Datenbank herunterladen": downloads the kind's export into the download
    // name and, on full success with a non-empty file, replaces the ratings file with it and marks
    // today. Any failure leaves the old ratings file and the day value as they were.
    enum class DownloadResult { Done, Failed, Aborted, ReplaceFailed, NotDue };
    struct DownloadOutcome {
        DownloadResult result = DownloadResult::Failed;
        int errorCode = 0;
        std::wstring errorText;
        std::wstring file;  // the download file
    };
    DownloadOutcome DownloadDatabase(const IJobProgress* progress = nullptr);
    // The automatic download of a page's start: DownloadDatabase unless it was done today
    // (then NotDue, and nothing is asked of the service).
    DownloadOutcome DownloadIfDue(const IJobProgress* progress = nullptr);

private:
    TRatingType fRatingType;
};

}  // namespace pv
