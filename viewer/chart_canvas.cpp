#include "viewer/chart_canvas.h"

#include <QCategoryAxis>
#include <QGraphicsItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/datetime.h"

namespace {

// Labels at `ticks` evenly spaced values from lo to hi (both included). A
// category axis labels the end of each category, so the first category
// starts just before lo; a label equal to one before it is left out.
void setTicks(QCategoryAxis* axis, double lo, double hi, int ticks, const std::function<QString(double)>& text)
{
    QStringList labels;
    QList<double> ends;
    for (int i = 0; i < ticks; ++i) {
        const double v = lerpFinite(lo, hi, i / double(ticks - 1));
        const QString label = text(v);
        if (label.isEmpty() || labels.contains(label) || (!ends.isEmpty() && v <= ends.last())) continue;
        labels << label;
        ends << v;
    }
    if (labels == axis->categoriesLabels()) {
        bool same = true;
        for (int i = 0; i < labels.size(); ++i) same = same && axis->endValue(labels[i]) == ends[i];
        if (same) return;
    }
    for (const QString& old : axis->categoriesLabels()) axis->remove(old);
    if (labels.isEmpty()) return;
    axis->setStartValue(lerpFinite(lo, hi, -1e-6));
    for (int i = 0; i < labels.size(); ++i) axis->append(labels[i], ends[i]);
}

// How the chart lays labels out: each of n labels gets an equal share of the
// axis (one share more than there are labels, for the axis's start) less
// its padding (4 pixels a side), and a label larger than its share is cut
// short. kLabelRoom covers that padding and the text's own margins, with a
// few pixels of air.
constexpr double kLabelRoom = 12;

// How many evenly spaced labels an axis of axisLength pixels shows when each
// label is labelLength pixels along it: as many as the chart draws whole, at
// least the two ends and at most `most`.
int fittingTicks(double axisLength, double labelLength, int most)
{
    const int fit = int(std::floor(axisLength / (labelLength + kLabelRoom))) - 1;
    return std::clamp(fit, 2, std::max(most, 2));
}

// A label's size as the chart draws it, its lines given in HTML.
QSizeF labelSize(const QFont& font, const QString& html)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    doc.setHtml(html);
    return QSizeF(doc.idealWidth(), doc.size().height());
}

QColor textColourOn(const QColor& background)
{
    return background.lightness() > 128 ? QColor(Qt::black) : QColor(0xC0, 0xC0, 0xC0);
}

} // namespace

// Bars and marks of the point series, drawn over the grid and under the lines.
class PlotOverlay : public QGraphicsItem {
public:
    PlotOverlay(ChartCanvas& canvas, QGraphicsItem* parent) : QGraphicsItem(parent), canvas_(canvas) {}
    QRectF boundingRect() const override { return canvas_.chart_->rect(); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ViewerModel& vm = canvas_.model_;
        const PlotMapper m = canvas_.mapper();
        p->save();
        p->setClipRect(m.plot);   // bars past the top or the bottom, marks at the edge
        const std::vector<int> bars = shownBars(vm.chart);
        struct Mark {
            QRectF bar;
            double x, y;
        };
        std::vector<Mark> marks;   // drawn over every bar
        for (size_t slot = 0; slot < bars.size(); ++slot) {
            const ChartSeries& s = vm.chart.series[size_t(bars[slot])];
            // Only points in the axis's range: their bars stand whole inside the plot.
            const PointSpan span = barPoints(m, s);
            const auto first = span.first, last = span.last;
            // Many bars to a pixel (a whole day in view): one plain bar per
            // pixel column, the tallest, instead of thousands drawn over each other.
            const bool dense = (last - first) > m.plot.width() / 3;
            const QColor fill = s.colour;
            const QPen outline(fill.darker(160), 1);
            auto draw = [&](const ChartPoint& pt) {
                const QRectF r = barRect(m, pt.x, pt.y, int(slot), int(bars.size()));
                const QColor own = pt.colour == kSeriesColour ? fill : QColor::fromRgb(pt.colour & 0xFFFFFF);
                if (dense) {
                    p->fillRect(r, own);
                    return;
                }
                // Embossed look: lighter on the left, darker on the right, a shadow behind.
                QLinearGradient g(r.topLeft(), r.topRight());
                g.setColorAt(0, own.lighter(140));
                g.setColorAt(1, own.darker(130));
                p->fillRect(r.translated(2, 2), QColor(0, 0, 0, 90));
                p->fillRect(r, g);
                p->setPen(outline);
                p->drawRect(r);
                if (s.marksVisible) marks.push_back({r, pt.x, pt.y});
            };
            if (!dense) {
                for (auto it = first; it != last; ++it) draw(*it);
                continue;
            }
            const ChartPoint* best = nullptr;
            int column = 0;
            for (auto it = first; it != last; ++it) {
                const int c = int(std::floor(m.toPixelX(it->x)));
                if (best && c == column) {
                    if (std::abs(it->y) > std::abs(best->y)) best = &*it;
                    continue;
                }
                if (best) draw(*best);
                best = &*it;
                column = c;
            }
            if (best) draw(*best);
        }
        // Marks: the point's time and value above its bar.
        p->setPen(Qt::black);
        for (const Mark& k : marks) {
            const QString text = dt::timeText(dt::toTime(k.x)) + QLatin1Char('\n') + formatMarkNumber(k.y);
            const QRectF box = p->fontMetrics().boundingRect(QRect(0, 0, 400, 100), 0, text).adjusted(-3, -1, 3, 1);
            const QRectF at(QPointF(k.bar.center().x() - box.width() / 2, k.bar.top() - box.height() - 4), box.size());
            p->fillRect(at, QColor(255, 255, 210));
            p->drawRect(at);
            p->drawText(at, Qt::AlignCenter, text);
        }
        p->restore();
    }

private:
    ChartCanvas& canvas_;
};

