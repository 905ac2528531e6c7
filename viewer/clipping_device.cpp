/*
 * A paint engine that sits between a painter and a target painter. Each draw call measures the
 * shape's device extent against the current clip. A shape wholly outside is dropped, one wholly
 * inside passes on with the painter's state copied, and one crossing the clip's edge has its fill
 * and stroke outline intersected with the clip path and filled. The clip is recomputed only after
 * Qt marks clip state dirty. ClippingDevice owns the engine and reports the given size and dpi for
 * layout.
 */
#include "viewer/clipping_device.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <cmath>

class ClippingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating any, so calls arrive here with the
    // painter's own transform and clip still available.
    explicit ClippingEngine(QPainter& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}

    bool begin(QPaintDevice*) override
    {
        // A new painting may carry a different clip, so the first draw reads it afresh.
        clipDirty_ = true;
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        // Only clip changes are tracked; sync reads every other part of the state from the painter
        // at draw time.
        if (state.state() & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) clipDirty_ = true;
    }

    void drawPath(const QPainterPath& path) override { draw(path, true); }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0) return;
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i) path.lineTo(points[i]);
        // A polyline stays open and, through the fill flag, is stroked but never filled.
        if (mode != PolylineMode) path.closeSubpath();
        path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        draw(path, mode != PolylineMode);
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QTransform t = painter()->combinedTransform();
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        // The two-pixel margin allows for glyphs that reach past their advance box. Text wholly
        // inside is passed on as text.
        switch (where(t.mapRect(box.adjusted(-2, -2, 2, 2)))) {
        case Where::Outside: return;
        case Where::Inside:
            sync(t);
            out_.setFont(item.font());
            out_.drawText(at, item.text());
            return;
        case Where::Across:
            // Qt's own text drawing: the glyphs' outlines, filled through
            // drawPath, which cuts them at the clip.
            QPaintEngine::drawTextItem(at, item);
            return;
        }
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        QRectF target = r, source = sr;
        if (cutImage(target, source)) out_.drawPixmap(target, pm, source);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override
    {
        QRectF target = r, source = sr;
        if (cutImage(target, source)) out_.drawImage(target, image, source, flags);
    }

    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& offset) override
    {
        const QTransform t = painter()->combinedTransform();
        if (where(t.mapRect(r)) == Where::Outside) return;
        sync(t);
        out_.drawTiledPixmap(r, pm, offset);
    }

