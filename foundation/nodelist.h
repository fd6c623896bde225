// The data side of a list view: records with a check box and a selection mark, in display
// order, with a sort column and direction. Windows that show such a list draw from it.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace pv {

template <typename T>
class TNodeList {
public:
    struct Node {
        T data{};
        bool checked = false;
        bool selected = false;
    };
    // Compare callback: negative, 0 or positive for (a, b) in the given column.
    using CompareFn = std::function<int(const T&, const T&, int column)>;

    void Clear() { nodes_.clear(); }
    void BeginUpdate() { ++updating_; }
    void EndUpdate() {
        if (updating_ > 0) --updating_;
    }
    bool Updating() const { return updating_ > 0; }

    // A new zero-filled record at the end, unchecked.
    T& Add() {
        nodes_.push_back(std::make_unique<Node>());
        return nodes_.back()->data;
    }
    size_t Count() const { return nodes_.size(); }
    Node& At(size_t i) { return *nodes_[i]; }
    const Node& At(size_t i) const { return *nodes_[i]; }

    int SortColumn = -1;
    bool SortAscending = true;
    CompareFn Compare;

    // Stable sort by the current column and direction; a list without column keeps its order.
    void Sort() {
        if (SortColumn < 0 || !Compare) return;
        const int col = SortColumn;
        const bool asc = SortAscending;
        std::stable_sort(nodes_.begin(), nodes_.end(), [&](const auto& a, const auto& b) {
            const int c = Compare(a->data, b->data, col);
            return asc ? c < 0 : c > 0;
        });
    }
    void SortBy(int column, bool ascending) {
        SortColumn = column;
        SortAscending = ascending;
        Sort();
    }
    // Header click: descending when the column is already sorted ascending, else ascending.
    void HeaderClick(int column) {
        const bool asc = !(SortColumn == column && SortAscending);
        SortBy(column, asc);
    }

private:
    std::vector<std::unique_ptr<Node>> nodes_;
    int updating_ = 0;
};

}  // namespace pv
