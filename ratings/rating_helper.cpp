/*
 * Implements the rating client: file and registry names per rating kind, the machine identifier,
 * local rating lookups, and HTTP through WinHTTP. HttpExchange splits the URL, starts RunExchange
 * on a worker thread that shares one Exchange, and waits until the worker reports, progress
 * cancels, or the deadline passes. On cancel or timeout it closes the handles, marks the exchange
 * abandoned and detaches the worker. DownloadFile, DownloadDatabase and RateThis all go through
 * HttpExchange. DownloadDatabase writes to the download name first and moves it over the ratings
 * file, recording today, only after success.
 */
#include "ratings/rating_helper.h"

#include <objbase.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/rating_request.h"

namespace pv {

namespace {

// Converts by number, so each TRatingType value must equal the RatingKind it stands for.
ratings::RatingKind KindOf(TRatingType t) { return static_cast<ratings::RatingKind>(t); }

std::u16string AnsiDecode(std::string_view b) { return ToU16(FromAnsi(b)); }
std::u16string Utf8Decode(std::string_view b) { return ToU16(FromUtf8(b)); }

// WinHTTP's own error codes are in winhttp.dll's message table, so that module is searched too
// when it is loaded. A code without text gives Error followed by the number.
std::wstring SystemErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll");
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                        (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    std::wstring text;
    if (::FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr) && buf)
        text = Trim(buf);
    if (buf) ::LocalFree(buf);
    return text.empty() ? L"Error " + std::to_wstring(code) : text;
}

// The handles of one exchange, shared by the worker that uses them and the caller, who closes
// them when it stops waiting (which ends a blocked call where the system supports it).
struct Exchange {
    std::mutex lock;
    std::condition_variable changed;
    // Set by the worker, under the lock, once outcome holds its result.
    bool done = false;
    bool abandoned = false;  // the caller closed the handles and left
    // Each handle is stored under the lock as soon as it is opened, so the caller can close it to
    // end a blocked call.
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    HttpOutcome outcome;

    // Closes in the reverse order of opening and nulls each slot, so a second call closes nothing
    // twice.
    void CloseHandles() {  // with the lock held
        for (HINTERNET* h : {&request, &connection, &session})
            if (*h) ::WinHttpCloseHandle(*h), *h = nullptr;
    }
};

// Runs on the worker thread. x is shared so the exchange outlives a caller that has stopped
// waiting; std::thread passes every other argument as a copy.
void RunExchange(const std::shared_ptr<Exchange>& x, const ratings::ServiceAddress& a, std::wstring path, bool post,
                 std::string body, HttpProxy proxy) {
    HttpOutcome out;
    // Records a failed step with the system error as status and, as reason, the step's name
    // followed by the message.
    auto fail = [&](const wchar_t* step) {
        const DWORD e = ::GetLastError();
        out.status = static_cast<int>(e);
        out.reason = std::wstring(step) + L": " + SystemErrorText(e);
    };
    // Stores a new handle in its slot under the lock. When the caller has already abandoned the
    // exchange, the handle is closed here instead and the steps stop.
    auto handle = [&](HINTERNET h, HINTERNET Exchange::*slot) {
        std::lock_guard<std::mutex> g(x->lock);
        if (x->abandoned) {
            if (h) ::WinHttpCloseHandle(h);
            return false;
        }
        (*x).*slot = h;
        return h != nullptr;
    };
    const bool ok = [&] {
        HINTERNET s = ::WinHttpOpen(L"Purvane", proxy.use ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    proxy.use ? proxy.host.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!handle(s, &Exchange::session)) return fail(L"WinHttpOpen"), false;
        HINTERNET c = ::WinHttpConnect(s, FromU16(a.host).c_str(), a.port, 0);
        if (!handle(c, &Exchange::connection)) return fail(L"WinHttpConnect"), false;
        HINTERNET r = ::WinHttpOpenRequest(c, post ? L"POST" : L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           WINHTTP_FLAG_REFRESH | (a.https ? WINHTTP_FLAG_SECURE : 0));
        if (!handle(r, &Exchange::request)) return fail(L"WinHttpOpenRequest"), false;
        if (proxy.use && proxy.auth)
            ::WinHttpSetCredentials(r, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, proxy.user.c_str(),
                                    proxy.password.c_str(), nullptr);
        std::wstring headers = L"Connection: Keep-Alive\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n";
        if (post) headers += L"Content-Type: text/plain\r\n";
        // A header length of -1 lets WinHTTP treat the headers as zero-terminated. The whole body
        // goes in this one call, so the optional and total lengths are equal.
        if (!::WinHttpSendRequest(r, headers.c_str(), static_cast<DWORD>(-1), body.empty() ? nullptr : body.data(),
                                  static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
            return fail(L"WinHttpSendRequest"), false;
        if (!::WinHttpReceiveResponse(r, nullptr)) return fail(L"WinHttpReceiveResponse"), false;
        DWORD status = 0, size = sizeof status;
        if (!::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size,
                                   nullptr))
            return fail(L"WinHttpQueryHeaders"), false;
        out.status = static_cast<int>(status);
        wchar_t reason[256] = {};
        // The size is in bytes, not characters; if the query fails, reason stays empty.
        DWORD reasonSize = sizeof reason;
        if (::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_TEXT, nullptr, reason, &reasonSize, nullptr))
            out.reason = reason;
        // Reads in chunks of up to 16384 bytes until WinHttpReadData gives 0 bytes, which marks
        // the end of the response.
        for (;;) {
            char chunk[16384];
            DWORD got = 0;
            if (!::WinHttpReadData(r, chunk, sizeof chunk, &got)) return fail(L"WinHttpReadData"), false;
            if (got == 0) break;
            out.body.append(chunk, got);
        }
        return true;
    }();
    // Under the lock, the worker either finds the exchange abandoned and leaves, or stores the
    // outcome, closes the handles and wakes the caller. Either way only one side closes the stored
    // handles.
    std::lock_guard<std::mutex> g(x->lock);
    if (x->abandoned) return;
    out.completed = ok;
    x->outcome = std::move(out);
    x->CloseHandles();
    x->done = true;
    x->changed.notify_all();
}

}  // namespace

