// The question and message dialogs, shown by a host process and driven by component name:
// their buttons, texts, layouts and answers, the focus of the default button, the check box,
// and the question window that only a button can close.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "foundation/registry.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "ui/window.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

using pv::MessageId;
using pv::Msg;

// Host::ExitCode returns this while the host is still alive; ExitCode(0) checks at once, so
// comparing against it shows a dialog is still waiting.
constexpr DWORD kStillRunning = STILL_ACTIVE;

// One run of the dialog host. The question dialogs refuse to be closed; a dialog a test leaves open is ended at once.
class Host : public pvdriver::HostProcess {
public:
    Host() : HostProcess(0) {}
    // Starts the host and waits for the dialog of that form class.
    HWND Start(const std::wstring& args, const wchar_t* formClass = L"TForm_YesNo") {
        // The host's path is quoted so a folder with spaces stays one argument. The args are
        // appended as given, so callers quote their own values, such as --text "…".
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\dialoghost.exe\" " + args, formClass);
    }
    // The exit code, or STILL_ACTIVE when the host has not ended within the time.
    DWORD ExitCode(DWORD timeoutMs = 10000) const { return HostProcess::ExitCode(timeoutMs); }
    // Finds the control by its component name beneath the current top window, passing 2000 as
    // FindControl's limit; a null result is a missing control.
    HWND Control(const wchar_t* name) const { return pvdriver::FindControl(Top(), name, 2000); }
    // The control that has the keyboard focus in the dialog's thread (waits up to 3 s for it).
    HWND Focus(HWND expected = nullptr) const {
        // GetGUIThreadInfo fails unless cbSize is set before the call.
        GUITHREADINFO gti{};
        gti.cbSize = sizeof gti;
        // Keyboard focus belongs to a thread, so the query goes to the thread that owns the dialog
        // window, not to this test process.
        const DWORD thread = ::GetWindowThreadProcessId(Top(), nullptr);
        // 60 tries of 50 ms make the 3 s limit.
        for (int i = 0; i < 60; ++i) {
            // With no expected window, any focused control ends the wait; otherwise only that
            // window does.
            if (::GetGUIThreadInfo(thread, &gti) && gti.hwndFocus && (!expected || gti.hwndFocus == expected)) break;
            ::Sleep(50);
        }
        // After a timeout this returns the last focus seen, which may be another control or null,
        // so the caller's EXPECT_EQ reports the mismatch.
        return gti.hwndFocus;
    }
};

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control) {
    // GetWindowRect gives screen coordinates; mapping the RECT as its two corner POINTs into the
    // parent's client area makes it comparable with the designed positions.
    RECT rc{};
    ::GetWindowRect(control, &rc);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// A client rectangle always starts at 0,0, so its right and bottom are the width and height.
SIZE ClientSize(HWND top) {
    RECT rc{};
    ::GetClientRect(top, &rc);
    return SIZE{rc.right, rc.bottom};
}

// Measures a caption in the UI's default font on a screen DC, giving the width the layout tests
// add their 16 pixels to.
int TextWidth(const std::wstring& text) {
    HDC dc = ::GetDC(nullptr);
    // The font is selected before measuring, and the old object is put back before the DC is
    // released.
    HGDIOBJ old = ::SelectObject(dc, pv::ui::DefaultFont());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return size.cx;
}

// A null handle counts as not shown, so a missing control compares as false instead of crashing.
bool Shown(HWND control) { return control && ::IsWindowVisible(control); }

// A negative width or height skips that dimension; the check box test passes -1 for both and
// checks only its position.
void ExpectPlace(HWND control, int left, int top, int width, int height, const char* what) {
    // ASSERT_NE in a void helper returns from this helper only; the calling test goes on.
    ASSERT_NE(control, nullptr) << what;
    const RECT rc = PlaceOf(control);
    EXPECT_EQ(rc.left, left) << what;
    EXPECT_EQ(rc.top, top) << what;
    if (width >= 0) {
        EXPECT_EQ(rc.right - rc.left, width) << what;
    }
    if (height >= 0) {
        EXPECT_EQ(rc.bottom - rc.top, height) << what;
    }
}

// The folder is created on every call and the result ignored, so an existing folder does no harm.
void Screenshot(HWND top, const std::wstring& name) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    const std::wstring path = L"C:\\pvscreens\\" + name + L".png";
    ASSERT_TRUE(pvdriver::Screenshot(top, path));
    // A file over 1000 bytes is taken as a real image rather than an empty one.
    EXPECT_GT(pv::FileSize64(path), 1000);
}

