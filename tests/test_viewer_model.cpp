#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "support/fakes.h"
#include "viewer/chart_file.h"
#include "viewer/chart_model.h"
#include "viewer/viewer_model.h"

namespace {

// A model with n points per set at X = 1..n (Y = 10·X, second set Y = 5·X).
void fill(ViewerModel& m, int n)
{
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(m.AddPoint(i, 10.0 * i, i, 5.0 * i));
}

} // namespace

TEST(ViewerAxis, BothLimitsReorderAndStopAutoScaling_OneLimitMayNotCross)
{
    ChartAxis a;
    a.setMinMax(200, 100);
    EXPECT_EQ(a.minimum, 100);
    EXPECT_EQ(a.maximum, 200);
    EXPECT_FALSE(a.automatic);
    EXPECT_FALSE(a.setMinimum(250));
    EXPECT_FALSE(a.setMaximum(50));
    EXPECT_EQ(a.minimum, 100);
    EXPECT_EQ(a.maximum, 200);
    EXPECT_TRUE(a.setMinimum(200));   // equal is allowed
    EXPECT_TRUE(a.setMaximum(300));
}

TEST(ViewerAxis, ExtentsCoverEveryShownSeriesAndBarsStandOnTheOrigin)
{
    ChartModel c;
    for (ChartSeries& s : c.series) s.active = true;
    c.firstPoints().add(5, 20);
    c.secondPoints().add(2, 30);
    c.firstLine().add(1, 25);
    c.secondLine().add(9, -4);
    Extent x = c.extentX(), y = c.extentY();
    EXPECT_EQ(x.lo, 1);
    EXPECT_EQ(x.hi, 9);
    EXPECT_EQ(y.lo, -4);
    EXPECT_EQ(y.hi, 30);
    c.secondLine().active = false;
    c.firstLine().active = false;
    y = c.extentY();
    EXPECT_EQ(y.lo, 0);   // bars reach down to 0
    EXPECT_EQ(c.extentX().lo, 2);
}

