/*
 * Holds the viewer's state apart from any widget: two point series and two fitted-line series in a
 * chart model, the last-points window over the bottom axis, zoom and pan, and the pixel mapping
 * that drawing and hit testing share. Data enters through AddPoint, LoadGroups or LoadChart. These
 * fill the point series, set the window and refit through SplineClick, which redraws and resyncs
 * the track bars. SyncTrackBars keeps the axis views that the track-bar handlers later pan from.
 * It also raises SyncingTrackBars so that bar moves made in response do not pan. Fits read value
 * arrays copied from the series, so a copy must come before each refit.
 */
#include "viewer/viewer_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/prompt.h"
#include "viewer/curves.h"

namespace {

const QString kCaption = QStringLiteral("Tessariscope");
constexpr int kFitSteps = 1000;   // 1001 points per fitted line

// NaN becomes 0, and the clamp comes before the int conversion, so a huge value cannot overflow
// int. The conversion truncates toward zero: 55.7 gives 55 and -250 gives -100.
int clampBar(double v) { return std::isnan(v) ? 0 : int(std::clamp(v, -100.0, 100.0)); }

// The limits of a kept view shifted by share x 100 percent of its span, in
// halves so that no finite view overflows on the way (the axis cuts what
// ends past the largest number).
void shiftedView(double lo, double hi, double share, double& newLo, double& newHi)
{
    // Example: lo 10, hi 20, share 0.25 gives halfShift 1.25, newLo 2*(5+1.25) = 12.5 and newHi
    // 2*(10+1.25) = 22.5, a shift of a quarter of the span.
    const double halfShift = share * (0.5 * hi - 0.5 * lo);
    newLo = 2.0 * (0.5 * lo + halfShift);
    newHi = 2.0 * (0.5 * hi + halfShift);
}

// Maps fit choices 1..3 to a curve class, and any other value gives null. SplineClick reaches this
// only when FitMethod is above 0.
std::unique_ptr<TCurveBase> makeCurve(int method, int n, const double* x, const double* y)
{
    switch (method) {
    case 1: return std::make_unique<TInterpolate>(n, x, y, 0, 0.0, 0, 0.0);
    case 2: return std::make_unique<TB_Spline>(n, x, y);
    case 3: return std::make_unique<TLinear>(n, x, y);
    default: return nullptr;
    }
}

// Copies a series' X and Y into parallel arrays sized to its count. lastIndex is count - 1, so an
// empty series gives -1.
void copyPoints(const ChartSeries& s, std::vector<double>& xs, std::vector<double>& ys, int& lastIndex)
{
    const int n = s.count();
    xs.resize(size_t(n));
    ys.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = s.x(i);
        ys[size_t(i)] = s.y(i);
    }
    lastIndex = n - 1;
}

// A group goes in when its numbers are finite and its sets, holding n1 and
// n2 points, have room for its points.
bool groupFits(const DataGroup& g, int n1, int n2)
{
    // A set whose pair is absent is not checked, so a filler line still fits when that set is
    // full.
    if (g.has1 && (!std::isfinite(g.x1) || !std::isfinite(g.y1) || n1 >= kMaxSeriesPoints)) return false;
    if (g.has2 && (!std::isfinite(g.x2) || !std::isfinite(g.y2) || n2 >= kMaxSeriesPoints)) return false;
    return true;
}

} // namespace

namespace {
// A value far outside a narrow range lands far off the plot, never past this.
double offPlot(double px) { return std::clamp(px, -1e9, 1e9); }
} // namespace

double PlotMapper::toPixelX(double v) const
{
    // The inset narrows the usable width on both sides so that the bars of edge points stay
    // inside. A zero-width range puts every value at the centre.
    const double width = plot.width() - 2 * insetX;
    return xmax == xmin ? plot.center().x() : offPlot(plot.left() + insetX + fractionOf(v, xmin, xmax) * width);
}

double PlotMapper::toPixelY(double v) const
{
    // Y grows upward: ymin sits on the plot's bottom edge, and a full fraction reaches the top
    // edge.
    return ymax == ymin ? plot.center().y() : offPlot(plot.bottom() - fractionOf(v, ymin, ymax) * plot.height());
}

double PlotMapper::toValueX(double px) const
{
    const double width = plot.width() - 2 * insetX;
    // Reverses toPixelX. A plot no wider than its two insets maps every pixel to xmin instead of
    // dividing by zero or by a negative width.
    return width <= 0 ? xmin : lerpFinite(xmin, xmax, (px - plot.left() - insetX) / width);
}

