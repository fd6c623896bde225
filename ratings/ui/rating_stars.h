// The five stars a list draws for a community rating, 16 pixels apart: full, half or empty by
// the average (the pictures "star_empty.png", "star_half.png", "star_full.png" of the program
// folder's "skins").
#pragma once
#include <windows.h>

#include <vector>

#include "ui/controls.h"

namespace pv {

class TRatingStars {
public:
    TRatingStars();  // loads the pictures
    bool Loaded() const { return pictures_.size() == 3; }
    // The stars from (left, middle - 8); nothing when the pictures are missing.
    void Draw(HDC dc, int left, int middle, float average) const;

private:
    std::vector<ui::TPicture> pictures_;
};

}  // namespace pv
