// The suite's own controls: flat text buttons, link buttons, three-state picture buttons and
// the thread-paced timer; plus the small helpers every window uses.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ui/window.h"

namespace pv::ui {

// A 32-bit picture with alpha (premultiplied), as skins deliver them. Empty by default.
struct TPicture {
    std::shared_ptr<UniqueGdiObject> bitmap;  // a top-down 32-bit DIB section
    int width = 0, height = 0;
    bool Empty() const { return !bitmap || width == 0; }
    void Draw(HDC dc, int x, int y, int w = -1, int h = -1) const;
    static TPicture FromPixels(int width, int height, const uint32_t* bgraPremultiplied);
};

// A plain text label.
class TLabel : public TWinControl {
public:
    TLabel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, const std::wstring& caption)
        : TWinControl(parent, std::move(name), ComponentClass::Label, tag, x, y, w, h) {
        caption_ = caption;
    }
    std::wstring ClassName() const override { return L"TLabel"; }
    COLORREF FontColor = CLR_INVALID;  // the theme's text colour

protected:
    void Paint(HDC dc) override;
};

class TBrioButton : public TWinControl {
public:
    TBrioButton(TWinControl* parent, std::wstring name, int tag, int x, int y, const std::wstring& caption);
    std::wstring ClassName() const override { return L"TBrioButton"; }

    bool AutoWidth = true;
    int AutoWidthMin = 80;
    COLORREF BorderColor = 0x000BA4F7, BorderColorHover = 0x000BBDF7, BorderColorDisabled = 0x00B0AAA8;
    COLORREF FontColor = RGB(0, 0, 0), ActionButtonFontColor = RGB(255, 255, 255);
    int ImageIndex = -1;
    HIMAGELIST ImageList = nullptr;

    void SetCaption(const std::wstring& text) override;
    void SetGlyph(const TPicture& glyph);
    void SetActionButton(bool on);
    void SetDropDownArrow(bool on, bool up = false);
    bool ActionButton() const { return action_; }
    // The width AutoWidth gives for the current caption and glyph.
    int AutoWidthFor(HDC dc) const;
    void TextChanged() override;

protected:
    void AfterCreate() override;
    void Paint(HDC dc) override;

private:
    void ApplyAutoWidth();
    TPicture glyph_;
    bool action_ = false, dropDown_ = false, dropDownUp_ = false;
};

class TBrioUnicodeSTButton : public TWinControl {
public:
    TBrioUnicodeSTButton(TWinControl* parent, std::wstring name, int tag, int x, int y, const std::wstring& caption);
    std::wstring ClassName() const override { return L"TBrioUnicodeSTButton"; }

    enum class Align { Left, Right, Center };
    bool AutoWidth = true;
    Align Alignment = Align::Left;
    bool Shadow = false;
    COLORREF ShadowColor = RGB(200, 200, 200);
    COLORREF FontColor = CLR_INVALID, FontColorHot = CLR_INVALID;  // invalid: the theme's link colour
    bool UnderlineHot = true;
    int ImageIndex = -1;
    HIMAGELIST ImageList = nullptr;
    TPicture GlyphRightSide;
    int GlyphRightSide_OffsetX = 0, GlyphRightSide_OffsetY = 0;
    void SetGlyph(const TPicture& glyph);
    void TextChanged() override;

protected:
    void AfterCreate() override;
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void ApplyAutoWidth();
    TPicture glyph_;
};

class TOskevMouseImage3State : public TWinControl {
public:
    TOskevMouseImage3State(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TOskevMouseImage3State"; }
    bool HasCaption() const override { return false; }
    bool Move_If_MousePressed = true;
    void SetPicture_Normal(const TPicture& p);
    const TPicture& Picture_Normal() const { return normal_; }
    TPicture Picture_Highlight, Picture_Pressed;

protected:
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    TPicture normal_;
    const TPicture* shown_ = &normal_;
};

// One entry of a pop-up menu: a component, so that its caption is translated with its window.
class TMenuItem : public TComponent {
public:
    TMenuItem(std::wstring name, int tag, const std::wstring& caption, int command)
        : TComponent(std::move(name), ComponentClass::Other, tag), Command(command), caption_(caption) {}
    std::wstring ClassName() const override { return L"TMenuItem"; }
    bool HasCaption() const override { return true; }
    std::wstring Caption() const override { return caption_; }
    void SetCaption(const std::wstring& text) override { caption_ = text; }
    int Command;
    bool Visible = true;
    bool Checked = false;
    bool Enabled = true;  // shown greyed, and cannot be chosen, when false

private:
    std::wstring caption_;
};

// Shows the visible items as a pop-up menu at a screen point; the chosen item's Command, or 0.
int PopupMenu(HWND owner, POINT screen, const std::vector<TMenuItem*>& items);

// Fires OnTimer on the main thread, paced by a worker thread: the period counts from the start of
// one tick to the start of the next, with at least 10 ms of rest. Needs InitMainThreadDispatch.
class TBrioThreadTimer {
public:
    TBrioThreadTimer();
    ~TBrioThreadTimer();
    TBrioThreadTimer(const TBrioThreadTimer&) = delete;
    TBrioThreadTimer& operator=(const TBrioThreadTimer&) = delete;
    void SetEnabled(bool on) { state_->enabled = on; }
    bool Enabled() const { return state_->enabled; }
    void SetInterval(unsigned ms) { state_->interval = ms; }
    unsigned Interval() const { return state_->interval; }
    void SetThreadPriority(int priority);
    void SetOnTimer(std::function<void()> handler);

private:
    struct State {
        std::atomic<bool> stop{false}, enabled{false};
        std::atomic<unsigned> interval{0};
        std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
        std::function<void()> onTimer;  // main thread only
    };
    std::shared_ptr<State> state_;
};

// Byte counts as the lists show them.
std::wstring SizeToText(int64_t bytes);
std::wstring SizeToTextExact(int64_t bytes);

// The module identifiers of backup records and the tools page.
std::wstring ModuleDisplayName(const std::wstring& id);
int ModuleIconIndex(const std::wstring& id);
std::wstring ModuleDescription(const std::wstring& id);

}  // namespace pv::ui