// ---- every kind of question window: buttons, captions, icon, answer --------------------

struct KindCase {
    // Becomes the test's name suffix through PrintTo and the name generator, so it must be unique
    // and consist of letters, digits and underscores.
    const char* name;
    std::wstring args;
    bool ja, nein, ok;          // which buttons are shown
    std::wstring jaCaption, neinCaption, okCaption;  // checked when the button is shown
    int icon;                   // stripe cell of Image1
    const wchar_t* click;       // the button pressed
    DWORD exitCode;             // what the host reports afterwards
};

// The Yes, No, OK and Abort captions come from the message table, so the checks follow whatever
// catalogue is loaded. In the table, question kinds answer 6 for Button_Ja and 7 for Button_Nein,
// plain messages answer 0 for OK, and the OK of infodialog and customorok answers 99.
std::vector<KindCase> KindCases() {
    const std::wstring yes = Msg(MessageId::MESSAGE_ASKER_YES), no = Msg(MessageId::MESSAGE_ASKER_NO),
                       ok = Msg(MessageId::MESSAGE_ASKER_OK), abort = Msg(MessageId::MESSAGE_ABORT);
    return {
        {"AskYes", L"ask", true, true, false, yes, no, L"", 2, L"Button_Ja", 6},
        {"AskNo", L"ask", true, true, false, yes, no, L"", 2, L"Button_Nein", 7},
        {"AskCustomIcon", L"askcustom --icon 58", true, true, false, yes, no, L"", 58, L"Button_Nein", 7},
        {"OkAbortOk", L"okabort", true, true, false, ok, abort, L"", 2, L"Button_Ja", 6},
        {"OkAbortAbort", L"okabort", true, true, false, ok, abort, L"", 2, L"Button_Nein", 7},
        {"InfoDialog", L"infodialog --icon 3", false, false, true, L"", L"", ok, 3, L"Button_Ok", 99},
        {"ShowInfo", L"info", false, false, true, L"", L"", ok, 3, L"Button_Ok", 0},
        {"ShowWarning", L"warning", false, false, true, L"", L"", ok, 4, L"Button_Ok", 0},
        {"ShowError", L"error", false, false, true, L"", L"", ok, 5, L"Button_Ok", 0},
        {"ShowCustomMessage", L"custom --icon 29", false, false, true, L"", L"", ok, 29, L"Button_Ok", 0},
        {"RebootNeeded", L"reboot", false, false, true, L"", L"", ok, 25, L"Button_Ok", 0},
        {"TwoButtonsYes", L"twobuttons --icon 5 --yes \"Jetzt neu starten\" --no \"Sp\u00E4ter\"", true, true, false,
         L"Jetzt neu starten", L"Sp\u00E4ter", L"", 5, L"Button_Ja", 6},
        {"TwoButtonsNo", L"twobuttons --icon 5 --yes \"Jetzt neu starten\" --no \"Sp\u00E4ter\"", true, true, false,
         L"Jetzt neu starten", L"Sp\u00E4ter", L"", 5, L"Button_Nein", 7},
        {"CustomOrOkCustom", L"customorok --custom \"Details anzeigen\"", true, false, true, L"Details anzeigen", L"", ok, 2,
         L"Button_Ja", 6},
        {"CustomOrOkOk", L"customorok --custom \"Details anzeigen\"", true, false, true, L"Details anzeigen", L"", ok, 2,
         L"Button_Ok", 99},
    };
}