TEST(ViewerAxis, PointsKeepAscendingXAfterEqualX)
{
    ChartSeries s;
    EXPECT_EQ(s.add(3, 1), 0);
    EXPECT_EQ(s.add(1, 2), 0);
    EXPECT_EQ(s.add(3, 3), 2);   // after the equal X
    EXPECT_EQ(s.add(2, 4), 1);
    ASSERT_EQ(s.count(), 4);
    EXPECT_EQ(s.y(3), 3);
    EXPECT_EQ(s.add(std::nan(""), 1), -1);
    EXPECT_EQ(s.add(1, std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(s.count(), 4);
}

TEST(ViewerAxis, NumberAndDateTexts)
{
    struct Case {
        double value;
        const char* axis;   // "#,##0.####"
        const char* mark;   // "#,##0.##"
    };
    for (const Case& c : {Case{10, "10", "10"}, Case{1234567.123456, "1,234,567.1235", "1,234,567.12"},
                          Case{-0.5, "-0.5", "-0.5"}, Case{2461.13, "2,461.13", "2,461.13"},
                          Case{1e6, "1,000,000", "1,000,000"}, Case{1611.42317, "1,611.4232", "1,611.42"},
                          Case{-0.00001, "0", "0"}, Case{999.999, "999.999", "1,000"}, Case{0.125, "0.125", "0.13"},
                          Case{-1234.5, "-1,234.5", "-1,234.5"}, Case{100, "100", "100"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatAxisNumber(c.value), QString::fromLatin1(c.axis));
        EXPECT_EQ(formatMarkNumber(c.value), QString::fromLatin1(c.mark));
    }
    const QString huge = formatAxisNumber(1e308);
    EXPECT_EQ(huge.size(), 309 + 102);   // every digit, grouped
    EXPECT_TRUE(huge.startsWith(QStringLiteral("100,000,")));
    EXPECT_EQ(formatAxisDateTime(10), QStringLiteral("09/01/1900\n00:00:00"));
    EXPECT_EQ(formatAxisDateTime(45000.75), QStringLiteral("15/03/2023\n18:00:00"));
}

TEST(ViewerModelTest, AddPointLabelsColoursAndCount)
{
    FakePrompt prompt;
    ViewerModel m(&prompt);
    m.SetSeries(QColor(0x00, 0x80, 0x00), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
    EXPECT_EQ(m.chart.series[0].title, QStringLiteral("Test1 interpolated"));
    EXPECT_EQ(m.chart.series[1].title, QStringLiteral("Test1 points"));
    EXPECT_EQ(m.chart.series[2].title, QStringLiteral("Test2 interpolated"));
    EXPECT_EQ(m.chart.series[3].title, QStringLiteral("Test2 points"));
    EXPECT_FALSE(m.TwoSeries);
    ASSERT_TRUE(m.AddPoint(45000.5, 100, 45000.5, 50));
    EXPECT_EQ(m.chart.firstPoints().points()[0].label, QStringLiteral("32768"));
    EXPECT_EQ(m.chart.secondPoints().points()[0].label, QStringLiteral("255"));
    EXPECT_EQ(m.chart.firstPoints().points()[0].colour, kSeriesColour);
    EXPECT_EQ(m.PointCountText, QStringLiteral("Pt = 1"));
    EXPECT_TRUE(m.TwoSeries);
    EXPECT_TRUE(m.chart.secondPoints().active);

    // Non-finite numbers never enter a data set.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(m.AddPoint(45001, std::nan(""), 45001, 1));
    EXPECT_FALSE(m.AddPoint(45001, 1, inf, 1));
    EXPECT_EQ(m.chart.firstPoints().count(), 1);
    EXPECT_EQ(m.chart.secondPoints().count(), 1);

    // Without "Original Data" both points go in and both sets stay hidden.
    m.ToggleOriginalData();
    ASSERT_TRUE(m.AddPoint(45001, 1, 45001, 2));
    EXPECT_FALSE(m.chart.firstPoints().active);
    EXPECT_FALSE(m.chart.secondPoints().active);
    EXPECT_EQ(m.chart.firstPoints().count(), 2);

    // The window shows the count at each change notice: every notice of an
    // AddPoint already carries the new count, with a fit and without.
    m.ToggleOriginalData();
    QStringList seen;
    m.onChanged = [&] { seen << m.PointCountText; };
    for (int n = 3; n <= 40; ++n) {
        if (n == 20) m.SetFitMethod(1);
        seen.clear();
        ASSERT_TRUE(m.AddPoint(45000 + n, n, 45000 + n, 2 * n));
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen, QStringList(seen.size(), QStringLiteral("Pt = %1").arg(n))) << n;
    }
}

TEST(ViewerModelTest, LastPointsWindowOf16Intervals)
{
    struct Case {
        int points, first, last;
    };
    for (const Case c : {Case{16, 1, 16}, Case{17, 1, 17}, Case{18, 2, 18}}) {
        ViewerModel m(nullptr);
        fill(m, c.points);
        EXPECT_EQ(m.chart.bottom.minimum, c.first) << c.points;
        EXPECT_EQ(m.chart.bottom.maximum, c.last) << c.points;
        EXPECT_FALSE(m.chart.bottom.automatic);
    }
    ViewerModel one(nullptr);
    one.chart.bottom.setMinMax(-3, -2);
    fill(one, 1);
    EXPECT_EQ(one.chart.bottom.minimum, -3);   // one point leaves the range as it was
}

TEST(ViewerModelTest, WindowStartServesSixteenUsesOnceMoreThanSixteenPoints)
{
    ViewerModel m(nullptr);
    fill(m, 10);
    m.SetWindowStart(0, 2.5);
    fill(m, 0);
    for (int i = 11; i <= 20; ++i) ASSERT_TRUE(m.AddPoint(i, i, i, i));   // 4 uses: at 17..20 points
    EXPECT_EQ(m.WindowStartCount, 4);
    EXPECT_EQ(m.chart.bottom.minimum, 2.5);
    for (int k = 0; k < 11; ++k) m.ShowLastPoints();
    EXPECT_EQ(m.WindowStartCount, 15);
    EXPECT_EQ(m.chart.bottom.minimum, 2.5);
    m.ShowLastPoints();   // the 16th use still starts at the start, then ends it
    EXPECT_EQ(m.chart.bottom.minimum, 2.5);
    EXPECT_EQ(m.WindowStart, 0);
    m.ShowLastPoints();
    EXPECT_EQ(m.chart.bottom.minimum, 4);   // last 17 of 1..20
    EXPECT_EQ(m.chart.bottom.maximum, 20);

    m.SetWindowStart(0, 0.0);   // exactly 0 is no start
    m.ShowLastPoints();
    EXPECT_EQ(m.WindowStartCount, 0);
    EXPECT_EQ(m.chart.bottom.minimum, 4);
}

TEST(ViewerModelTest, ZoomButtonsMultiplyTheLimits)
{
    ViewerModel m(nullptr);
    m.chart.left.setMinMax(100, 200);
    m.ZoomYMinus();
    EXPECT_DOUBLE_EQ(m.chart.left.minimum, 85);
    EXPECT_DOUBLE_EQ(m.chart.left.maximum, 230);
    m.chart.left.setMinMax(100, 110);
    m.ZoomYPlus();
    EXPECT_DOUBLE_EQ(m.chart.left.minimum, 93.5);
    EXPECT_DOUBLE_EQ(m.chart.left.maximum, 115);

    // The x buttons take the first and last shown point; with none shown they do nothing.
    fill(m, 20);
    m.chart.bottom.setMinMax(5, 10);
    m.ZoomXMinus();
    EXPECT_DOUBLE_EQ(m.chart.bottom.minimum, 0.85 * 5);
    EXPECT_DOUBLE_EQ(m.chart.bottom.maximum, 1.15 * 10);
    m.chart.bottom.setMinMax(5, 10);
    m.ZoomXPlus();
    EXPECT_DOUBLE_EQ(m.chart.bottom.minimum, 5.75);
    EXPECT_DOUBLE_EQ(m.chart.bottom.maximum, 8.5);
    m.chart.bottom.setMinMax(100.5, 200);
    m.ZoomXMinus();
    EXPECT_EQ(m.chart.bottom.minimum, 100.5);
    ViewerModel empty(nullptr);
    empty.ZoomXPlus();
    EXPECT_EQ(empty.chart.bottom.maximum, 0);
}

TEST(ViewerModelTest, TrackBarsFollowTheViewAndPanIt)
{
    ViewerModel m(nullptr);
    for (int x : {0, 100}) ASSERT_TRUE(m.AddPoint(x, x, x, x));
    m.chart.bottom.setMinMax(30, 50);
    m.SyncTrackBars();
    EXPECT_EQ(m.TrackBar3, -30);
    m.TrackBar3Change(-31);
    EXPECT_NEAR(m.chart.bottom.minimum, 36.2, 1e-9);
    EXPECT_NEAR(m.chart.bottom.maximum, 56.2, 1e-9);
    m.TrackBar3Change(0);
    EXPECT_NEAR(m.chart.bottom.minimum, 30, 1e-9);
    EXPECT_NEAR(m.chart.bottom.maximum, 50, 1e-9);
    // Far to the right: the order of single limits never has the axis refuse one.
    m.TrackBar3Change(-100);
    EXPECT_NEAR(m.chart.bottom.minimum, 50, 1e-9);
    EXPECT_NEAR(m.chart.bottom.maximum, 70, 1e-9);
    m.TrackBar3Change(100);
    EXPECT_NEAR(m.chart.bottom.minimum, 10, 1e-9);

    // A move made by the synchronisation itself pans nothing.
    int moves = 0;
    m.onTrackBars = [&] {
        ++moves;
        m.TrackBar3Change(77);
    };
    m.chart.bottom.setMinMax(25, 50);
    m.SyncTrackBars();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(m.chart.bottom.minimum, 25);
    m.onTrackBars = nullptr;

    // The left axis: while it scales by itself a pan does not last.
    m.chart.left.automatic = true;
    m.Repaint();
    m.SyncTrackBars();
    m.chart.left.minimum = m.chart.left.maximum = 0;   // never drawn: the data's range is kept
    m.SyncTrackBars();
    EXPECT_EQ(m.LeftMin, 0);
    EXPECT_EQ(m.LeftMax, 100);
    m.TrackBar4Change(50);
    EXPECT_EQ(m.chart.left.minimum, 50);
    m.Repaint();
    EXPECT_EQ(m.chart.left.minimum, 0);
    // After a y button it pans around the view kept at the last synchronisation.
    m.ZoomYMinus();
    m.TrackBar4Change(50);
    EXPECT_EQ(m.chart.left.minimum, 50);
    EXPECT_EQ(m.chart.left.maximum, 150);
    m.Repaint();
    EXPECT_EQ(m.chart.left.minimum, 50);
    m.chart.left.setMinMax(25, 50);
    m.SyncTrackBars();
    EXPECT_EQ(m.TrackBar4, 25);
}

TEST(ViewerModelTest, ZoomOutShowsEverythingAndStopsPaging)
{
    ViewerModel m(nullptr);
    fill(m, 30);
    m.chart.maxPointsPerPage = 16;
    m.ZoomOut();
    EXPECT_EQ(m.chart.maxPointsPerPage, 0);
    EXPECT_EQ(m.chart.bottom.minimum, 1);
    EXPECT_EQ(m.chart.bottom.maximum, 30);
    EXPECT_EQ(m.chart.left.minimum, 0);
    EXPECT_EQ(m.chart.left.maximum, 300);
    EXPECT_FALSE(m.chart.left.automatic);
    EXPECT_EQ(m.TrackBar3, 0);
}

TEST(ViewerModelTest, FittingAndItsMessages)
{
    FakePrompt prompt;
    ViewerModel m(&prompt);
    m.SetSeries(Qt::green, QStringLiteral("Test1"), Qt::red, QStringLiteral("Test2"));
    // Linear over (0, 0) and (10, 5): 1001 points 0.01 apart on the line.
    ASSERT_TRUE(m.AddPoint(0, 0, 2, 1));
    ASSERT_TRUE(m.AddPoint(10, 5, 5, 4));
    m.SetFitMethod(3);
    const ChartSeries& line = m.chart.firstLine();
    ASSERT_EQ(line.count(), 1001);
    EXPECT_TRUE(line.active);
    EXPECT_NEAR(line.x(1), 0.01, 1e-12);
    EXPECT_NEAR(line.y(500), 2.5, 1e-12);
    EXPECT_EQ(line.title, QStringLiteral("Test1 interpolated"));
    // The second set's line spans the first set's range.
    EXPECT_EQ(m.chart.secondLine().x(0), 0);
    EXPECT_NEAR(m.chart.secondLine().x(1000), 10, 1e-9);
    EXPECT_TRUE(prompt.boxes.empty());

    // Equal X: B-spline and linear fit silently; the cubic spline refuses.
    ASSERT_TRUE(m.AddPoint(10, 6, 6, 1));
    m.SetFitMethod(2);
    EXPECT_TRUE(prompt.boxes.empty());
    m.SetFitMethod(1);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].caption, QStringLiteral("Tessariscope"));
    EXPECT_EQ(prompt.boxes[0].text, QStringLiteral("Error in interpolation routine: knots must be strictly increasing."));
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Warning);
    EXPECT_EQ(m.FitMethod, 0);
    EXPECT_EQ(m.chart.firstLine().count(), 0);
    EXPECT_FALSE(m.chart.firstLine().active);
    EXPECT_FALSE(m.chart.secondLine().active);

    // The same in the second set only: its own message, both lines hidden.
    FakePrompt p2;
    ViewerModel s(&p2);
    ASSERT_TRUE(s.AddPoint(1, 1, 1, 1));
    ASSERT_TRUE(s.AddPoint(2, 2, 1, 2));
    ASSERT_TRUE(s.AddPoint(3, 1, 3, 3));
    s.SetFitMethod(1);
    ASSERT_EQ(p2.boxes.size(), 1u);
    EXPECT_EQ(p2.boxes[0].text, QStringLiteral("Error in interpolation routine 2: knots must be strictly increasing."));
    EXPECT_EQ(s.chart.firstLine().count(), 1001);   // drawn, then hidden
    EXPECT_FALSE(s.chart.firstLine().active);
    EXPECT_EQ(s.chart.secondLine().count(), 0);

    // A single point in the first set, two in the second: the spline's own status.
    FakePrompt p3;
    ViewerModel one(&p3);
    ASSERT_TRUE(one.AddPoint(1, 1, 1, 1));
    ASSERT_TRUE(one.AddPoint(2, 2, 2, 2));
    one.DeletePoint(ChartModel::FirstPoints, 0);
    one.SetFitMethod(1);
    ASSERT_EQ(p3.boxes.size(), 1u);
    EXPECT_EQ(p3.boxes[0].text, QStringLiteral("Error in interpolation routine: knots must be at least one."));
    // B-spline and linear over that one point draw its level.
    one.SetFitMethod(3);
    EXPECT_EQ(one.chart.firstLine().count(), 1001);
    EXPECT_EQ(one.chart.firstLine().y(7), 2);

    // Guards: nothing when the first set is empty or the second has fewer than two points.
    ViewerModel guard(nullptr);
    ASSERT_TRUE(guard.AddPoint(1, 1, 1, 1));
    guard.FitMethod = 3;
    guard.SplineClick();
    EXPECT_EQ(guard.chart.firstLine().count(), 0);
}

