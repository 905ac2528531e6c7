#include "viewer/data_text.h"

#include <cmath>

QByteArray fixed6(double value) { return QByteArray::number(value, 'f', 6); }

namespace {
struct Pair {
    double x, y;
};

Pair pairAt(const ChartSeries& s, int i)
{
    return Pair{s.x(i), s.y(i)};
}
} // namespace

QByteArray formatDataText(const ChartSeries& first, const ChartSeries& second)
{
    const int n1 = first.count(), n2 = second.count();
    const int lines = std::max(n1, n2);
    QByteArray out;
    out.reserve(lines * 64);
    for (int i = 0; i < lines; ++i) {
        Pair a, b;
        if (i < n1) a = pairAt(first, i);
        if (i < n2) b = pairAt(second, i);
        if (i >= n1) a = n1 > 0 ? pairAt(first, n1 - 1) : b;
        if (i >= n2) b = n2 > 0 ? pairAt(second, n2 - 1) : a;
        out += fixed6(a.x) + ' ' + fixed6(a.y) + ' ' + fixed6(b.x) + ' ' + fixed6(b.y) + "\r\n";
    }
    return out;
}

DataTextRead parseDataText(const QByteArray& text)
{
    DataTextRead result;
    const QList<QByteArray> tokens = text.simplified().split(' ');
    double values[4];
    int have = 0;
    bool seen1 = false, seen2 = false;
    double last1x = 0, last1y = 0, last2x = 0, last2y = 0;
    for (const QByteArray& token : tokens) {
        if (token.isEmpty()) continue;
        bool ok = false;
        const double v = token.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            result.stoppedEarly = true;
            return result;
        }
        values[have++] = v;
        if (have < 4) continue;
        have = 0;
        DataGroup g{true, true, values[0], values[1], values[2], values[3]};
        if (seen1 && g.x1 == last1x && g.y1 == last1y) g.has1 = false;
        if (seen2 && g.x2 == last2x && g.y2 == last2y) g.has2 = false;
        seen1 = seen2 = true;
        last1x = g.x1, last1y = g.y1, last2x = g.x2, last2y = g.y2;
        if (!g.has1 && !g.has2) continue;
        if (int(result.groups.size()) >= kMaxSeriesPoints) {
            result.stoppedEarly = true;
            return result;
        }
        result.groups.push_back(g);
    }
    if (have != 0) result.stoppedEarly = true;
    return result;
}

QByteArray formatClipboardText(const std::vector<double>& x1, const std::vector<double>& y1,
                               const std::vector<double>& x2, const std::vector<double>& y2)
{
    QByteArray out;
    const size_t n = x1.size();
    for (size_t i = 0; i < n; ++i) {
        out += fixed6(x1[i]) + '\t' + fixed6(y1[i]) + '\n';
        double bx = 0, by = 0;
        if (i < x2.size()) bx = x2[i], by = y2[i];
        else if (!x2.empty()) bx = x2.back(), by = y2.back();
        out += fixed6(bx) + '\t' + fixed6(by) + '\n';
    }
    return out;
}