// gtest prints parameters with this; printing the name alone keeps failure output short instead of
// dumping the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DialogKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DialogKinds, ShowButtonsIconAndTextAndAnswerWithTheButton) {
    const KindCase& c = GetParam();
    // Markup and an entity that the label must keep unchanged, since ReadText is compared with
    // this exact string.
    const std::wstring text = L"Frage <b>eins</b> &amp; zwei";
    Host host;
    // The text is wrapped in quotes so its spaces stay one argument to --text.
    HWND top = host.Start(c.args + L" --text \"" + text + L"\"");
    ASSERT_NE(top, nullptr);
    // Every kind in the table, including info and error messages, uses the TForm_YesNo form.
    EXPECT_EQ(pvdriver::ComponentClassName(top), L"TForm_YesNo");
    wchar_t title[256] = {};
    ::GetWindowTextW(top, title, 256);
    EXPECT_EQ(std::wstring(title), pv::ProgramTitle);
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"HTMLabel1")), text);
    // The image reports the stripe cell it shows as "stripe:" followed by the cell number, e.g.
    // "stripe:58" for askcustom --icon 58.
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Image1")), L"stripe:" + std::to_wstring(c.icon));
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Image_Back")), L"Background_Asker.bmp");

    HWND ja = host.Control(L"Button_Ja"), nein = host.Control(L"Button_Nein"), ok = host.Control(L"Button_Ok");
    // All three buttons are created for every kind; visibility alone tells which ones a kind uses.
    ASSERT_TRUE(ja && nein && ok) << "all three buttons exist, shown or not";
    EXPECT_EQ(Shown(ja), c.ja);
    EXPECT_EQ(Shown(nein), c.nein);
    EXPECT_EQ(Shown(ok), c.ok);
    if (c.ja) {
        EXPECT_EQ(pvdriver::ReadText(ja), c.jaCaption);
    }
    if (c.nein) {
        EXPECT_EQ(pvdriver::ReadText(nein), c.neinCaption);
    }
    if (c.ok) {
        EXPECT_EQ(pvdriver::ReadText(ok), c.okCaption);
    }
    // Checked before any click, so an exit here means the dialog ended without an answer.
    EXPECT_EQ(host.ExitCode(0), kStillRunning) << "the dialog waits for an answer";

    // Clicking is the only way the host is expected to end; the exit code then reports which
    // button it was.
    ASSERT_TRUE(pvdriver::Click(host.Control(c.click)));
    EXPECT_EQ(host.ExitCode(), c.exitCode);
}

