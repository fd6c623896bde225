// The File Wiper page: the list of what is to be destroyed (files, folders, the recycle bin's
// contents, free space of drives), the buttons and menu that fill it, and the wipe with its
// progress, times and result. The work itself is the engine's.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/file_wiper.h"
#include "ui/module_page.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

class TForm_FW : public TModulePage {
public:
    explicit TForm_FW(ui::TWinControl* parent);
    ~TForm_FW() override;
    void PageShown() override;

    // Set by the main window: forbids module switching while the page wipes (false) and allows
    // it again (true).
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // Replaceable for tests: the question before wiping (true = yes) and the result box.
    std::function<bool(const std::wstring& html)> AskWipe;
    std::function<void(const std::wstring& text, bool warning)> ShowResult;

    TFileWiper& Engine() { return engine_; }
    // Adding (also reached through the menu and dropped files).
    void AddPath(const std::wstring& path);
    void AddRecycleBin();
    void AddFreeSpace(wchar_t drive);
    void RemoveSelected();
    // The Start button: asks, counts, wipes, reports.
    void StartWipe();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void RefreshList();
    void RefreshCounters();
    void ShowAddMenu();
    void ShowFreeSpaceMenu();
    void OnProgress(const TWipeProgress& p);
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);

    TFileWiper engine_;
    ui::TTreeList& list_;
    ui::THTMLabel& status_;
    ui::TBrioButton &add_, &deleteList_, &removeSelected_, &start_, &stop_, &options_;
    ui::TLabel &files_, &folders_, &progressText_, &time1_, &time2_;
    ui::TLabel &filesValue_, &foldersValue_, &progressValue_, &time1Value_, &time2Value_;
    ui::TProgressBar& progress_;
    ui::TPanel& nothingYet_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
    ui::TPicture recyclePicture_, freeSpacePicture_;
    bool wiping_ = false;
    bool contextChecked_ = false;
};

}  // namespace pv
