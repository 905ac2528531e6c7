// The chart viewer with a full day (1,500 points per data set): feeding it,
// fitting each curve, and redrawing while the horizontal track bar pans.
// Run by hand:  build/bench/bench_viewer
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/fakes.h"
#include "viewer/chart_canvas.h"
#include "viewer/gview.h"

namespace {

constexpr int kPoints = 1500;

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back(), ms.size());
}

// One redraw as the screen gets it: the chart brought in step with the
// model and painted into an image of the window's size.
double redraw(TGview& v, QImage& image)
{
    QElapsedTimer t;
    t.start();
    v.canvas()->refreshNow();
    QPainter p(&image);
    v.canvas()->renderTo(p, QRectF(image.rect()));
    p.end();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakePrompt prompt;
    TGview v(&prompt);
    v.SetSeries(QColor(0, 0x80, 0), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
    v.resize(921, 506);
    v.show();
    QApplication::processEvents();

    // A day from midnight, one record a minute or so.
    const double day = 46192.0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPoints; ++i) {
        const double x = day + i / double(kPoints);
        const double sun = std::max(0.0, std::sin((i / double(kPoints) - 0.25) * 2 * M_PI));
        v.AddPoint(x, 2500 * sun + 50 * std::sin(i * 0.37), x, 500 + 200 * std::cos(i * 0.05));
    }
    std::printf("%-44s %7.2f ms (%.1f us per point)\n", "AddPoint x 1500, no fit", t.nsecsElapsed() / 1e6,
                t.nsecsElapsed() / 1e3 / kPoints);

    for (int method : {1, 2, 3}) {
        std::vector<double> ms;
        for (int r = 0; r < 20; ++r) {
            t.restart();
            v.model().SetFitMethod(method);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        const char* names[] = {"", "fit both sets: Cubic Spline (2 x 1001 pts)", "fit both sets: Beta Spline",
                               "fit both sets: Linear"};
        report(names[method], ms);
    }
    v.model().SetFitMethod(1);
    std::printf("%-44s %d and %d points, %zu messages\n", "fitted lines", v.model().chart.firstLine().count(),
                v.model().chart.secondLine().count(), prompt.boxes.size());

    // One added point with the spline chosen: the whole refit runs each time.
    {
        std::vector<double> ms;
        for (int r = 0; r < 20; ++r) {
            const double x = day + 1 + r / 1440.0;
            t.restart();
            v.AddPoint(x, 100, x, 100);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        report("AddPoint with Cubic Spline refit", ms);
    }

    QImage image(v.canvas()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Panning the last-points window (17 bars shown) across the day.
    v.model().ShowLastPoints();
    v.model().SyncTrackBars();
    {
        std::vector<double> ms;
        for (int p = -100; p <= 100; p += 2) {
            v.model().TrackBar3Change(p);
            ms.push_back(redraw(v, image));
        }
        report("pan redraw, last-points window", ms);
    }
    // Zoomed out: all 3,000 bars and both fitted lines in view.
    v.model().ZoomOut();
    {
        std::vector<double> ms;
        for (int p = -100; p <= 100; p += 2) {
            v.model().TrackBar3Change(p);
            ms.push_back(redraw(v, image));
        }
        report("pan redraw, whole day in view", ms);
    }
    return 0;
}
