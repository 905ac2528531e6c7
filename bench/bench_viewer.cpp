// The chart viewer with a full day (1,500 points per data set): feeding it,
// fitting each curve, and redrawing while the horizontal track bar pans;
// then a text file of 200,000 points in descending X opened, and a large
// quick help file (128 KiB, 29,000 runs bold and plain by turns) shown.
// Run by hand:  build/bench/bench_viewer
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/fakes.h"
#include "viewer/data_text.h"
#include "viewer/quick_help.h"
#include "viewer/rtf_reader.h"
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

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // Open Text: 200,000 lines in descending X.
    {
        QByteArray text;
        text.reserve(kMaxSeriesPoints * 48);
        for (int i = kMaxSeriesPoints; i > 0; --i) {
            const QByteArray x = fixed6(day + i / 1440.0);
            text += x + ' ' + fixed6(i % 3000) + ' ' + x + ' ' + fixed6(500 + i % 700) + "\r\n";
        }
        QFile f(QStringLiteral("down.txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return 1;
        f.close();
        std::vector<double> ms;
        for (int r = 0; r < 5; ++r) {
            TGview fresh(&prompt);
            t.restart();
            fresh.LoadTextFile(QStringLiteral("down.txt"));
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (fresh.model().chart.firstPoints().count() != kMaxSeriesPoints) return 1;
        }
        report("Open Text, 200,000 points in descending X", ms);
    }
    // Help: a 128 KiB file of 29,000 runs, read, built and laid out in the window.
    {
        QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
        for (int i = 0; rtf.size() < 128 * 1024 - 16; ++i) rtf += i % 8 == 7 ? "{\\b ab}c\\par " : "{\\b ab}cd";
        rtf += "}";
        QDir().mkdir(QStringLiteral("Help"));
        QFile f(QStringLiteral("Help/View.rtf"));
        if (!f.open(QIODevice::WriteOnly) || f.write(rtf) != rtf.size()) return 1;
        f.close();
        const RtfRead read = readRtf(rtf);
        size_t runs = 0;
        for (const RtfParagraph& p : read.document->paragraphs) runs += p.runs.size();
        std::vector<double> ms;
        for (int r = 0; r < 5; ++r) {
            TGview owner(&prompt);
            t.restart();
            owner.Help1Click();
            QApplication::processEvents();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        char what[80];
        std::snprintf(what, sizeof what, "Help, %lld KiB, %zu runs", (long long)(rtf.size() / 1024), runs);
        report(what, ms);
    }
    return 0;
}