// A value outside the enum gives an empty path; the same holds for the download name and the day
// value.
std::wstring RatingsFile(TRatingType kind) {
    switch (kind) {
        case ratingType_Software: return ProgramFolder + L"\\data\\ratings_Software.dat";
        case ratingType_ToolBars: return ProgramFolder + L"\\data\\ratings_Plugins.dat";
        case ratingType_Apps: return ProgramFolder + L"\\data\\ratings_Apps.dat";
        case ratingType_Services: return ProgramFolder + L"\\data\\services.dat";
        case ratingType_Startup: return ProgramFolder + L"\\data\\startup.dat";
    }
    return {};
}

std::wstring RatingsDownloadFile(TRatingType kind) {
    switch (kind) {
        case ratingType_Software: return ProgramFolder + L"\\data\\ratings_Software_new.dat";
        case ratingType_ToolBars: return ProgramFolder + L"\\data\\ratings_Plugins_new.dat";
        case ratingType_Apps: return ProgramFolder + L"\\data\\ratings_Apps_new.dat";
        case ratingType_Services: return ProgramFolder + L"\\data\\services_new.dat";
        case ratingType_Startup: return ProgramFolder + L"\\data\\startup_new.dat";
    }
    return {};
}

std::wstring DownloadDayValue(TRatingType kind) {
    switch (kind) {
        case ratingType_Software: return L"LastDownload_DB_Software";
        case ratingType_ToolBars: return L"LastDownload_DB_PlugIns";
        case ratingType_Apps: return L"LastDownload_DB_Apps";
        case ratingType_Services: return L"LastDownload_SM";
        case ratingType_Startup: return L"LastDownload_ST";
    }
    return {};
}

// Only plug-ins, and any kind not listed, depend on browser: 1 to 4 select a per-browser subkey,
// anything else the common plugins key.
std::wstring VotesKey(TRatingType kind, int browser) {
    if (kind == ratingType_Software) return ProductKey + L"\\Votings\\Software";
    if (kind == ratingType_Apps) return ProductKey + L"\\Votings\\Apps";
    if (kind == ratingType_Services) return ProductKey + L"\\Votings\\Services";
    if (kind == ratingType_Startup) return ProductKey + L"\\Votings\\Startup";
    switch (browser) {
        case 1: return ProductKey + L"\\Votings\\plugins\\Opera";
        case 2: return ProductKey + L"\\Votings\\plugins\\FireFox";
        case 3: return ProductKey + L"\\Votings\\plugins\\Chrome";
        case 4: return ProductKey + L"\\Votings\\plugins\\Edge";
        default: return ProductKey + L"\\Votings\\plugins";
    }
}

