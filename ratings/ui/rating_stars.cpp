/*
 * Loads the three star pictures and draws five 16-pixel stars for an average, each picked by
 * ratings::StarOf as an index into them.
 */
#include "ratings/ui/rating_stars.h"

#include "ratings/ratings_parse.h"
#include "ui/skinning.h"
#include "ui/skins/skin_ini.h"

namespace pv {

TRatingStars::TRatingStars() {
    for (const wchar_t* f : {L"star_empty.png", L"star_half.png", L"star_full.png"}) {
        ui::TPicture p = ui::PictureFromSkinImage(LoadCommonSkinPicture(f));
        // One missing picture leaves none at all, so Loaded() stays false and Draw does nothing.
        if (p.Empty()) {
            pictures_.clear();
            return;
        }
        pictures_.push_back(std::move(p));
    }
}

void TRatingStars::Draw(HDC dc, int left, int middle, float average) const {
    if (!Loaded()) return;
    for (int k = 1; k <= 5; ++k)
        pictures_[static_cast<size_t>(ratings::StarOf(average, k))].Draw(dc, left + (k - 1) * 16, middle - 8, 16, 16);
}

}  // namespace pv