TEST(ViewerModelTest, PointEditsFollowThePointAndIgnoreStaleIndexes)
{
    ViewerModel m(nullptr);
    ASSERT_TRUE(m.AddPoint(1, 10, 1, 1));
    ASSERT_TRUE(m.AddPoint(1, 20, 2, 2));   // same X in the first set
    ASSERT_TRUE(m.AddPoint(2, 30, 3, 3));
    // Point 0 shares its X with point 1: put back after it, at index 1.
    EXPECT_EQ(m.ApplyPointValue(ChartModel::FirstPoints, 0, 15), 1);
    EXPECT_EQ(m.chart.firstPoints().y(1), 15);
    EXPECT_EQ(m.chart.firstPoints().y(0), 20);
    EXPECT_EQ(m.PointsY[1], 15);   // arrays refreshed
    EXPECT_EQ(m.ApplyPointValue(ChartModel::FirstPoints, 7, 1), -1);
    EXPECT_EQ(m.ApplyPointValue(ChartModel::FirstPoints, 0, std::nan("")), -1);
    EXPECT_FALSE(m.DeletePoint(ChartModel::SecondPoints, 3));
    EXPECT_TRUE(m.DeletePoint(ChartModel::SecondPoints, 2));
    EXPECT_EQ(m.chart.secondPoints().count(), 2);
    EXPECT_EQ(m.Points2LastIndex, 1);
}

