/*
 * Draws the cleaner's summary panel, a vertically scrolled list of rows, each with an icon, HTML
 * text, a count, an optional size and an optional arrow. Callers fill it with Update_Begin, then
 * AddTo_Zusammenfassung for each row with its own y, optionally Update_PaintNothingFound, then
 * Update_End, which sets the scroll range and repaints. Paint, the cursor handler and the click
 * handler all lay rows out with LayoutSummaryRow and the same panel width, so hit areas match what
 * is drawn. A click on a row's count, size or arrow is routed by its keyword to a page-handler
 * callback or to a navigation bar button.
 */
#include "ui/cleaner_summary.h"

#include <windowsx.h>

#include <algorithm>

#include "foundation/textutil.h"
#include "ui/html_text.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"

namespace pv::ui {

namespace {
constexpr COLORREF kBandBrush = 16053492;  // the band's fill (BGR value)
// The band's one-pixel outline.
constexpr COLORREF kBandPen = 16316664;
// Text colour of both the count and the size.
constexpr COLORREF kCountColour = 9453600;
// Box for the count and the size, right-aligned and vertically centred inside it.
constexpr int kCountWidth = 160, kCountHeight = 20;

// Half-open test: the right and bottom edges are outside, as with RECT.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
}  // namespace

// 3 of 10 gives "3/10 objects"; 10 of 10, or more checked than the total, gives "10 objects".
std::wstring SummaryCountText(int checked, int total, const std::wstring& objectsWord) {
    if (checked >= total) return std::to_wstring(total) + L" " + objectsWord;
    return std::to_wstring(checked) + L"/" + std::to_wstring(total) + L" " + objectsWord;
}

// Drops bold tags case-insensitively and fills the colour placeholder: color="%col%" becomes
// color="#404040" size="12".
std::wstring SummaryRowHtml(const std::wstring& text) {
    std::wstring s = ReplaceAllI(text, L"<b>", L"");
    s = ReplaceAllI(s, L"</b>", L"");
    return ReplaceAllI(s, L"%col%\"", L"#404040\" size=\"12\"");
}

// Coordinates are panel coordinates before scrolling, taken from row.Y. With W = 500 and no scroll
// bar, the count box spans x 308 to 468 and the arrow 476 to 492. With a size, the count sits at y
// + 3 above the size at y + 20; without one it is centred at y + 12.
TSummaryRowLayout LayoutSummaryRow(int index, const TSummaryRow& row, int panelWidth, int scrollBarWidth) {
    TSummaryRowLayout l;
    const int W = panelWidth, y = row.Y;
    l.Banded = index % 2 == 1;
    l.Band = {4, y, 4 + W - scrollBarWidth - 8, y + kSummaryRowHeight};
    l.Icon = {8, y + 4, 40, y + 36};
    l.Text = {48, y + 1, 48 + W - scrollBarWidth - 64, y + 39};
    const int countLeft = W - 32 - kCountWidth - scrollBarWidth;
    const int countTop = row.Size > 0 ? y + 3 : y + 12;
    l.Count = {countLeft, countTop, countLeft + kCountWidth, countTop + kCountHeight};
    l.HasSize = row.Size > 0;
    if (l.HasSize) l.Size = {countLeft, y + 20, countLeft + kCountWidth, y + 20 + kCountHeight};
    l.HasArrow = row.ShowArrow;
    if (l.HasArrow) {
        const int arrowLeft = countLeft + kCountWidth + 8;
        l.Arrow = {arrowLeft, y + 12, arrowLeft + 16, y + 28};
    }
    return l;
}

// A scroll bar is needed once the rows reach the panel's bottom edge.
bool SummaryNeedsScrollBar(int nextFreeY, int panelHeight) { return nextFreeY >= panelHeight; }

POINT SummaryNothingFoundPosition(int panelWidth, int panelHeight, int scrollBarWidth, SIZE line) {
    return {(panelWidth + scrollBarWidth - line.cx + 28) / 2, (panelHeight - line.cy) / 2};
}

// A keyword starting with '*' goes to the page handler; any other non-empty one names a navigation
// button.
TSummaryClick SummaryClickKind(const std::wstring& keyword) {
    if (keyword.empty()) return TSummaryClick::Nothing;
    return keyword[0] == L'*' ? TSummaryClick::PageHandler : TSummaryClick::NaviButton;
}

TCleanerZusammenfassung::TCleanerZusammenfassung(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}

// Hides the scroll bar once the handle exists, since SetScroll does nothing to the window before
// that.
void TCleanerZusammenfassung::AfterCreate() { SetScroll(0); }

void TCleanerZusammenfassung::Update_Begin() {
    rows_.clear();
    nothingFound_ = false;
    scrollPos_ = 0;
    Zusammenfassung_AddCount = 0;
}

void TCleanerZusammenfassung::Update_PaintNothingFound(int y) {
    nothingFound_ = true;
    nothingFoundY_ = y;
}

// Accepts and ignores its arguments; the panel draws nothing for this step.
void TCleanerZusammenfassung::Update_PaintSearch_or_Delete(int, bool) {}

void TCleanerZusammenfassung::AddTo_Zusammenfassung(int y, int imageIndex, bool showArrow, const std::wstring& keyword,
                                                   int64_t size, int checkedCount, int totalCount,
                                                   const std::wstring& text) {
    TSummaryRow r;
    r.Y = y;
    r.ImageIndex = imageIndex;
    r.ShowArrow = showArrow;
    r.Keyword = keyword;
    r.Size = size;
    r.CheckedCount = checkedCount;
    r.TotalCount = totalCount;
    r.Text = text;
    rows_.push_back(std::move(r));
    ++Zusammenfassung_AddCount;
}

void TCleanerZusammenfassung::Update_End() {
    // Bottom of the last row, or 4 when there are none.
    const int nextY = rows_.empty() ? 4 : rows_.back().Y + kSummaryRowHeight;
    if (!SummaryNeedsScrollBar(nextY, Height())) {
        // SCROLLBAR_WIDTH is read by LayoutSummaryRow through Paint and the mouse handlers.
        SCROLLBAR_WIDTH = 0;
        SetScroll(0);
    } else {
        SCROLLBAR_WIDTH = kSummaryScrollBarWidth;
        SetScroll(nextY);
    }
    Invalidate();
}

void TCleanerZusammenfassung::SetScroll(int range) {
    // The range is stored even without a handle, because the scroll handling checks it.
    scrollRange_ = range;
    if (!Handle()) return;
    if (range <= 0) {
        scrollPos_ = 0;
        ::ShowScrollBar(Handle(), SB_VERT, FALSE);
        return;
    }
    // The page equals the panel's height, so the thumb shows the visible share of the rows.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, range, static_cast<UINT>(Height()), scrollPos_, 0};
    ::ShowScrollBar(Handle(), SB_VERT, TRUE);
    ::SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

void TCleanerZusammenfassung::ClickEvent_Zusammenfassung_Details(const std::wstring& keyword) {
    switch (SummaryClickKind(keyword)) {
        case TSummaryClick::Nothing:
            return;
        case TSummaryClick::PageHandler:
            if (OnClickCallThisLabel) OnClickCallThisLabel(keyword);
            return;
        case TSummaryClick::NaviButton:
            // Only a TBrioUnicodeSTButton with an OnClick handler is triggered, as if clicked; a
            // missing bar or control does nothing.
            if (!NaviLeiste) return;
            if (TWinControl* c = NaviLeiste->FindControl(keyword))
                if (c->ClassName() == L"TBrioUnicodeSTButton" && c->OnClick) c->OnClick(*c);
            return;
    }
}

const TPicture& TCleanerZusammenfassung::Icon(int index, int size) {
    // The cache key joins size and index: index 15 at 16 pixels gives 16015. A failed load is
    // cached as an empty picture and not retried.
    const int key = size * 1000 + index;
    for (const auto& [k, p] : icons_)
        if (k == key) return p;
    TPicture p;
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) p = PictureFromSkinImage(stripe.GetOnePngImage(size, index, false, 1.0f));
    icons_.emplace_back(key, p);
    return icons_.back().second;
}

void TCleanerZusammenfassung::Paint(HDC dc) {
    RECT client;
    ::GetClientRect(Handle(), &client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    const int W = client.right;  // the client area already leaves out a shown scroll bar
    // The bar's system width is added back, so layout starts from the full panel width and
    // LayoutSummaryRow subtracts SCROLLBAR_WIDTH itself.
    const int panelW = W + (SCROLLBAR_WIDTH ? ::GetSystemMetrics(SM_CXVSCROLL) : 0);
    // Rows sit at unscrolled y, so every rectangle is moved up by the scroll position.
    const int dy = -scrollPos_;
    auto shift = [dy](RECT r) {
        ::OffsetRect(&r, 0, dy);
        return r;
    };
    ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = ::SelectObject(dc, Font());
    if (nothingFound_) {
        pv::HtmlText html;
        html.SetText(str_NothingFound);
        pv::HtmlStyle style;
        style.fontSizePt = 12;
        const SIZE s = html.Layout(dc, 0, style);
        // 44 pixels leave room for the 32-pixel icon and a gap; the line is at least as tall as
        // the icon.
        const SIZE line{s.cx + 44, std::max<LONG>(s.cy, 32)};
        const POINT p = SummaryNothingFoundPosition(panelW, client.bottom, SCROLLBAR_WIDTH, line);
        Icon(0, 32).Draw(dc, p.x, p.y + (line.cy - 32) / 2);
        html.Paint(dc, p.x + 44, p.y + (line.cy - s.cy) / 2);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TSummaryRow& row = rows_[i];
        const TSummaryRowLayout l = LayoutSummaryRow(static_cast<int>(i), row, panelW, SCROLLBAR_WIDTH);
        // Rows wholly above or below the client area are skipped.
        if (l.Band.top + dy > client.bottom || l.Band.bottom + dy < 0) continue;
        if (l.Banded) {
            // The brush and pen are selected out again before their owners delete them at the end
            // of this block.
            UniqueGdiObject brush(::CreateSolidBrush(kBandBrush));
            UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, kBandPen));
            HGDIOBJ ob = ::SelectObject(dc, brush.get());
            HGDIOBJ op = ::SelectObject(dc, pen.get());
            const RECT b = shift(l.Band);
            ::Rectangle(dc, b.left, b.top, b.right, b.bottom);
            ::SelectObject(dc, ob);
            ::SelectObject(dc, op);
        }
        const RECT icon = shift(l.Icon);
        Icon(row.ImageIndex, 32).Draw(dc, icon.left, icon.top);
        pv::HtmlText html;
        html.SetText(SummaryRowHtml(row.Text));
        const RECT text = shift(l.Text);
        const SIZE s = html.Layout(dc, text.right - text.left, pv::HtmlStyle{});
        const int room = text.bottom - text.top;
        // Clipping keeps long text inside its box; centring is clamped to the top when the text is
        // taller than the box.
        HRGN clip = ::CreateRectRgn(text.left, text.top, text.right, text.bottom);
        ::SelectClipRgn(dc, clip);
        html.Paint(dc, text.left, text.top + std::max(0, (room - static_cast<int>(s.cy)) / 2));
        ::SelectClipRgn(dc, nullptr);
        ::DeleteObject(clip);
        ::SetTextColor(dc, kCountColour);
        const std::wstring count = SummaryCountText(row.CheckedCount, row.TotalCount, str_Objects);
        RECT c = shift(l.Count);
        ::DrawTextW(dc, count.c_str(), static_cast<int>(count.size()), &c, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
        if (l.HasSize) {
            const std::wstring size = SizeToText(row.Size);
            RECT sr = shift(l.Size);
            ::DrawTextW(dc, size.c_str(), static_cast<int>(size.size()), &sr, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
        }
        if (l.HasArrow) {
            const RECT a = shift(l.Arrow);
            Icon(15, 16).Draw(dc, a.left, a.top);
        }
    }
    ::SelectObject(dc, oldFont);
}

LRESULT TCleanerZusammenfassung::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETCURSOR: {
            POINT p;
            ::GetCursorPos(&p);
            ::ScreenToClient(Handle(), &p);
            RECT client;
            ::GetClientRect(Handle(), &client);
            const int panelW = client.right + (SCROLLBAR_WIDTH ? ::GetSystemMetrics(SM_CXVSCROLL) : 0);
            // Converts to unscrolled panel coordinates, the space LayoutSummaryRow uses.
            p.y += scrollPos_;
            for (size_t i = 0; i < rows_.size(); ++i) {
                const TSummaryRowLayout l = LayoutSummaryRow(static_cast<int>(i), rows_[i], panelW, SCROLLBAR_WIDTH);
                if (Inside(l.Count, p) || (l.HasSize && Inside(l.Size, p)) || (l.HasArrow && Inside(l.Arrow, p))) {
                    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                    // TRUE tells the system the cursor is set; elsewhere the base handler chooses
                    // it.
                    return TRUE;
                }
            }
            break;
        }
        case WM_LBUTTONUP: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp) + scrollPos_};
            RECT client;
            ::GetClientRect(Handle(), &client);
            const int panelW = client.right + (SCROLLBAR_WIDTH ? ::GetSystemMetrics(SM_CXVSCROLL) : 0);
            for (size_t i = 0; i < rows_.size(); ++i) {
                const TSummaryRowLayout l = LayoutSummaryRow(static_cast<int>(i), rows_[i], panelW, SCROLLBAR_WIDTH);
                if (Inside(l.Count, p) || (l.HasSize && Inside(l.Size, p)) || (l.HasArrow && Inside(l.Arrow, p))) {
                    const std::wstring keyword = rows_[i].Keyword;  // the click may redraw the panel
                    ClickEvent_Zusammenfassung_Details(keyword);
                    return 0;
                }
            }
            // Clicks outside the hit areas are consumed as well.
            return 0;
        }
        case WM_VSCROLL:
        case WM_MOUSEWHEEL: {
            if (scrollRange_ <= 0) return 0;
            int pos = scrollPos_;
            if (msg == WM_MOUSEWHEEL) {
                // One wheel notch of 120 moves one row, so a delta of -240 scrolls two rows down;
                // deltas under a full notch move nothing.
                pos -= GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * kSummaryRowHeight;
            } else {
                switch (LOWORD(wp)) {
                    case SB_LINEUP: pos -= kSummaryRowHeight; break;
                    case SB_LINEDOWN: pos += kSummaryRowHeight; break;
                    case SB_PAGEUP: pos -= Height(); break;
                    case SB_PAGEDOWN: pos += Height(); break;
                    case SB_THUMBTRACK:
                    case SB_THUMBPOSITION: pos = HIWORD(wp); break;
                    default: break;
                }
            }
            // Keeps the position between 0 and range minus height, so the last page ends at the
            // last row's bottom.
            pos = std::clamp(pos, 0, std::max(0, scrollRange_ - Height()));
            if (pos != scrollPos_) {
                scrollPos_ = pos;
                ::SetScrollPos(Handle(), SB_VERT, pos, TRUE);
                Invalidate();
            }
            return 0;
        }
        case WM_SIZE: {
            // The base handler runs first, so Height reflects the new size when Update_End
            // recomputes the scroll bar.
            const LRESULT r = TWinControl::HandleMessage(msg, wp, lp);
            Update_End();
            return r;
        }
        default:
            break;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

bool TCleanerZusammenfassung::AnswerQuery(Query q, std::wstring& answer) {
    // Answers Rows itself: an optional nothing-found line, then for each row its count, size or
    // empty, plain text with line breaks turned to spaces, and keyword, joined by tabs.
    if (q != Query::Rows) return TWinControl::AnswerQuery(q, answer);
    if (nothingFound_) answer += str_NothingFound + L"\n";
    for (const TSummaryRow& row : rows_) {
        pv::HtmlText html;
        html.SetText(SummaryRowHtml(row.Text));
        answer += SummaryCountText(row.CheckedCount, row.TotalCount, str_Objects) + L"\t" +
                  (row.Size > 0 ? SizeToText(row.Size) : std::wstring()) + L"\t" +
                  ReplaceAll(html.PlainText(), L"\r\n", L" ") + L"\t" + row.Keyword + L"\n";
    }
    return true;
}

}  // namespace pv::ui