double PlotMapper::toValueY(double py) const
{
    // A zero-height plot maps to ymin rather than dividing by zero. Otherwise the pixel's height
    // above the bottom, as a share of the plot height, picks the value between ymin and ymax.
    return plot.height() == 0 ? ymin : lerpFinite(ymin, ymax, (plot.bottom() - py) / plot.height());
}

namespace {
// Pixels between the bars of neighbouring points where the points stand close.
constexpr double kBarGroupGap = 2;

// The points of s with X from lo to hi, both included.
PointSpan pointsWithin(const ChartSeries& s, double lo, double hi)
{
    const auto& pts = s.points();
    // Both binary searches assume the points are sorted by X. last is searched from first onward,
    // so when lo is above hi the span comes out empty.
    const auto first = std::lower_bound(pts.begin(), pts.end(), lo, [](const ChartPoint& q, double v) { return q.x < v; });
    const auto last = std::upper_bound(first, pts.end(), hi, [](double v, const ChartPoint& q) { return v < q.x; });
    return {first, last};
}

// The smallest distance between neighbouring distinct X of the bars shown
// from xmin to xmax, as a fraction of that range; infinity without such a
// pair. The shown sets are walked together in X order, since a bar of one
// set stands beside the bars of the other wherever their X differ. Stops
// once it is `enough`, small enough for the narrowest bars, so a dense
// range costs little.
double closestSpacing(const ChartModel& chart, const std::vector<int>& bars, double xmin, double xmax, double enough)
{
    // Keeps one cursor per shown bar series. The loop below merges them, each step taking the
    // smallest current X among all sets.
    std::vector<PointSpan> sets;
    for (int i : bars) sets.push_back(pointsWithin(chart.series[size_t(i)], xmin, xmax));
    double best = std::numeric_limits<double>::infinity();
    bool first = true;
    double previous = 0;
    for (;;) {
        PointSpan* next = nullptr;
        for (PointSpan& s : sets)
            if (s.first != s.last && (!next || s.first->x < next->first->x)) next = &s;
        if (!next) break;
        const double f = fractionOf(next->first->x, xmin, xmax);
        ++next->first;
        // Equal X values, within a set or across the two, count as one position, so bars sharing
        // an X never make the spacing zero.
        if (!first && f > previous) {
            best = std::min(best, f - previous);
            // Example: with enough at 0.01, a pair 0.005 apart returns at once and ends the walk,
            // because a closer pair could not narrow the bars further.
            if (best <= enough) return best;
        }
        first = false;
        previous = f;
    }
    return best;
}
} // namespace

PlotMapper plotMapper(const ChartModel& chart, const QRectF& plot, int maxBarWidth)
{
    PlotMapper m;
    m.plot = plot;
    m.xmin = chart.bottom.minimum;
    m.xmax = chart.bottom.maximum;
    // An empty or inverted bottom range is widened upward by 1/86400 so that the mapping never
    // divides by zero.
    if (m.xmax <= m.xmin) m.xmax = m.xmin + 1.0 / 86400.0;
    m.ymin = chart.left.minimum;
    m.ymax = chart.left.maximum;
    // An empty or inverted left range becomes ymin - 1 to ymin + 1; for example, 5..5 becomes
    // 4..6.
    if (m.ymax <= m.ymin) {
        m.ymin -= 1;
        m.ymax = m.ymin + 2;
    }
    m.barWidth = maxBarWidth;
    const std::vector<int> bars = shownBars(chart);
    // With no shown bars, the inset stays 0 and barWidth stays at the maximum.
    if (bars.empty()) return m;
    // The bars at one X stand as a group of n, inset by half a group, so two
    // points a fraction f of the range apart stand (width - group) * f pixels
    // apart: a group no wider than (width * f - gap) / (1 + f) leaves the gap
    // to its closest neighbour. Nor is it wider than half the plot.
    const double n = double(bars.size()), width = plot.width();
    // The spacing at which the group reaches its floor of n pixels. Solving (width*f - gap)/(1+f)
    // = n gives f = (n+gap)/(width-n); for n 2 and width 402 that is 4/400 = 0.01. Any closer pair
    // would floor each bar to one pixel anyway.
    const double narrowest = (n + kBarGroupGap) / std::max(width - n, 1.0);
    const double f = closestSpacing(chart, bars, m.xmin, m.xmax, narrowest);
    double group = std::min(n * maxBarWidth, width / 2);
    // Example: width 400, n 2, f 0.05 and a maximum of 15 give group min(30, 200) = 30, then
    // (20-2)/1.05 ≈ 17.14, so barWidth is floor(8.57) = 8 and the inset is 8.
    if (std::isfinite(f)) group = std::min(group, (width * f - kBarGroupGap) / (1 + f));
    m.barWidth = std::max(1.0, std::floor(group / n));   // whole pixels, so every bar looks alike
    // Half a group is inset on each side, so the groups at the first and last X in range stay
    // inside the plot.
    m.insetX = n * m.barWidth / 2;
    return m;
}

