#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/datetime.h"
#include "support/fakes.h"
#include "support/test_env.h"
#include "support/xvfb_child.h"
#include "viewer/chart_canvas.h"
#include "viewer/edit_point.h"
#include "viewer/gview.h"

// Screenshots of the viewer, its point dialog and the quick help, taken on a
// real X server (Xvfb) and kept under the build folder. The parent starts
// Xvfb and runs this program again as the child that shows the windows.

namespace {

QString shotDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts/viewer"); }

bool save(QWidget* w, const QString& name)
{
    const QPixmap p = w->screen()->grabWindow(w->winId());
    return !p.isNull() && p.save(QDir(QString::fromLocal8Bit(qgetenv("BRACKENMOOR_SHOT_DIR"))).filePath(name));
}

} // namespace

TEST(ViewerScreens, UnderXvfb)
{
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    QDir().mkpath(shotDir());
    for (const char* f : {"viewer.png", "point_dialog.png", "quick_help.png", "viewer_white_marks.png"}) QFile::remove(shotDir() + '/' + f);
    QProcessEnvironment env;
    env.insert(QStringLiteral("BRACKENMOOR_SHOT_DIR"), shotDir());
    const ChildRun run = RunChildUnderXvfb(QStringLiteral("ViewerScreensChild.*"), QStringLiteral("1280x1024x24"), env);
    ASSERT_TRUE(run.error.isEmpty()) << qPrintable(run.error) << "\n" << run.output.constData();
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    for (const char* f : {"viewer.png", "point_dialog.png", "quick_help.png", "viewer_white_marks.png"})
        EXPECT_GT(QFileInfo(shotDir() + '/' + f).size(), 2000) << f;
}

class ViewerScreensChild : public TempDirTest {};

TEST_F(ViewerScreensChild, Shots)
{
    if (qEnvironmentVariableIsEmpty("BRACKENMOOR_SHOT_DIR")) GTEST_SKIP() << "run by ViewerScreens.UnderXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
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

    bool dialogSaved = false;
    QTimer::singleShot(500, [&] {
        TEditPoint* d = v.editPoint();
        if (d) {
            dialogSaved = save(d, QStringLiteral("point_dialog.png"));
            d->reject();
        }
    });
    const QPoint bar = v.canvas()->pointPixel(1, 10);
    QTest::mouseClick(v.canvas()->viewport(), Qt::MiddleButton, {}, bar);
    EXPECT_TRUE(dialogSaved);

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
    v.quickHelp()->move(120, 80);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.quickHelp()));
    QTest::qWait(300);
    ASSERT_TRUE(save(v.quickHelp(), QStringLiteral("quick_help.png")));
    EXPECT_TRUE(prompt.boxes.empty());
}
