/*
 * Tests of the data viewer window, driven through Qt's test helpers. A fixture builds a TGview
 * before each test, set up with the main form's captions, titles, series and digits, and destroys
 * it afterwards. Each test adds points, forces the chart canvas to refresh, then drives the mouse,
 * keys or raw events on its viewport. It then checks the model, the point dialog, the axis labels
 * or grabbed pixels. A check that must run while the modal point dialog is open is queued on a
 * zero-delay timer before the action that opens it.
 */
#include <QApplication>
#include <QCategoryAxis>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ctime>

#include "core/datetime.h"

#include "support/fakes.h"
#include "support/test_env.h"
#include "support/window_pictures.h"
#include "viewer/chart_canvas.h"
#include "viewer/edit_point.h"
#include "viewer/gview.h"

namespace {

// Fixture giving every test a hidden viewer configured as the main form configures it, with
// message boxes answered by a FakePrompt.
class ViewerWindow : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The viewer keeps a pointer to the prompt member, so all of its questions and messages
        // land in prompt.boxes and are answered from prompt.answers.
        viewer = std::make_unique<TGview>(&prompt);
        // As the main form sets it up.
        viewer->SetCaptions(QStringLiteral("Test3"), QStringLiteral("Time"), QStringLiteral("Test4"));
        viewer->SetTitles(QStringLiteral("Watt"), QStringLiteral("Solar Data"), QString(), QString());
        viewer->SetSeries(QColor(0, 0x80, 0), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
        viewer->SetDigits(2);
    }
    void TearDown() override
    {
        // The viewer and any dialog it owns are destroyed first, before the base class undoes its
        // own setup.
        viewer.reset();
        TempDirTest::TearDown();
    }
    // Runs check() once the dialog shows modally, then closes it.
    void whenShown(std::function<void(TEditPoint&)> check)
    {
        // A zero-delay timer fires only once control reaches an event loop. Here that is the
        // dialog's modal loop, entered by the caller's next action, so check() sees the dialog on
        // screen. reject() then ends that loop and lets the triggering call return.
        QTimer::singleShot(0, [this, check] {
            TEditPoint* d = viewer->editPoint();
            ASSERT_TRUE(d);
            ASSERT_TRUE(d->isVisible());
            check(*d);
            d->reject();
        });
    }
    // Declared before viewer, so it is built before the viewer and destroyed after it, and the
    // pointer the viewer holds stays valid for the viewer's whole life.
    FakePrompt prompt;
    std::unique_ptr<TGview> viewer;
};

} // namespace

TEST_F(ViewerWindow, SetUpTextsAndTheDesign)
{
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Data viewer"));
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->xLabel(), QStringLiteral("Time = "));
    EXPECT_EQ(viewer->yLabel(), QStringLiteral("Test4 = "));
    // Before any point is added, the read-outs hold these fixed texts.
    EXPECT_EQ(viewer->model().XValueText, QStringLiteral("09/01/1900\n00:00:00"));
    EXPECT_EQ(viewer->model().YValueText, QStringLiteral("10"));
    EXPECT_EQ(viewer->bottomAxisTitle(), QString());
    EXPECT_EQ(viewer->footText(), QString());
    const QStringList titles = {viewer->seriesTitle(0), viewer->seriesTitle(1), viewer->seriesTitle(2), viewer->seriesTitle(3)};
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Test1 interpolated"), QStringLiteral("Test1 points"),
                                   QStringLiteral("Test2 interpolated"), QStringLiteral("Test2 points")}));
    EXPECT_EQ(viewer->model().chart.right.title, QStringLiteral("LogTollbrake.$1964"));
    EXPECT_EQ(viewer->model().chart.background, QColor(Qt::black));

    // SetWindowStart takes the recorder's time and reports it back.
    const QDateTime t(QDate(2026, 12, 16), QTime(10, 30, 15, 250));
    // The start is given here with a count of 0, and the test checks that both come back
    // unchanged.
    viewer->SetWindowStart(0, t);
    EXPECT_EQ(viewer->windowStart(), t);
    EXPECT_EQ(viewer->windowStartCount(), 0);
}

