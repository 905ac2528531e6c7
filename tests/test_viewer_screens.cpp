#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <iterator>
#include <vector>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/datetime.h"
#include "support/fakes.h"
#include "support/test_env.h"
#include "support/window_pictures.h"
#include "support/x_desktop.h"
#include "support/xvfb_child.h"
#include "viewer/chart_canvas.h"
#include "viewer/edit_point.h"
#include "viewer/gview.h"

// Screenshots of the viewer, its point dialog and the quick help, taken on a
// real X server (Xvfb) and kept under the build folder. The parent starts
// Xvfb and runs this program again as the child that shows the windows.

namespace {

QString shotDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts/viewer"); }

const char* const kShots[] = {"viewer.png",         "viewer_svg.png",          "point_dialog.png",
                              "quick_help.png",     "quick_help_disabled.png", "viewer_white_marks.png"};

// The window's picture from the X server, kept under the run's tag; the
// window (framed, with its frame) lies inside the screen's device pixels as
// the X server has them, and every text in it must be readable.
bool save(QWidget* w, const QString& name)
{
    if (ScreenRunFramed()) EXPECT_EQ(frameOffScreen(w, 10000).toStdString(), "") << name.toStdString();
    const QImage p = windowPicture(w);
    const QRect onServer = serverGeometry(w), screen = serverScreen();
    EXPECT_TRUE(screen.contains(onServer)) << name.toStdString() << ": " << onServer.x() << "," << onServer.y() << " "
                                           << onServer.width() << "x" << onServer.height() << " on a screen of "
                                           << screen.width() << "x" << screen.height();
    EXPECT_EQ(p.size(), onServer.size()) << name.toStdString();
    EXPECT_EQ(unreadableTexts(w, p).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
    EXPECT_EQ(unreadableScrollBars(w, p).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
    return !p.isNull() && p.save(QDir(QString::fromLocal8Bit(qgetenv("BRACKENMOOR_SHOT_DIR")))
                                     .filePath(qEnvironmentVariable("BRACKENMOOR_SHOT_TAG") + name));
}

} // namespace

TEST(ViewerScreens, UnderXvfb)
{
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    QDir().mkpath(shotDir());
    // Besides the common runs: the large font on a screen too small for the
    // viewer and its quick help, with a window manager's frame.
    std::vector<ScreenRun> runs(std::begin(kScreenRuns), std::end(kScreenRuns));
    runs.push_back({"dpi144_1024_", "1024x768x24", "144", true});
    for (const ScreenRun& r : runs) {
        for (const char* f : kShots) QFile::remove(shotDir() + '/' + r.tag + f);
        QProcessEnvironment env;
        env.insert(QStringLiteral("BRACKENMOOR_SHOT_DIR"), shotDir());
        const ChildRun run = RunScreenChild(QStringLiteral("ViewerScreensChild.*"), r, env);
        ASSERT_TRUE(run.error.isEmpty()) << qPrintable(run.error) << "\n" << run.output.constData();
        EXPECT_EQ(run.exitCode, 0) << r.tag << run.output.constData();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
        for (const char* f : kShots) EXPECT_GT(QFileInfo(shotDir() + '/' + r.tag + f).size(), 2000) << r.tag << f;
    }
}

class ViewerScreensChild : public TempDirTest {};

TEST_F(ViewerScreensChild, Shots)
{
    if (qEnvironmentVariableIsEmpty("BRACKENMOOR_SHOT_DIR")) GTEST_SKIP() << "run by ViewerScreens.UnderXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    XDesktop desktop;
    if (ScreenRunFramed()) ASSERT_TRUE(desktop.startWindowManager());
    FakePrompt prompt;
    TGview v(&prompt);
    v.SetCaptions(QStringLiteral("Test3"), QStringLiteral("Time"), QStringLiteral("Test4"));
    v.SetTitles(QStringLiteral("Watt"), QStringLiteral("Solar Data"), QString(), QString());
    v.SetSeries(QColor(0, 0x80, 0), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
    v.SetDigits(2);
    // A morning of solar power and load, every 20 minutes.
    const double day = dt::fromDate(QDate(2026, 6, 21));
    for (int i = 0; i < 24; ++i) {
        const double t = day + (6.0 + i / 3.0) / 24.0;
        const double sun = std::max(0.0, std::sin((i / 3.0) / 12.0 * M_PI));
        ASSERT_TRUE(v.AddPoint(t, 2400 * sun + 80 * std::sin(i * 1.7), t, 600 + 250 * std::cos(i * 0.6)));
    }
    v.model().SetFitMethod(1);
    v.model().ZoomOut();
    v.move(0, 0);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    v.canvas()->refreshNow();
    QTest::qWait(300);
    // The crosshair over the middle of the plot.
    const PlotMapper m = v.canvas()->mapper();
    QTest::mouseMove(v.canvas()->viewport(), m.plot.center().toPoint() + QPoint(30, -50));
    QTest::qWait(100);
    QTest::mouseMove(v.canvas()->viewport(), m.plot.center().toPoint() + QPoint(40, -60));
    QTest::qWait(200);
    ASSERT_TRUE(save(&v, QStringLiteral("viewer.png")));
    // Every text of the chart, its axes' dates and times included, shows whole.
    const QStringList texts = shownGraphicsTexts(v.canvas());
    EXPECT_GE(texts.filter(QRegularExpression(QStringLiteral("^21/06/2026\n\\d\\d:\\d\\d:\\d\\d$"))).size(), 2)
        << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& text : texts) EXPECT_FALSE(text.endsWith(QStringLiteral("..."))) << text.toStdString();
    // The SVG picture the viewer saves, drawn as a viewer of it would.
    {
        QSvgRenderer svg(v.svgPicture());
        QImage drawn(v.canvas()->viewport()->size(), QImage::Format_RGB32);
        QPainter p(&drawn);
        svg.render(&p);
        p.end();
        EXPECT_TRUE(drawn.save(QDir(QString::fromLocal8Bit(qgetenv("BRACKENMOOR_SHOT_DIR")))
                                   .filePath(qEnvironmentVariable("BRACKENMOOR_SHOT_TAG") + QStringLiteral("viewer_svg.png"))));
    }
    // At 96 dpi the viewer fits a 1024 x 768 screen.
    if (v.logicalDpiX() <= 96) EXPECT_LE(v.frameGeometry().width(), 1024) << v.minimumSizeHint().width();
    // Every control, the bottom row's last included, can be brought into sight.
    for (QWidget* c : v.findChildren<QWidget*>())
        if (c->isVisibleTo(&v) && c->window() == &v && c->focusPolicy() != Qt::NoFocus)
            EXPECT_EQ(unreachable(c).toStdString(), "") << c->metaObject()->className();

    // The point dialog opens in the middle of the viewer that owns it.
    bool dialogSaved = false;
    QPoint dialogCentre, viewerCentre;
    QTimer::singleShot(500, [&] {
        TEditPoint* d = v.editPoint();
        if (d) {
            dialogSaved = save(d, QStringLiteral("point_dialog.png"));
            // Placed before a window manager frames it: then its client part
            // is what stands centred.
            dialogCentre = ScreenRunFramed() ? d->geometry().center() : d->frameGeometry().center();
            viewerCentre = v.frameGeometry().center();
            d->reject();
        }
    });
    const QPoint bar = v.canvas()->pointPixel(1, 10);
    QTest::mouseClick(v.canvas()->viewport(), Qt::MiddleButton, {}, bar);
    EXPECT_TRUE(dialogSaved);
    EXPECT_LE((dialogCentre - viewerCentre).manhattanLength(), 2) << dialogCentre.x() << "," << dialogCentre.y();

    // The last-points window on white, with the marks shown and no fit.
    v.model().SetFitMethod(0);
    v.model().ToggleWhiteBackground();
    v.model().ToggleMarker();
    v.model().ShowLastPoints();
    v.model().chart.left.setMinMax(0, 3000);
    v.canvas()->refreshNow();
    QTest::qWait(300);
    ASSERT_TRUE(save(&v, QStringLiteral("viewer_white_marks.png")));

    QDir().mkdir(QStringLiteral("Help"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../Help/View.rtf"),
                            QStringLiteral("Help/View.rtf")));
    v.Help1Click();
    ASSERT_TRUE(v.quickHelp());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.quickHelp()));
    if (ScreenRunFramed()) EXPECT_EQ(frameOffScreen(v.quickHelp(), 10000).toStdString(), "");
    // The quick help stands where it was designed to, where the screen has
    // room for it; else inside the screen's work area.
    const QRect desk = v.quickHelp()->screen()->availableGeometry();
    if (desk.contains(QRect(85, 166, 834, 446))) EXPECT_EQ(v.quickHelp()->frameGeometry().topLeft(), QPoint(85, 166));
    else EXPECT_TRUE(desk.contains(v.quickHelp()->frameGeometry())) << v.quickHelp()->frameGeometry().width();
    EXPECT_EQ(unreachable(v.quickHelp()->Ok).toStdString(), "");
    QTest::qWait(300);
    ASSERT_TRUE(save(v.quickHelp(), QStringLiteral("quick_help.png")));
    // Disabled, its scroll bar still shows a handle, dimmed.
    v.quickHelp()->setEnabled(false);
    QTest::qWait(300);
    ASSERT_TRUE(save(v.quickHelp(), QStringLiteral("quick_help_disabled.png")));
    v.quickHelp()->setEnabled(true);
    EXPECT_TRUE(prompt.boxes.empty());
}
