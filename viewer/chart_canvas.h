#pragma once
#include <QChartView>
#include <QPointer>
#include <cstdint>

#include "viewer/viewer_model.h"

class QLineSeries;
class QScatterSeries;
class QCategoryAxis;
class PlotOverlay;

// Draws a ViewerModel with QtCharts: the two fitted lines as line series,
// the point series as bars of our own on top of the plot, the crosshair, and
// a legend with all four series. Mouse gestures go back to the model: a
// press on a point is reported; otherwise a left drag zooms (to the right)
// or undoes the zoom (to the left), a right drag scrolls.
class ChartCanvas : public QChartView {
    Q_OBJECT
public:
    explicit ChartCanvas(ViewerModel& model, QWidget* parent = nullptr);

    // Brings the drawing in step with the model now (normally it follows
    // each change of the model on the next turn of the event loop).
    void refreshNow();
    void scheduleRefresh();
    PlotMapper mapper() const;
    // The pixel of a point as the drawing places it.
    QPoint pointPixel(int series, int index) const;
    // The whole chart as a picture, at the given size (the widget's when empty).
    QImage picture(const QSize& size = QSize());
    // Renders the chart into any paint device (SVG, printer).
    void renderTo(QPainter& painter, const QRectF& target);

signals:
    void pointPressed(int series, int index, Qt::MouseButton button, QPoint pixel);
    void readoutsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The pointer leaving the chart, however far it jumps, takes the crosshair with it.
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncSeries();
    void syncAxes();
    void syncLook();

    ViewerModel& model_;
    QChart* chart_;
    QLineSeries* lines_[2];
    QScatterSeries* pointMarkers_[2];   // empty: they stand for the bars in the legend
    // Both axes are linear in the model's own values (days, values) and carry
    // labels of our own formats at evenly spaced ticks.
    QCategoryAxis* bottom_;
    QCategoryAxis* left_;
    PlotOverlay* overlay_;
    QGraphicsItem* top_;
    std::uint64_t lineRevision_[2] = {~0ull, ~0ull};
    bool refreshQueued_ = false;
    // Mouse gesture under way.
    enum class Drag { None, Zoom, Scroll } drag_ = Drag::None;
    QPointF dragStart_, dragNow_;
    friend class PlotOverlay;
    friend class TopOverlay;
};