TEST(ViewerModelTest, HitTestAndCrosshair)
{
    ViewerModel m(nullptr);
    ASSERT_TRUE(m.AddPoint(1, 10, 1, 20));
    ASSERT_TRUE(m.AddPoint(2, 10, 2, 20));
    PlotMapper map;
    map.plot = QRectF(0, 0, 200, 100);
    map.xmin = 0, map.xmax = 4, map.ymin = 0, map.ymax = 20;
    map.barWidth = m.BarWidth;
    // X 1 is pixel 50: the first set's bar left of it, the second's right.
    auto hit = m.HitTest(QPointF(45, 80), map);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->series, ChartModel::FirstPoints);
    EXPECT_EQ(hit->index, 0);
    hit = m.HitTest(QPointF(105, 10), map);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->series, ChartModel::SecondPoints);
    EXPECT_EQ(hit->index, 1);
    EXPECT_FALSE(m.HitTest(QPointF(45, 10), map));   // above the first bar (value 10)
    EXPECT_FALSE(m.HitTest(QPointF(150, 90), map));

    // Crosshair: left and top edges inside, right and bottom outside.
    m.MouseMove(0, 0, map);
    EXPECT_EQ(m.CrossX, 0);
    EXPECT_EQ(m.YValueText, QStringLiteral("20"));
    m.MouseMove(200, 50, map);
    EXPECT_EQ(m.CrossX, -1);
    EXPECT_EQ(m.YValueText, QStringLiteral("20"));   // read-outs keep their texts
    m.MouseMove(100, 100, map);
    EXPECT_EQ(m.CrossX, -1);
    m.MouseMove(100, 50, map);
    EXPECT_EQ(m.XValueText, QStringLiteral("01/01/1900\n00:00:00"));
    EXPECT_EQ(m.YValueText, QStringLiteral("10"));
    m.Repaint();
    EXPECT_EQ(m.CrossX, -1);   // a drawing forgets it
}

