#pragma once
#include <QVector>
#include <functional>

class QString;
class StringGrid;

// The widths of a list window's columns: each as wide as its widest text, the
// title's or a filled row's, plus the cell's margins, and never narrower than
// the list's default width. Rows once filled do not change, so each is
// measured once; a list that lost rows (cleared at midnight) or changed its
// column count is measured again from the start.
class ListColumnWidths {
public:
    // Only this many characters of a cell are measured: a column never grows
    // past a screen's width, and one huge cell costs no more than a short one.
    static constexpr int kMeasuredLength = 200;
    using Measure = std::function<int(const QString&)>;
    ListColumnWidths(int defaultWidth, int margin) : default_(defaultWidth), margin_(margin) {}

    // Takes in what is new in the grids since the last call.
    void fit(const StringGrid& titles, const StringGrid& rows, const Measure& measure);
    void restart() { measuredRows_ = 0, widest_.clear(); }
    int margin() const { return margin_; }
    int count() const { return int(widest_.size()); }
    int width(int column) const;

private:
    int default_;
    int margin_;
    int measuredRows_ = 0;     // filled rows already measured
    QVector<int> widest_;      // per column, the widest cell text
    QVector<int> titles_;      // per column, the title's text
};