PointSpan barPoints(const PlotMapper& m, const ChartSeries& s) { return pointsWithin(s, m.xmin, m.xmax); }

std::vector<int> shownBars(const ChartModel& m)
{
    std::vector<int> out;
    // The order is fixed, first set then second, so slot 0 is the first set when both show.
    // HitTest relies on this when it walks the slots from the top.
    for (int i : {int(ChartModel::FirstPoints), int(ChartModel::SecondPoints)})
        if (m.series[size_t(i)].active) out.push_back(i);
    return out;
}

QRectF barRect(const PlotMapper& m, double x, double y, int slot, int slotCount)
{
    const double cx = m.toPixelX(x);
    // Bars of one X are centred on its pixel: two slots of width 8 around cx 100 give slot 0 at
    // 92..100 and slot 1 at 100..108.
    const double left = cx - slotCount * m.barWidth / 2.0 + slot * m.barWidth;
    const double top = m.toPixelY(y);
    const double base = m.toPixelY(0.0);
    // Bars grow from the pixel of Y = 0, so negative values hang below it. min and max order the
    // corners either way.
    return QRectF(QPointF(left, std::min(top, base)), QPointF(left + m.barWidth, std::max(top, base)));
}

QString fitErrorText(int status, int set)
{
    const QString head = set == 1 ? QStringLiteral("Error in interpolation routine: ")
                                  : QStringLiteral("Error in interpolation routine 2: ");
    // Statuses not listed give an empty text, which fitFailed treats as nothing to report.
    switch (status) {
    case TInterpolate::TooFewPoints: return head + QStringLiteral("knots must be at least one.");
    case TInterpolate::NotIncreasing: return head + QStringLiteral("knots must be strictly increasing.");
    case TInterpolate::BadStartCondition:
    case TInterpolate::BadEndCondition: return head + QStringLiteral("bad parameters.");
    case TInterpolate::Singular: return head + QStringLiteral("The linear system could not be solved.");
    default: return QString();
    }
}

// Red goes in the low byte and blue in the high one: pure red gives 255 and pure blue gives
// 16711680.
unsigned colourNumber(const QColor& c) { return unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16; }

ViewerModel::ViewerModel(Prompt* prompt) : prompt_(prompt)
{
    // Only the first point series starts out shown. The bottom axis is set from the window rather
    // than scaled automatically.
    for (ChartSeries& s : chart.series) s.active = false;
    chart.firstPoints().active = true;
    chart.bottom.automatic = false;
    chart.right.title = QStringLiteral("LogTollbrake.$1964");
    chart.right.titleVisible = false;
    chart.title = QStringLiteral("Input signals");
    chart.foot = QStringLiteral("Time");
    chart.bottom.title = QStringLiteral("mS");
    chart.left.title = QStringLiteral("Z (ohm)");
    for (ChartSeries& s : chart.series) s.barWidth = BarWidth;
}

void ViewerModel::changed()
{
    // The hook is optional, so with no window attached a change goes unreported.
    if (onChanged) onChanged();
}

void ViewerModel::Repaint()
{
    // Automatic axes are rescaled before the crosshair is cleared and the window is told, so the
    // drawing sees current limits.
    chart.applyAutomaticScaling();
    AfterDraw();
    changed();
}

void ViewerModel::SetCaptions(const QString& group, const QString& xName, const QString& yName)
{
    GroupCaption = group;
    // The separators are appended here so that each read-out shows as its name followed by the
    // value text.
    XName = xName + QStringLiteral(" = ");
    YName = yName + QStringLiteral(" = ");
    XValueText = formatAxisDateTime(10);
    YValueText = formatAxisNumber(10);
    changed();
}

void ViewerModel::SetTitles(const QString& leftAxis, const QString& title, const QString& bottomAxis,
                            const QString& foot)
{
    chart.left.title = leftAxis;
    chart.title = title;
    chart.bottom.title = bottomAxis;
    chart.foot = foot;
    changed();
}