// Crosshair, zoom rectangle and foot text, above everything.
class TopOverlay : public QGraphicsItem {
public:
    TopOverlay(ChartCanvas& canvas, QGraphicsItem* parent) : QGraphicsItem(parent), canvas_(canvas) {}
    QRectF boundingRect() const override { return canvas_.chart()->rect(); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    ChartCanvas& canvas_;
};

ChartCanvas::ChartCanvas(ViewerModel& model, QWidget* parent) : QChartView(parent), model_(model)
{
    chart_ = new QChart();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignRight);
    bottom_ = new QCategoryAxis(chart_);
    left_ = new QCategoryAxis(chart_);
    for (QCategoryAxis* a : {bottom_, left_}) a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart_->addAxis(bottom_, Qt::AlignBottom);
    chart_->addAxis(left_, Qt::AlignLeft);
    // Series order of the legend: first line, first points, second line, second points.
    for (int k = 0; k < 2; ++k) {
        lines_[k] = new QLineSeries(chart_);
        pointMarkers_[k] = new QScatterSeries(chart_);
        pointMarkers_[k]->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        pointMarkers_[k]->setMarkerSize(10);
    }
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(lines_[0]), static_cast<QAbstractSeries*>(pointMarkers_[0]),
                               static_cast<QAbstractSeries*>(lines_[1]), static_cast<QAbstractSeries*>(pointMarkers_[1])}) {
        chart_->addSeries(s);
        s->attachAxis(bottom_);
        s->attachAxis(left_);
    }
    setChart(chart_);
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setRubberBand(QChartView::NoRubberBand);
    setFocusPolicy(Qt::StrongFocus);

    overlay_ = new PlotOverlay(*this, chart_);
    overlay_->setZValue(3.5);   // over grid and axes, under the series
    top_ = new TopOverlay(*this, chart_);
    top_->setZValue(1000);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { scheduleRefresh(); });
    refreshNow();
}

void ChartCanvas::scheduleRefresh()
{
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshQueued_) refreshNow();
    });
}

void ChartCanvas::refreshNow()
{
    refreshQueued_ = false;
    model_.chart.applyAutomaticScaling();
    syncLook();
    syncSeries();
    syncAxes();
    // A complete drawing forgets the crosshair.
    model_.AfterDraw();
    overlay_->update();
    top_->update();
}

void ChartCanvas::syncLook()
{
    const ChartModel& m = model_.chart;
    const QColor ink = textColourOn(m.background);
    chart_->setBackgroundBrush(m.background);
    chart_->setBackgroundRoundness(0);
    chart_->setTitle(m.title);
    chart_->setTitleBrush(m.background.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white));
    chart_->legend()->setVisible(m.legendVisible);
    chart_->legend()->setLabelColor(ink);
    for (QAbstractAxis* a : {static_cast<QAbstractAxis*>(bottom_), static_cast<QAbstractAxis*>(left_)}) {
        a->setLabelsColor(ink);
        a->setTitleBrush(ink);
        a->setGridLineColor(m.gridColour);
        a->setLinePenColor(m.gridColour);
    }
    bottom_->setTitleText(m.bottom.title);
    left_->setTitleText(m.left.title);
    bottom_->setTitleVisible(!m.bottom.title.isEmpty());
    left_->setTitleVisible(!m.left.title.isEmpty());
}

