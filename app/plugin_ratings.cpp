/*
 * Fills in the community-rating fields of a plug-in list in place. One batch read of the ratings
 * file covers every entry, and each entry's own vote is then read one by one.
 */
#include "app/plugin_ratings.h"

#include "foundation/textutil.h"
#include "ratings/rating_helper.h"

namespace pv {

void JoinPluginRatings(std::vector<TTreeData_ToolBar>& list) {
    // An empty list returns before any ratings read.
    if (list.empty()) return;
    std::vector<ratings::RatingQuery> queries;
    queries.reserve(list.size());
    for (TTreeData_ToolBar& e : list) {
        e.Community_InternalID.clear();
        for (wchar_t c : e.CLSID)
            if (c != L';' && c != L'=') e.Community_InternalID.push_back(c);
        queries.push_back({ToU16(e.Community_InternalID), static_cast<int32_t>(e.Browser)});
    }
    // The loop below reads found[i] for each entry, so it relies on one result per query, in query
    // order.
    const std::vector<ratings::RatingResult> found = ReadRatings(ratingType_ToolBars, queries);
    TRatingHelper votes(ratingType_ToolBars);
    for (size_t i = 0; i < list.size(); ++i) {
        TTreeData_ToolBar& e = list[i];
        e.Community_Rating = found[i].rating;
        // Vote counts above INT32_MAX are clamped; for example, 3000000000 becomes 2147483647.
        e.Community_Votes = static_cast<int32_t>(std::min<uint32_t>(found[i].votes, INT32_MAX));
        const int v = votes.Rating_ReadRatingFromThisUser(e.Community_InternalID, e.Browser);
        // An own vote outside 1..5 is stored as 0.
        e.Community_ThisUsersVote = v >= 1 && v <= 5 ? v : 0;
    }
}

void ConnectPluginRatings(TToolBars& engine) { engine.RatingsJoin = JoinPluginRatings; }

}  // namespace pv
