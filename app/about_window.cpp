/*
 * Builds the modal About dialog, a fixed 460 x 260 form with the product name, a version label, a
 * notice text, an optional logo and an OK button that closes the form with result 1. ShowAbout
 * sets the order of calls: create the handle, translate the form, skin its buttons, then Refresh,
 * so that Refresh reads the version label's translated caption before it adds the number.
 */
#include "app/about_window.h"

#include "foundation/message_table.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"

namespace pv {

namespace {
constexpr int kWidth = 460, kHeight = 260;
}  // namespace

TForm_About::TForm_About()
    : ui::TForm(L"TForm_About", L"Form_About", kWidth, kHeight),
      version_(Add<ui::TLabel>(L"Label_Version", 1, 104, 48, 330, 18, L"Version")) {
    Add<ui::TLabel>(L"Label_ProductName", 0, 104, 20, 330, 22, ProgramTitle);
    Add<ui::THTMLabel>(L"HTMLabel_About", 1, 104, 78, 336, 120,
                       L"Entfernt installierte Programme vollständig und hält Windows sauber.<br><br>"
                       L"© Korvath Software. Alle Rechte vorbehalten.<br>"
                       L"Symbole: Papirus-Symbolthema (GPL-3.0).");
    TStripeSkinner stripe;
    // The logo is added only when the main icon stripe loads; without it the dialog shows no
    // picture.
    if (LoadMainStripe(stripe)) {
        auto& icon = Add<ui::TOskevMouseImage3State>(L"Image_Logo", 0, 20, 20, 64, 64);
        icon.Move_If_MousePressed = false;
        const ui::TPicture p = ui::PictureFromSkinImage(stripe.GetOnePngImage(64, 223 + 1, false, 1.0f));
        icon.SetPicture_Normal(p);
        icon.Picture_Highlight = icon.Picture_Pressed = p;
    }
    auto& ok = Add<ui::TBrioButton>(L"BrioButton_OK", 0, kWidth - 110, kHeight - 46, L"OK");
    ok.OnClick = [this](ui::TWinControl&) { Close(1); };
}

void TForm_About::Refresh() {
    // Keeping the first caption seen means a later Refresh adds the number to the plain caption
    // again instead of adding it a second time.
    if (versionDesign_.empty()) versionDesign_ = version_.Caption();  // the translated design caption
    version_.SetCaption(versionDesign_ + L" 9.00.00");
    if (auto* ok = FindControl(L"BrioButton_OK")) ok->SetCaption(Msg(MessageId::MESSAGE_OK));
}

void ShowAbout(HWND owner, const std::wstring& caption) {
    TForm_About form;
    // Without a window handle nothing is shown.
    if (!form.CreateHandle()) return;
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, form);
    ui::ApplyButtonSkin(form);
    form.Refresh();
    form.SetCaption(caption);
    form.CenterClientOver(owner, kWidth, kHeight);
    form.ShowModal(owner);
}

}  // namespace pv
