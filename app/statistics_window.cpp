/*
 * Builds and shows a modal Statistics window holding a version line, an HTML text from
 * StatisticsHtml, four stripe icons and an OK button. ShowStatistics creates the handle,
 * translates the form, skins its buttons, then calls Refresh, so Refresh sees the translated
 * captions before it fills in the counters.
 */
#include "app/statistics_window.h"

#include "foundation/message_table.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"

namespace pv {

namespace {
constexpr int kWidth = 440, kHeight = 250;
// Stripe icons beside the four lines: protocols, uninstalls, objects, space.
constexpr int kIcons[] = {66, 100, 105, 85};
}  // namespace

TForm_Stats::TForm_Stats()
    : ui::TForm(L"TForm_Stats", L"Form_Stats", kWidth, kHeight),
      version_(Add<ui::TLabel>(L"Label_Version", 1, 16, 12, 400, 18, L"Version")),
      text_(Add<ui::THTMLabel>(L"HTMLabel_Stats", 0, 64, 40, 360, 150, L"")),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 0, kWidth - 110, kHeight - 46, L"OK")) {
    TStripeSkinner stripe;
    LoadMainStripe(stripe);
    // Each icon sits 24 px below the last: y = 34, 58, 82, 106, beside the four text lines.
    for (int i = 0; i < 4; ++i) {
        auto& icon = Add<ui::TOskevMouseImage3State>(L"Image_Stat" + std::to_wstring(i + 1), 0, 20, 34 + i * 24, 24, 24);
        icon.Move_If_MousePressed = false;
        icon.SetPicture_Normal(ui::PictureFromSkinImage(stripe.GetOnePngImage(24, kIcons[i], false, 1.0f)));
        // Highlight and pressed use the same image as normal, so the icons do not change under the
        // mouse.
        icon.Picture_Highlight = icon.Picture_Pressed = ui::PictureFromSkinImage(stripe.GetOnePngImage(24, kIcons[i], false, 1.0f));
    }
    ok_.OnClick = [this](ui::TWinControl&) { Close(1); };
}

void TForm_Stats::Refresh() {
    // The caption is kept once, so a second Refresh does not append the version twice.
    if (versionDesign_.empty()) versionDesign_ = version_.Caption();  // the translated design caption
    version_.SetCaption(versionDesign_ + L" 9.00.00");
    text_.SetHtmlText(StatisticsHtml());
    ok_.SetCaption(Msg(MessageId::MESSAGE_OK));
    SetCaption(Msg(MessageId::MESSAGE_STATISTIC));
}

void ShowStatistics(HWND owner) {
    TForm_Stats form;
    if (!form.CreateHandle()) return;
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, form);
    ui::ApplyButtonSkin(form);
    form.Refresh();
    form.CenterClientOver(owner, kWidth, kHeight);
    form.ShowModal(owner);
}

}  // namespace pv