TEST(ViewerModelTest, BarsStandWholeInsideThePlotAndApartAtAnyWidth)
{
    ViewerModel m(nullptr);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(m.AddPoint(45000 + i / 24.0, 100.0 + i, 45000 + i / 24.0, 50.0 + i));
    m.chart.left.setMinMax(0, 200);
    const ChartSeries& s = m.chart.firstPoints();
    const int first = 30 - 17;   // the last-points window
    ASSERT_EQ(m.chart.bottom.minimum, s.x(first));
    // Plot widths of a narrow window, the viewer on an 800-pixel screen and on a wide one.
    struct Row {
        double width;
        bool fullBars;
    };
    for (const Row r : {Row{150, false}, Row{300, false}, Row{488, false}, Row{560, true}, Row{1014, true}}) {
        SCOPED_TRACE(r.width);
        const PlotMapper map = plotMapper(m.chart, QRectF(40, 10, r.width, 300), m.BarWidth);
        EXPECT_EQ(map.barWidth == m.BarWidth, r.fullBars) << map.barWidth;
        EXPECT_GE(map.barWidth, 1);
        EXPECT_GE(barRect(map, s.x(first), s.y(first), 0, 2).left(), map.plot.left());
        EXPECT_LE(barRect(map, s.x(29), s.y(29), 1, 2).right(), map.plot.right());
        EXPECT_EQ(barPoints(map, s).first - s.points().begin(), first);   // the point before the window shows no bar
        for (int i = first; i <= 29; ++i) {
            if (i < 29) {   // neighbours keep a gap
                EXPECT_LT(barRect(map, s.x(i), s.y(i), 1, 2).right(), barRect(map, s.x(i + 1), s.y(i + 1), 0, 2).left())
                    << i;
            }
            // The hit test finds each bar where it is drawn.
            for (int slot : {0, 1}) {
                const auto hit = m.HitTest(barRect(map, s.x(i), 90, slot, 2).center(), map);
                ASSERT_TRUE(hit) << i << " " << slot;
                EXPECT_EQ(hit->series, slot == 0 ? ChartModel::FirstPoints : ChartModel::SecondPoints);
                EXPECT_EQ(hit->index, i);
            }
        }
    }
    // A day of records in a narrow plot: bars of a pixel, the outermost inside.
    ViewerModel day(nullptr);
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(day.AddPoint(45000 + i / 1500.0, 1, 45000 + i / 1500.0, 2));
    day.ZoomOut();
    const PlotMapper map = plotMapper(day.chart, QRectF(0, 0, 300, 200), day.BarWidth);
    EXPECT_EQ(map.barWidth, 1);
    EXPECT_GE(barRect(map, day.chart.firstPoints().x(0), 1, 0, 2).left(), 0);
    EXPECT_LE(barRect(map, day.chart.secondPoints().x(1499), 2, 1, 2).right(), 300);
}

