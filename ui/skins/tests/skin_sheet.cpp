// A contact sheet of rendered stripe icons for a look by eye: both shipped skins, icons at 16 to
// 64 pixels, grey, faded and with badges, each on its skin's page colour.
//   skin_sheet.exe [output.png]      (default C:\pvscreens\skins_sheet.png)
#include <windows.h>

#include <string>
#include <vector>

#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_cells.h"
#include "ui/skins/stripe_icons.h"

namespace {

// Composites src onto dst at (x0, y0) with src's straight alpha and leaves every written pixel
// opaque. It does not clip, so callers place each icon inside dst.
void Over(pv::SkinImage& dst, const pv::SkinImage& src, int x0, int y0) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const pv::Argb f = src.At(x, y), b = dst.At(x0 + x, y0 + y);
            const unsigned a = pv::ArgbA(f);
            // Integer division truncates. For example, a = 128, fc 255 and bc 0 give 32640 / 255 =
            // 128, while a = 255 gives fc and a = 0 gives bc.
            auto mix = [a](unsigned fc, unsigned bc) { return static_cast<uint8_t>((fc * a + bc * (255 - a)) / 255); };
            dst.Set(x0 + x, y0 + y,
                    pv::MakeArgb(255, mix(pv::ArgbR(f), pv::ArgbR(b)), mix(pv::ArgbG(f), pv::ArgbG(b)),
                                 mix(pv::ArgbB(f), pv::ArgbB(b))));
        }
}

std::wstring ProgramFolderOfThisBuild() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    // The first cut strips the file name. The second cut then drops the executable's folder, and
    // the program folder name is appended to what remains.
    p = p.substr(0, p.find_last_of(L'\\'));  // ...\out\tests
    return p.substr(0, p.find_last_of(L'\\')) + L"\\Purvane";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring out = argc > 1 ? argv[1] : L"C:\\pvscreens\\skins_sheet.png";
    // The default folder is created only when no path was given. Its failure, for instance because
    // it already exists, is ignored.
    if (argc <= 1) ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    const std::wstring program = ProgramFolderOfThisBuild();
    const int icons[] = {pv::stripe::Question,     pv::stripe::Information, pv::stripe::Warning,
                         pv::stripe::Error,        pv::stripe::Uninstall,   pv::stripe::DriveCleaner,
                         pv::stripe::Firefox,      pv::stripe::Safari,      pv::stripe::Registry,
                         pv::stripe::NaviActiveFirst + 1, pv::stripe::NaviNormalFirst + 1, pv::stripe::RecycleBin};
    const int sizes[] = {16, 24, 32, 48, 64};
    const int columns = static_cast<int>(std::size(icons));
    const int cellW = 72, rowH = 72;
    // Each skin uses 8 rows: one per size, one for grey and faded icons, one for badges, and one
    // for the out-of-range cell with the navigation cells.
    const int rowsPerSkin = static_cast<int>(std::size(sizes)) + 3;
    // 12 columns of 72 give a width of 864, and 2·8 rows of 72 give a height of 1152. Every Over
    // call below stays inside these bounds.
    pv::SkinImage sheet = pv::SkinImage::Filled(columns * cellW, 2 * rowsPerSkin * rowH, 0xFF808080);
    int y = 0;
    for (const wchar_t* skin : {L"default", L"dark"}) {
        const std::wstring folder = program + L"\\skins\\" + skin;
        // The skin's StartPage BackgroundColor goes through COLORREF and is then rebuilt as an
        // opaque Argb.
        const COLORREF bg = pv::SkinColorToRGB(pv::ReadSkinColor(folder + L"\\skin.ini", L"StartPage",
                                                                 L"BackgroundColor"));
        const pv::Argb page = pv::MakeArgb(255, GetRValue(bg), GetGValue(bg), GetBValue(bg));
        // The skin's whole band of rows is painted with its page colour before any icon is laid on
        // it.
        for (int yy = y; yy < y + rowsPerSkin * rowH; ++yy)
            for (int x = 0; x < sheet.width; ++x) sheet.Set(x, yy, page);
        pv::TStripeSkinner stripe;
        // Exit code 1 means no stripe could be loaded for this skin.
        if (!pv::LoadMainStripe(stripe, program, folder)) return 1;
        for (int size : sizes) {
            for (int c = 0; c < columns; ++c) Over(sheet, stripe.GetOnePngImage(size, icons[c], false, 1.0f), c * cellW + 4, y + 4);
            y += rowH;
        }
        for (int c = 0; c < columns; ++c) {
            Over(sheet, stripe.GetOnePngImage(32, icons[c], true, 1.0f), c * cellW + 4, y + 4);
            // The faded copy sits 34 pixels right of the grey one, so the two 32-pixel icons fit
            // in one 72-pixel column.
            Over(sheet, stripe.GetOnePngImage(32, icons[c], false, 0.5f), c * cellW + 38, y + 4);
        }
        y += rowH;
        const int badges[][2] = {{58, 0}, {58, 3}, {48, 58}, {100, 0}, {85, 4}, {49, 5}};
        for (int c = 0; c < 6; ++c) {
            // Each badge pair takes two columns: at 32 pixels fully opaque, and at 64 pixels with
            // master alpha 0.75.
            Over(sheet, stripe.CombineImages(32, badges[c][0], badges[c][1], false, 1.0f, 0, 0), c * 2 * cellW + 4, y + 4);
            Over(sheet, stripe.CombineImages(64, badges[c][0], badges[c][1], false, 0.75f, 0, 0), c * 2 * cellW + 40, y + 4);
        }
        y += rowH;
        // After LoadMainStripe, an out-of-range number is drawn as ErrorIndex 1.
        Over(sheet, stripe.GetOnePngImage(64, 250, false, 1.0f), 4, y + 4);  // a cell beyond the stripe
        // c % 7 wraps, so the eighth column repeats NaviNormalFirst.
        for (int c = 0; c < 8; ++c) Over(sheet, stripe.GetOnePngImage(48, pv::stripe::NaviNormalFirst + (c % 7), false, 1.0f), (c + 1) * cellW + 4, y + 4);
        y += rowH;
    }
    // Exit code 0 means saved and 2 means the PNG could not be written.
    return pv::SavePng(sheet, out) ? 0 : 2;
}
