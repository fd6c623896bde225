#include "ui/animated_picture.h"

#include "ui/skinning.h"
#include "ui/skins/skin_image.h"
#include "ui/skins/skin_ini.h"
#include "ui/theme.h"

namespace pv::ui {

namespace {
constexpr UINT_PTR kFrameTimer = 1;
}

TAnimatedPicture::TAnimatedPicture(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}

bool TAnimatedPicture::Load(const std::wstring& file) {
    file_ = file;
    frames_.clear();
    delays_.clear();
    current_ = 0;
    SkinAnimation animation;
    if (!LoadSkinAnimation(file, animation)) {
        Invalidate();
        return false;
    }
    for (const SkinImage& f : animation.frames) frames_.push_back(PictureFromSkinImage(f));
    delays_ = std::move(animation.delaysMs);
    Schedule();
    Invalidate();
    return true;
}

void TAnimatedPicture::SetAnimate(bool on) {
    animate_ = on;
    if (!on) current_ = 0;
    Schedule();
    Invalidate();
}

void TAnimatedPicture::AfterCreate() { Schedule(); }

void TAnimatedPicture::Schedule() {
    if (!Handle()) return;
    if (Animating()) ::SetTimer(Handle(), kFrameTimer, static_cast<UINT>(delays_[current_]), nullptr);
    else ::KillTimer(Handle(), kFrameTimer);
}

LRESULT TAnimatedPicture::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kFrameTimer) {
        current_ = (current_ + 1) % std::max<size_t>(1, frames_.size());
        Schedule();
        Invalidate();
        return 0;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

void TAnimatedPicture::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    if (ParentBackground) PaintBackground(dc, rc);
    else ::FillRect(dc, &rc, ThemeBrush(Color == CLR_INVALID ? CurrentTheme().window : Color));
    if (current_ < frames_.size()) {
        const TPicture& p = frames_[current_];
        p.Draw(dc, (Width() - p.width) / 2, (Height() - p.height) / 2);
    }
}

bool TAnimatedPicture::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Text) return TWinControl::AnswerQuery(q, answer);
    // The file's name and how it plays, for the tests.
    const size_t slash = file_.find_last_of(L'\\');
    answer = (slash == std::wstring::npos ? file_ : file_.substr(slash + 1)) + L" " + std::to_wstring(frames_.size()) +
             (Animating() ? L" playing" : L" still");
    return true;
}

}  // namespace pv::ui