namespace {
// Every bar a drawing through map shows, left to right, with its point's X.
struct DrawnBar {
    QRectF rect;
    double x;
};
std::vector<DrawnBar> drawnBars(const ViewerModel& m, const PlotMapper& map)
{
    std::vector<DrawnBar> out;
    const std::vector<int> bars = shownBars(m.chart);
    for (size_t slot = 0; slot < bars.size(); ++slot) {
        const PointSpan span = barPoints(map, m.chart.series[size_t(bars[slot])]);
        for (auto it = span.first; it != span.last; ++it)
            out.push_back({barRect(map, it->x, it->y, int(slot), int(bars.size())), it->x});
    }
    std::sort(out.begin(), out.end(), [](const DrawnBar& a, const DrawnBar& b) { return a.rect.left() < b.rect.left(); });
    return out;
}
} // namespace

TEST(ViewerModelTest, BarsOfBothSetsKeepApartAndWholeInsideAfterAnyPanOrZoom)
{
    // Points a minute apart, the second set half a minute after the first.
    ViewerModel m(nullptr);
    const double minute = 1.0 / 1440;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(m.AddPoint(45000 + i * minute, 100, 45000 + (i + 0.5) * minute, 50));
    m.chart.left.setMinMax(0, 200);
    // Random views of the data, as pans and zooms leave them, on plots from
    // a narrow window's to a wide one's.
    std::srand(46);
    const auto random = [] { return std::rand() / double(RAND_MAX); };
    int cutBefore = 0;
    for (int k = 0; k < 5000; ++k) {
        const double lo = 45000 + (random() * 220 - 10) * minute;
        m.chart.bottom.setMinMax(lo, lo + (1 + random() * 60) * minute);
        const PlotMapper map = plotMapper(m.chart, QRectF(40, 10, 150 + random() * 1000, 300), m.BarWidth);
        const std::vector<DrawnBar> bars = drawnBars(m, map);
        for (size_t i = 0; i < bars.size(); ++i) {
            SCOPED_TRACE(k);
            ASSERT_GE(bars[i].rect.left(), map.plot.left());
            ASSERT_LE(bars[i].rect.right(), map.plot.right());
            if (i == 0 || map.barWidth == 1) continue;   // bars of a pixel: a dense range, a pixel column each
            // Bars at one X stand side by side; at different X, whichever set, with a gap.
            if (bars[i].x == bars[i - 1].x) ASSERT_GE(bars[i].rect.left(), bars[i - 1].rect.right());
            else ASSERT_GT(bars[i].rect.left(), bars[i - 1].rect.right());
        }
        // A point just outside the range shows no bar and is not hit where
        // its bar would reach into the plot.
        const ChartSeries& s = m.chart.firstPoints();
        const auto before = barPoints(map, s).first;
        if (before == s.points().begin()) continue;
        const QRectF wouldBe = barRect(map, std::prev(before)->x, 100, 0, 2);
        if (wouldBe.right() <= map.plot.left() + 1) continue;
        ++cutBefore;
        const auto hit = m.HitTest(QPointF(map.plot.left(), wouldBe.center().y()), map);
        EXPECT_FALSE(hit && hit->series == ChartModel::FirstPoints &&
                     hit->index == int(std::prev(before) - s.points().begin()))
            << k;
    }
    EXPECT_GT(cutBefore, 0);   // the views included such points
}