void ViewerModel::SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2)
{
    chart.firstPoints().title = name1 + QStringLiteral(" points");
    chart.firstPoints().colour = colour1;
    chart.firstLine().title = name1 + QStringLiteral(" interpolated");
    chart.firstLine().colour = colour1;
    chart.secondPoints().title = name2 + QStringLiteral(" points");
    chart.secondPoints().colour = colour2;
    chart.secondLine().title = name2 + QStringLiteral(" interpolated");
    chart.secondLine().colour = colour2;
    SeriesColor1 = colour1;
    SeriesName1 = name1;
    SeriesColor2 = colour2;
    SeriesName2 = name2;
    changed();
}

void ViewerModel::SetWindowStart(int count, double start)
{
    // Only stores the values; takeWindowStart uses up the start on later adds and loads.
    WindowStartCount = count;
    WindowStart = start;
}

bool ViewerModel::AddPoint(double x1, double y1, double x2, double y2)
{
    // The check comes before any change, so a refused pair leaves both sets, the count text and
    // the view as they were.
    if (!groupFits(DataGroup{true, true, x1, y1, x2, y2}, chart.firstPoints().count(), chart.secondPoints().count()))
        return false;
    // The point sets are shown after an add only while the original-data option is on.
    chart.firstPoints().active = chart.secondPoints().active = OriginalData;
    chart.firstPoints().add(x1, y1, QString::number(colourNumber(SeriesColor1)), kSeriesColour);
    chart.secondPoints().add(x2, y2, QString::number(colourNumber(SeriesColor2)), kSeriesColour);
    TwoSeries = true;
    // Before any change notice, so that every refresh of the window shows the new count.
    PointCountText = QStringLiteral("Pt = ") + QString::number(chart.firstPoints().count());
    ShowLastPoints();
    // A fit repaints on its own; the Repaint below also covers the case with no fit.
    if (FitMethod > 0) SplineClick();
    Repaint();
    SyncTrackBars();
    return true;
}

void ViewerModel::CopySeriesToArrays()
{
    copyPoints(chart.firstPoints(), PointsX, PointsY, PointsLastIndex);
    copyPoints(chart.secondPoints(), Points2X, Points2Y, Points2LastIndex);
}

void ViewerModel::ShowLastPoints()
{
    applyWindow(takeWindowStart(chart.firstPoints().count()));
    SyncTrackBars();
    changed();
}

double ViewerModel::takeWindowStart(int n)
{
    // There is no fixed start while all points fit the window or when none is set. Example:
    // WindowSize 16 and WindowStartCount 14 mean the next call with 17 or more points returns the
    // start and counts 15. The call after that counts 16, clears the start and still returns it.
    if (n <= WindowSize || WindowStart == 0) return 0;
    const double start = WindowStart;
    if (++WindowStartCount == WindowSize) WindowStart = 0;   // this use still takes it
    return start;
}

void ViewerModel::applyWindow(double start)
{
    ChartAxis& axis = chart.bottom;
    axis.automatic = false;
    const ChartSeries& s = chart.firstPoints();
    const int n = s.count();
    // With more points than the window, the view runs from the fixed start, or from the point
    // WindowSize places before the last, up to the last point. With two or more but no more than
    // the window, all points show. With one point or none, the axis is unchanged.
    if (n > WindowSize) axis.setMinMax(start != 0 ? start : s.x(n - 1 - WindowSize), s.x(n - 1));
    else if (n >= 2) axis.setMinMax(s.x(0), s.x(n - 1));
}

void ViewerModel::SyncTrackBars()
{
    // The flag stays set across the onTrackBars hook, so bar moves the window makes in response
    // return early in the TrackBar handlers instead of panning.
    SyncingTrackBars = true;
    BottomMin = chart.bottom.minimum;
    BottomMax = chart.bottom.maximum;
    BottomSpan = BottomMax - BottomMin;
    const Extent ex = chart.extentX();
    const double r = ex.valid ? ex.hi - ex.lo : 0.0;
    // The horizontal bar is minus the percentage of the data extent at which the view starts, so a
    // view starting 30 % in gives -30. It is left as it was when the data has no X extent.
    if (r != 0) TrackBar3 = clampBar(-std::floor(100.0 * fractionOf(BottomMin, ex.lo, ex.hi)));

    const Extent ey = chart.extentY();
    LeftMin = chart.left.minimum;
    LeftMax = chart.left.maximum;
    // An axis left at 0..0 takes the data's Y extent as the view to pan from.
    if (LeftMin == 0 && LeftMax == 0 && ey.valid) {
        LeftMin = ey.lo;
        LeftMax = ey.hi;
    }
    LeftSpan = LeftMax - LeftMin;
    const double r2 = ey.valid ? ey.hi - ey.lo : 0.0;
    // The vertical bar takes the same kind of percentage without the sign flip.
    if (r2 != 0) TrackBar4 = clampBar(std::floor(100.0 * fractionOf(LeftMin, ey.lo, ey.hi)));
    if (onTrackBars) onTrackBars();
    SyncingTrackBars = false;
}

