#pragma once
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// The viewer's chart without any drawing: series, axes and titles. X values
// are date-times in days since 1899-12-30, read as wall-clock time without a
// zone: the axis, the fitted lines, the bars, the hit test and the read-outs
// are all linear in these days, so a day of a clock change is as long as any
// other, and a label shows the stored time as it is.

// A point's own colour; this value means "draw in the series colour".
inline constexpr std::uint32_t kSeriesColour = 0x20000000u;
// No series holds more points than this (a day has 1,500 records).
inline constexpr int kMaxSeriesPoints = 200000;

struct ChartPoint {
    double x = 0, y = 0;
    QString label;
    std::uint32_t colour = kSeriesColour;
};

class ChartSeries {
public:
    enum class Kind { FastLine, Bar };

    Kind kind = Kind::FastLine;
    QString title;
    QColor colour;
    bool active = true;
    bool marksVisible = false;
    int barWidth = 15;

    const std::vector<ChartPoint>& points() const { return points_; }
    int count() const { return int(points_.size()); }
    double x(int i) const { return points_[size_t(i)].x; }
    double y(int i) const { return points_[size_t(i)].y; }
    bool validIndex(int i) const { return i >= 0 && i < count(); }

    // Keeps X ascending: a new point goes after any point of equal X.
    // Returns its index, or -1 when a number is not finite or the series is full.
    int add(double x, double y, const QString& label = QString(), std::uint32_t colour = kSeriesColour);
    // Adds many points at once, as add would one by one (equal X keep their
    // order), up to the cap; points with a number that is not finite are left
    // out. Returns how many were added.
    int addMany(std::vector<ChartPoint> points);
    bool remove(int index);
    void clear() { points_.clear(); ++revision_; }
    // Replaces all points; the caller gives them in ascending X.
    void assign(std::vector<ChartPoint> points);

    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    // Counts every change of the points, so a drawing knows when to reload them.
    std::uint64_t revision() const { return revision_; }

private:
    std::vector<ChartPoint> points_;
    std::uint64_t revision_ = 0;
};

// One axis: both limits at once put them in order and switch automatic
// scaling off; a single limit that would cross the other is refused. Limits
// stay finite: a limit past the largest number ends there, and one that is
// not a number is refused (the call then changes nothing).
class ChartAxis {
public:
    double minimum = 0, maximum = 0;
    bool automatic = true;
    QString title;
    bool titleVisible = true;

    bool setMinMax(double a, double b);
    bool setMinimum(double value);
    bool setMaximum(double value);
};

struct Extent {
    bool valid = false;
    double lo = 0, hi = 0;
};

class ChartModel {
public:
    // Series order: first fitted line, first points, second fitted line, second points.
    enum Index { FirstLine = 0, FirstPoints = 1, SecondLine = 2, SecondPoints = 3 };

    ChartModel();

    std::array<ChartSeries, 4> series;
    ChartAxis bottom, left, right;
    QString title, foot;
    QColor background = Qt::black;
    QColor gridColour = QColor(0x80, 0x80, 0x80);
    bool legendVisible = true;
    int maxPointsPerPage = 0;

    ChartSeries& firstPoints() { return series[FirstPoints]; }
    ChartSeries& secondPoints() { return series[SecondPoints]; }
    ChartSeries& firstLine() { return series[FirstLine]; }
    ChartSeries& secondLine() { return series[SecondLine]; }
    const ChartSeries& firstPoints() const { return series[FirstPoints]; }

    // Extents of every shown series; bars stand on the origin, so 0 is
    // inside the vertical extent of a shown bar series.
    Extent extentX() const;
    Extent extentY() const;
    // What a drawing does first: an axis that scales automatically takes the
    // data's extent.
    void applyAutomaticScaling();
};

// lo + f * (hi - lo) for any finite lo and hi, without overflowing on the
// way; the result is cut to the finite range.
double lerpFinite(double lo, double hi, double f);
// (v - lo) / (hi - lo) without overflowing on the way; 0 when hi == lo.
double fractionOf(double v, double lo, double hi);

// A number grouped by thousands with ',' and at most `decimals` decimals,
// trailing zeros dropped ("#,##0.##" for 2).
QString formatGrouped(double value, int decimals);
// Left-axis and read-out number text: "#,##0.####".
QString formatAxisNumber(double value);
// A bar's mark value: "#,##0.##".
QString formatMarkNumber(double value);
// Bottom-axis date-time text "dd/MM/yyyy" and "hh:mm:ss" on two lines: the
// stored wall time as it is (empty for a value outside the calendar).
QString formatAxisDateTime(double days);