void ChartCanvas::syncSeries()
{
    const ChartModel& m = model_.chart;
    const int lineIndex[2] = {ChartModel::FirstLine, ChartModel::SecondLine};
    const int pointIndex[2] = {ChartModel::FirstPoints, ChartModel::SecondPoints};
    for (int k = 0; k < 2; ++k) {
        const ChartSeries& line = m.series[size_t(lineIndex[k])];
        if (lineRevision_[k] != line.revision()) {
            QList<QPointF> pts;
            pts.reserve(line.count());
            for (const ChartPoint& p : line.points()) pts.append(QPointF(p.x, p.y));
            lines_[k]->replace(pts);
            lineRevision_[k] = line.revision();
        }
        lines_[k]->setName(line.title);
        QPen pen(line.colour);
        pen.setWidth(2);
        lines_[k]->setPen(pen);
        lines_[k]->setVisible(line.active);
        const ChartSeries& points = m.series[size_t(pointIndex[k])];
        pointMarkers_[k]->setName(points.title);
        pointMarkers_[k]->setColor(points.colour);
        pointMarkers_[k]->setBorderColor(points.colour.darker(160));
    }
    // The legend lists all four series whether shown or not; a hidden one is greyed.
    const QList<QLegendMarker*> markers = chart_->legend()->markers();
    const QColor ink = textColourOn(m.background);
    const bool shown[4] = {m.series[0].active, m.series[1].active, m.series[2].active, m.series[3].active};
    for (int i = 0; i < markers.size() && i < 4; ++i) {
        markers[i]->setVisible(true);
        markers[i]->setLabelBrush(shown[i] ? ink : QColor(0x70, 0x70, 0x70));
    }
}

void ChartCanvas::syncAxes()
{
    // The chart maps its whole plot: its bottom range is the mapper's, widened
    // by the bars' inset, so lines, grid and labels stand where the bars do.
    const PlotMapper m = mapper();
    bottom_->setRange(m.toValueX(m.plot.left()), m.toValueX(m.plot.right()));
    left_->setRange(m.ymin, m.ymax);
    const auto dateTime = [](double v) {
        return formatAxisDateTime(v).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    const auto number = [](double v) { return formatAxisNumber(v); };
    // As many labels as the plot has room for, up to the design's 6 (5 on the
    // left), so that each shows its date and time or its number whole: a large
    // font or a narrow window gives fewer. The widest of the most labels
    // stands for all of them.
    const auto widest = [](const QFont& font, double lo, double hi, int most, const auto& text) {
        QSizeF size;
        for (int i = 0; i < most; ++i) size = size.expandedTo(labelSize(font, text(lerpFinite(lo, hi, i / double(most - 1)))));
        return size;
    };
    const int bottomTicks =
        fittingTicks(m.plot.width(), widest(bottom_->labelsFont(), m.xmin, m.xmax, 6, dateTime).width(), 6);
    const int leftTicks = fittingTicks(m.plot.height(), widest(left_->labelsFont(), m.ymin, m.ymax, 5, number).height(), 5);
    setTicks(bottom_, m.xmin, m.xmax, bottomTicks, dateTime);
    setTicks(left_, m.ymin, m.ymax, leftTicks, number);
}

PlotMapper ChartCanvas::mapper() const { return plotMapper(model_.chart, chart_->plotArea(), model_.BarWidth); }

QPoint ChartCanvas::pointPixel(int series, int index) const
{
    const ChartModel& cm = model_.chart;
    if (series < 0 || series > 3 || !cm.series[size_t(series)].validIndex(index)) return QPoint();
    const ChartSeries& s = cm.series[size_t(series)];
    const PlotMapper m = mapper();
    QPointF at(m.toPixelX(s.x(index)), m.toPixelY(s.y(index)));
    if (s.kind == ChartSeries::Kind::Bar) {
        const std::vector<int> bars = shownBars(cm);
        const auto slot = std::find(bars.begin(), bars.end(), series);
        if (slot != bars.end())
            at = barRect(m, s.x(index), s.y(index), int(slot - bars.begin()), int(bars.size()))
                     .center();
    }
    return mapFromScene(chart_->mapToScene(at));
}

void TopOverlay::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    const ViewerModel& vm = canvas_.model_;
    const PlotMapper m = canvas_.mapper();
    if (vm.CrossX != -1) {
        p->setPen(QPen(QColor(255, 0, 0), 1));
        const QPointF at = canvas_.chart()->mapFromScene(canvas_.mapToScene(QPoint(vm.CrossX, vm.CrossY)));
        p->drawLine(QPointF(at.x(), m.plot.top()), QPointF(at.x(), m.plot.bottom()));
        p->drawLine(QPointF(m.plot.left(), at.y()), QPointF(m.plot.right(), at.y()));
    }
    if (canvas_.drag_ == ChartCanvas::Drag::Zoom) {
        p->setPen(QPen(textColourOn(vm.chart.background), 1, Qt::DashLine));
        p->drawRect(QRectF(canvas_.dragStart_, canvas_.dragNow_).normalized());
    }
    if (!vm.chart.foot.isEmpty()) {
        p->setPen(QColor(0xC0, 0xC0, 0xC0));
        const QRectF r = boundingRect();
        p->drawText(QRectF(r.left(), r.bottom() - 18, r.width(), 16), Qt::AlignCenter, vm.chart.foot);
    }
}

void ChartCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = chart_->mapFromScene(mapToScene(event->position().toPoint()));
    if (const auto hit = model_.HitTest(at, mapper())) {
        // A press on a point starts no zoom or scroll.
        emit pointPressed(hit->series, hit->index, event->button(), pointPixel(hit->series, hit->index));
        return;
    }
    if (!mapper().plot.contains(at)) return;
    dragStart_ = dragNow_ = at;
    drag_ = event->button() == Qt::LeftButton ? Drag::Zoom : event->button() == Qt::RightButton ? Drag::Scroll : Drag::None;
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint px = event->position().toPoint();
    const QPointF at = chart_->mapFromScene(mapToScene(px));
    if (drag_ == Drag::Scroll) {
        const PlotMapper m = mapper();
        const double dx = m.toValueX(dragNow_.x()) - m.toValueX(at.x());
        const double dy = m.toValueY(dragNow_.y()) - m.toValueY(at.y());
        dragNow_ = at;
        model_.Scroll(dx, dy);
        refreshNow();
    } else if (drag_ == Drag::Zoom) {
        dragNow_ = at;
    }
    // The crosshair in the plot's own pixels.
    const PlotMapper m = mapper();
    model_.MouseMove(int(std::floor(at.x())), int(std::floor(at.y())), m);
    if (model_.CrossX != -1) {
        // Kept in the view's pixels for drawing.
        model_.CrossX = px.x();
        model_.CrossY = px.y();
    }
    emit readoutsChanged();
    top_->update();
}

void ChartCanvas::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    if (model_.CrossX == -1) return;
    // The read-outs keep their last texts, as when the pointer moves off the plot.
    model_.CrossX = model_.CrossY = -1;
    top_->update();
}

bool ChartCanvas::viewportEvent(QEvent* event)
{
    // The scroll area keeps its viewport's leave to itself.
    if (event->type() == QEvent::Leave) leaveEvent(event);
    return QChartView::viewportEvent(event);
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    const Drag was = drag_;
    drag_ = Drag::None;
    if (was != Drag::Zoom) return;
    const QPointF end = chart_->mapFromScene(mapToScene(event->position().toPoint()));
    const PlotMapper m = mapper();
    if (end.x() < dragStart_.x() || end.y() < dragStart_.y()) {
        model_.UndoZoom();
    } else if (end.x() - dragStart_.x() > 3 && end.y() - dragStart_.y() > 3) {
        model_.ZoomToRect(m.toValueX(dragStart_.x()), m.toValueX(end.x()), m.toValueY(end.y()),
                          m.toValueY(dragStart_.y()));
    }
    refreshNow();
}

void ChartCanvas::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    scheduleRefresh();
}

QImage ChartCanvas::picture(const QSize& size)
{
    refreshNow();
    const QSize s = size.isValid() ? size : viewport()->size();
    QImage image(s, QImage::Format_ARGB32_Premultiplied);
    image.fill(model_.chart.background);
    QPainter p(&image);
    renderTo(p, QRectF(QPointF(0, 0), s));
    return image;
}

void ChartCanvas::renderTo(QPainter& painter, const QRectF& target)
{
    const int crossX = model_.CrossX;
    model_.CrossX = -1;   // the crosshair is no part of a picture
    scene()->render(&painter, target, chart_->sceneBoundingRect(), Qt::IgnoreAspectRatio);
    model_.CrossX = crossX;
}