// A left press and release only retarget the dialog, which stays hidden. A middle press opens it
// modally with the point's details.
TEST_F(ViewerWindow, PressOnABarTargetsTheDialog_MiddlePressShowsThePoint)
{
    viewer->show();
    ASSERT_TRUE(viewer->AddPoint(45000.5, 100, 45000.5, 20));
    ASSERT_TRUE(viewer->AddPoint(45000.75, 1234.5, 45000.75, 30));
    viewer->canvas()->refreshNow();
    QApplication::processEvents();

    // The last bar of the first set.
    const QPoint bar = viewer->canvas()->pointPixel(1, 1);
    QTest::mousePress(viewer->canvas()->viewport(), Qt::LeftButton, {}, bar);
    QTest::mouseRelease(viewer->canvas()->viewport(), Qt::LeftButton, {}, bar);
    TEditPoint* d = viewer->editPoint();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->Series, 1);
    EXPECT_EQ(d->PointIndex, 1);

    QStringList lines;
    // Queued before the middle press, because that press blocks until the dialog closes.
    whenShown([&](TEditPoint& dialog) { lines = dialog.Memo1->toPlainText().split(QLatin1Char('\n')); });
    QTest::mousePress(viewer->canvas()->viewport(), Qt::MiddleButton, {}, bar);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Point Info: "));
    EXPECT_EQ(lines[1], QStringLiteral("Point Index: 1"));
    EXPECT_EQ(lines[2], QStringLiteral("Point Y-Value: 1234.50 Test4 = "));
    // 45000.75 lies three quarters into its day, so the time part reads 18:00:00.
    EXPECT_EQ(lines[3], QStringLiteral("Point X-Value: Time =  18:00:00"));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(lines[7], QStringLiteral("Extra info: "));
    // The reported pixel coordinates are exactly the press position returned by pointPixel.
    EXPECT_EQ(lines[8], QStringLiteral("Point X pixel coordinate: ") + QString::number(bar.x()));
    EXPECT_EQ(lines[9], QStringLiteral("Point Y pixel coordinate: ") + QString::number(bar.y()));

    // A press on the second set's bar at the same X.
    const QPoint second = viewer->canvas()->pointPixel(3, 0);
    // A right press on the other set retargets the same dialog to series 3, index 0, and clears
    // its memo.
    QTest::mousePress(viewer->canvas()->viewport(), Qt::RightButton, {}, second);
    EXPECT_EQ(d->Series, 3);
    EXPECT_EQ(d->PointIndex, 0);
    EXPECT_TRUE(d->Memo1->toPlainText().isEmpty());

    // The viewer's close frees the dialog.
    viewer->close();
    EXPECT_FALSE(viewer->editPoint());
}

