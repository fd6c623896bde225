// The Snapshots page: the snapshots of the snapshot folder in a list, taking a snapshot (with its
// name dialog), deleting one, comparing two (the result window with its filters, its report and
// opening an entry's folder or key), and the wizard that turns two snapshots into an install
// protocol. Capture and comparison run as jobs; the page stays responsive and Stop cancels them.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "snapshots/snapshot_capture.h"
#include "snapshots/snapshot_store.h"
#include "ui/animated_picture.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// The capture settings of the Options: the system drive or the checked drives, the slower walk,
// the excluded folders (upper-cased, trimmed).
snapshots::CaptureOptions SnapshotCaptureSettings();

// Local date and time in the locale's short date and long time.
std::wstring SnapshotDateText(const FILETIME& utc);

// The name dialog: OK takes a name that, trimmed, is not empty and holds none of * ? : \ / | " > <.
class TForm_SnapShotNew : public TDialogForm {
public:
    TForm_SnapShotNew();
    const std::wstring& Name() const { return name_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    void Accept();
    ui::TLabel& label_;
    ui::TEdit& edit_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    std::wstring name_;
};

// The result of a comparison: filter tabs, the entries, the counts of the visible ones, the report.
class TForm_Snapshots_Compare : public TDialogForm {
public:
    TForm_Snapshots_Compare(const snapshots::TTreeData_SnapShot& first, const snapshots::TTreeData_SnapShot& second,
                            snapshots::Comparison result);
    // Writes ProgramFolder\SnapShotComparison_export.txt from the visible entries; the shell opens
    // it unless OpenReport is set. False when nothing was written.
    bool WriteReportFile();
    std::function<void(const std::wstring& file)> OpenReport;
    // Opens regedit at the key; the shell by default.
    std::function<void(const std::wstring& key)> OpenRegedit;
    void SetFilter(int tab);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }

private:
    void Selected();
    const snapshots::CompareEntry* Current() const;
    snapshots::TTreeData_SnapShot first_, second_;
    snapshots::Comparison result_;
    ui::TTabSet& tabs_;
    ui::TTreeList& tree_;
    ui::TLabel& added_;
    ui::TLabel& removed_;
    ui::TLabel& changed_;
    ui::TBrioButton& report_;
    ui::TBrioButton& folder_;
    ui::TBrioButton& regedit_;
    ui::TBrioButton& close_;
};

// The key of a registry entry of a comparison as regedit opens it, when the key exists; empty
// otherwise.
std::wstring RegeditKeyOf(const std::u16string& entryPath);
// Writes the key as regedit's "LastKey" for the console user and starts regedit.
bool OpenKeyInRegedit(HWND owner, const std::wstring& key);

