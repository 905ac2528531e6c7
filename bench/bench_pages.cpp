// The chart page with a full day: 1,500 rows served by "/DataSeries" and drawn
// in headless Chromium. Prints the server's reply time, the time to the first
// drawn chart and the time of one redraw (the page redraws at every
// "/DataLast" poll). Run by hand:  build/bench/bench_pages [rows]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/form1.h"
#include "browser/headless_browser.h"
#include "records/string_grid.h"
#include "support/fakes.h"
#include "support/http_test_client.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Rows spread over the day, as the recorder leaves them.
void fillDay(StringGrid& basic, StringGrid& computed, int rows)
{
    basic.setSize(16, rows + 1);
    computed.setSize(10, rows + 1);
    for (int r = 0; r < rows; ++r) {
        const int s = int(qint64(r) * 86399 / rows);
        const QString time = QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
        basic.setCell(0, r, time);
        basic.setCell(5, r, QString::number(48 + 6.0 * r / rows, 'f', 2));
        computed.setCell(0, r, time);
        computed.setCell(2, r, QString::number(qMax(0.0, 2500 - std::abs(s - 43200) / 10.0), 'f', 1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 1500;
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    FakePlatform fp;
    TForm1 form(fp.platform());
    StringGrid basic, computed;
    fillDay(basic, computed, rows);
    form.WebBasicRows = &basic;
    form.WebComputedRows = &computed;
    QString error;
    if (!form.StartWebServer(0, &error, true)) {
        std::fprintf(stderr, "web server: %s\n", qPrintable(error));
        return 1;
    }
    const quint16 port = form.WebServerPort();

    // The server: building the reply alone, and a whole request on loopback.
    std::vector<double> build, roundTrip;
    qsizetype bytes = 0;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        form.BuildDataSeries();
        build.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const HttpReply r = pumpedGet(port, "/DataSeries");
        roundTrip.push_back(t.nsecsElapsed() / 1e6);
        bytes = r.body.size();
    }
    std::printf("DataSeries, %d rows, %lld bytes: build median %.2f ms, max %.2f ms; "
                "request on loopback median %.2f ms, max %.2f ms\n",
                rows, (long long)bytes, median(build), worst(build), median(roundTrip), worst(roundTrip));

    HeadlessBrowser browser;
    if (!browser.start(&error)) {
        std::fprintf(stderr, "browser: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> firstChart, served, draws;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        if (!browser.navigate(QStringLiteral("http://127.0.0.1:%1/Graphics").arg(port))) {
            std::fprintf(stderr, "the chart page did not load\n");
            return 1;
        }
        if (!browser.waitFor(QStringLiteral("typeof S1 !== 'undefined' && S1.count() === %1").arg(rows), 30000)) {
            std::fprintf(stderr, "the chart never held the day's rows\n");
            return 1;
        }
        firstChart.push_back(t.nsecsElapsed() / 1e6);
        // When the reply had arrived, from the start of the navigation (browser clock).
        served.push_back(browser
                             .evaluate(QStringLiteral(
                                 "performance.getEntriesByType('resource').find(e => e.name.endsWith('/DataSeries')).responseEnd"))
                             .toDouble());
    }
    // One redraw of the full day, as after each "/DataLast" answer.
    const QJsonValue timing = browser.evaluate(QStringLiteral(
        "(() => { const out = []; for (let i = 0; i < 50; i++) { const t = performance.now(); Chart1.draw();"
        " out.push(performance.now() - t); } return out; })()"));
    for (const QJsonValue& v : timing.toArray()) draws.push_back(v.toDouble());
    std::printf("chart page, %d points per series: first drawn chart (navigation to all points in, polled every 50 ms) "
                "median %.0f ms, max %.0f ms; DataSeries reply in at %.0f ms after navigation start (median)\n",
                rows, median(firstChart), worst(firstChart), median(served));
    std::printf("one redraw of the day: median %.2f ms, max %.2f ms\n", median(draws), worst(draws));
    if (!browser.errors().isEmpty()) std::printf("page errors: %s\n", qPrintable(browser.errors().join(QStringLiteral("; "))));
    return 0;
}
