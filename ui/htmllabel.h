// The HTML label: shows a text in the suite's HTML subset, wraps it at its width, reports link
// clicks, and answers its raw HTML as its text.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "ui/html_text.h"
#include "ui/window.h"

namespace pv::ui {

class THTMLabel : public TWinControl, private HtmlImageSource {
public:
    THTMLabel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, const std::wstring& html = L"");
    std::wstring ClassName() const override { return L"THTMLabel"; }
    bool HasCaption() const override { return false; }
    bool HasHtmlText() const override { return true; }
    std::wstring HtmlText() const override { return html_; }
    void SetHtmlText(const std::wstring& html) override;
    std::wstring PlainText() const { return engine_.PlainText(); }

    HtmlStyle Style;
    bool ThemeTextColor = true;  // the base text colour follows the theme
    COLORREF Background = CLR_INVALID;  // the parent's face colour when invalid
    HIMAGELIST Images = nullptr;
    bool AutoSizeHeight = false;  // grows or shrinks to the text
    std::function<void(THTMLabel&, const std::wstring& href)> OnAnchorClick;
    // The text's size at the current width (after the last layout).
    SIZE TextSize() const { return size_; }

protected:
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void AfterCreate() override;

private:
    bool ImageSize(int index, SIZE& size) override;
    void DrawImage(HDC dc, int index, int x, int y) override;
    void Relayout();

    std::wstring html_;
    pv::HtmlText engine_;
    SIZE size_{0, 0};
};

}  // namespace pv::ui
