#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

#include "viewer/chart_model.h"
#include "viewer/viewer_model.h"

class QIODevice;

// The viewer's text formats. Numbers are written as "%f" writes them in the
// C locale ('.' and six decimals) whatever the user's locale.

// "%f" of one number, locale-free.
QByteArray fixed6(double value);

// Which set is empty while the other holds points (1 or 2), or 0: such a set
// has no pair of its own to stand in its column, and nothing is invented.
int emptySetOf(int count1, int count2);

// A text file: one line "x1 y1 x2 y2" (CR LF) per point, as many lines as the
// longer data set has points. Where one set is shorter, its pair on the extra
// lines repeats its own last pair. A set without any point has no pair to
// stand there: while the other set has points nothing can be written, and
// emptySet names the empty set (1 or 2). Two empty sets give an empty text.
struct DataTextWrite {
    QByteArray text;
    int emptySet = 0;
};
DataTextWrite formatDataText(const ChartSeries& first, const ChartSeries& second);
// What the save says when a set is empty; name is the set's name, if any.
QString emptySetMessage(int set, const QString& name);

struct DataTextRead {
    std::vector<DataGroup> groups;
    bool stoppedEarly = false;   // an incomplete or non-finite group, or the point cap, ended the reading
};

// Reads groups of four numbers separated by any white space, up to the
// first group that is incomplete or holds a number that is not finite, and
// never more groups than a data set may hold points (the rest of the input
// is not read). The filler of a shorter set is recognised at the end only:
// where one set's pair stays the same over more of the last lines than the
// other's, its repeats there add nothing; equal pairs anywhere else are
// points of their own.
DataTextRead parseDataText(QIODevice& in);
DataTextRead parseDataText(const QByteArray& text);

// Clipboard text: per point of the first set two lines "x\ty\n", the first
// set's point and then the second set's point of the same index (where the
// second set has none, its last point stands in; zeros when it is empty,
// which the viewer never exports: see emptySetOf).
QByteArray formatClipboardText(const std::vector<double>& x1, const std::vector<double>& y1,
                               const std::vector<double>& x2, const std::vector<double>& y2);
