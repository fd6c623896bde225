// A picture of the skin that plays its frames (an animated GIF), or shows its first frame only
// when animations are off.
#pragma once
#include <string>
#include <vector>

#include "ui/controls.h"

namespace pv::ui {

class TAnimatedPicture : public TWinControl {
public:
    TAnimatedPicture(TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TGIFImage"; }
    bool HasCaption() const override { return false; }
    // Loads a picture of the skin by its name (the default skin's when the skin has none);
    // false when it cannot be read. The picture is drawn centred.
    bool Load(const std::wstring& file);
    void SetAnimate(bool on);
    bool Animating() const { return animate_ && frames_.size() > 1; }
    size_t FrameCount() const { return frames_.size(); }
    size_t CurrentFrame() const { return current_; }
    COLORREF Color = CLR_INVALID;  // behind the picture; the theme's window colour when invalid

protected:
    void AfterCreate() override;
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    void Schedule();
    std::vector<TPicture> frames_;
    std::vector<int> delays_;
    size_t current_ = 0;
    bool animate_ = false;
    std::wstring file_;
};

}  // namespace pv::ui