// The wizard: 0 the two snapshots, 1 comparing, 2 the added entries to keep (what the system
// wrote by itself meanwhile offered unchecked, with the reason), 3 the summary.
class TForm_SnapShots_Protocoll : public TDialogForm {
public:
    TForm_SnapShots_Protocoll(std::wstring folder, std::vector<snapshots::TTreeData_SnapShot> list);
    ~TForm_SnapShots_Protocoll() override;
    int Page() const { return page_; }
    const snapshots::ProtocolWrite& Written() const { return written_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void ShowPage(int page);
    void Continue();
    void Back();
    void Compared();
    std::wstring folder_;
    std::vector<snapshots::TTreeData_SnapShot> list_;
    int page_ = 0;
    JobRunner job_;
    snapshots::Comparison comparison_;
    snapshots::ProtocolDraft draft_;
    std::vector<std::u16string> displayNames_;
    snapshots::ProtocolWrite written_;
    ui::THTMLabel& title_;
    ui::TListBox& first_;
    ui::TListBox& second_;
    ui::TLabel& status_;
    ui::TProgressBar& progress_;
    ui::TTreeList& tree_;
    ui::TBrioButton& checkSelected_;
    ui::TBrioButton& uncheckSelected_;
    ui::TLabel& uncheckedNote_;
    ui::THTMLabel& summary_;
    ui::TBrioButton& back_;
    ui::TBrioButton& next_;
    ui::TBrioButton& cancel_;
};

// The choice behind the page's "Assistent": one snapshot, the assistant, comparing two, or a
// protocol from two (the last two only with more than one snapshot).
class TForm_SnapShotVorschalt : public TDialogForm {
public:
    enum Choice { TakeOne = 1, Assistant, Compare, Protocol };
    explicit TForm_SnapShotVorschalt(size_t snapshots);
    Choice Chosen() const { return chosen_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    ui::THTMLabel& title_;
    ui::TRadioButton& one_;
    ui::TRadioButton& assistant_;
    ui::TRadioButton& compare_;
    ui::TRadioButton& protocol_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    Choice chosen_ = TakeOne;
};

// Two snapshots to compare, the earlier first; the same one twice is refused.
class TForm_SnapShotCompareSelect : public TDialogForm {
public:
    explicit TForm_SnapShotCompareSelect(const std::vector<std::wstring>& names);
    int First() const { return first_; }
    int Second() const { return second_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    ui::THTMLabel& title_;
    ui::TListBox& firstList_;
    ui::TListBox& secondList_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    int first_ = -1, second_ = -1;
};

// The assistant: a small window at the bottom right that takes the first snapshot, waits while
// the person installs (minimised it waits as a tray icon whose click means ready), then takes
// the second, each step with its animated picture of the skin (the tray icon shows the waiting
// picture's frames). Closing it or Abort ends it without the second.
class TForm_PV9SnapShotAsi : public TDialogForm {
public:
    TForm_PV9SnapShotAsi(std::wstring folder, snapshots::CaptureOptions options);
    ~TForm_PV9SnapShotAsi() override;
    // After ShowModal returned 1: the names of both snapshots.
    const std::wstring& FirstName() const { return names_[0]; }
    const std::wstring& SecondName() const { return names_[1]; }
    static constexpr UINT kTrayMessage = WM_APP + 71;

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void AfterCreate() override;

private:
    void Take(int which);
    void Ready();
    void Tray(bool on);
    void ShowPicture(const wchar_t* file);
    std::wstring folder_;
    snapshots::CaptureOptions options_;
    JobRunner job_;
    snapshots::CaptureResult result_;
    std::atomic<bool> stop_{false};
    int step_ = 0;  // 1 first snapshot, 2 waiting, 3 second snapshot
    std::wstring names_[2];
    bool tray_ = false;
    int frame_ = 0;
    TAnimatedPicture& picture_;
    ui::THTMLabel& text_;
    ui::TBrioButton& ready_;
    ui::TBrioButton& abort_;
};

class TForm_Snapshots : public TModulePage {
public:
    // folder: the snapshot folder; empty for ProgramFolder\SnapShots.
    explicit TForm_Snapshots(ui::TWinControl* parent, const std::wstring& folder = {});
    ~TForm_Snapshots() override;
    void PageShown() override;

    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // The capture's settings; SnapshotCaptureSettings by default.
    std::function<snapshots::CaptureOptions()> CaptureSettings;

    void RefreshList();
    // Takes a snapshot as a job; false when one is running.
    bool CreateSnapShot(const std::wstring& name);
    const std::wstring& Folder() const { return folder_; }

    void BrioButton_CreateClick();
    void BrioButton_DeleteClick();
    void BrioButton_CompareClick();
    void BrioButton_ProtocolClick();
    void BrioButton_NewAsiClick();
    // The assistant; afterwards the two snapshots are compared.
    void RunAssistant();
    // Compares two snapshots as a job and shows the result window.
    void CompareSnapshots(const snapshots::TTreeData_SnapShot& first, const snapshots::TTreeData_SnapShot& second);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    enum class Work { None, Capture, Compare };
    void Layout();
    void Busy(bool busy);
    void SelectionChanged();
    std::vector<const snapshots::TTreeData_SnapShot*> Selection() const;
    void JobDone();
    // "Diesen Snapshot vergleichen mit": the other snapshots, one entry each.
    void ShowCompareMenu(bool show);

    std::wstring folder_;
    std::vector<snapshots::TTreeData_SnapShot> list_;
    JobRunner job_;
    Work work_ = Work::None;
    snapshots::CaptureResult captured_;
    std::atomic<bool> stopCapture_{false};
    snapshots::Comparison comparison_;
    snapshots::TTreeData_SnapShot compareFirst_, compareSecond_;

    ui::TBrioButton& create_;
    ui::TBrioButton& delete_;
    ui::TBrioButton& refresh_;
    ui::TBrioButton& compare_;
    ui::TBrioButton& protocol_;
    ui::TBrioButton& assistant_;
    ui::TBrioButton& stop_;
    ui::THTMLabel& status_;
    ui::TTreeList& tree_;
    ui::THTMLabel& empty_;
    TAnimatedPicture& emptyPicture_;  // the skin's "DropHere.gif" above the empty page's text
    ui::TProgressBar& progress_;
    ui::TPanel& compareMenu_;
    ui::TLabel& compareMenuTitle_;
    std::vector<ui::TBrioUnicodeSTButton*> compareItems_;  // kept; the unused ones hidden
};

}  // namespace pv
