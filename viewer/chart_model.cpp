/*
 * Holds the chart's data apart from any drawing. Each series keeps its points sorted by X and
 * bumps a revision counter on every change. Axes keep finite, ordered limits. The model derives
 * the extents of active series for automatic scaling. Free helpers interpolate without overflow
 * and format numbers and dates for labels.
 */
#include "viewer/chart_model.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/datetime.h"

int ChartSeries::add(double x, double y, const QString& label, std::uint32_t colour)
{
    // A refused point returns -1 before anything changes, so the revision moves only when a point
    // is really added.
    if (!std::isfinite(x) || !std::isfinite(y) || count() >= kMaxSeriesPoints) return -1;
    // The comparator finds the first point with a greater X. Example: with X values {1, 2, 2, 3},
    // adding x=2 lands at index 3, after both existing 2s.
    auto at = std::upper_bound(points_.begin(), points_.end(), x,
                               [](double v, const ChartPoint& p) { return v < p.x; });
    const int index = int(at - points_.begin());
    points_.insert(at, ChartPoint{x, y, label, colour});
    ++revision_;
    return index;
}

int ChartSeries::addMany(std::vector<ChartPoint> points)
{
    const auto bad = [](const ChartPoint& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); };
    points.erase(std::remove_if(points.begin(), points.end(), bad), points.end());
    // The cap is applied before sorting, so the points dropped are those at the end of the given
    // order. Example: at 199,998 points with five given, the first two are kept.
    const size_t room = size_t(std::max(0, kMaxSeriesPoints - count()));
    if (points.size() > room) points.resize(room);
    if (points.empty()) return 0;
    const auto byX = [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; };
    // Stable: among equal X the earlier point stays first, as single adds leave them.
    std::stable_sort(points.begin(), points.end(), byX);
    const size_t before = points_.size();
    points_.insert(points_.end(), std::make_move_iterator(points.begin()), std::make_move_iterator(points.end()));
    // inplace_merge puts elements of the first range before equal elements of the second, so
    // existing points stay ahead of new points with the same X.
    std::inplace_merge(points_.begin(), points_.begin() + qsizetype(before), points_.end(), byX);
    ++revision_;
    return int(points.size());
}

bool ChartSeries::remove(int index)
{
    if (!validIndex(index)) return false;
    points_.erase(points_.begin() + index);
    ++revision_;
    return true;
}

void ChartSeries::assign(std::vector<ChartPoint> points)
{
    points_ = std::move(points);
    ++revision_;
}

// Since points are sorted by X, the first and last points hold the X extremes; Y needs the scans
// below. An empty series reports 0.
double ChartSeries::minX() const { return points_.empty() ? 0.0 : points_.front().x; }
double ChartSeries::maxX() const { return points_.empty() ? 0.0 : points_.back().x; }

double ChartSeries::minY() const
{
    if (points_.empty()) return 0.0;
    double v = points_.front().y;
    for (const ChartPoint& p : points_) v = std::min(v, p.y);
    return v;
}

double ChartSeries::maxY() const
{
    if (points_.empty()) return 0.0;
    double v = points_.front().y;
    for (const ChartPoint& p : points_) v = std::max(v, p.y);
    return v;
}

namespace {
constexpr double kLargest = std::numeric_limits<double>::max();
// A limit as an axis keeps it: past the largest number it ends there.
double finiteLimit(double v) { return std::clamp(v, -kLargest, kLargest); }
} // namespace

bool ChartAxis::setMinMax(double a, double b)
{
    // NaN has to be refused before finiteLimit, because std::clamp returns NaN unchanged.
    if (std::isnan(a) || std::isnan(b)) return false;
    a = finiteLimit(a);
    b = finiteLimit(b);
    // Example: setMinMax(5, -infinity) clamps b to the lowest double and swaps, giving minimum =
    // lowest double and maximum = 5.
    if (a > b) std::swap(a, b);
    minimum = a;
    maximum = b;
    automatic = false;
    return true;
}

bool ChartAxis::setMinimum(double value)
{
    // Unlike setMinMax, this leaves automatic as it is.
    if (std::isnan(value)) return false;
    value = finiteLimit(value);
    if (value > maximum) return false;
    minimum = value;
    return true;
}

