// The logger's two kinds of window: the notification that slides in at the bottom right of the
// screen, and the live window at the top while a setup is watched. Texts come from the message
// table, pictures from the skin; what they show is decided by monitoring/logger_notices.
#pragma once
#include <functional>
#include <string>

#include "monitoring/logger_notices.h"
#include "ui/animated_picture.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/window.h"

namespace pv {

// The message-table texts of the notifications.
notices::Texts NoticeTexts();

// A notification: background, status picture, top label, text, time left and a close image.
class TForm_PV5Hint : public ui::TForm {
public:
    explicit TForm_PV5Hint(const notices::HintWindowEntry& entry);
    // Shows it at the bottom right, sliding in upwards (plainly when the slide fails).
    void SlideIn();
    // Hides it, sliding down when asked (plainly when the slide fails).
    void Hide(bool slide);
    void SetTimeLeft(int32_t displayTimeMs);
    bool Closed() const { return closed_; }
    const notices::Face& Shown() const { return face_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_TOPMOST | WS_EX_TOOLWINDOW; }
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    notices::Face face_;
    ui::TPicture background_;
    TAnimatedPicture& status_;
    ui::TLabel& top_;
    ui::THTMLabel& text_;
    ui::TLabel& timeLeft_;
    ui::TOskevMouseImage3State& close_;
    bool closed_ = false;
};

// The live window: the setup's name, an animation, the button that declares the installation
// finished, and images to minimize the program and to abort the logging.
class TForm_PV5_Wait : public ui::TForm {
public:
    TForm_PV5_Wait();
    // Placed at the top, centred on screens at least 1024 pixels wide; made hidden.
    void Place();
    void Begin(const std::wstring& setupImagePath, uint32_t startTick);
    // The hidden figures: time since the start, the driver's write count, the registry count.
    void Refresh(uint32_t now, uint64_t fileWrites, uint64_t registryAccesses);
    uint32_t StartTick() const { return start_; }

    std::function<void()> OnFinished;  // the stop button
    std::function<void()> OnAbort;     // the close image

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED; }
    void AfterCreate() override;
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    ui::TPicture background_;
    TAnimatedPicture& animation_;
    ui::TLabel& header1_;
    ui::TLabel& header2_;
    ui::TLabel& header3_;
    ui::TLabel& timeCaption_;
    ui::TLabel& time_;
    ui::TLabel& filesCaption_;
    ui::TLabel& files_;
    ui::TLabel& registryCaption_;
    ui::TLabel& registry_;
    ui::TBrioButton& stop_;
    ui::TOskevMouseImage3State& minimize_;
    ui::TOskevMouseImage3State& close_;
    uint32_t start_ = 0;
};

// "1:05 Stunden" from an hour on, "3:07 Minuten" below.
std::wstring ElapsedText(uint32_t ms);

}  // namespace pv