private:
    // Where a shape stands: Inside passes on whole, Outside is dropped, Across is cut at the clip.
    enum class Where { Inside, Outside, Across };

    void refreshClip()
    {
        if (!clipDirty_) return;
        clipDirty_ = false;
        QPainter* p = painter();
        clipped_ = p->hasClipping();
        // The clip is kept in device coordinates so that any transform can be compared against it.
        clip_ = clipped_ ? p->combinedTransform().map(p->clipPath()) : QPainterPath();
        clipBox_ = clip_.boundingRect();
        QPainterPath box;
        box.addRect(clipBox_);
        // Subtracting both ways proves the clip equals its bounding box, as a plot's rectangle
        // does; containment can then be tested with a cheap rectangle check.
        clipIsBox_ = clipped_ && (clip_.subtracted(box).isEmpty() && box.subtracted(clip_).isEmpty());
    }

    // Where a shape whose painted pixels lie within `extent` (device
    // coordinates) stands against the clip.
    Where where(const QRectF& extent)
    {
        // A box that meets the clip's bounds but not a non-rectangular clip still counts as
        // Across, and its cut then comes out empty.
        refreshClip();
        if (!clipped_) return Where::Inside;
        if (!clipBox_.intersects(extent)) return Where::Outside;
        if (clipIsBox_ ? clipBox_.contains(extent) : clip_.contains(extent)) return Where::Inside;
        return Where::Across;
    }

    void sync(const QTransform& t)
    {
        QPainter* p = painter();
        // The combined transform lets the untransformed shapes land where the painter would have
        // put them.
        out_.setTransform(t);
        out_.setPen(p->pen());
        out_.setBrush(p->brush());
        out_.setBrushOrigin(p->brushOrigin());
        out_.setFont(p->font());
        out_.setOpacity(p->opacity());
        out_.setBackgroundMode(p->backgroundMode());
        out_.setBackground(p->background());
        // Hints are cleared first, so a hint that is off on the source is also off on the target.
        out_.setRenderHints(out_.renderHints(), false);
        out_.setRenderHints(p->renderHints(), true);
    }

    // Qt draws a zero-width pen as a one-pixel cosmetic line.
    static bool cosmetic(const QPen& pen) { return pen.isCosmetic() || pen.widthF() == 0; }

    // Half the room a stroke takes beyond its line, in device pixels, with
    // some to spare for caps and joins.
    static double strokeMargin(const QPen& pen, const QTransform& t)
    {
        if (pen.style() == Qt::NoPen) return 0;
        // The square root of the determinant is the transform's mean scale. Example: a
        // non-cosmetic width 2 at scale 2 with miter limit 2 gives 4·2+1 = 9 pixels.
        const double scale = std::sqrt(std::abs(t.determinant()));
        const double width = cosmetic(pen) ? std::max(1.0, pen.widthF()) : pen.widthF() * scale;
        return std::max(1.0, width) * std::max(2.0, pen.miterLimit()) + 1;
    }

    void draw(const QPainterPath& path, bool fill)
    {
        QPainter* p = painter();
        const QTransform t = p->combinedTransform();
        const QPen pen = p->pen();
        const QBrush brush = fill ? p->brush() : QBrush();
        const double margin = strokeMargin(pen, t);
        // The path's control points bound its curves, so the test never calls a shape outside when
        // part of it shows.
        switch (where(t.mapRect(path.controlPointRect()).adjusted(-margin, -margin, margin, margin))) {
        case Where::Outside: return;
        case Where::Inside:
            sync(t);
            if (!fill) out_.setBrush(Qt::NoBrush);
            out_.drawPath(path);
            return;
        case Where::Across: break;
        }
        // The device clip is mapped back into the path's own coordinates so both intersect in one
        // space. A transform without an inverse has no such mapping, and the shape is dropped.
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (!invertible) return;
        const QPainterPath clip = back.map(clip_);
        sync(t);
        if (brush.style() != Qt::NoBrush) out_.fillPath(path.intersected(clip), brush);
        if (pen.style() == Qt::NoPen) return;
        QPainterPathStroker stroker(pen);
        QPainterPath outline;
        // A cosmetic pen is stroked in device space and mapped back, so its outline keeps its
        // width in pixels at any scale.
        if (cosmetic(pen)) {
            stroker.setWidth(std::max(1.0, pen.widthF()));
            outline = back.map(stroker.createStroke(t.map(path)));
        } else {
            outline = stroker.createStroke(path);
        }
        // The stroke is drawn as a filled outline in the pen's brush, so a cut stroke keeps its
        // colour and width.
        out_.fillPath(outline.intersected(clip), pen.brush());
    }

    // Cuts a picture's target (and its source in step) to the clip's box;
    // false when nothing of it shows.
    bool cutImage(QRectF& target, QRectF& source)
    {
        // Only the clip's bounding box is used. A rotated transform or an empty target passes the
        // picture on whole.
        const QTransform t = painter()->combinedTransform();
        const Where w = where(t.mapRect(target));
        if (w == Where::Outside) return false;
        sync(t);
        if (w == Where::Inside || t.isRotating() || target.isEmpty()) return true;
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (!invertible) return false;
        const QRectF cut = target.intersected(back.mapRect(clipBox_));
        if (cut.isEmpty()) return false;
        // Example: a target 100 wide over a source 200 wide gives sx = 2; a cut starting 50 into
        // the target starts the source 100 in and is 100 wide.
        const double sx = source.width() / target.width(), sy = source.height() / target.height();
        source = QRectF(source.left() + (cut.left() - target.left()) * sx, source.top() + (cut.top() - target.top()) * sy,
                        cut.width() * sx, cut.height() * sy);
        target = cut;
        return true;
    }

    QPainter& out_;
    bool clipDirty_ = true;
    bool clipped_ = false;
    bool clipIsBox_ = false;
    QPainterPath clip_;   // device coordinates
    QRectF clipBox_;
};

ClippingDevice::ClippingDevice(QPainter& target, const QSize& size, int dpi)
    : engine_(std::make_unique<ClippingEngine>(target)), size_(size), dpi_(dpi)
{
}

ClippingDevice::~ClippingDevice() = default;

QPaintEngine* ClippingDevice::paintEngine() const { return engine_.get(); }

int ClippingDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    // Millimetres come from the pixels and dpi: 960 pixels at 96 dpi report 254 mm.
    case PdmWidthMM: return qRound(size_.width() * 25.4 / dpi_);
    case PdmHeightMM: return qRound(size_.height() * 25.4 / dpi_);
    case PdmNumColors: return 0xffffff;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi_;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
    }
}