void ViewerModel::ZoomOut()
{
    // Clearing maxPointsPerPage and setting both axes to the data extents shows everything. The
    // saved zoom is dropped, so a later UndoZoom only repaints.
    chart.maxPointsPerPage = 0;
    const Extent ex = chart.extentX();
    if (ex.valid) chart.bottom.setMinMax(ex.lo, ex.hi);
    const Extent ey = chart.extentY();
    if (ey.valid) chart.left.setMinMax(ey.lo, ey.hi);
    beforeZoom_.reset();
    SyncTrackBars();
    if (onFocus) onFocus();
    changed();
}

void ViewerModel::RefreshFromSeries()
{
    // The first arrays are refreshed only while its points show, and the second only when there
    // are two sets. SplineClick then refits.
    if (chart.firstPoints().active) copyPoints(chart.firstPoints(), PointsX, PointsY, PointsLastIndex);
    if (TwoSeries) copyPoints(chart.secondPoints(), Points2X, Points2Y, Points2LastIndex);
    SplineClick();
    ZoomOut();
}

void ViewerModel::fitFailed(int status, int set)
{
    const QString text = fitErrorText(status, set);
    // With no prompt, or with an unlisted status, the failure is not shown, though the caller
    // still turns the fit off.
    if (!text.isEmpty() && prompt_) prompt_->ask(kCaption, text, PromptIcon::Warning, PromptButtons::Ok);
}

void ViewerModel::fillLine(ChartSeries& line, TCurveBase& curve, double xmin, double xmax, const QString& name,
                           const QColor& colour)
{
    std::vector<ChartPoint> pts;
    pts.reserve(kFitSteps + 1);
    for (int k = 0; k <= kFitSteps; ++k) {
        // Samples are evenly spaced over xmin..xmax with both ends included. Non-finite curve
        // values are drawn at 0.
        const double t = lerpFinite(xmin, xmax, k / double(kFitSteps));
        const double v = curve.Evaluate(t);
        pts.push_back(ChartPoint{t, std::isfinite(v) ? v : 0.0, QString(), kSeriesColour});
    }
    line.assign(std::move(pts));
    line.title = name + QStringLiteral(" interpolated");
    line.colour = colour;
    line.active = true;
}

void ViewerModel::SplineClick()
{
    const ChartSeries& p1 = chart.firstPoints();
    const ChartSeries& p2 = chart.secondPoints();
    // There is nothing to fit without first-set points, or when there are two sets and the second
    // has fewer than two points.
    if (p1.count() == 0) return;
    if (TwoSeries && p2.count() < 2) return;
    if (FitMethod <= 0) {
        Repaint();
        SyncTrackBars();
        return;
    }
    CopySeriesToArrays();
    std::unique_ptr<TCurveBase> c1 = makeCurve(FitMethod, p1.count(), PointsX.data(), PointsY.data());
    // A negative status means the curve could not be built. The line is cleared, the method is
    // reset to none and TipoChange runs again, which re-enters SplineClick with FitMethod 0 and so
    // repaints.
    if (c1->Status < 0) {
        fitFailed(c1->Status, 1);
        chart.firstLine().clear();
        chart.firstLine().active = false;
        FitMethod = 0;
        TipoChange();
        if (!TwoSeries) {
            Repaint();
            SyncTrackBars();
        }
        return;
    }
    // Both lines span the first set's X range, so the second curve is evaluated over that range.
    const double xmin = p1.minX(), xmax = p1.maxX();
    fillLine(chart.firstLine(), *c1, xmin, xmax, SeriesName1, SeriesColor1);

    if (TwoSeries) {
        std::unique_ptr<TCurveBase> c2 = makeCurve(FitMethod, p2.count(), Points2X.data(), Points2Y.data());
        if (c2->Status < 0) {
            fitFailed(c2->Status, 2);
            chart.secondLine().clear();
            chart.secondLine().active = false;
            FitMethod = 0;
            TipoChange();
            return;
        }
        fillLine(chart.secondLine(), *c2, xmin, xmax, SeriesName2, SeriesColor2);
    }
    Repaint();
    SyncTrackBars();
}