// The lambda turns each case's name into the test name, e.g.
// All/DialogKinds.ShowButtonsIconAndTextAndAnswerWithTheButton/AskYes.
INSTANTIATE_TEST_SUITE_P(All, DialogKinds, ::testing::ValuesIn(KindCases()),
                         [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// ---- layouts ---------------------------------------------------------------------------

TEST(DialogLayout, QuestionWindowHasItsDesignedPlacesAndStaysOnTopWithoutSystemButtons) {
    Host host;
    HWND top = host.Start(L"askcustom --check \"Nicht mehr fragen\"");
    ASSERT_NE(top, nullptr);
    // The designed client area is 460 by 180.
    const SIZE client = ClientSize(top);
    EXPECT_EQ(client.cx, 460);
    EXPECT_EQ(client.cy, 180);
    const LONG_PTR style = ::GetWindowLongPtrW(top, GWL_STYLE), ex = ::GetWindowLongPtrW(top, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << "a single border with a title";
    EXPECT_FALSE(style & WS_SYSMENU) << "no system buttons";
    EXPECT_FALSE(style & WS_THICKFRAME);
    RECT wr;
    ::GetWindowRect(top, &wr);
    // Halving the edge sums can round differently when sizes are odd, so 1 pixel of slack is
    // allowed.
    EXPECT_NEAR((wr.left + wr.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1) << "centred";
    EXPECT_NEAR((wr.top + wr.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1) << "centred";

    // With a check box the label is 92 high and the box sits at 114; without the box the label
    // grows to 113.
    ExpectPlace(host.Control(L"Image1"), 8, 16, 64, 64, "Image1");
    ExpectPlace(host.Control(L"HTMLabel1"), 88, 16, 368, 92, "HTMLabel1 beside a check box");
    ExpectPlace(host.Control(L"CheckBox_Remember"), 88, 114, -1, -1, "CheckBox_Remember");
    // Both buttons are 96 wide and 8 apart: 133 + 96 = 229, and 229 + 8 = 237.
    ExpectPlace(host.Control(L"Button_Ja"), 133, 140, 96, 29, "Button_Ja");
    ExpectPlace(host.Control(L"Button_Nein"), 237, 140, 96, 29, "Button_Nein");
    EXPECT_TRUE(Shown(host.Control(L"CheckBox_Remember")));
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"CheckBox_Remember")), L"Nicht mehr fragen");
    Screenshot(top, L"dialog_ask_checkbox");
    pvdriver::Click(host.Control(L"Button_Ja"));
    // The box was never ticked, so the plain answer 6 comes back, not 1006.
    EXPECT_EQ(host.ExitCode(), 6u);
}

TEST(DialogLayout, WithoutCheckBoxTheTextIs113High) {
    Host host;
    HWND top = host.Start(L"ask --text \"Wirklich?\"");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(Shown(host.Control(L"CheckBox_Remember")));
    // Without the check box the label takes its space: 113 high instead of 92.
    ExpectPlace(host.Control(L"HTMLabel1"), 88, 16, 368, 113, "HTMLabel1 without check box");
    Screenshot(top, L"dialog_ask");
    pvdriver::Click(host.Control(L"Button_Nein"));
    EXPECT_EQ(host.ExitCode(), 7u);
}

TEST(DialogLayout, InfoDialogMovesOkIntoTheButtonRow) {
    Host host;
    HWND top = host.Start(L"info --text \"Fertig: <b>12</b> Eintr\u00E4ge entfernt.\"");
    ASSERT_NE(top, nullptr);
    // Button_Ja is hidden on an info message but still has its place, which gives the row OK is
    // moved into.
    const RECT ja = PlaceOf(host.Control(L"Button_Ja"));
    // 356 + 96 = 452, leaving 8 pixels to the 460 client edge; OK is 27 high, while the question
    // buttons are 29.
    ExpectPlace(host.Control(L"Button_Ok"), 356, ja.top, 96, 27, "Button_Ok in the row of the others");
    EXPECT_EQ(ja.top, 140);
    EXPECT_EQ(host.Focus(host.Control(L"Button_Ok")), host.Control(L"Button_Ok"));
    Screenshot(top, L"dialog_info");
    pvdriver::Click(host.Control(L"Button_Ok"));
    EXPECT_EQ(host.ExitCode(), 0u);
}

TEST(DialogLayout, TwoButtonsDialogIs32LowerWithEqualButtonsAtTheTextsEdges) {
    const std::wstring yes = L"Jetzt neu starten", no = L"Sp\u00E4ter";
    Host host;
    HWND top = host.Start(L"twobuttons --icon 5 --default 7 --yes \"" + yes + L"\" --no \"" + no + L"\"");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(ClientSize(top).cx, 460);
    // Two-button dialogs drop 32 pixels, so the client area is 148 high and the buttons' row moves
    // from 140 to 108.
    EXPECT_EQ(ClientSize(top).cy, 180 - 32);
    EXPECT_FALSE(Shown(host.Control(L"CheckBox_Remember")));
    // Both buttons share one width, the wider caption plus 16.
    const int width = std::max(TextWidth(yes), TextWidth(no)) + 16;
    // The first button starts 16 pixels inside the label's left edge at 88, i.e. at 104.
    ExpectPlace(host.Control(L"Button_Ja"), 88 + 16, 140 - 32, width, 29, "first button");
    // The second button ends 16 pixels before the label's right edge at 88 + 368 = 456, so its
    // left is 440 - width.
    ExpectPlace(host.Control(L"Button_Nein"), 88 + 368 - 16 - width, 140 - 32, width, 29, "second button");
    // --default 7 gives Button_Nein the focus, even though the click below answers with Button_Ja.
    EXPECT_EQ(host.Focus(host.Control(L"Button_Nein")), host.Control(L"Button_Nein")) << "default button 7";
    Screenshot(top, L"dialog_twobuttons");
    pvdriver::Click(host.Control(L"Button_Ja"));
    EXPECT_EQ(host.ExitCode(), 6u);
}

TEST(DialogLayout, CustomOrOkDialogPutsItsButtonAtTheCheckBoxAndOkAtTheRightEdge) {
    const std::wstring custom = L"Protokoll anzeigen";
    Host host;
    HWND top = host.Start(L"customorok --icon 3 --custom \"" + custom + L"\" --check \"Nicht mehr anzeigen\"");
    ASSERT_NE(top, nullptr);
    const RECT box = PlaceOf(host.Control(L"CheckBox_Remember"));
    // The custom button's left edge is aligned with the check box, and its width follows its
    // caption: text width + 16.
    ExpectPlace(host.Control(L"Button_Ja"), box.left, 140, TextWidth(custom) + 16, 29, "custom button");
    // 460 - 8 - 96 = 356, the same OK place as in the info dialog.
    ExpectPlace(host.Control(L"Button_Ok"), 460 - 8 - 96, 140, 96, 27, "OK at the right edge");
    EXPECT_FALSE(Shown(host.Control(L"Button_Nein")));
    EXPECT_EQ(host.Focus(host.Control(L"Button_Ok")), host.Control(L"Button_Ok")) << "OK has the focus";
    Screenshot(top, L"dialog_customorok");
    ASSERT_TRUE(pvdriver::Click(host.Control(L"CheckBox_Remember")));
    pvdriver::Click(host.Control(L"Button_Ok"));
    // OK's answer 99 plus 1000 for the ticked box gives 1099.
    EXPECT_EQ(host.ExitCode(), 1099u) << "OK with the box ticked";
}

// ---- the remember check box -------------------------------------------------------------

struct RememberCase {
    const char* name;
    bool tick;
    const wchar_t* click;
    DWORD exitCode;
};

void PrintTo(const RememberCase& c, std::ostream* os) { *os << c.name; }

class DialogRemember : public ::testing::TestWithParam<RememberCase> {};

TEST_P(DialogRemember, ReportsTheCheckBoxWithTheAnswer) {
    const RememberCase& c = GetParam();
    Host host;
    ASSERT_NE(host.Start(L"askcustom --check \"Diese Frage nicht mehr stellen\""), nullptr);
    HWND box = host.Control(L"CheckBox_Remember");
    ASSERT_TRUE(Shown(box));
    // BM_GETCHECK reads the box's state directly, so this does not depend on the driver's text
    // reading.
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "starts unticked";
    if (c.tick) {
        ASSERT_TRUE(pvdriver::Click(box));
    }
    // The click result is not asserted here; the exit code checked next tells whether the click
    // took effect.
    pvdriver::Click(host.Control(c.click));
    EXPECT_EQ(host.ExitCode(), c.exitCode);
}

// A ticked box adds 1000 to the answer: 6 becomes 1006 and 7 becomes 1007; unticked leaves 6 and
// 7.
INSTANTIATE_TEST_SUITE_P(All, DialogRemember,
                         ::testing::Values(RememberCase{"YesTicked", true, L"Button_Ja", 1006},
                                           RememberCase{"YesUnticked", false, L"Button_Ja", 6},
                                           RememberCase{"NoTicked", true, L"Button_Nein", 1007},
                                           RememberCase{"NoUnticked", false, L"Button_Nein", 7}),
                         [](const ::testing::TestParamInfo<RememberCase>& i) { return std::string(i.param.name); });

// ---- focus and keyboard -----------------------------------------------------------------

struct FocusCase {
    const char* name;
    std::wstring args;
    const wchar_t* focused;
    DWORD exitCode;  // after Enter
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class DialogDefaultButton : public ::testing::TestWithParam<FocusCase> {};

TEST_P(DialogDefaultButton, HasTheFocusAndAnswersEnter) {
    const FocusCase& c = GetParam();
    Host host;
    ASSERT_NE(host.Start(c.args), nullptr);
    // The expected control is looked up first, so Focus can stop as soon as that control holds the
    // focus.
    HWND expected = host.Control(c.focused);
    ASSERT_NE(expected, nullptr);
    HWND focus = host.Focus(expected);
    // On a mismatch the message names the control that does hold the focus.
    EXPECT_EQ(focus, expected) << "focus is on " << pv::ToUtf8(pvdriver::ComponentName(focus));
    ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
    // Enter goes to the focused button, so the answer must match the button that --default
    // selected.
    EXPECT_EQ(host.ExitCode(), c.exitCode);
}

// Only the --default value differs between Yes and No; infodialog needs none, since its only
// button is OK, which answers 99.
INSTANTIATE_TEST_SUITE_P(All, DialogDefaultButton,
                         ::testing::Values(FocusCase{"Yes", L"ask --default 6", L"Button_Ja", 6},
                                           FocusCase{"No", L"ask --default 7", L"Button_Nein", 7},
                                           FocusCase{"OkAbortAbort", L"okabort --default 7", L"Button_Nein", 7},
                                           FocusCase{"Info", L"infodialog", L"Button_Ok", 99}),
                         [](const ::testing::TestParamInfo<FocusCase>& i) { return std::string(i.param.name); });

TEST(DialogKeyboard, TabMovesTheFocusToTheOtherButton) {
    Host host;
    ASSERT_NE(host.Start(L"ask --default 6"), nullptr);
    HWND ja = host.Control(L"Button_Ja"), nein = host.Control(L"Button_Nein");
    // Asserting the starting focus first makes sure Tab moves away from Button_Ja and not from
    // some other control.
    ASSERT_EQ(host.Focus(ja), ja);
    ::PostMessageW(ja, WM_KEYDOWN, VK_TAB, 1);
    // Tab has to reach Button_Nein before Space is sent to it, or the answer would not show that
    // the focus moved.
    EXPECT_EQ(host.Focus(nein), nein);
    ::PostMessageW(nein, WM_KEYDOWN, VK_SPACE, 1);
    // Space presses the focused button; 7 proves it was Button_Nein.
    EXPECT_EQ(host.ExitCode(), 7u);
}

// ---- closing ----------------------------------------------------------------------------

TEST(DialogClosing, QuestionWindowRefusesEveryCloseRequestButAButton) {
    Host host;
    HWND top = host.Start(L"ask");
    ASSERT_NE(top, nullptr);
    ::PostMessageW(top, WM_CLOSE, 0, 0);
    ::PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(host.Control(L"Button_Ja"), WM_KEYDOWN, VK_ESCAPE, 1);
    // Waiting 1.5 s gives all three posted requests time to be handled before the dialog is
    // checked to still be open.
    EXPECT_EQ(host.ExitCode(1500), kStillRunning) << "the question is still open";
    EXPECT_TRUE(::IsWindowVisible(top));
    // After the refusals a real button still works, and its answer is the normal 7.
    pvdriver::Click(host.Control(L"Button_Nein"));
    EXPECT_EQ(host.ExitCode(), 7u) << "answers only 6 or 7";
}

TEST(DialogClosing, MessageWindowRefusesCloseRequestsToo) {
    Host host;
    HWND top = host.Start(L"infodialog");
    ASSERT_NE(top, nullptr);
    ::SendMessageW(top, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.ExitCode(1000), kStillRunning);
    pvdriver::Click(host.Control(L"Button_Ok"));
    EXPECT_EQ(host.ExitCode(), 99u);
}

// ---- translation ------------------------------------------------------------------------

TEST(DialogTranslation, ButtonsTakeTheirTextsFromTheLoadedCatalogue) {
    {
        Host host;
        // With --lang en-us the captions come from the English catalogue.
        ASSERT_NE(host.Start(L"ask --lang en-us"), nullptr);
        EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_Ja")), L"Yes");
        EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_Nein")), L"No");
        pvdriver::Click(host.Control(L"Button_Ja"));
        EXPECT_EQ(host.ExitCode(), 6u);
    }
    {
        Host host;
        ASSERT_NE(host.Start(L"okabort --lang en-us"), nullptr);
        // okabort reuses Button_Ja and Button_Nein for OK and Cancel, so the answers stay 6 and 7.
        EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_Ja")), L"OK");
        EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_Nein")), L"Cancel");
        pvdriver::Click(host.Control(L"Button_Nein"));
        EXPECT_EQ(host.ExitCode(), 7u);
    }
}

// ---- the warning window -----------------------------------------------------------------

struct WarningCase {
    const char* name;
    const wchar_t* click;  // nullptr: a close request instead
    DWORD exitCode;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class DialogWarningWindow : public ::testing::TestWithParam<WarningCase> {};

TEST_P(DialogWarningWindow, ShowsItsThreeTextsAndReportsYes) {
    const WarningCase& c = GetParam();
    const std::wstring top = L"<b>ACHTUNG!</b>", middle = L"Markiert ist eine <b>Systemkomponente</b>.",
                       bottom = L"Wollen Sie wirklich fortfahren?";
    Host host;
    // The warning window has its own form class, so Start waits for TForm_Warning instead of the
    // default.
    HWND w = host.Start(L"warnwindow --top \"" + top + L"\" --middle \"" + middle + L"\" --bottom \"" + bottom + L"\"",
                        L"TForm_Warning");
    ASSERT_NE(w, nullptr);
    // The warning window is 640 by 250.
    EXPECT_EQ(ClientSize(w).cx, 640);
    EXPECT_EQ(ClientSize(w).cy, 250);
    const LONG_PTR style = ::GetWindowLongPtrW(w, GWL_STYLE);
    EXPECT_FALSE(style & WS_CAPTION) << "borderless";
    EXPECT_FALSE(style & WS_THICKFRAME) << "borderless";
    EXPECT_TRUE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT wr;
    ::GetWindowRect(w, &wr);
    // An exact centring check, unlike the 1-pixel slack given to the question window.
    EXPECT_EQ(wr.left, (::GetSystemMetrics(SM_CXSCREEN) - 640) / 2) << "centred";
    EXPECT_EQ(wr.top, (::GetSystemMetrics(SM_CYSCREEN) - 250) / 2) << "centred";
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"HTMLabel_oben")), top);
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"HTMLabel_Mitte")), middle);
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"HTMLabel_unten")), bottom);
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Image_Back")), L"WARNING.bmp");
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_Yes")), Msg(MessageId::MESSAGE_YES));
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Button_No")), Msg(MessageId::MESSAGE_NO));
    if (c.click) {
        // Only the Yes case saves a picture, so the file is written once per run.
        if (std::string(c.name) == "Yes") Screenshot(w, L"dialog_warnwindow");
        pvdriver::Click(host.Control(c.click));
    } else {
        ::PostMessageW(w, WM_CLOSE, 0, 0);
    }
    // Closing the window answers like Button_No: 0; only Button_Yes answers 1.
    EXPECT_EQ(host.ExitCode(), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(All, DialogWarningWindow,
                         ::testing::Values(WarningCase{"Yes", L"Button_Yes", 1}, WarningCase{"No", L"Button_No", 0},
                                           WarningCase{"Closed", nullptr, 0}),
                         [](const ::testing::TestParamInfo<WarningCase>& i) { return std::string(i.param.name); });

// ---- pictures of every kind -------------------------------------------------------------

struct ShotCase {
    const char* name;
    std::wstring args;
    const wchar_t* close;  // the button that ends it
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class DialogScreenshot : public ::testing::TestWithParam<ShotCase> {};

TEST_P(DialogScreenshot, Saved) {
    const ShotCase& c = GetParam();
    Host host;
    HWND top = host.Start(c.args);
    ASSERT_NE(top, nullptr);
    // The file name is "dialog_" plus the case name, e.g. dialog_ask_dark.
    Screenshot(top, L"dialog_" + pv::FromUtf8(c.name));
    pvdriver::Click(host.Control(c.close));
    // Only checks that the click ended the host; the answer itself is tested elsewhere.
    EXPECT_NE(host.ExitCode(), kStillRunning);
}

INSTANTIATE_TEST_SUITE_P(
    All, DialogScreenshot,
    ::testing::Values(
        ShotCase{"warning", L"warning --text \"Die Datei ist <b>schreibgesch\u00FCtzt</b>.\"", L"Button_Ok"},
        ShotCase{"error", L"error --text \"Der Schl\u00FCssel konnte nicht gel\u00F6scht werden.\"", L"Button_Ok"},
        ShotCase{"reboot", L"reboot --text \"Bitte starten Sie den Computer neu.\"", L"Button_Ok"},
        ShotCase{"okabort", L"okabort --default 7 --text \"Alle Eintr\u00E4ge l\u00F6schen?\"", L"Button_Nein"},
        ShotCase{"ask_dark", L"askcustom --skin dark --check \"Nicht mehr fragen\" --text \"Programm <b>Demo</b> entfernen?\"",
                 L"Button_Nein"}),
    [](const ::testing::TestParamInfo<ShotCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The Statistics window shows the product's counters; sizes in the lists' size text.
TEST(DialogStatistics, ShowsTheCountersAndClosesWithOk) {
    const std::wstring stats = pv::StatsKey;
    pv::RegistryViewScope view(true);
    // Keeps each machine value and whether it existed, so the test can put the registry back as it
    // was.
    struct Saved {
        const wchar_t* name;
        int64_t value;
        bool existed;
    } saved[] = {{L"ProtocolsCreated", 0, false},
                 {L"TotalUninstalls", 0, false},
                 {L"TotalDeletedObjectsDuringUninstalls", 0, false},
                 {L"TotalDeletedObjectsDuringUninstalls_Bytes", 0, false}};
    for (auto& s : saved) {
        s.existed = pv::RegValueExists(HKEY_LOCAL_MACHINE, stats, s.name);
        s.value = pv::RegReadInt64(HKEY_LOCAL_MACHINE, stats, s.name);
    }
    // The user's own count of protocols (the logger's) is added to the machine's: none here.
    const bool userCounted = pv::RegValueExists(HKEY_CURRENT_USER, stats, L"ProtocolsCreated");
    const int64_t userCount = pv::RegReadInt64(HKEY_CURRENT_USER, stats, L"ProtocolsCreated");
    // Removing the user's count leaves the machine's 4 as the total the page must show.
    pv::RegDeleteValue(HKEY_CURRENT_USER, stats, L"ProtocolsCreated");
    pv::RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"ProtocolsCreated", 4);
    // Zero uninstalls is expected to show the "none yet" text rather than a number.
    pv::RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalUninstalls", 0);
    pv::RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalDeletedObjectsDuringUninstalls", 1234);
    // 10485760 bytes is 10 × 1024 × 1024, which the page must show as "10 MB".
    pv::RegWriteInt64(HKEY_LOCAL_MACHINE, stats, L"TotalDeletedObjectsDuringUninstalls_Bytes", 10485760);

    Host host;
    ASSERT_NE(host.Start(L"stats", L"TForm_Stats"), nullptr);
    pv::ResetMessages();
    pv::SetConsoleUserSidForRegistry(L"");
    const std::wstring text = pvdriver::ReadText(host.Control(L"HTMLabel_Stats"));
    // The host's label must equal the HTML this process builds from the same registry values.
    EXPECT_EQ(text, pv::StatisticsHtml());
    EXPECT_NE(text.find(L"<b>4</b>"), std::wstring::npos);
    EXPECT_NE(text.find(L"<b>" + Msg(MessageId::MESSAGEHTML_STATISTIK_NONEYET) + L"</b>"), std::wstring::npos);  // no uninstalls
    EXPECT_NE(text.find(L"<b>10 MB</b>"), std::wstring::npos);
    // The version label is a fixed text.
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"Label_Version")), L"Version 9.00.00");
    EXPECT_EQ(pvdriver::ReadText(host.Control(L"BrioButton_OK")), Msg(MessageId::MESSAGE_OK));
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    // This screenshot is not asserted, unlike the one taken by the Screenshot helper.
    pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\dialog_statistics.png");
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_OK")));
    EXPECT_EQ(host.ExitCode(), 0u);

    // Each value is deleted first and rewritten only if it existed, so values that were absent
    // before stay absent.
    for (const auto& s : saved) {
        pv::RegDeleteValue(HKEY_LOCAL_MACHINE, stats, s.name);
        if (s.existed) pv::RegWriteInt64(HKEY_LOCAL_MACHINE, stats, s.name, s.value);
    }
    // The user's count is restored only if one existed before the test.
    if (userCounted) pv::RegWriteInt64(HKEY_CURRENT_USER, stats, L"ProtocolsCreated", userCount);
}

}  // namespace
