// The main window: a borderless frame with the navigation column on the left, the header strip
// with the window buttons, and one module page at a time in the content area.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/builtin_pages.h"
#include "ui/controls.h"
#include "ui/stdcontrols.h"

namespace pv {

class TForm_HX7;
class TForm_PV7_Uninstall;

// Performs requested module switches on the main thread once a request has stood for 50 ms; a
// second request within that time replaces the first.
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
    std::chrono::steady_clock::time_point requestedAt_{};
    std::atomic<bool> terminated_{false};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

class TForm_HX7 : public ui::TForm {
public:
    TForm_HX7();
    ~TForm_HX7() override;
    // Builds the navigation and header once the window exists (at start-up, before the translation is loaded).
    bool CreateMainWindow();
    // Completes the window after the catalogue is loaded: translation, skin pictures, menus.
    void Perform_EveryThingAfterOnCreate();
    // Asks for a page; the switch happens within about 50 ms on the main thread.
    void ChangeModule(const std::wstring& pageClass, bool resizeable);
    void ChangeModule_Real(const std::wstring& pageClass, bool resizeable);
    void EnableDisable_Modulwechsel(bool enable);
    // The Programs entry, performed at once (start-up opens the module this way).
    void OpenProgramsModule();
    // A tool's entry (by its identifier, e.g. "FW"), performed at once.
    void OpenToolModule(const std::wstring& id);
    TModulePage* CurrentModuleForm() const { return current_; }
    bool CurrentModuleForm_resizeable() const { return resizeable_; }
    TForm_PV7_Uninstall* ProgramsPage() const;
    std::function<void(TForm_PV7_Uninstall&)> OnProgramsFirstRead;
    // Set by a page that wants to hear when the Options window was closed; cleared on a switch.
    std::function<void()> CurrentModuleForm_OnOptionsChanged;
    // The highlighted second-level entry (nullptr when none) and the help topic of the page.
    ui::TBrioUnicodeSTButton* BreadNavi_Current_SubLabel() const { return subLabel_; }
    const std::wstring& LastHelpKeyword() const { return helpKeyword_; }
    // The maximise button and the size grip follow the window state and the page.
    void Update_MaximizeButtons_and_Sizegrip();
    // Header buttons.
    void ShowHelpMenu();
    void OpenOnlineHelp();
    void OpenOptions();

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU; }
    DWORD ExStyle() const override { return WS_EX_APPWINDOW; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Paint(HDC dc) override;

private:
    struct NaviEntry {
        ui::TBrioUnicodeSTButton* label;
        std::wstring pageClass;
        std::wstring id;      // tools only
        std::wstring help;    // help keyword of first-level entries
        int first = -1;       // first-level index (0..6) of first-level entries
        int group = -1;       // first-level entry a second-level entry belongs to
        int sub = -1;         // position among its group's second-level entries
    };
    void BuildNavigation();
    void BuildHeader();
    void NaviClick(const NaviEntry& entry);
    void SubClick(const NaviEntry& entry);
    void Highlight(ui::TBrioUnicodeSTButton* label);
    void LayoutNavigation();
    void RequestNavigationLayout();
    void LayoutFrame();
    void SetEntryIcon(const NaviEntry& e, bool active);
    std::unique_ptr<TModulePage> CreatePage(const std::wstring& pageClass);
    std::vector<NaviEntry> navi_;
    std::vector<NaviEntry> tools_;
    std::vector<NaviEntry> subs_;
    ui::TPanel* naviPanel_ = nullptr;
    ui::TPanel* content_ = nullptr;
    ui::TBrioUnicodeSTButton* highlighted_ = nullptr;
    ui::TBrioUnicodeSTButton* subLabel_ = nullptr;
    int expanded_ = 1;  // the first-level entry whose second level shows (Programs at start)
    TModulePage* current_ = nullptr;
    std::unique_ptr<TModulePage> currentOwned_;
    bool resizeable_ = true;
    bool switchingEnabled_ = true;
    bool shown_ = false;
    bool layoutPending_ = false;
    int lastKnownX_ = -1, lastKnownY_ = -1;
    std::wstring helpKeyword_;
    std::unique_ptr<TMainMenuSwitcherThread> switcher_;
    std::vector<ui::TOskevMouseImage3State*> headerButtons_;
    ui::TOskevMouseImage3State* maximize_ = nullptr;
    ui::TWinControl* grip_ = nullptr;
    std::vector<std::unique_ptr<ui::TMenuItem>> helpMenu_;
    std::vector<ui::TPicture> normalIcons_, activeIcons_;
    COLORREF naviDown_ = RGB(0xF7, 0xA4, 0x0B), headerColor_ = RGB(255, 255, 255);
};

}  // namespace pv