// Uses the local date, so the day changes at local midnight.
int32_t TodayDayNumber() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return ratings::DayNumber(t.wYear, t.wMonth, t.wDay);
}

// Returns the first non-empty, trimmed value in order, or an empty string when no GUID can be
// made. A new GUID is returned even when it cannot be stored, and then the next call makes
// another.
std::wstring MachineIdentifier() {
    std::wstring id = Trim(RegReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid"));
    if (!id.empty()) return id;
    const std::wstring preloading = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Preloading";
    id = Trim(RegReadString(HKEY_LOCAL_MACHINE, preloading, L"ID"));
    if (!id.empty()) return id;
    GUID g{};
    wchar_t text[64] = {};
    if (::CoCreateGuid(&g) != S_OK || !::StringFromGUID2(g, text, 64)) return {};
    id = text;
    if (!RegWriteString(HKEY_LOCAL_MACHINE, preloading, L"ID", id))
        DebugLine(L"Rating ; the machine identifier could not be stored");
    return id;
}

std::vector<ratings::RatingResult> ReadRatings(TRatingType kind, const std::vector<ratings::RatingQuery>& queries) {
    std::string bytes;
    // A missing or unreadable file is looked up as empty data.
    if (!ReadFileBytes(RatingsFile(kind), bytes, 4, 25)) bytes.clear();
    return ratings::LookUpRatings(bytes, KindOf(kind), queries, AnsiDecode, Utf8Decode);
}

HttpProxy HttpProxy::FromSettings() {
    const Settings& s = AppSettings();
    HttpProxy p;
    p.host = Trim(s.Text(L"Edit_Host"));
    // use needs both the checkbox and a host. A given port is appended, so host proxy and port
    // 8080 give proxy:8080.
    p.use = s.Checked(L"CheckBox_UseProxy") && !p.host.empty();
    if (!Trim(s.Text(L"Edit_Port")).empty()) p.host += L":" + Trim(s.Text(L"Edit_Port"));
    p.auth = s.Checked(L"CheckBox_ProxyAuth");
    p.user = s.Text(L"Edit_Username");
    p.password = s.Text(L"Edit_Passwort");
    return p;
}

HttpOutcome HttpExchange(const std::wstring& url, bool post, const std::string& body, DWORD deadlineMs,
                         const HttpProxy& proxy, const IJobProgress* progress) {
    HttpOutcome out;
    // The address up to its path, then the path (with its query) as given.
    const size_t scheme = url.find(L"://");
    const size_t pathAt = scheme == std::wstring::npos ? std::wstring::npos : url.find(L'/', scheme + 3);
    const auto address = ratings::ParseServiceAddress(ToU16(url.substr(0, pathAt)));
    if (!address) {
        out.status = kHttpBadAddress;
        out.reason = L"Not a web address: " + url;
        return out;
    }
    const std::wstring path = pathAt == std::wstring::npos ? L"/" : url.substr(pathAt);

    // The worker keeps the exchange alive through its own copy of x if the caller leaves early.
    auto x = std::make_shared<Exchange>();
    std::thread worker;
    try {
        worker = std::thread(RunExchange, x, *address, path, post, body, proxy);
    } catch (...) {
        out.status = kHttpAborted;
        out.reason = L"No thread for the request";
        return out;
    }
    const ULONGLONG until = ::GetTickCount64() + deadlineMs;
    // done and abandoned are read and set only under this lock, so the worker cannot store an
    // outcome between the check and the abandonment.
    std::unique_lock<std::mutex> g(x->lock);
    for (;;) {
        if (x->done) {
            out = std::move(x->outcome);
            break;
        }
        const bool cancelled = progress && progress->Cancelled();
        const ULONGLONG now = ::GetTickCount64();
        if (cancelled || now >= until) {
            // Dropped: the handles are closed, and the worker, which may still be blocked in the
            // system, is left to end on its own; it touches nothing but the shared exchange.
            x->abandoned = true;
            x->CloseHandles();
            out.cancelled = cancelled;
            out.timedOut = !cancelled;
            out.status = cancelled ? kHttpAborted : kHttpTimedOut;
            out.reason = cancelled ? L"Aborted" : L"No answer within " + std::to_wstring(deadlineMs) + L" ms";
            break;
        }
        // Waits at most 25 ms so a cancel is noticed promptly, and never past the deadline; the
        // worker's notify wakes it at once.
        x->changed.wait_for(g, std::chrono::milliseconds(std::min<ULONGLONG>(25, until - now)));
    }
    // Unlocked before joining, since the worker needs the lock to finish.
    g.unlock();
    // An abandoned worker may still be blocked in WinHTTP, so it is detached rather than joined.
    if (x->abandoned) worker.detach();
    else worker.join();
    return out;
}

std::wstring TRatingHelper::ServiceAddress() {
    // Trailing slashes are removed, so an address ending in / loses it before a path is appended.
    std::wstring a = Trim(AppSettings().Text(L"Edit_Community_Server"));
    if (a.empty()) a = kDefaultRatingService;
    while (!a.empty() && a.back() == L'/') a.pop_back();
    return a;
}

DWORD TRatingHelper::DeadlineMs() {
    const int v = AppSettings().Value(L"AdvSpinEdit_Community_Timeout");
    // A zero or negative setting means 10000 ms.
    return v > 0 ? static_cast<DWORD>(v) : 10000;
}

bool TRatingHelper::DownloadFile(const std::wstring& url, const std::wstring& fileName, std::wstring& errorText,
                                 int& errorCode, const IJobProgress* progress) {
    ::SetFileAttributesW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Any read-only attribute was cleared first so the old file can be deleted; a file that does
    // not exist is no failure.
    if (!::DeleteFileW(fileName.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        errorCode = static_cast<int>(::GetLastError());
        errorText = L"The old download cannot be deleted: " + SystemErrorText(static_cast<DWORD>(errorCode));
        return false;
    }
    HttpOutcome r = HttpExchange(url, false, {}, DeadlineMs(), HttpProxy::FromSettings(), progress);
    DebugLine(L"Download done ; ErrorCode=" + std::to_wstring(r.status));
    errorCode = r.status;
    errorText = r.reason;
    // Only a complete answer with status 200 is written; any other outcome leaves no file, since
    // the old one is already gone.
    if (!r.completed || r.status != 200) return false;
    if (!WriteFileAtomic(fileName, r.body)) {
        errorCode = static_cast<int>(::GetLastError());
        errorText = L"The download cannot be written: " + SystemErrorText(static_cast<DWORD>(errorCode));
        return false;
    }
    return true;
}

bool TRatingHelper::RateThis(const std::wstring& id, int rating, int browser,
                             std::function<void(const HttpOutcome&)> done) {
    // The vote text carries the machine identifier, the entry's id, the rating, the kind and the
    // browser. It is converted to ANSI and Base64-encoded as the POST body.
    const std::wstring text =
        FromU16(ratings::VoteRequestText(ToU16(MachineIdentifier()), ToU16(id), rating, KindOf(fRatingType), browser));
    const std::string encoded = ratings::Base64(ToAnsi(text));
    DebugLine(L"Rating ; Decoded=" + text);
    DebugLine(L"Rating ; Encoded=" + FromAnsi(encoded));
    const std::wstring url = ServiceAddress() + FromU16(ratings::VotePath(KindOf(fRatingType)));
    // The address is checked before any thread starts, so a bad setting returns false and nothing
    // is sent.
    if (!ratings::ParseServiceAddress(ToU16(ServiceAddress()))) {
        DebugLine(L"Rating ; not a web address: " + ServiceAddress());
        return false;
    }
    const DWORD deadline = DeadlineMs();
    HttpProxy proxy = HttpProxy::FromSettings();
    try {
        // The thread gets copies of everything it uses and is detached, so the caller never waits.
        // It learns the result only through done, which runs on that thread.
        std::thread([url, encoded, deadline, proxy = std::move(proxy), done = std::move(done)] {
            const HttpOutcome r = HttpExchange(url, true, encoded, deadline, proxy, nullptr);
            // ErrorCode logs the status of a failed exchange and StatusCode the HTTP status of a
            // completed one; each is 0 when the other applies.
            DebugLine(L"Rating done ; ErrorCode=" + std::to_wstring(r.completed ? 0 : r.status));
            DebugLine(L"Rating done ; HTTP StatusCode=" + std::to_wstring(r.completed ? r.status : 0));
            DebugLine(L"Rating done ; HTTP ReasonPhrase=" + r.reason);
            DebugLine(L"Rating done ; HTTP Respone Bytes=" + std::to_wstring(r.body.size()));
            if (done) done(r);
        }).detach();
    } catch (...) {
        return false;
    }
    return true;
}

// Stores the vote as an integer value named by the entry's id under the kind's votes key; an empty
// id is ignored.
void TRatingHelper::Rating_MarkAsRated(const std::wstring& id, int browser, int vote) {
    if (id.empty()) return;
    if (!RegWriteInteger(HKEY_LOCAL_MACHINE, VotesKey(fRatingType, browser), id, vote))
        DebugLine(L"Rating ; the vote could not be stored: " + id);
}

bool TRatingHelper::Rating_isAlreadyRatedByThisUser(const std::wstring& id, int browser) {
    return !id.empty() && RegValueExists(HKEY_LOCAL_MACHINE, VotesKey(fRatingType, browser), id);
}

int TRatingHelper::Rating_ReadRatingFromThisUser(const std::wstring& id, int browser) {
    if (id.empty()) return 0;
    return RegReadInteger(HKEY_LOCAL_MACHINE, VotesKey(fRatingType, browser), id);
}

// True only when the value exists and equals today's day number; a value from any other day counts
// as not done.
bool TRatingHelper::Download_DB_DoneForToday() {
    const std::wstring name = DownloadDayValue(fRatingType);
    return RegValueExists(HKEY_LOCAL_MACHINE, ProductKey, name) &&
           RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey, name) == TodayDayNumber();
}

void TRatingHelper::Download_DB_Mark_as_DoneForToday() {
    RegWriteInteger(HKEY_LOCAL_MACHINE, ProductKey, DownloadDayValue(fRatingType), TodayDayNumber());
}

TRatingHelper::DownloadOutcome TRatingHelper::DownloadDatabase(const IJobProgress* progress) {
    DownloadOutcome o;
    o.file = RatingsDownloadFile(fRatingType);
    const std::wstring url = ServiceAddress() + FromU16(ratings::ExportPath(KindOf(fRatingType)));
    ::CreateDirectoryW((ProgramFolder + L"\\data").c_str(), nullptr);
    const bool ok = DownloadFile(url, o.file, o.errorText, o.errorCode, progress);
    // A cancel noticed after a successful download still discards the file.
    const bool aborted = progress && progress->Cancelled();
    if (!ok || aborted) {
        ::DeleteFileW(o.file.c_str());
        // Aborted when progress cancelled or the exchange reported kHttpAborted, else Failed.
        o.result = aborted || o.errorCode == kHttpAborted ? DownloadResult::Aborted : DownloadResult::Failed;
        DebugLine(L"Rating ; download of " + url + L" failed: " + std::to_wstring(o.errorCode) + L" " + o.errorText);
        return o;
    }
    WIN32_FILE_ATTRIBUTE_DATA a{};
    // A zero-length answer is refused, so an empty download never replaces the ratings file.
    if (!::GetFileAttributesExW(o.file.c_str(), GetFileExInfoStandard, &a) || (a.nFileSizeLow == 0 && a.nFileSizeHigh == 0)) {
        ::DeleteFileW(o.file.c_str());
        o.result = DownloadResult::Failed;
        o.errorText = L"The service sent an empty file";
        return o;
    }
    const std::wstring target = RatingsFile(fRatingType);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Any read-only attribute on the old ratings file was cleared so the move can replace it;
    // write-through makes the move return only once it is on disk.
    if (!::MoveFileExW(o.file.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        o.errorCode = static_cast<int>(::GetLastError());
        o.errorText = SystemErrorText(static_cast<DWORD>(o.errorCode));
        ::DeleteFileW(o.file.c_str());
        o.result = DownloadResult::ReplaceFailed;
        return o;
    }
    // Today is recorded only after the file was replaced, so a failed run is tried again by the
    // next DownloadIfDue.
    Download_DB_Mark_as_DoneForToday();
    o.result = DownloadResult::Done;
    return o;
}

TRatingHelper::DownloadOutcome TRatingHelper::DownloadIfDue(const IJobProgress* progress) {
    if (Download_DB_DoneForToday()) {
        DownloadOutcome o;
        o.result = DownloadResult::NotDue;
        return o;
    }
    return DownloadDatabase(progress);
}

}  // namespace pv
