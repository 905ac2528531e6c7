#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

#include "viewer/chart_model.h"
#include "viewer/viewer_model.h"

// The viewer's text formats. Numbers are written as "%f" writes them in the
// C locale ('.' and six decimals) whatever the user's locale.

// "%f" of one number, locale-free.
QByteArray fixed6(double value);

// A text file: one line "x1 y1 x2 y2" (CR LF) per point, as many lines as the
// longer data set has points. Where one set is shorter, its pair on the extra
// lines repeats its last pair (a set without any point repeats the other
// set's pair); a reader drops such a repeat.
QByteArray formatDataText(const ChartSeries& first, const ChartSeries& second);

struct DataTextRead {
    std::vector<DataGroup> groups;
    bool stoppedEarly = false;   // an incomplete or non-finite group, or the point cap, ended the reading
};

// Reads groups of four numbers separated by any white space, up to the
// first group that is incomplete or holds a number that is not finite. A
// pair equal to the same data set's pair of the group before is a filler and
// adds nothing.
DataTextRead parseDataText(const QByteArray& text);

// Clipboard text: per point of the first set two lines "x\ty\n", the first
// set's point and then the second set's point of the same index (where the
// second set has none, its last point stands in, or zeros when it is empty).
QByteArray formatClipboardText(const std::vector<double>& x1, const std::vector<double>& y1,
                               const std::vector<double>& x2, const std::vector<double>& y2);
