// Drives the suite's windows from another process, by component name, as a user would:
// find a window, click, type, read texts and list rows, take a screenshot.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pvdriver {

// A visible top-level window whose title or class equals `titleOrClass` (of process pid when
// not 0), waiting up to timeoutMs.
HWND FindTopWindow(const std::wstring& titleOrClass, DWORD pid = 0, DWORD timeoutMs = 0);
// The component name and class name a window carries; empty for foreign windows.
std::wstring ComponentName(HWND hwnd);
std::wstring ComponentClassName(HWND hwnd);
// A descendant window by component name (case-insensitive); nullptr when absent.
HWND FindControl(HWND top, const std::wstring& name, DWORD timeoutMs = 0);
// (name, class) of every named descendant, in window order.
std::vector<std::pair<std::wstring, std::wstring>> ListControls(HWND top);
// Presses and releases the left button in the middle of the control.
bool Click(HWND control);
// The same without waiting for the click's handler to return (for buttons that open a modal
// window).
bool PostClick(HWND control);
// Presses and releases the left button at a point of the control's client area.
bool ClickAt(HWND control, int x, int y);
// Types text into the control, character by character.
bool Type(HWND control, const std::wstring& text);
// The control's text as it answers for itself (raw HTML for HTML labels), else its window text.
std::wstring ReadText(HWND control);
// The visible rows of a tree list: "[x] " or "[ ] " for the check box, then the cells joined by tabs.
std::vector<std::wstring> ReadRows(HWND control);
// Item captions of a tab set or the columns of a list.
std::vector<std::wstring> ReadItems(HWND control);
// Saves what the screen shows of the window as PNG.
bool Screenshot(HWND top, const std::wstring& pngPath);

// What the screen shows of a window now (nothing is redrawn: a repaint in the window's own
// process could be caught half done), one 0x00RRGGBB value per pixel, row by row from the top
// left corner of the window.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
bool Capture(HWND top, Pixels& out);

// A program under test: started with a command line, its top window found by class; closed (and,
// when it does not end within 5 s, terminated) on destruction.
// A test host process with one top window. On destruction the window is asked to close, and a
// host that has not ended after closeWaitMs is ended by force.
class HostProcess {
public:
    explicit HostProcess(DWORD closeWaitMs = 5000) : closeWaitMs_(closeWaitMs) {}
    virtual ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    // Starts the command line and waits up to waitMs for a visible top window of that class.
    HWND Start(const std::wstring& commandLine, const std::wstring& topClass, DWORD waitMs = 30000);
    HWND Top() const { return top_; }
    DWORD Pid() const { return pid_; }
    HANDLE Process() const { return process_; }
    // A control of the top window by component name (waits up to 3 s).
    HWND Control(const wchar_t* name) const { return FindControl(top_, name, 3000); }
    std::wstring Text(const wchar_t* name) const { return ReadText(Control(name)); }
    // The exit code once the host has ended; STILL_ACTIVE when it does not end in time.
    DWORD ExitCode(DWORD timeoutMs) const;
    // Asks a host still running to close, and ends it by force after closeWaitMs. A derived host
    // that overrides AskToClose or keeps files of its own calls this first in its destructor.
    void Stop();

protected:
    // What the destructor does first to let the host end by itself (default: WM_CLOSE).
    virtual void AskToClose();

private:
    DWORD closeWaitMs_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND top_ = nullptr;
};

}  // namespace pvdriver
