#pragma once
#include <QColor>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "viewer/chart_model.h"

class Prompt;

// Pixel <-> value mapping of the plot rectangle for the two axes. The
// bottom axis's range maps onto the plot less insetX pixels at either side.
// Any finite range maps without overflowing. barWidth is the width in pixels
// of each bar as this drawing stands them.
struct PlotMapper {
    QRectF plot;
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    double insetX = 0;
    double barWidth = 0;
    double toPixelX(double v) const;
    double toPixelY(double v) const;
    double toValueX(double px) const;
    double toValueY(double py) const;
};

// How a drawing of chart into plot maps: the axes' ranges as they are, the
// bottom one inset by half the width of the bars standing at one X, so that
// the bars of the first and the last point in range stand inside the plot.
// The bars are maxBarWidth wide where the points are far enough apart; where
// they stand closer (a narrow plot, a dense range, the two sets at
// different X) the bars narrow, to one pixel at least, so that the bars of
// neighbouring X keep a gap, whichever set they belong to.
// A range of no width is widened around its value.
PlotMapper plotMapper(const ChartModel& chart, const QRectF& plot, int maxBarWidth);

// A run of a series' points, in X order.
struct PointSpan {
    std::vector<ChartPoint>::const_iterator first, last;
};
// The points of s whose bars a drawing through m shows: those with X inside
// the bottom axis's range, which the inset keeps whole inside the plot. A
// point outside the range shows no bar, not even a part of one at the edge.
PointSpan barPoints(const PlotMapper& m, const ChartSeries& s);

// A bar's rectangle in pixels: bars of the shown point series stand side by
// side around their X, each m.barWidth wide, from the origin to their value.
QRectF barRect(const PlotMapper& m, double x, double y, int slot, int slotCount);
// The shown point series, in the order their bars stand side by side.
std::vector<int> shownBars(const ChartModel& m);

struct PointHit {
    int series = -1;   // ChartModel::Index
    int index = -1;
};

// One text-file group: a data set's pair may be absent (a filler line).
struct DataGroup {
    bool has1 = true, has2 = true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Everything the "Data viewer" window decides, without the window: the data
// sets, the sliding window of the last points, fitting, zoom, pan, the
// crosshair's read-outs and the point edits. The window draws chart and
// shows the texts below.
class ViewerModel {
public:
    explicit ViewerModel(Prompt* prompt);

    ChartModel chart;

    // The value arrays the fits read, as the last copy from the point series left them.
    std::vector<double> PointsX, PointsY, Points2X, Points2Y;
    int PointsLastIndex = 0, Points2LastIndex = 0;

    // The axis views kept at the last track-bar synchronisation.
    double BottomSpan = 0, BottomMin = 0, BottomMax = 0;
    double LeftSpan = 0, LeftMin = 0, LeftMax = 0;

    int Digits = 2;
    int CrossX = -1, CrossY = -1;
    bool SyncingTrackBars = false;
    QColor SeriesColor1 = QColor(0x00, 0xFF, 0x00);
    QString SeriesName1;
    QColor SeriesColor2 = QColor(0xFF, 0x00, 0x00);
    QString SeriesName2;
    bool TwoSeries = false;
    int WindowSize = 16;
    int BarWidth = 15;
    double WindowStart = 0;   // days; 0 means none
    int WindowStartCount = 0;

    // Controls' states and texts.
    int TrackBar3 = 0, TrackBar4 = 0;   // -100..100; horizontal, vertical
    int FitMethod = 0;                  // 0 None, 1 Cubic Spline, 2 Beta Spline, 3 Linear
    bool OriginalData = true, Marker = false, WhiteBackground = false;
    QString GroupCaption = QStringLiteral("Ydata");
    QString XName = QStringLiteral("X :"), YName = QStringLiteral("Y:");
    QString XValueText = QStringLiteral("0"), YValueText = QStringLiteral("0");
    QString PointCountText = QStringLiteral("---");

    // The window hooks in here: a change to draw, the track bars to move,
    // the chart to take the focus.
    std::function<void()> onChanged;
    std::function<void()> onTrackBars;
    std::function<void()> onFocus;

    // Set-up by the owner.
    void SetCaptions(const QString& group, const QString& xName, const QString& yName);
    void SetTitles(const QString& leftAxis, const QString& title, const QString& bottomAxis, const QString& foot);
    void SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2);
    void SetWindowStart(int count, double start);

    // Adds (x1, y1) to the first data set and (x2, y2) to the second; refused
    // (false, nothing changed) when a number is not finite or a set is full.
    bool AddPoint(double x1, double y1, double x2, double y2);

    void CopySeriesToArrays();
    void ShowLastPoints();
    void RefreshFromSeries();
    void SyncTrackBars();
    void ZoomOut();

    // Fitting.
    void SplineClick();
    void TipoChange();
    void SetFitMethod(int index);   // the combo's choice, then TipoChange

    // The +-15 % buttons.
    void ZoomXMinus();
    void ZoomXPlus();
    void ZoomYMinus();
    void ZoomYPlus();

    // Pans by a track bar's position (ignored while the bars are synchronised).
    void TrackBar3Change(int position);
    void TrackBar4Change(int position);

    // The chart's own mouse gestures, in axis values.
    void ZoomToRect(double x0, double x1, double y0, double y1);
    void UndoZoom();
    void Scroll(double dx, double dy);

    // Crosshair: a mouse move at (x, y) in chart pixels.
    void MouseMove(int x, int y, const PlotMapper& mapper);
    void AfterDraw() { CrossX = CrossY = -1; }

    // View options.
    void ToggleMarker();
    void ToggleOriginalData();
    void ToggleWhiteBackground();
    void SetLegendVisible(bool visible);

    // Point edits: a point index that no longer exists is ignored. Apply
    // returns the point's index after it was put back, or -1.
    int ApplyPointValue(int series, int index, double y);
    bool DeletePoint(int series, int index);

    // Replaces the data by a text file's groups / the chart by a read chart file.
    void LoadGroups(const std::vector<DataGroup>& groups);
    void LoadChart(const ChartModel& loaded);

    // The first and last point of the first data set inside the bottom
    // axis's range, or false when none is.
    bool ShownRange(int& first, int& last) const;

    // A press at pixel p on a point of a shown series.
    std::optional<PointHit> HitTest(const QPointF& p, const PlotMapper& mapper) const;

    // Draws: automatic axes follow the data, the crosshair is forgotten.
    void Repaint();

private:
    // One use of the last-points window with n points in the first set: the
    // fixed start it takes (counted), or 0 for the last points.
    double takeWindowStart(int n);
    void applyWindow(double start);
    void changed();
    void fitFailed(int status, int set);
    void fillLine(ChartSeries& line, class TCurveBase& curve, double xmin, double xmax, const QString& name,
                  const QColor& colour);

    Prompt* prompt_;
    struct SavedAxes {
        ChartAxis bottom, left;
    };
    std::optional<SavedAxes> beforeZoom_;
};

// The message for a fit's failed status; set is 1 or 2.
QString fitErrorText(int status, int set);
// A colour as the 0x00BBGGRR number the points are labelled with.
unsigned colourNumber(const QColor& colour);