void ViewerModel::TipoChange()
{
    // Point visibility follows the original-data option, and the second set is touched only when
    // it exists.
    chart.firstPoints().active = OriginalData;
    if (TwoSeries) chart.secondPoints().active = OriginalData;
    if (FitMethod <= 0) {
        chart.firstLine().active = false;
        chart.secondLine().active = false;
    }
    SplineClick();
    changed();
}

void ViewerModel::SetFitMethod(int index)
{
    // Choices out of range are clamped, so 7 becomes Linear (3) and -1 becomes None.
    FitMethod = std::clamp(index, 0, 3);
    TipoChange();
}

bool ViewerModel::ShownRange(int& first, int& last) const
{
    const ChartSeries& s = chart.firstPoints();
    const auto& pts = s.points();
    const double lo = chart.bottom.minimum, hi = chart.bottom.maximum;
    // a is the first point at or after the axis minimum, and b is one past the last point at or
    // below the maximum; a >= b means no point is in range.
    auto a = std::lower_bound(pts.begin(), pts.end(), lo, [](const ChartPoint& p, double v) { return p.x < v; });
    auto b = std::upper_bound(pts.begin(), pts.end(), hi, [](double v, const ChartPoint& p) { return v < p.x; });
    if (a >= b) return false;
    first = int(a - pts.begin());
    last = int(b - pts.begin()) - 1;
    return true;
}

void ViewerModel::ZoomXMinus()
{
    int first, last;
    if (!ShownRange(first, last)) return;
    const ChartSeries& s = chart.firstPoints();
    // For positive X this widens the view: shown points at 100..200 give 85..230.
    chart.bottom.setMinMax(0.85 * s.x(first), 1.15 * s.x(last));
    changed();
}

void ViewerModel::ZoomXPlus()
{
    int first, last;
    if (!ShownRange(first, last)) return;
    const ChartSeries& s = chart.firstPoints();
    // For positive X this narrows the view: 100..200 gives 115..170.
    chart.bottom.setMinMax(1.15 * s.x(first), 0.85 * s.x(last));
    changed();
}

void ViewerModel::ZoomYMinus()
{
    chart.applyAutomaticScaling();   // the limits the last drawing showed
    // Example: 10..40 becomes 8.5..46.
    chart.left.setMinMax(0.85 * chart.left.minimum, 1.15 * chart.left.maximum);
    changed();
}

void ViewerModel::ZoomYPlus()
{
    chart.applyAutomaticScaling();
    chart.left.setMinMax(1.15 * chart.left.minimum, 0.85 * chart.left.maximum);
    changed();
}

namespace {
// One limit at a time, in the order that never has the axis refuse one.
void panAxis(ChartAxis& axis, double newMin, double newMax)
{
    // Raising the maximum first, when the new minimum lies above it, keeps the minimum no larger
    // than the maximum at each step.
    if (axis.maximum < newMin) axis.setMaximum(newMin);
    axis.setMinimum(newMin);
    axis.setMaximum(newMax);
}
} // namespace

void ViewerModel::TrackBar3Change(int position)
{
    TrackBar3 = position;
    if (SyncingTrackBars) return;
    double lo, hi;
    // The shift is taken from the view kept at the last sync, not the current one, so returning
    // the bar to 0 restores that view. The bar's sign is flipped.
    shiftedView(BottomMin, BottomMax, -position / 100.0, lo, hi);
    panAxis(chart.bottom, lo, hi);
    changed();
}

void ViewerModel::TrackBar4Change(int position)
{
    TrackBar4 = position;
    if (SyncingTrackBars) return;
    double lo, hi;
    shiftedView(LeftMin, LeftMax, position / 100.0, lo, hi);
    panAxis(chart.left, lo, hi);
    changed();
}

void ViewerModel::ZoomToRect(double x0, double x1, double y0, double y1)
{
    // Only the first of several zooms saves the axes, so UndoZoom returns to the view from before
    // all of them.
    if (!beforeZoom_) beforeZoom_ = SavedAxes{chart.bottom, chart.left};
    chart.bottom.setMinMax(x0, x1);
    chart.left.setMinMax(y0, y1);
    Repaint();
    SyncTrackBars();
}

