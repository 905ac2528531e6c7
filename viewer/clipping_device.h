#pragma once
#include <QPaintDevice>
#include <QSize>
#include <memory>

class QPainter;
class ClippingEngine;

// A paint device that passes everything painted on it on to another painter
// and does the clipping itself. Qt's SVG generator drops clip rectangles, so
// a chart drawn straight into it shows what the plot's clip hides (lines
// running across the axis labels, bars outside the plot); drawn through this
// device it shows what the window shows. Shapes wholly inside the clip pass
// on as they are (lines stay lines, text stays text), shapes wholly outside
// are left out, and only those that cross its edge are cut: their filled area
// and the outline of their stroke become filled shapes.
class ClippingDevice : public QPaintDevice {
public:
    // `target` must be active for as long as this device is painted on; its
    // device's size and resolution should be `size` and `dpi`.
    ClippingDevice(QPainter& target, const QSize& size, int dpi);
    ~ClippingDevice() override;
    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<ClippingEngine> engine_;
    QSize size_;
    int dpi_;
};