TEST_F(ViewerWindow, ApplyAndDelete)
{
    // The first two points share X = 1, so they are twins in the first set; the third stands at X
    // = 2.
    ASSERT_TRUE(viewer->AddPoint(1, 10, 1, 1));
    ASSERT_TRUE(viewer->AddPoint(1, 20, 2, 2));
    ASSERT_TRUE(viewer->AddPoint(2, 30, 3, 3));
    viewer->Chart1ClickSeries(1, 0, Qt::LeftButton, QPoint());
    TEditPoint& d = *viewer->editPoint();
    // Apply stays disabled until the field is edited.
    EXPECT_FALSE(d.Button2->isEnabled());

    // Only what a number holds can be typed.
    QTest::keyClicks(d.Edit1, QStringLiteral("1a5.x5"));
    // The letters are dropped key by key: "1a5.x5" leaves "15.5".
    EXPECT_EQ(d.Edit1->text(), QStringLiteral("15.5"));
    // Whatever key is held with it, and whatever the length of its text.
    QTest::sendKeyEvent(QTest::Click, d.Edit1, Qt::Key_A, QStringLiteral("a"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Click, d.Edit1, Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier | Qt::AltModifier);
    // Key texts are refused whole: the emoji, and "5x" even though its "5" is a digit. Likewise
    // the input-method commit below adds nothing.
    QTest::sendKeyEvent(QTest::Click, d.Edit1, Qt::Key_unknown, QStringLiteral("😀"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, d.Edit1, Qt::Key_unknown, QStringLiteral("5x"), Qt::NoModifier);
    QInputMethodEvent im;
    im.setCommitString(QStringLiteral("x"));
    QCoreApplication::sendEvent(d.Edit1, &im);
    EXPECT_EQ(d.Edit1->text(), QStringLiteral("15.5"));
    // The rejected attempts leave the earlier typing pending, so Apply is enabled.
    EXPECT_TRUE(d.Button2->isEnabled());
    d.Button2->click();
    EXPECT_FALSE(d.Button2->isEnabled());
    const ChartSeries& s = viewer->model().chart.firstPoints();
    EXPECT_EQ(s.y(1), 15.5);
    // Applying disables Apply again until the next edit.
    EXPECT_EQ(d.PointIndex, 1);   // follows the point put back after its twin

    // Pasted texts that are no finite number change nothing; Enter applies.
    for (const char* text : {"", "-", "nan", "inf", "1e999", "1,5"}) {
        d.Edit1->setText(QString::fromLatin1(text));
        QTest::keyClick(d.Edit1, Qt::Key_Return);
        EXPECT_EQ(s.y(1), 15.5) << text;
    }
    d.Edit1->setText(QStringLiteral("-2.25"));
    QTest::keyClick(d.Edit1, Qt::Key_Return);
    EXPECT_EQ(s.y(1), -2.25);

    // A point that no longer exists is ignored.
    d.PointIndex = 9;
    d.Edit1->setText(QStringLiteral("7"));
    d.Button2->click();
    EXPECT_EQ(s.count(), 3);

    // Delete asks first.
    d.PointIndex = 0;
    // The fake prompt answers each question from this list in turn.
    prompt.answers = {PromptAnswer::No};
    d.Button3->click();
    EXPECT_EQ(s.count(), 3);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].caption, QStringLiteral("Warning!"));
    EXPECT_EQ(prompt.boxes[0].text, QStringLiteral("You are going to delete this point; Are you sure?"));
    prompt.answers = {PromptAnswer::Yes};
    // Answering Yes removes index 0. The point edited to -2.25 then moves from index 1 to index 0.
    d.Button3->click();
    EXPECT_EQ(s.count(), 2);
    EXPECT_EQ(s.y(0), -2.25);
    // Index 5 is past the two remaining points, so even a Yes deletes nothing.
    d.PointIndex = 5;
    prompt.answers = {PromptAnswer::Yes};
    d.Button3->click();
    EXPECT_EQ(s.count(), 2);
}

TEST_F(ViewerWindow, PanningWithTheTrackBarsAndMouseZoom)
{
    viewer->show();
    // 101 points, one every hundredth of a day, from 45000 to 45001 on both sets.
    for (int i = 0; i <= 100; ++i) ASSERT_TRUE(viewer->AddPoint(45000 + i / 100.0, i, 45000 + i / 100.0, 100 - i));
    viewer->model().ZoomOut();
    viewer->model().chart.left.setMinMax(0, 1000);   // bars low, the drag above them
    viewer->model().SyncTrackBars();
    viewer->canvas()->refreshNow();
    const PlotMapper m = viewer->canvas()->mapper();
    ASSERT_GT(m.plot.width(), 100);
    // A left drag to the lower right zooms into the rectangle, one back to
    // the upper left undoes it.
    QWidget* port = viewer->canvas()->viewport();
    // a lies 40 pixels in from the plot's top-left corner; b lies 60 pixels right of a and 50
    // pixels below it.
    const QPoint a = m.plot.topLeft().toPoint() + QPoint(40, 40), b = a + QPoint(60, 50);
    QTest::mousePress(port, Qt::LeftButton, {}, a);
    QTest::mouseMove(port, b);
    QTest::mouseRelease(port, Qt::LeftButton, {}, b);
    const ChartAxis zoomed = viewer->model().chart.bottom;
    // The zoom takes the X range straight from the plot mapper's pixel-to-value conversion of the
    // drag's ends.
    EXPECT_NEAR(zoomed.minimum, m.toValueX(a.x()), 1e-6);
    EXPECT_NEAR(zoomed.maximum, m.toValueX(b.x()), 1e-6);
    // Zooming leaves TrackBar3 below zero.
    EXPECT_LT(viewer->model().TrackBar3, 0);
    // The reverse drag restores the full day on the bottom axis and keeps the left axis's maximum
    // of 1000 set above.
    QTest::mousePress(port, Qt::LeftButton, {}, b);
    QTest::mouseRelease(port, Qt::LeftButton, {}, a);
    EXPECT_EQ(viewer->model().chart.bottom.minimum, 45000);
    EXPECT_EQ(viewer->model().chart.bottom.maximum, 45001);
    EXPECT_EQ(viewer->model().chart.left.maximum, 1000);
}