void ViewerModel::UndoZoom()
{
    // Without a saved view, this only repaints.
    if (beforeZoom_) {
        chart.bottom = beforeZoom_->bottom;
        chart.left = beforeZoom_->left;
        beforeZoom_.reset();
    }
    Repaint();
    SyncTrackBars();
}

void ViewerModel::Scroll(double dx, double dy)
{
    chart.applyAutomaticScaling();
    // dx and dy are in axis values and are added to both limits, so each span is kept.
    chart.bottom.setMinMax(chart.bottom.minimum + dx, chart.bottom.maximum + dx);
    chart.left.setMinMax(chart.left.minimum + dy, chart.left.maximum + dy);
    Repaint();
    SyncTrackBars();
}

void ViewerModel::MouseMove(int x, int y, const PlotMapper& mapper)
{
    CrossX = CrossY = -1;
    const QRectF& r = mapper.plot;
    // Outside the plot the crosshair is hidden (-1) and the read-outs keep their last text.
    if (x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom()) {
        CrossX = x;
        CrossY = y;
        XValueText = formatAxisDateTime(mapper.toValueX(x));
        YValueText = formatAxisNumber(mapper.toValueY(y));
    }
}

void ViewerModel::ToggleMarker()
{
    Marker = !Marker;
    chart.firstPoints().marksVisible = Marker;
    if (TwoSeries) chart.secondPoints().marksVisible = Marker;
    if (onFocus) onFocus();
    changed();
}

void ViewerModel::ToggleOriginalData()
{
    OriginalData = !OriginalData;
    chart.firstPoints().active = OriginalData;
    if (TwoSeries) chart.secondPoints().active = OriginalData;
    // Toggling also restores the page size that ZoomOut cleared, then reapplies the last-points
    // window.
    chart.maxPointsPerPage = WindowSize;
    ShowLastPoints();
}

void ViewerModel::ToggleWhiteBackground()
{
    WhiteBackground = !WhiteBackground;
    chart.background = WhiteBackground ? QColor(Qt::white) : QColor(Qt::black);
    Repaint();
}

void ViewerModel::SetLegendVisible(bool visible)
{
    chart.legendVisible = visible;
    changed();
}

int ViewerModel::ApplyPointValue(int series, int index, double y)
{
    // Only the four series indices 0..3 and finite values are accepted.
    if (series < 0 || series > 3 || !std::isfinite(y)) return -1;
    ChartSeries& s = chart.series[size_t(series)];
    if (!s.validIndex(index)) return -1;
    // The point keeps its X. Removing and re-adding it places it by X, and the new index is
    // returned.
    const double x = s.x(index);
    s.remove(index);
    const int at = s.add(x, y, QString(), kSeriesColour);
    // Any edit refreshes the arrays, refits and zooms out to all the data.
    RefreshFromSeries();
    return at;
}

bool ViewerModel::DeletePoint(int series, int index)
{
    if (series < 0 || series > 3) return false;
    ChartSeries& s = chart.series[size_t(series)];
    if (!s.remove(index)) return false;
    RefreshFromSeries();
    return true;
}

void ViewerModel::LoadGroups(const std::vector<DataGroup>& groups)
{
    // Starts with one set shown and no fit lines. TwoSeries becomes true only once a group is
    // taken, so an empty file leaves every series cleared.
    chart.firstLine().active = chart.secondLine().active = false;
    chart.firstPoints().active = true;
    chart.secondPoints().active = false;
    TwoSeries = false;
    for (ChartSeries& s : chart.series) s.clear();
    // Each group counts as AddPoint would count it (the window start's uses
    // included), but the points go in at once, in X order, and the drawing,
    // the bars and the fit follow once, at the end: one by one, a file in
    // descending X would shift every point already in at each line.
    const QString label1 = QString::number(colourNumber(SeriesColor1));
    const QString label2 = QString::number(colourNumber(SeriesColor2));
    std::vector<ChartPoint> first, second;
    first.reserve(groups.size());
    second.reserve(groups.size());
    double start = 0;
    for (const DataGroup& g : groups) {
        // Loading stops at the first group that does not fit, because of a non-finite number or a
        // full set, and all later groups are dropped.
        if (!groupFits(g, int(first.size()), int(second.size()))) break;
        if (g.has1) first.push_back(ChartPoint{g.x1, g.y1, label1, kSeriesColour});
        if (g.has2) second.push_back(ChartPoint{g.x2, g.y2, label2, kSeriesColour});
        TwoSeries = true;
        // Called for each group with the running first-set count, so window-start uses are counted
        // as single adds would count them. The last result is the start that gets applied.
        start = takeWindowStart(int(first.size()));
    }
    if (TwoSeries) {
        chart.firstPoints().addMany(std::move(first));
        chart.secondPoints().addMany(std::move(second));
        chart.firstPoints().active = chart.secondPoints().active = OriginalData;
        PointCountText = QStringLiteral("Pt = ") + QString::number(chart.firstPoints().count());
        applyWindow(start);
        Repaint();
        SyncTrackBars();
    }
    // The arrays are copied and a fit is tried even when no group was taken; SplineClick returns
    // at once while the first set is empty.
    CopySeriesToArrays();
    SplineClick();
    Repaint();
}

