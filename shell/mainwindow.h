// The main window: a borderless frame with the navigation column on the left, the header strip
// with the window buttons, and one module page at a time in the content area.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/pages.h"
#include "shell/ui/controls.h"
#include "shell/ui/stdcontrols.h"

namespace pv {

class TForm_HX7;

// Performs requested module switches on the main thread, polling every 50 ms; a second request
// before it wakes replaces the first.
class TMainMenuSwitcherThread {
public:
    explicit TMainMenuSwitcherThread(TForm_HX7& mainForm);
    ~TMainMenuSwitcherThread();
    void Request(const std::wstring& pageClass, bool resizeable);

private:
    TForm_HX7& main_;
    std::mutex lock_;
    bool flag_ChangeModuleNow = false;
    std::wstring ChangeTo_FormClass;
    bool ChangeTo_Resizeable = false;
    std::atomic<bool> terminated_{false};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

class TForm_HX7 : public ui::TForm {
public:
    TForm_HX7();
    ~TForm_HX7() override;
    // Builds the navigation and header once the window exists (start-up step 11).
    bool CreateMainWindow();
    // Asks for a page; the switch happens within about 50 ms on the main thread.
    void ChangeModule(const std::wstring& pageClass, bool resizeable);
    void ChangeModule_Real(const std::wstring& pageClass, bool resizeable);
    void EnableDisable_Modulwechsel(bool enable);
    // The Programs entry, performed at once (start-up opens the module this way).
    void OpenProgramsModule();
    TModulePage* CurrentModuleForm() const { return current_; }
    TForm_PV7_Uninstall* ProgramsPage() const;
    std::function<void(TForm_PV7_Uninstall&)> OnProgramsFirstRead;

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU; }
    DWORD ExStyle() const override { return WS_EX_APPWINDOW; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Paint(HDC dc) override;

private:
    struct NaviEntry {
        ui::TBrioUnicodeSTButton* label;
        std::wstring pageClass;
        std::wstring id;  // tools only
    };
    void BuildNavigation();
    void NaviClick(const NaviEntry& entry);
    void LayoutNavigation();
    std::unique_ptr<TModulePage> CreatePage(const std::wstring& pageClass);

    std::vector<NaviEntry> navi_;
    std::vector<NaviEntry> tools_;
    ui::TPanel* naviPanel_ = nullptr;
    ui::TPanel* content_ = nullptr;
    ui::TWinControl* highlighted_ = nullptr;
    TModulePage* current_ = nullptr;
    std::unique_ptr<TModulePage> currentOwned_;
    bool switchingEnabled_ = true;
    bool shown_ = false;
    std::unique_ptr<TMainMenuSwitcherThread> switcher_;
};

}  // namespace pv