namespace {
// The process's time zone for one test.
struct ZoneFor {
    // Saves the previous TZ value together with whether TZ was set at all, so an unset variable is
    // unset again rather than left empty.
    QByteArray before;
    bool had;
    explicit ZoneFor(const char* zone) : before(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // tzset() makes the C library read TZ again, so local-time conversions follow the new zone
        // at once.
        tzset();
    }
    ~ZoneFor()
    {
        if (had) qputenv("TZ", before);
        else qunsetenv("TZ");
        tzset();
    }
};

// Labels of the first axis with orientation o, provided it is a category axis; otherwise an empty
// list.
QStringList axisLabels(ChartCanvas* c, Qt::Orientation o)
{
    const auto axes = c->chart()->axes(o);
    auto* a = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis*>(axes.first());
    return a ? a->categoriesLabels() : QStringList();
}
} // namespace

TEST_F(ViewerWindow, OnAClockChangeDayTheLinesMeetTheirBars)
{
    // Rome's clocks go from 02:00 to 03:00 on 29 March 2026.
    ZoneFor rome("Europe/Rome");
    ASSERT_NE(QDateTime(QDate(2026, 3, 29), QTime(0, 0)).offsetFromUtc(),
              QDateTime(QDate(2026, 3, 29), QTime(16, 0)).offsetFromUtc());
    viewer->show();
    const double day = dt::fromDate(QDate(2026, 3, 29));
    // 17 hourly points, from midnight to 16:00 of the day the clocks change, on both sets.
    for (int h = 0; h <= 16; ++h) ASSERT_TRUE(viewer->AddPoint(day + h / 24.0, 100 + 10 * h, day + h / 24.0, 60 - h));
    viewer->model().SetFitMethod(3);   // straight lines through every knot
    viewer->canvas()->refreshNow();
    QApplication::processEvents();
    ASSERT_EQ(viewer->model().chart.bottom.minimum, day);
    const PlotMapper m = viewer->canvas()->mapper();
    QChart* chart = viewer->canvas()->chart();
    ASSERT_EQ(chart->series().size(), 4);
    for (int h = 0; h <= 16; ++h) {
        SCOPED_TRACE(h);
        const double x = day + h / 24.0, y = 100 + 10 * h;
        // The bars of the two sets stand either side of the knot's X.
        const QRectF bar = barRect(m, x, y, 0, 2);
        const QPointF knot = chart->mapToPosition(QPointF(x, y), chart->series().at(ChartModel::FirstLine));
        EXPECT_NEAR(knot.x(), bar.right(), 0.5);
        EXPECT_NEAR(knot.y(), bar.top(), 0.5);
    }
    // The labels show the stored times as they are.
    const QStringList bottom = axisLabels(viewer->canvas(), Qt::Horizontal);
    ASSERT_GE(bottom.size(), 3);
    EXPECT_EQ(bottom.first(), QStringLiteral("29/03/2026<br>00:00:00"));
    // The labels are evenly spaced over 16 stored hours. With 5 labels, the second lies 57600 / 4
    // = 14400 s after midnight and reads 04:00:00; the skipped clock hour does not shift it.
    EXPECT_EQ(bottom.at(1), QStringLiteral("29/03/2026<br>") +
                                QTime(0, 0).addSecs(16 * 3600 / int(bottom.size() - 1)).toString(QStringLiteral("hh:mm:ss")));
    EXPECT_EQ(bottom.last(), QStringLiteral("29/03/2026<br>16:00:00"));
    // The read-out under the 08:00 knot reads 08:00, give or take a pixel's worth.
    const QPoint at = viewer->canvas()->mapFromScene(chart->mapToScene(QPointF(m.toPixelX(day + 8 / 24.0), m.plot.center().y())));
    QTest::mouseMove(viewer->canvas()->viewport(), at);
    const QStringList readout = viewer->model().XValueText.split(QLatin1Char('\n'));
    ASSERT_EQ(readout.size(), 2);
    EXPECT_EQ(readout[0], QStringLiteral("29/03/2026"));
    // Up to 120 seconds of difference is accepted, for the pixel the pointer is snapped to.
    EXPECT_LE(std::abs(QTime(8, 0).secsTo(QTime::fromString(readout[1], QStringLiteral("hh:mm:ss")))), 120);
}