void ViewerModel::LoadChart(const ChartModel& loaded)
{
    // The whole chart is replaced, including axes and visibility flags, some of which are
    // overridden below.
    chart = loaded;
    // The read-out names take the loaded axis titles as they are, without the " = " that
    // SetCaptions appends.
    XName = chart.bottom.title;
    YName = chart.left.title;
    // Fitted lines are not kept from the file; SplineClick rebuilds them when a method is chosen.
    chart.firstLine().clear();
    chart.secondLine().clear();
    CopySeriesToArrays();
    SeriesColor1 = chart.firstPoints().colour;
    SeriesColor2 = chart.secondPoints().colour;
    chart.firstPoints().active = chart.secondPoints().active = true;
    TwoSeries = true;
    chart.firstLine().active = chart.secondLine().active = false;
    PointCountText = QStringLiteral("Pts = ") + QString::number(chart.firstPoints().count());
    // A zoom saved against the old chart no longer applies, so it is dropped.
    beforeZoom_.reset();
    ShowLastPoints();
    SplineClick();
    changed();
}

std::optional<PointHit> ViewerModel::HitTest(const QPointF& p, const PlotMapper& m) const
{
    if (!m.plot.contains(p)) return std::nullopt;
    // Bars first, the second data set's on top.
    const std::vector<int> bars = shownBars(chart);
    // Searching a value window half a group wide, plus one pixel, on each side of the press
    // catches every bar that could cover it.
    const double halfGroup = bars.size() * m.barWidth / 2.0 + 1;
    const double xlo = m.toValueX(p.x() - halfGroup), xhi = m.toValueX(p.x() + halfGroup);
    // Slots are walked from the last, so where bars overlap, the one standing later in the order
    // wins.
    for (int slot = int(bars.size()) - 1; slot >= 0; --slot) {
        const ChartSeries& s = chart.series[size_t(bars[size_t(slot)])];
        const auto& pts = s.points();
        const PointSpan drawn = barPoints(m, s);   // only bars that are drawn are hit
        auto a = std::lower_bound(drawn.first, drawn.last, std::min(xlo, xhi),
                                  [](const ChartPoint& q, double v) { return q.x < v; });
        // The hit's index counts from the start of the series, not of the drawn span, which is
        // what the point edits take.
        for (auto it = a; it != drawn.last && it->x <= std::max(xlo, xhi); ++it)
            if (barRect(m, it->x, it->y, slot, int(bars.size())).contains(p))
                return PointHit{bars[size_t(slot)], int(it - pts.begin())};
    }
    // Then a fitted line's points, within a few pixels.
    for (int i : {int(ChartModel::SecondLine), int(ChartModel::FirstLine)}) {
        const ChartSeries& s = chart.series[size_t(i)];
        if (!s.active) continue;
        const auto& pts = s.points();
        // A press within 3 pixels of a fitted sample counts, and the 4-pixel X window covers that
        // distance. The second line is tried first.
        const double lo = m.toValueX(p.x() - 4), hi = m.toValueX(p.x() + 4);
        auto a = std::lower_bound(pts.begin(), pts.end(), std::min(lo, hi),
                                  [](const ChartPoint& q, double v) { return q.x < v; });
        for (auto it = a; it != pts.end() && it->x <= std::max(lo, hi); ++it) {
            const QPointF q(m.toPixelX(it->x), m.toPixelY(it->y));
            if (std::abs(q.x() - p.x()) <= 3 && std::abs(q.y() - p.y()) <= 3) return PointHit{i, int(it - pts.begin())};
        }
    }
    return std::nullopt;
}