TEST(ViewerModelTest, ExtremeRangesKeepFiniteLimits)
{
    ViewerModel m(nullptr);
    const double big = 1e308;
    ASSERT_TRUE(m.AddPoint(-big, -big, -big, big));
    ASSERT_TRUE(m.AddPoint(0, 1, 0, 1));
    ASSERT_TRUE(m.AddPoint(big, big, big, -big));
    m.SetFitMethod(3);
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const ChartAxis* a : {&m.chart.bottom, &m.chart.left}) {
            EXPECT_TRUE(std::isfinite(a->minimum) && std::isfinite(a->maximum));
            EXPECT_LE(a->minimum, a->maximum);
        }
        for (const ChartSeries& s : m.chart.series)
            for (const ChartPoint& p : s.points()) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_TRUE(m.TrackBar3 >= -100 && m.TrackBar3 <= 100);
        const ChartFileRead again = readChartFile(writeChartFile(m.chart));
        EXPECT_TRUE(again.chart) << again.error.toStdString();
    };
    ASSERT_EQ(m.chart.firstLine().count(), 1001);
    check("fit");
    m.ZoomOut();
    check("zoom out");
    EXPECT_EQ(m.chart.bottom.minimum, -big);
    EXPECT_EQ(m.chart.bottom.maximum, big);
    for (int p : {-100, -37, 0, 50, 100}) {
        m.TrackBar3Change(p);
        m.TrackBar4Change(p);
        check("pan");
    }
    m.TrackBar3Change(0);
    EXPECT_EQ(m.chart.bottom.minimum, -big);   // position 0 is the kept view
    m.TrackBar3Change(-50);   // half the span towards higher X
    EXPECT_EQ(m.chart.bottom.minimum, 0);
    EXPECT_EQ(m.chart.bottom.maximum, std::numeric_limits<double>::max());
    m.TrackBar3Change(50);
    m.SyncTrackBars();
    check("synchronised");
    m.ZoomXMinus();
    m.ZoomYMinus();
    check("-15%");
    m.ZoomXPlus();
    m.ZoomYPlus();
    check("+15%");
    const PlotMapper map = plotMapper(m.chart, QRectF(0, 0, 800, 400), m.BarWidth);
    EXPECT_TRUE(std::isfinite(map.toPixelX(big)) && std::isfinite(map.toPixelY(-big)));
    m.ZoomToRect(map.toValueX(100), map.toValueX(300), map.toValueY(300), map.toValueY(100));
    check("mouse zoom");
    m.ZoomOut();
    m.Scroll(big, -big);
    check("scroll");
    // A limit that is not a number changes nothing.
    ChartAxis a;
    a.setMinMax(1, 2);
    EXPECT_FALSE(a.setMinMax(std::nan(""), 3));
    EXPECT_FALSE(a.setMinimum(std::nan("")));
    EXPECT_EQ(a.minimum, 1);
    EXPECT_EQ(a.maximum, 2);
}