TEST_F(ViewerWindow, TheLastPointsWindowShowsEveryBarWholeWithTheAxisFormats)
{
    viewer->show();
    // 30 hourly points. The second set stays at 1e6, so its bars reach half of the 0 to 2e6 left
    // axis.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(viewer->AddPoint(45000 + i / 24.0, 1611.42317 * i, 45000 + i / 24.0, 1e6));
    viewer->model().chart.left.setMinMax(0, 2e6);
    viewer->canvas()->refreshNow();
    QApplication::processEvents();
    const ChartSeries& s = viewer->model().chart.firstPoints();
    // The axis keeps the window exactly; the drawing insets the bars.
    EXPECT_EQ(viewer->model().chart.bottom.minimum, s.x(30 - 17));
    EXPECT_EQ(viewer->model().chart.bottom.maximum, s.x(29));
    const PlotMapper m = viewer->canvas()->mapper();
    // Although the axis starts exactly at the first point, that point's bar, left of its X, starts
    // inside the plot.
    EXPECT_GE(barRect(m, s.x(13), s.y(13), 0, 2).left(), m.plot.left());
    // The bar of set 1 lies right of its X; the last one still ends inside the plot.
    EXPECT_LE(barRect(m, s.x(29), 1e6, 1, 2).right(), m.plot.right());
    // The bar range begins 13 points in, at the first point inside the window.
    EXPECT_EQ(barPoints(m, s).first - s.points().begin(), 13);   // the point before the window shows no bar
    // When VIEWER_PICTURE is set, the canvas picture is saved to that path for inspection.
    if (qEnvironmentVariableIsSet("VIEWER_PICTURE")) viewer->canvas()->picture().save(qEnvironmentVariable("VIEWER_PICTURE"));
    // Left axis "#,##0.####".
    EXPECT_EQ(axisLabels(viewer->canvas(), Qt::Vertical),
              (QStringList{QStringLiteral("0"), QStringLiteral("500,000"), QStringLiteral("1,000,000"),
                           QStringLiteral("1,500,000"), QStringLiteral("2,000,000")}));
}

TEST_F(ViewerWindow, ExtremeRangesDraw)
{
    viewer->show();
    // Extremes near the limit of double: the span of 2e308 overflows when computed.
    ASSERT_TRUE(viewer->AddPoint(-1e308, -1e308, -1e308, 1e308));
    ASSERT_TRUE(viewer->AddPoint(1e308, 1e308, 1e308, -1e308));
    viewer->model().SetFitMethod(3);
    viewer->model().ZoomOut();
    // A pan after zooming out to those extremes must still draw a picture and keep the axis
    // finite.
    viewer->model().TrackBar3Change(-60);
    EXPECT_FALSE(viewer->canvas()->picture().isNull());
    EXPECT_TRUE(std::isfinite(viewer->model().chart.bottom.maximum));
}

namespace {
// Pure red pixels of row y from x0 to x1: the crosshair's colour.
int redPixels(const QImage& image, int y, int x0, int x1)
{
    int n = 0;
    // The x range is clamped to the image, and only exact pure red counts, so colours blended at
    // the edges are not counted.
    for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x) n += image.pixel(x, y) == qRgb(255, 0, 0);
    return n;
}
} // namespace

