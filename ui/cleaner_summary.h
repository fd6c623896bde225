// The summary panel of the cleaner pages: one row per category that has results, with its icon,
// caption and short text, the checked and found counts, optionally their size, and an arrow.
// Clicking a row's count, size or arrow opens that category's list on the page. The page decides
// which rows exist and redraws the whole panel whenever counts change:
//
//   summary.Update_Begin();
//   if (busy) summary.Update_PaintSearch_or_Delete(4, deleting);
//   else if (nothing) summary.Update_PaintNothingFound(4);
//   summary.AddTo_Zusammenfassung(4, ...); summary.AddTo_Zusammenfassung(44, ...); ...
//   summary.Update_End();
//
// The panel is one window that paints its rows itself; where each part of a row goes, and what
// its texts say, are the pure functions below (tested as tables).
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace pv::ui {

constexpr int kSummaryRowHeight = 40;
constexpr int kSummaryScrollBarWidth = 20;

// One row as a page adds it.
struct TSummaryRow {
    int Y = 0;
    int ImageIndex = -1;       // stripe icon
    bool ShowArrow = false;
    std::wstring Keyword;      // the navigation button it opens, "*..." for the page's own handler
    int64_t Size = 0;          // bytes; 0: no size shown
    int CheckedCount = 0, TotalCount = 0;
    std::wstring Text;         // HTML as the page gives it
};

// Where the parts of a row go, in panel coordinates (before scrolling).
struct TSummaryRowLayout {
    bool Banded = false;  // every second row has a band under it
    RECT Band{}, Icon{}, Text{}, Count{}, Size{}, Arrow{};
    bool HasSize = false, HasArrow = false;
};

// "12 Objekte" when every result is checked (or more are checked than found), else "5/12 Objekte".
std::wstring SummaryCountText(int checked, int total, const std::wstring& objectsWord);
// The row text as drawn: "<b>" and "</b>" removed, "%col%" plus its closing quote turned into the
// grey colour and the 12-point size (case-insensitive, throughout).
std::wstring SummaryRowHtml(const std::wstring& text);
// The parts of the index-th row (0-based, counted since the last clear) at y in a panel of
// width panelWidth, drawn scrollBarWidth narrower.
TSummaryRowLayout LayoutSummaryRow(int index, const TSummaryRow& row, int panelWidth, int scrollBarWidth);
// Rows that reach the panel's height need the scroll bar (reaching it exactly counts).
bool SummaryNeedsScrollBar(int nextFreeY, int panelHeight);
// The top-left corner of the nothing-found line of the given size (halves towards zero).
POINT SummaryNothingFoundPosition(int panelWidth, int panelHeight, int scrollBarWidth, SIZE line);
// What a click on a row with this keyword does.
enum class TSummaryClick { Nothing, NaviButton, PageHandler };
TSummaryClick SummaryClickKind(const std::wstring& keyword);

// The panel (component class TCleanerZusammenfassung).
class TCleanerZusammenfassung : public TWinControl {
public:
    TCleanerZusammenfassung(TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TCleanerZusammenfassung"; }
    bool HasCaption() const override { return false; }

    // The page's navigation buttons: a row's keyword names one, whose click then runs.
    TWinControl* NaviLeiste = nullptr;
    // Receives the clicks on rows whose keyword begins with "*".
    std::function<void(const std::wstring& keyword)> OnClickCallThisLabel;

    std::wstring str_Objects, str_DeleteButtonCaption, str_NothingFound, str_Status_Searching, str_Status_Deleting;
    int SCROLLBAR_WIDTH = 0;
    int Zusammenfassung_AddCount = 0;

    void Update_Begin();
    void Update_PaintNothingFound(int y);
    void Update_PaintSearch_or_Delete(int y, bool isDeleting);
    void AddTo_Zusammenfassung(int y, int imageIndex, bool showArrow, const std::wstring& keyword, int64_t size,
                               int checkedCount, int totalCount, const std::wstring& text);
    // Settles the scroll bar once the rows are in, and paints.
    void Update_End();
    // The click on a row part with this keyword (also what a mouse click on it does).
    void ClickEvent_Zusammenfassung_Details(const std::wstring& keyword);
    const std::vector<TSummaryRow>& Rows() const { return rows_; }

protected:
    DWORD Style() const override { return TWinControl::Style() | WS_VSCROLL; }
    void AfterCreate() override;
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // Rows: one line per row "count<TAB>size<TAB>caption and text<TAB>keyword"; the nothing-found
    // line alone when it is shown.
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    void SetScroll(int range);
    const TPicture& Icon(int index, int size);

    std::vector<TSummaryRow> rows_;
    bool nothingFound_ = false;
    int nothingFoundY_ = 0;
    int scrollPos_ = 0, scrollRange_ = 0;
    std::vector<std::pair<int, TPicture>> icons_;  // (size * 1000 + index, picture)
};

}  // namespace pv::ui
