// The reference rating service as the Wine tests reach it: CTest starts it on 127.0.0.1 before
// them (fixture RatingService, ratings/tests/CMakeLists.txt) and leaves its port in
// C:\pvratings\port. Requests go through the client's own HTTP exchange.
#pragma once
#include <string>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/rating_helper.h"
#include "ratings/rating_request.h"
#include "tests/support/test_support.h"

namespace pvtest {

class RatingService {
public:
    RatingService() {
        std::string port;
        if (pv::ReadFileBytes(L"C:\\pvratings\\port", port)) port_ = pv::Trim(pv::FromAnsi(port));
    }
    bool Running() const { return !port_.empty(); }
    std::wstring Address() const { return L"http://127.0.0.1:" + port_; }

    pv::HttpOutcome Get(const std::wstring& path) const {
        return pv::HttpExchange(Address() + path, false, {}, 5000, {}, nullptr);
    }
    pv::HttpOutcome Post(const std::wstring& path, const std::string& body = {}) const {
        return pv::HttpExchange(Address() + path, true, body, 5000, {}, nullptr);
    }
    bool Reset() const { return Post(L"/control/reset").status == 200; }
    // Answers `path` with `status` (0: normally) after `delaySeconds`.
    bool SetMode(const std::wstring& path, int status, double delaySeconds = 0) const {
        std::wstring q = L"/control/mode?path=" + path;
        if (status) q += L"&status=" + std::to_wstring(status);
        if (delaySeconds > 0) q += L"&delay=" + std::to_wstring(delaySeconds);
        return Post(q).status == 200;
    }
    // The stored votes: kind, machine, identity, browser, rating, tab-separated, one a line.
    std::string Votes() const { return Get(L"/control/votes").body; }
    int Requests(const std::wstring& path) const { return std::atoi(Get(L"/control/requests?path=" + path).body.c_str()); }
    // A vote as another machine sends it (to give an entry ratings of several users).
    bool Vote(pv::TRatingType kind, const std::wstring& machine, const std::wstring& id, int rating,
              int browser = 0) const {
        const auto k = static_cast<pv::ratings::RatingKind>(kind);
        const std::string body = pv::ratings::Base64(
            pv::ToAnsi(pv::FromU16(pv::ratings::VoteRequestText(pv::ToU16(machine), pv::ToU16(id), rating, k, browser))));
        return Post(pv::FromU16(pv::ratings::VotePath(k)), body).status == 200;
    }

private:
    std::wstring port_;
};

// Points the program's settings at the service with a short deadline for the test's lifetime.
class ScopedRatingSettings {
public:
    ScopedRatingSettings(const RatingService& service, int deadlineMs)
        : address_(pv::AppSettings().Text(L"Edit_Community_Server")),
          deadline_(pv::AppSettings().Value(L"AdvSpinEdit_Community_Timeout")) {
        pv::AppSettings().SetText(L"Edit_Community_Server", service.Address());
        pv::AppSettings().SetValue(L"AdvSpinEdit_Community_Timeout", deadlineMs);
    }
    ~ScopedRatingSettings() {
        pv::AppSettings().SetText(L"Edit_Community_Server", address_);
        pv::AppSettings().SetValue(L"AdvSpinEdit_Community_Timeout", deadline_);
    }

private:
    std::wstring address_;
    int deadline_;
};

// The Options a page host reads, pointed at the service (deadline 3 s, the page's automatic
// download on or off) for the test's lifetime.
class ScopedHostRatingOptions {
public:
    ScopedHostRatingOptions(const RatingService& service, const std::wstring& automaticOption, bool automatic = true)
        : address_(L"Edit_Community_Server"), deadline_(L"AdvSpinEdit_Community_Timeout"), automatic_(automaticOption) {
        address_.Set(service.Address());
        deadline_.Set(3000);
        automatic_.Set(automatic ? 1 : 0);
    }

private:
    ScopedOption address_, deadline_, automatic_;
};

// The ratings file and the day value of a kind as a page host (program folder
// C:\pvbuild\out\Purvane) sees them: removed for the test, put back afterwards.
class ScopedRatingsState {
public:
    ScopedRatingsState(pv::TRatingType kind, const std::wstring& programFolder) : kind_(kind) {
        file_ = programFolder + (kind == pv::ratingType_Software   ? L"\\data\\ratings_Software.dat"
                                 : kind == pv::ratingType_ToolBars ? L"\\data\\ratings_Plugins.dat"
                                 : kind == pv::ratingType_Services ? L"\\data\\services.dat"
                                 : kind == pv::ratingType_Startup  ? L"\\data\\startup.dat"
                                                                   : L"\\data\\ratings_Apps.dat");
        hadFile_ = pv::ReadFileBytes(file_, bytes_);
        ::DeleteFileW(file_.c_str());
        day_ = pv::DownloadDayValue(kind);
        hadDay_ = pv::RegValueExists(HKEY_LOCAL_MACHINE, pv::ProductKey, day_);
        dayValue_ = pv::RegReadInteger(HKEY_LOCAL_MACHINE, pv::ProductKey, day_);
        pv::RegDeleteValue(HKEY_LOCAL_MACHINE, pv::ProductKey, day_);
    }
    ~ScopedRatingsState() {
        if (hadFile_) pv::WriteFileAtomic(file_, bytes_);
        else ::DeleteFileW(file_.c_str());
        if (hadDay_) pv::RegWriteInteger(HKEY_LOCAL_MACHINE, pv::ProductKey, day_, dayValue_);
        else pv::RegDeleteValue(HKEY_LOCAL_MACHINE, pv::ProductKey, day_);
    }
    const std::wstring& File() const { return file_; }
    int32_t Day() const { return pv::RegReadInteger(HKEY_LOCAL_MACHINE, pv::ProductKey, day_); }

private:
    pv::TRatingType kind_;
    std::wstring file_, day_;
    std::string bytes_;
    bool hadFile_ = false, hadDay_ = false;
    int32_t dayValue_ = 0;
};

}  // namespace pvtest
