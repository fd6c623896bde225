/*
 * Builds two pages for the main window's content area. The not-available page shows the module's
 * name and a fixed notice. The tools page lays out ten tiles in two rows of five. Each tile
 * reports the mouse entering and leaving to ShowTile, which switches the information label between
 * the none-selected message and the hovered tool's HTML. A click passes the tile's id to the
 * openTool callback.
 */
#include "app/builtin_pages.h"

#include "foundation/message_table.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"

namespace pv {

// ---- not available ---------------------------------------------------------------------

TForm_NotAvailable::TForm_NotAvailable(ui::TWinControl* parent, const std::wstring& pageClass,
                                       const std::wstring& moduleName)
    : TModulePage(parent, pageClass, 854, 696) {
    // The module name is escaped before it goes into the markup, so its characters show as text
    // and not as tags.
    Add<ui::THTMLabel>(L"HTMLabel_NotAvailable", 0, 40, 60, 760, 120,
                       L"<fontsize=\"14\"><b>" + HtmlEscape(moduleName) +
                           L"</b></fontsize><br><br>This part of the program is not available in this version yet. "
                           L"Nothing has been searched, changed or deleted.");
}

// ---- tools -----------------------------------------------------------------------------

namespace {
// A tile that tells the page when the mouse enters or leaves it.
class ToolTile : public ui::TOskevMouseImage3State {
public:
    ToolTile(ui::TWinControl* parent, std::wstring name, int x, int y, std::wstring id,
             std::function<void(const std::wstring&)> hover)
        : ui::TOskevMouseImage3State(parent, std::move(name), 0, x, y, 142, 128), Id(std::move(id)), hover_(std::move(hover)) {}
    std::wstring Id;
    ui::TPicture Icon;  // the module's stripe icon at 48 pixels, faded to 0.8
    bool HasCaption() const override { return true; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // Hover is reported for a move only while mouseInside_ is still false. Leaving reports an
        // empty id, which puts the none-selected text back.
        if (msg == WM_MOUSEMOVE && !mouseInside_) hover_(Id);
        if (msg == WM_MOUSELEAVE) hover_(L"");
        return ui::TOskevMouseImage3State::HandleMessage(msg, wp, lp);
    }
    void Paint(HDC dc) override {
        ui::TOskevMouseImage3State::Paint(dc);
        // The 48-pixel icon is centred horizontally; for a 142-pixel tile, (142 + 1) / 2 - 24 =
        // 47.
        Icon.Draw(dc, (Width() + 1) / 2 - 24, 20);
        // The caption band runs from y 88 to 110, below the icon drawn from y 20.
        RECT rc{0, 88, Width(), 110};
        ::SetTextColor(dc, ui::CurrentTheme().tileText);  // on the skin's tile picture
        ::DrawTextW(dc, caption_.c_str(), -1, &rc, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

private:
    std::function<void(const std::wstring&)> hover_;
};
}  // namespace

TForm_PV7Tools::TForm_PV7Tools(ui::TWinControl* parent, std::function<void(const std::wstring&)> openTool)
    : TModulePage(parent, L"TForm_PV7Tools", 902, 712),
      openTool_(std::move(openTool)),
      info_(Add<ui::THTMLabel>(L"HTMLabel_SelectedTool", 0, 112, 16, 765, 160, L"")) {
    const SkinImage normal = LoadSkinPicture(L"tools.bmp"), hover = LoadSkinPicture(L"tools_hover.bmp");
    TStripeSkinner stripe;
    LoadMainStripe(stripe);
    // Tile i uses lefts[i % 5] and a top of 312 for i < 5, else 462. For example, index 6 (FW)
    // sits at 184, 462.
    const int lefts[] = {24, 184, 344, 504, 657};
    // The four tools that have no entry under Tools take the free tiles 1, 5, 6 and 10.
    const wchar_t* ids[] = {L"DC", L"IC", L"ST", L"SM", L"RC", L"UNDELETER", L"FA", L"FW", L"BACKUPS", L"REGDEFRAG"};
    for (int i = 0; i < 10; ++i) {
        const std::wstring id = ids[i];
        auto& tile = Add<ToolTile>(L"OskevMouseImage3State" + std::to_wstring(i + 1), lefts[i % 5], i < 5 ? 312 : 462, id,
                                   [this](const std::wstring& hovered) { ShowTile(hovered); });
        tile.Move_If_MousePressed = true;
        tile.SetPicture_Normal(ui::PictureFromSkinImage(normal));
        tile.Picture_Highlight = ui::PictureFromSkinImage(hover);
        tile.Picture_Pressed = tile.Picture_Highlight;
        tile.SetCaption(ui::ModuleDisplayName(id));
        // A tile with an empty id would stay hidden, without an icon, and its click would do
        // nothing.
        if (!id.empty())
            tile.Icon = ui::PictureFromSkinImage(stripe.GetOnePngImage(48, ui::ModuleIconIndex(id), false, 0.8f));
        tile.SetVisible(!id.empty());
        tile.OnClick = [this, id](ui::TWinControl&) {
            if (!id.empty() && openTool_) openTool_(id);
        };
    }
    // The page opens with the none-selected text until a tile is hovered.
    ShowTile(L"");
}

void TForm_PV7Tools::ShowTile(const std::wstring& id) {
    if (id.empty()) {
        info_.SetHtmlText(Msg(MessageId::MESSAGEHTML_TOOLSPAGE_NONESELECTED));
        return;
    }
    // The header colour for the hover text comes from the active skin's ini.
    info_.SetHtmlText(ToolsPageHoverHtml(id, ToolsPageHeaderColorHtml(ActiveSkinIni())));
}

}  // namespace pv