bool ChartAxis::setMaximum(double value)
{
    if (std::isnan(value)) return false;
    value = finiteLimit(value);
    if (value < minimum) return false;
    maximum = value;
    return true;
}

// Example: lo = -max, hi = max, f = 1. The plain hi - lo overflows, while the halves give
// 0.5·(-max) + max = 0.5·max, doubled to max.
double lerpFinite(double lo, double hi, double f)
{
    // In halves: exact as the plain formula wherever that does not overflow.
    return finiteLimit(2.0 * (0.5 * lo + f * (0.5 * hi - 0.5 * lo)));
}

double fractionOf(double v, double lo, double hi)
{
    const double span = 0.5 * hi - 0.5 * lo;
    // Example: v equal to hi gives 1 and v equal to lo gives 0, even for limits whose full span
    // would overflow.
    return span == 0 ? 0.0 : (0.5 * v - 0.5 * lo) / span;
}

ChartModel::ChartModel()
{
    // Kinds are tied to position, and readChartFile refuses a file that puts a kind anywhere else.
    series[FirstLine].kind = series[SecondLine].kind = ChartSeries::Kind::FastLine;
    series[FirstPoints].kind = series[SecondPoints].kind = ChartSeries::Kind::Bar;
    series[FirstLine].title = QStringLiteral("Smooth");
    series[FirstPoints].title = QStringLiteral("Points");
    series[SecondLine].title = QStringLiteral("Smooth2");
    series[SecondPoints].title = QStringLiteral("Points2");
    for (ChartSeries& s : series) s.colour = QColor(0x00, 0xFF, 0x00);
    right.titleVisible = false;
}

Extent ChartModel::extentX() const
{
    Extent e;
    for (const ChartSeries& s : series) {
        if (!s.active || s.count() == 0) continue;
        const double lo = s.minX(), hi = s.maxX();
        if (!e.valid) e = {true, lo, hi};
        else {
            e.lo = std::min(e.lo, lo);
            e.hi = std::max(e.hi, hi);
        }
    }
    return e;
}

Extent ChartModel::extentY() const
{
    Extent e;
    for (const ChartSeries& s : series) {
        if (!s.active || s.count() == 0) continue;
        double lo = s.minY(), hi = s.maxY();
        // Example: bars from 3 to 7 add 0 to 7 to the vertical extent.
        if (s.kind == ChartSeries::Kind::Bar) {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        if (!e.valid) e = {true, lo, hi};
        else {
            e.lo = std::min(e.lo, lo);
            e.hi = std::max(e.hi, hi);
        }
    }
    return e;
}

// Limits are assigned directly rather than through setMinMax, so automatic stays on. An axis with
// no active, non-empty series keeps its limits, and the right axis is never touched.
void ChartModel::applyAutomaticScaling()
{
    if (bottom.automatic) {
        const Extent e = extentX();
        if (e.valid) bottom.minimum = e.lo, bottom.maximum = e.hi;
    }
    if (left.automatic) {
        const Extent e = extentY();
        if (e.valid) left.minimum = e.lo, left.maximum = e.hi;
    }
}

QString formatGrouped(double value, int decimals)
{
    if (!std::isfinite(value)) return QString();
    // Works on the magnitude and adds the sign last. Example: 1234567.5 with 2 decimals becomes
    // "1234567.50", then "1234567.5", then "1,234,567.5".
    QString text = QString::number(std::fabs(value), 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    const int point = text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point);
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    // A value that rounds to zero, such as -0.001 with 2 decimals, shows "0" rather than "-0".
    const bool negative = value < 0 && (whole != QLatin1String("0") || !fraction.isEmpty());
    return (negative ? QStringLiteral("-") : QString()) + whole + fraction;
}

QString formatAxisNumber(double value) { return formatGrouped(value, 4); }

QString formatMarkNumber(double value) { return formatGrouped(value, 2); }

QString formatAxisDateTime(double days)
{
    // Far past any calendar date (a few million years) there is nothing to show.
    if (!std::isfinite(days) || std::fabs(days) > 1e9) return QString();
    return dt::toDate(days).toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\n') +
           dt::toTime(days).toString(QStringLiteral("hh:mm:ss"));
}
