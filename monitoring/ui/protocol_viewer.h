// The protocol viewer: an install protocol or an uninstall record as a tree of its summary, its
// files under their folders and its registry values under their keys, each object with what it
// looks like on this computer now.
#pragma once
#include <functional>
#include <string>

#include "monitoring/protocol_view_tree.h"
#include "ui/dialogs.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// The summary words from the message table.
protocol_view::SummaryTexts ProtocolSummaryTexts();

// The view of an install protocol: the summary, the file system and the registry, each under
// its header (one more empty line first when asked). The protocol's text is read once.
void BuildInstallProtocolView(protocol_view::ProtocolViewTree& tree, const std::wstring& protocolFile,
                              bool leadingEmptyLine = false);
// The view of an uninstall record: its summary, the removed files and leftovers, the registry.
void BuildUninstallRecordView(protocol_view::ProtocolViewTree& tree, const std::wstring& recordFile);
// The decoded text of a protocol or record file; empty when it cannot be read.
std::u16string ReadProtocolViewText(const std::wstring& file);

class TForm_PV7Protocoll : public TDialogForm {
public:
    explicit TForm_PV7Protocoll(protocol_view::ProtocolViewTree tree);
    // An uninstall record: its own caption, no header and no status column, all expanded.
    void ShowAsRecord();
    // Opens a folder; the shell by default.
    std::function<void(const std::wstring& folder)> OpenFolder;
    const protocol_view::ProtocolViewTree& Model() const { return model_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout(int width, int height);
    void DrawNode(HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected);
    std::wstring StatusOf(const protocol_view::ProtocolViewNode& n) const;
    const protocol_view::ProtocolViewNode* SelectedNode() const;
    void ShowMenu(POINT screen);
    void OpenSelectedFolder();

    protocol_view::ProtocolViewTree model_;
    ui::TTreeList& tree_;
    ui::TBrioButton& expand_;
    ui::TBrioButton& collapse_;
    ui::TBrioButton& ok_;
    ui::TPanel& menu_;
    ui::TBrioUnicodeSTButton& openFolder_;
    ui::TPicture icons_[5];  // line, folder, file, key, value
};

// Shows an install protocol in the viewer, modally (the hourglass while the tree is built).
void ShowInstallProtocol(HWND owner, const std::wstring& protocolFile, bool leadingEmptyLine = false);
// Shows an uninstall record in the viewer, modally.
void ShowUninstallRecord(HWND owner, const std::wstring& recordFile);

}  // namespace pv
