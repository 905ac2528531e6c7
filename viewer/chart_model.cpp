#include "viewer/chart_model.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "core/datetime.h"

int ChartSeries::add(double x, double y, const QString& label, std::uint32_t colour)
{
    if (!std::isfinite(x) || !std::isfinite(y) || count() >= kMaxSeriesPoints) return -1;
    auto at = std::upper_bound(points_.begin(), points_.end(), x,
                               [](double v, const ChartPoint& p) { return v < p.x; });
    const int index = int(at - points_.begin());
    points_.insert(at, ChartPoint{x, y, label, colour});
    ++revision_;
    return index;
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

void ChartAxis::setMinMax(double a, double b)
{
    if (a > b) std::swap(a, b);
    minimum = a;
    maximum = b;
    automatic = false;
}

bool ChartAxis::setMinimum(double value)
{
    if (value > maximum) return false;
    minimum = value;
    return true;
}

bool ChartAxis::setMaximum(double value)
{
    if (value < minimum) return false;
    maximum = value;
    return true;
}

ChartModel::ChartModel()
{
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

QString formatAxisNumber(double value)
{
    if (!std::isfinite(value)) return QString();
    const double rounded = std::round(value * 10000.0) / 10000.0;
    QString text = QString::number(std::fabs(rounded), 'f', 4);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    const int point = text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point);
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    const bool negative = rounded < 0;
    return (negative ? QStringLiteral("-") : QString()) + whole + fraction;
}

QString formatAxisDateTime(double days)
{
    const QDateTime t = dt::toDateTime(days);
    return t.date().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\n') + t.time().toString(QStringLiteral("hh:mm:ss"));
}
