// An animated picture (a GIF of the skin, such as the snapshot assistant's): every frame
// decoded and put together as the format says (position, transparency, what each frame leaves
// for the next), shown in turn after its delay. It also gives the frames as icons, for an
// animated tray icon. Asked by the UI driver, it answers "<file name> <frame>/<frames>".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/handles.h"
#include "ui/controls.h"
#include "ui/skins/skin_image.h"
#include "ui/window.h"

namespace pv {

// One frame as the file holds it: its rectangle in the picture, its pixels (0xAARRGGBB, alpha 0
// for transparent), its delay and what it leaves for the next frame (0/1 keep it, 2 clear its
// rectangle, 3 restore what was there before it).
struct GifFrame {
    int left = 0, top = 0;
    SkinImage image;
    int delayMs = 0;
    int disposal = 0;
};
// The frames as they are seen: each a whole width × height picture. Frames outside the picture
// are cut to it.
std::vector<SkinImage> ComposeGifFrames(int width, int height, const std::vector<GifFrame>& frames);

// The frames of a GIF file, put together, with their delays (at least 20 ms; 100 ms where the
// file gives none). False when the file cannot be read.
struct AnimatedFrames {
    std::vector<SkinImage> frames;
    std::vector<int> delaysMs;
};
bool LoadAnimatedGif(const std::wstring& path, AnimatedFrames& out);

class TAnimatedPicture : public ui::TWinControl {
public:
    TAnimatedPicture(ui::TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    ~TAnimatedPicture() override;
    std::wstring ClassName() const override { return L"TAnimatedPicture"; }
    bool HasCaption() const override { return false; }
    // Shows the picture file and starts its animation; false (and nothing shown) when it cannot
    // be read.
    bool Load(const std::wstring& path);
    // A picture of the skin by its name ("monitoring.gif"): the skin's own, else the default skin's.
    bool LoadSkin(const std::wstring& name);
    // Off: the first frame stays (the option to show animations); on by default.
    void SetAnimate(bool on);
    bool Animating() const { return animate_ && pictures_.size() > 1; }
    size_t FrameCount() const { return pictures_.size(); }
    size_t CurrentFrame() const { return current_; }
    // The frames as icons of the tray's size, made on first use.
    const std::vector<UniqueIcon>& Icons();

protected:
    void AfterCreate() override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Paint(HDC dc) override;
    bool AnswerQuery(ui::Query q, std::wstring& answer) override;

private:
    void Schedule();
    std::wstring file_;
    AnimatedFrames frames_;
    std::vector<ui::TPicture> pictures_;
    std::vector<UniqueIcon> icons_;
    size_t current_ = 0;
    bool animate_ = true;
};

}  // namespace pv