TEST_F(ViewerWindow, TheCrosshairGoesWhenThePointerLeavesTheChart)
{
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(viewer->AddPoint(45000 + i / 24.0, 10 * i, 45000 + i / 24.0, 5 * i));
    viewer->model().chart.left.setMinMax(0, 1000);   // the bars low, the crosshair's row above them
    viewer->canvas()->refreshNow();
    QApplication::processEvents();
    const PlotMapper m = viewer->canvas()->mapper();
    QWidget* port = viewer->canvas()->viewport();
    // A point at the plot's centre column, a quarter of the way down, above the bars kept low by
    // the 0 to 1000 axis.
    const QPoint at = viewer->canvas()->mapFromScene(
        viewer->canvas()->chart()->mapToScene(QPointF(m.plot.center().x(), m.plot.top() + m.plot.height() / 4)));
    // The pointer leaves in one jump, from the plot to the window's bottom
    // row, or off the window: the viewport and the chart each hear it.
    for (QWidget* left : {port, static_cast<QWidget*>(viewer->canvas())}) {
        SCOPED_TRACE(left->metaObject()->className());
        QTest::mouseMove(port, at + QPoint(left == port ? 0 : 5, 0));
        ASSERT_NE(viewer->model().CrossX, -1);
        const QString readout = viewer->model().XValueText;
        // A horizontal crosshair through the pointer's row paints more than half the plot's width
        // red.
        EXPECT_GT(redPixels(port->grab().toImage(), at.y(), 0, port->width()), int(m.plot.width() / 2));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(left, &leave);
        // Leaving resets CrossX to -1, and the repainted row holds no red at all.
        EXPECT_EQ(viewer->model().CrossX, -1);
        EXPECT_EQ(viewer->model().XValueText, readout);   // the read-outs keep their texts
        EXPECT_EQ(redPixels(port->grab().toImage(), at.y(), 0, port->width()), 0);
    }
}

TEST_F(ViewerWindow, AxisLabelsShowWholeInAnyRoom)
{
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    const double day = dt::fromDate(QDate(2026, 12, 9));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(viewer->AddPoint(day + i / 48.0, 1611.42317 * i, day + i / 48.0, 1e6));
    QChart* chart = viewer->canvas()->chart();
    const QFont normal = chart->axes(Qt::Horizontal).first()->labelsFont();
    const QRegularExpression dateTime(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}\n\\d\\d:\\d\\d:\\d\\d$"));
    // One case per row: the window's size, a factor on the axes' font size, and the label counts
    // expected.
    struct Row {
        QSize window;
        double fontScale;
        int bottomLabels, leftLabels;   // 0: fewer than the design's, whole
    };
    // The design's window and font; a narrow window; a large font (as
    // QT_FONT_DPI=144 gives) in the design's window and in a small one.
    for (const Row r : {Row{{921, 506}, 1, 6, 5}, Row{{560, 506}, 1, 0, 5}, Row{{921, 506}, 1.5, 0, 5},
                        Row{{640, 330}, 1.5, 0, 0}}) {
        SCOPED_TRACE(r.window.width());
        SCOPED_TRACE(r.fontScale);
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * r.fontScale);
        // All axes get the scaled font, as a high font DPI would give them.
        for (QAbstractAxis* a : chart->axes()) a->setLabelsFont(font);
        viewer->resize(r.window);
        // The chart lays itself out again around its new labels.
        for (int i = 0; i < 5; ++i) {
            viewer->canvas()->refreshNow();
            QApplication::processEvents();
        }
        const QStringList bottom = axisLabels(viewer->canvas(), Qt::Horizontal);
        const QStringList left = axisLabels(viewer->canvas(), Qt::Vertical);
        if (r.bottomLabels) EXPECT_EQ(bottom.size(), r.bottomLabels);
        else EXPECT_TRUE(bottom.size() >= 2 && bottom.size() < 6) << bottom.size();
        if (r.leftLabels) EXPECT_EQ(left.size(), r.leftLabels);
        else EXPECT_TRUE(left.size() >= 2 && left.size() < 5) << left.size();
        // Every label is shown, and whole.
        const QStringList shown = shownGraphicsTexts(viewer->canvas());
        // The axis stores its labels with "<br>", but on screen each is a date, a newline and a
        // time. So the number of shown texts matching that form must equal the label count.
        EXPECT_EQ(shown.filter(dateTime).size(), bottom.size()) << shown.join(QLatin1Char('|')).toStdString();
        for (const QString& label : left) EXPECT_TRUE(shown.contains(label)) << label.toStdString();
        // A trailing "..." marks text that Qt elided for lack of room, so no shown text may end
        // with it.
        for (const QString& text : shown) EXPECT_FALSE(text.endsWith(QStringLiteral("..."))) << text.toStdString();
    }
}
