/*
 * Tests for the button's automatic width, the size-to-text helpers, the module lookup tables and
 * the thread timer. Each test builds its inputs from the live system: the button font's text
 * extents, the user locale's decimal separator and the message table. The timer test pumps the
 * calling thread's message queue so that ticks delivered to the main thread get to run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "foundation/message_table.h"
#include "ui/controls.h"

using namespace pv::ui;

namespace {

TEST(BrioButton, AutoWidthRules) {
    TForm form(L"TForm_Test", L"Form_Test", 400, 200);
    ASSERT_TRUE(form.CreateHandle());
    HDC dc = ::GetDC(nullptr);
    // Adds one "x" at a time until another "x" would pass `want`, then measures the final caption.
    // The returned width is therefore at most `want`, and the caption is empty if a single "x" is
    // already wider. The default font is selected for the measurement and the old object is put
    // back afterwards.
    auto captionOfWidth = [&](int want) {
        // Builds a caption whose width in the button's font is close to `want`.
        std::wstring text;
        SIZE sz{};
        HGDIOBJ old = ::SelectObject(dc, DefaultFont());
        while (true) {
            ::GetTextExtentPoint32W(dc, (text + L"x").c_str(), static_cast<int>(text.size() + 1), &sz);
            if (sz.cx > want) break;
            text += L"x";
        }
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
        ::SelectObject(dc, old);
        return std::make_pair(text, static_cast<int>(sz.cx));
    };
    const auto [shortText, shortW] = captionOfWidth(30);
    const auto [longText, longW] = captionOfWidth(100);
    ::ReleaseDC(nullptr, dc);

    auto& small = form.Add<TBrioButton>(L"BrioButton_Small", 1, 0, 0, shortText);
    EXPECT_EQ(small.Width(), 80);  // never below AutoWidthMin
    auto& wide = form.Add<TBrioButton>(L"BrioButton_Wide", 1, 0, 40, longText);
    EXPECT_EQ(wide.Width(), longW + 4 + 16);  // caption + (empty glyph + 4) + 16
    wide.SetDropDownArrow(true);
    EXPECT_EQ(wide.Width(), longW + 4 + 16 + 16);
    // AutoWidth is switched off before SetBounds and SetCaption, so the explicit 100 x 33 is what
    // the caption change must leave alone.
    auto& fixed = form.Add<TBrioButton>(L"BrioButton_Fixed", 1, 0, 80, L"");
    fixed.AutoWidth = false;
    fixed.SetBounds(0, 80, 100, 33);
    fixed.SetCaption(longText + longText);  // without AutoWidth the caption does not resize
    EXPECT_EQ(fixed.Width(), 100);
    EXPECT_EQ(fixed.Height(), 33);
    // shortW below 60 means shortW + 4 + 16 stays below 80, so the earlier check of 80 really
    // exercises the minimum.
    EXPECT_LT(shortW, 60);
}

// The cases mark the switch points. SizeToText stays in bytes up to 10239 and in KB up to 10485759
// (which is 10240 KB). SizeToTextExact goes to KB from 1024, rounding halves to even, and shows MB
// and GB with two decimals. Only 0 takes the singular byte text in SizeToText, while
// SizeToTextExact uses it for every byte count.
TEST(Helpers, SizeTexts) {
    pv::ResetMessages();
    const std::wstring byte = pv::Msg(pv::MessageId::MESSAGE_BYTE), bytes = pv::Msg(pv::MessageId::MESSAGE_BYTES);
    // "." stays in place if the locale query writes nothing; the expected texts take sep[0], so
    // they follow the machine's decimal separator.
    wchar_t sep[8] = L".";
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    const std::wstring one = std::wstring(L"1") + sep[0] + L"00";
    struct {
        int64_t n;
        std::wstring text, exact;
    } cases[] = {
        {0, L"0 " + byte, L"0 " + byte},
        {-5, L"-5 " + bytes, L"-5 " + byte},
        {1023, L"1023 " + bytes, L"1023 " + byte},
        {1024, L"1024 " + bytes, L"1 KB"},
        {10239, L"10239 " + bytes, L"10 KB"},
        {10240, L"10 KB", L"10 KB"},
        {10485759, L"10240 KB", std::wstring(L"10") + sep[0] + L"00 MB"},
        {10485760, L"10 MB", std::wstring(L"10") + sep[0] + L"00 MB"},
        {1048576, L"1024 KB", one + L" MB"},
        {1536, L"1536 " + bytes, L"2 KB"},  // 1.5 rounds to even
        {2560, L"2560 " + bytes, L"2 KB"},  // 2.5 rounds to even
        {1073741824, L"1024 MB", one + L" GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeToText(c.n), c.text) << c.n;
        EXPECT_EQ(SizeToTextExact(c.n), c.exact) << c.n;
    }
}

// Icon lookup is case-sensitive: "regdefrag" finds nothing and gives -1. Unknown modules give
// empty names and descriptions, and UNINSTALL has no description.
TEST(Helpers, ModuleIdentifiers) {
    EXPECT_EQ(ModuleIconIndex(L"REGDEFRAG"), 246);
    EXPECT_EQ(ModuleIconIndex(L"regdefrag"), -1);
    EXPECT_EQ(ModuleIconIndex(L"OPTIONS"), 23);
    EXPECT_EQ(ModuleIconIndex(L"UNDELETER"), 105);
    EXPECT_EQ(ModuleDisplayName(L"FW"), pv::Msg(pv::MessageId::MESSAGE_MODULNAME_FW));
    EXPECT_EQ(ModuleDescription(L"UNINSTALL"), L"");
    EXPECT_EQ(ModuleDescription(L"SM"), pv::Msg(pv::MessageId::MESSAGEHTML_MODULE_DESC_SM_HX15));
    EXPECT_EQ(ModuleDisplayName(L"XYZ"), L"");
    EXPECT_EQ(ModuleDescription(L"XYZ"), L"");
}

// Keeps dispatching this thread's messages for `ms` milliseconds, resting 1 ms between empty
// passes, so work posted to the main thread runs during the wait.
void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::Sleep(1);
    }
}

TEST(ThreadTimer, TicksOnTheMainThreadAtItsPace) {
    InitMainThreadDispatch();
    const DWORD mainThread = ::GetCurrentThreadId();
    std::vector<std::chrono::steady_clock::time_point> ticks;
    bool offThread = false;
    {
        // The scope ends the timer's life; the pump after it checks that destruction stops all
        // further ticks.
        TBrioThreadTimer timer;
        timer.SetOnTimer([&] {
            offThread |= ::GetCurrentThreadId() != mainThread;
            ticks.push_back(std::chrono::steady_clock::now());
        });
        PumpFor(100);
        EXPECT_TRUE(ticks.empty()) << "a disabled timer must not tick";
        timer.SetInterval(0);
        timer.SetEnabled(true);
        PumpFor(500);
    }
    // Counted right after destruction, so any tick in the next 100 ms would be one that outlived
    // the timer.
    const size_t atZero = ticks.size();
    PumpFor(100);
    EXPECT_EQ(ticks.size(), atZero) << "no ticks after destruction";
    EXPECT_FALSE(offThread);
    // Interval 0 rests 10 ms per turn: about 50 ticks in 500 ms (Wine's sleeps are coarse).
    EXPECT_GE(atZero, 15u);
    EXPECT_LE(atZero, 60u);

    // A slow handler stretches the period instead of queueing ticks.
    ticks.clear();
    {
        TBrioThreadTimer timer;
        timer.SetInterval(400);
        timer.SetOnTimer([&] {
            ticks.push_back(std::chrono::steady_clock::now());
            ::Sleep(500);
        });
        timer.SetEnabled(true);
        PumpFor(1900);
    }
    ASSERT_GE(ticks.size(), 2u);
    // Each gap must cover the 500 ms the handler sleeps, not the 400 ms interval, and stay under
    // 700 ms. In 1900 ms at least two ticks are required.
    for (size_t i = 1; i < ticks.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(ticks[i] - ticks[i - 1]).count();
        EXPECT_GE(gap, 500);
        EXPECT_LE(gap, 700);
    }
}

}  // namespace
