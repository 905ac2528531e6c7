// The four pages in headless Chromium against the web server on 127.0.0.1:
// they load without script errors, draw what the server sends and follow it.
// A screenshot of each page goes to the build folder's artifacts.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>

#include "browser/headless_browser.h"
#include "records/string_grid.h"
#include "support/web_form_test.h"
#include "web/main_page.h"

namespace {

// Points drawn in a series' colour inside the plot area (axes and titles lie outside it).
QString plotPixels(const char* series)
{
    // Counts canvas pixels within 60 per channel of the series colour, over the plot rectangle
    // trimmed 3 px on each side. Any colour other than 'red' is matched as green [0,128,0].
    return QStringLiteral(
               "(() => { const s = %1, c = Chart1.canvas, r = Chart1.chartRect, col = s.colorOf();"
               " const want = col === 'red' ? [255, 0, 0] : [0, 128, 0];"
               " const x0 = Math.ceil(r.x) + 3, w = Math.floor(r.width) - 6, h = Math.floor(r.height);"
               " const d = c.getContext('2d').getImageData(x0, Math.ceil(r.y), w, h).data; let n = 0;"
               " for (let i = 0; i < d.length; i += 4)"
               "   if (Math.abs(d[i] - want[0]) < 60 && Math.abs(d[i + 1] - want[1]) < 60 && Math.abs(d[i + 2] - want[2]) < 60) n++;"
               " return n; })()")
        .arg(QLatin1String(series));
}

class WebPages : public WebRowsTest {
protected:
    void SetUp() override
    {
        WebRowsTest::SetUp();
        // Chromium is part of the test set-up: only a machine without it skips.
        if (!QFile::exists(QStringLiteral("/usr/bin/chromium"))) GTEST_SKIP() << "no /usr/bin/chromium";
        QString error;
        // A Chromium that is present but fails to start fails the test rather than skipping it.
        ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // Script errors collected by the browser are checked only when the test has no failure
        // yet.
        if (!HasFailure()) {
            EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join('\n').toStdString();
        }
        WebFormTest::TearDown();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)); }
    bool open(const char* path) { return browser.navigate(url(path)); }
    QString text(const QString& expression) { return browser.evaluate(expression).toString(); }
    // An expression that gives no number reads as -1, which no assertion here expects.
    double number(const QString& expression) { return browser.evaluate(expression).toDouble(-1); }
    void keep(const char* name)
    {
        // Screenshots go to pages/<name>.png under the folder the BRACKENMOOR_ARTIFACTS macro
        // names.
        const QString dir = QStringLiteral(BRACKENMOOR_ARTIFACTS "/pages");
        QDir().mkpath(dir);
        EXPECT_TRUE(browser.screenshot(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
    }

    HeadlessBrowser browser;
};

TEST_F(WebPages, ChartFillsFromTheDayAndGainsEachNewRecord)
{
    record(QStringLiteral("7:30:00"), QStringLiteral("51.20"), QStringLiteral("300.0"));
    // The value before the bracket, 52.80, is what the chart plots: S1.data.values[1] must be
    // 52.8.
    record(QStringLiteral("9:00:00"), QStringLiteral("52.80[52.9]"), QStringLiteral("1450.5"));
    record(QStringLiteral("10:45:00"), QStringLiteral("53.40"), QStringLiteral("2100.0"));
    ASSERT_TRUE(open("/Graphics"));
    // Waits for the day's three rows to arrive in both series.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("S1.count() === 3 && S2.count() === 3")));
    EXPECT_EQ(number(QStringLiteral("S1.data.values[1]")), 52.8);
    EXPECT_EQ(number(QStringLiteral("S2.data.values[2]")), 2100);
    EXPECT_EQ(text(QStringLiteral("S1.data.x[0].format('HH:MM:ss')")), QStringLiteral("07:30:00"));
    // Both series plot each row at the same x.
    EXPECT_TRUE(browser.evaluate(QStringLiteral("S1.data.x[2] === S2.data.x[2]")).toBool());
    EXPECT_GT(number(plotPixels("S1")), 50);
    EXPECT_GT(number(plotPixels("S2")), 50);
    // After the first checkbox is clicked, S1's marks must be visible and S2's hidden.
    browser.evaluate(QStringLiteral("document.querySelectorAll('input[type=checkbox]')[0].click()"));
    EXPECT_TRUE(browser.evaluate(QStringLiteral("S1.marks.visible && !S2.marks.visible")).toBool());

    // The first poll renews the title; a new record arrives within a poll or two.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("Chart1.title.text.startsWith('SERVER TIME:  14/03/2026 12:00:00  [Inverter OFF]')")))
        << text(QStringLiteral("Chart1.title.text")).toStdString();
    // A poll answer carrying only the status leaves the series at three points.
    EXPECT_EQ(number(QStringLiteral("S1.count()")), 3);   // an answer without rows adds nothing
    record(QStringLiteral("11:50:00"), QStringLiteral("54.00"), QStringLiteral("2500.0"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("S1.count() === 4")));
    EXPECT_EQ(number(QStringLiteral("S2.data.values[3]")), 2500);
    // The "H:M:s" format does not pad, so 11:50:00 reads "11:50:0".
    EXPECT_EQ(text(QStringLiteral("S1.data.x[3].format('H:M:s')")), QStringLiteral("11:50:0"));

    // The mouse: wheel zoom, drag zoom, reverse-drag reset and right-button scroll.
    const QJsonObject plot = browser
                                 .evaluate(QStringLiteral("(() => { const b = Chart1.canvas.getBoundingClientRect(), r = Chart1.chartRect;"
                                                          " return { x: b.left + r.x, y: b.top + r.y, w: r.width, h: r.height }; })()"))
                                 .toObject();
    const double px = plot[QStringLiteral("x")].toDouble(), py = plot[QStringLiteral("y")].toDouble();
    const double pw = plot[QStringLiteral("w")].toDouble(), ph = plot[QStringLiteral("h")].toDouble();
    const QString span = QStringLiteral("Chart1.axes.bottom.maximum - Chart1.axes.bottom.minimum");
    const double day = number(span);
    // Wraps the chart's onzoom to count zooms while keeping its behaviour.
    browser.evaluate(QStringLiteral("window.zooms = 0; const z = Chart1.onzoom; Chart1.onzoom = () => { zooms++; z(); }"));
    // A wheel delta of -100 at the plot centre zooms in, and the bottom span must fall below 90%
    // of the full day.
    browser.mouse(QStringLiteral("mouseWheel"), px + pw / 2, py + ph / 2, QStringLiteral("none"), -100);
    ASSERT_TRUE(browser.waitFor(QStringLiteral("zooms === 1")));
    EXPECT_LT(number(span), day * 0.9);
    // A full drag: move, press, two moves with the button held, release, as the chart's handlers
    // see it.
    auto drag = [&](const QString& button, double x0, double y0, double x1, double y1) {
        browser.mouse(QStringLiteral("mouseMoved"), x0, y0);
        browser.mouse(QStringLiteral("mousePressed"), x0, y0, button);
        browser.mouse(QStringLiteral("mouseMoved"), (x0 + x1) / 2, (y0 + y1) / 2, button);
        browser.mouse(QStringLiteral("mouseMoved"), x1, y1, button);
        browser.mouse(QStringLiteral("mouseReleased"), x1, y1, button);
    };
    // A left-button drag down and to the right zooms both axes. The left span must fall under 20,
    // from 40 to 60.
    drag(QStringLiteral("left"), px + pw * 0.25, py + ph * 0.25, px + pw * 0.5, py + ph * 0.75);
    EXPECT_EQ(number(QStringLiteral("zooms")), 2);
    EXPECT_LT(number(QStringLiteral("Chart1.axes.left.maximum - Chart1.axes.left.minimum")), 20);
    // A drag to the left undoes the zoom: the span returns to the full day and the left axis to
    // 40.
    drag(QStringLiteral("left"), px + pw * 0.6, py + ph * 0.5, px + pw * 0.3, py + ph * 0.5);   // leftwards: reset
    EXPECT_EQ(number(span), day);
    EXPECT_EQ(number(QStringLiteral("Chart1.axes.left.minimum")), 40);
    const double before = number(QStringLiteral("Chart1.axes.bottom.minimum"));
    // A right-button drag to the right by 10% of the width pans to earlier times. Both spans stay
    // unchanged and the left axis does not move.
    drag(QStringLiteral("right"), px + pw * 0.5, py + ph * 0.5, px + pw * 0.6, py + ph * 0.5);
    EXPECT_LT(number(QStringLiteral("Chart1.axes.bottom.minimum")), before);   // scrolled to earlier times
    EXPECT_EQ(number(span), day);
    EXPECT_EQ(number(QStringLiteral("Chart1.axes.left.minimum")), 40);   // horizontal scroll only
    browser.evaluate(QStringLiteral("Chart1.resetZoom()"));

    // Far out and far in: still drawn, nothing thrown.
    browser.evaluate(QStringLiteral("{ const r = Chart1.chartRect;"
                                    " for (let i = 0; i < 300; i++) Chart1.wheelZoom(r.x + 10, r.y + 10, 1.25);"
                                    " for (let i = 0; i < 600; i++) Chart1.wheelZoom(r.x + 10, r.y + 10, 0.8);"
                                    " Chart1.resetZoom(); }"));

    // Zooming into less than a second switches the bottom labels to milliseconds; a reset undoes it.
    browser.evaluate(QStringLiteral("{ const b = Chart1.axes.bottom, r = Chart1.chartRect;"
                                    " for (let i = 0; i < 60 && b.maximum - b.minimum >= 1000; i++)"
                                    "   Chart1.wheelZoom(r.x + r.width / 2, r.y + r.height / 2, 0.5); }"));
    EXPECT_EQ(text(QStringLiteral("Chart1.axes.bottom.labels.dateFormat")), QStringLiteral("H:M:s:L"));
    browser.evaluate(QStringLiteral("Chart1.resetZoom()"));
    EXPECT_EQ(text(QStringLiteral("Chart1.axes.bottom.labels.dateFormat")), QStringLiteral("H:M:s"));
    // After the reset the left axis returns to its 60 maximum as well.
    EXPECT_EQ(number(QStringLiteral("Chart1.axes.left.maximum")), 60);
    keep("graphics");
}

TEST_F(WebPages, GaugesShowTheServedValues)
{
    form->BasicValues[Basic::BatteryVoltage] = QStringLiteral("52.10");
    form->BasicValues[Basic::ChargingCurrent] = QStringLiteral("20");
    form->BasicValues[Basic::HeatSinkTemperature] = QStringLiteral("47");
    form->BasicValues[Basic::PvVoltage] = QStringLiteral("120.5");
    // "---" is the text of an empty panel; the gauge below must read it as NaN.
    form->Panel8.Caption = QStringLiteral("---");   // an empty panel: no number
    form->Panel17.Caption = QStringLiteral("1800");
    form->Panel11.Caption = QStringLiteral("2500");
    form->Maxima.MAXBattVoltage = 56.4;
    ASSERT_TRUE(open("/Gauges"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('demo').textContent.startsWith('SERVER TIME:')")));
    // Battery voltage reaches gauge1 as the number 52.1, with 40 to 65 as its range. hand1 carries
    // MAXBattVoltage.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("gauge1.value === 52.1 && gauge1.max === 65")))
        << number(QStringLiteral("gauge1.value")) << " " << number(QStringLiteral("gauge1.max"));
    EXPECT_EQ(number(QStringLiteral("gauge1.min")), 40);
    EXPECT_EQ(number(QStringLiteral("hand1.value")), 56.4);
    EXPECT_EQ(number(QStringLiteral("gauge4.value")), 47);
    // Output power is shown in thousands: 2500 becomes 2.5, and gauge7.max is OutPowMax/1000.
    EXPECT_EQ(number(QStringLiteral("gauge7.value")), 2.5);
    EXPECT_TRUE(browser.evaluate(QStringLiteral("Number.isNaN(gauge2.value)")).toBool());   // "---" draws no hand, throws nothing
    EXPECT_EQ(text(QStringLiteral("gauge4.units.text")), QString::fromLatin1("Inverter T \xB0" "C"));
    EXPECT_EQ(number(QStringLiteral("gauge2.min")), -80);
    EXPECT_EQ(number(QStringLiteral("gauge7.max")), form->Dati.OutPowMax / 1000);
    // Charging counts up, discharging down.
    form->Panel8.Caption = QStringLiteral("0");
    EXPECT_TRUE(browser.waitFor(QStringLiteral("gauge2.value === 20")));
    form->BasicValues[Basic::ChargingCurrent] = QStringLiteral("0");
    form->Panel8.Caption = QStringLiteral("15");
    EXPECT_TRUE(browser.waitFor(QStringLiteral("gauge2.value === -15")));
    // The status line is separated by pairs of non-breaking spaces.
    EXPECT_EQ(text(QStringLiteral("document.getElementById('demo').textContent")),
              QString::fromUtf8("SERVER TIME:\u00a0\u00a014/03/2026\u00a0\u00a012:00:00\u00a0\u00a0[Inverter OFF]"));
    // Values whose boxes stood over the dial's end labels ("0 [1531.0] 3000").
    form->BasicValues[Basic::ChargingCurrent] = QStringLiteral("12.0");
    form->Panel8.Caption = QStringLiteral("0");
    form->Panel17.Caption = QStringLiteral("1531.0");
    // 12.0 and 1531.0 are read as the numbers 12 and 1531.
    EXPECT_TRUE(browser.waitFor(QStringLiteral("gauge2.value === 12 && gauge6.value === 1531")));
    keep("gauges");
    // The same page at 144 dpi.
    HeadlessBrowser large;
    QString error;
    // A second browser at 1280x900 with a device scale of 1.5, i.e. 96 × 1.5 = 144 dpi.
    ASSERT_TRUE(large.start(&error, 1280, 900, 1.5)) << error.toStdString();
    ASSERT_TRUE(large.navigate(url("/Gauges")));
    ASSERT_TRUE(large.waitFor(QStringLiteral("typeof gauge6 !== 'undefined' && gauge6.value === 1531 && gauge1.max === 65")));
    const QString dir = QStringLiteral(BRACKENMOOR_ARTIFACTS "/pages");
    EXPECT_TRUE(large.screenshot(dir + QStringLiteral("/gauges_144dpi.png")));
    // Its errors are checked here, since TearDown looks only at the fixture's browser.
    EXPECT_TRUE(large.errors().isEmpty()) << large.errors().join('\n').toStdString();
}

TEST_F(WebPages, TemplatesClockAndOddValuesDrawWithoutErrors)
{
    ASSERT_TRUE(open("/Gauges"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("typeof gauge7 !== 'undefined'")));
    // The five templates and the three clock styles, on canvases of their own,
    // with values a settings file or an empty panel can give.
    const QJsonValue angles = browser.evaluate(QStringLiteral(
        "(() => { document.querySelectorAll('canvas').forEach(c => c.remove());"
        "  const add = id => { const c = document.createElement('canvas'); c.id = id; c.width = 300; c.height = 250;"
        "    document.body.appendChild(c); return id; };"
        "  const odd = [[0, 100, 50], [0, 100, '---'], [0, 100, 250], [60, 40, 50], [50, 50, 50], [0, 1e6, 3]];"
        "  const out = [];"
        "  for (let t = 1; t <= 5; t++) odd.forEach(([min, max, v], k) => {"
        "    const g = Tee.gaugeTemplate(t, add('t' + t + '_' + k)); g.min = min; g.max = max; g.step = 0.1;"
        "    g.value = v; g.units.text = 'T' + t; g.addHand().value = max; g.chart.draw();"
        "    out.push(g.angleOf(g.value)); });"
        "  for (let s = 1; s <= 3; s++) { const c = new Tee.Clock(add('clock' + s), s); c.gauge.romans = s === 2;"
        "    c.setTime(new Date(2026, 2, 14, 15, 30, 45)); c.draw(); }"
        "  return out; })()"));
    ASSERT_TRUE(angles.isArray());
    int nan = 0;
    // JSON has no NaN, so an angle of NaN arrives as null.
    for (const QJsonValue& a : angles.toArray()) nan += a.isNull();   // NaN comes back as null
    // One null per template, from the "---" set, gives 5.
    EXPECT_EQ(nan, 5);   // only the "---" value has no angle
    // Lets the page run 200 ms before the screenshot.
    HeadlessBrowser::pump(200);
    keep("templates");
}

TEST_F(WebPages, CommandRoundTripAndLock)
{
    form->Dati.MainPassword = QStringLiteral("Secret");
    form->Dati.UnlockPassword = QStringLiteral("Unlock");
    ASSERT_TRUE(open("/SetPage"));
    const QString area = QStringLiteral("document.getElementById('data').value");
    // Picks the command in the Comm list, fires change so the page reacts, fills the password and
    // clicks Execute.
    auto send = [&](const char* command, const char* password) {
        browser.evaluate(QStringLiteral("{ const c = document.getElementById('Comm'); c.value = '%1';"
                                        " c.dispatchEvent(new Event('change'));"
                                        " document.getElementById('Pass').value = '%2';"
                                        " document.querySelector('input[value=Execute]').click(); }")
                             .arg(QLatin1String(command), QLatin1String(password)));
    };
    send("LOG", "Secret");
    // The immediate answer carries the fixture's clock time 12:00:00.
    ASSERT_TRUE(browser.waitFor(area + QStringLiteral(".includes('Command LOG received at: 12:00:00')")))
        << text(area).toStdString();
    // The outcome follows through the poll: the event log, one line per entry.
    ASSERT_TRUE(browser.waitFor(area + QStringLiteral(".includes('] Access commands page.')"))) << text(area).toStdString();
    EXPECT_TRUE(text(QStringLiteral("document.getElementById('demo').textContent")).startsWith(QStringLiteral("SERVER TIME:")));

    for (int i = 1; i <= 3; ++i) {
        send("SBU", "wrong");
        // Counts either refusal message, so attempt i has i of them. The third may answer
        // "Password disabled." in place of "not matching".
        ASSERT_TRUE(browser.waitFor(QStringLiteral("(%1.match(/\\*Password not matching\\*|Password disabled\\./g) || []).length === %2")
                                        .arg(area)
                                        .arg(i),
                                    6000))
            << text(area).toStdString();
    }
    ASSERT_TRUE(browser.waitFor(area + QStringLiteral(".includes('*********Max password attempt reached*********GAME OVER')")))
        << text(area).toStdString();
    EXPECT_TRUE(text(area).contains(QStringLiteral("\nPassword disabled.")));
    // After three wrong passwords the form itself is locked, not only the page's text.
    EXPECT_TRUE(form->PasswordLocked);
    keep("commands");
}

TEST_F(WebPages, LettersBeyondLatin1ShowAsTypedOnThePageAndInTheCommandsLog)
{
    // Cyrillic, the euro sign, CJK and an emoji all lie outside Latin-1; the markup checks that
    // the title is not escaped.
    const QString title = QStringLiteral("Солнце €5 太陽 😀 <b>&</b>");
    form->Dati.Title = title;
    form->Dati.Aux1 = QStringLiteral("Ток €");
    form->Dati.MainPassword = QStringLiteral("пароль€");
    // Uses the fixture's own port and loopback only, so ApplySettings leaves the server where the
    // browser reaches it, as the assertion checks.
    form->Dati.HttpPort = QString::number(port);
    form->HttpLoopbackOnly = true;
    form->ApplySettings();
    ASSERT_EQ(form->WebServerPort(), port);
    // The line from refreshMeta(6) leaves the page without a refresh meta, as
    // MainPageLoadsWithoutScriptErrors waits for, so the checks run on a steady page.
    form->Web.MainPage.setLine(form->Web.RefreshMetaLine, MainPageText::refreshMeta(6));
    ASSERT_TRUE(open("/"));
    // The "<b>&</b>" of the title stays markup, as typed.
    const QString body = text(QStringLiteral("document.body.innerText"));
    // In innerText the <b>&</b> shows as "&" after the other words, and a real b element holds it.
    EXPECT_TRUE(body.contains(QStringLiteral("Солнце €5 太陽 😀 &"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Ток € (kWh)"))) << body.toStdString();
    EXPECT_TRUE(browser.evaluate(QStringLiteral("[...document.getElementsByTagName('b')].some(b => b.textContent === '&')")).toBool());
    keep("main-beyond-latin1");

    // An event with quotes and non-Latin letters, which the LOG command must bring back intact.
    form->LogEvent(QStringLiteral("Title \"Солнце €5\" 太陽 😀"));
    ASSERT_TRUE(open("/SetPage"));
    const QString area = QStringLiteral("document.getElementById('data').value");
    auto send = [&](const QString& password) {
        browser.evaluate(QStringLiteral("{ const c = document.getElementById('Comm'); c.value = 'LOG';"
                                        " c.dispatchEvent(new Event('change'));"
                                        " document.getElementById('Pass').value = '%1';"
                                        " document.querySelector('input[value=Execute]').click(); }")
                             .arg(password));
    };
    // Seven question marks do not match the password.
    send(QStringLiteral("???????"));
    ASSERT_TRUE(browser.waitFor(area + QStringLiteral(".includes('*Password not matching*')"))) << text(area).toStdString();
    send(QStringLiteral("пароль€"));   // the page posts it in UTF-8
    ASSERT_TRUE(browser.waitFor(area + QStringLiteral(".includes('] Title \"Солнце €5\" 太陽 😀 ')")))
        << text(area).toStdString();
    keep("commands-beyond-latin1");
}

class WebHistoryPage : public WebPages {
protected:
    static void write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A day of rows every `minutes` from 06:00 to 18:00.
    static void writeDay(int d, int m, int y, int minutes)
    {
        // b collects the basic lines and c the computed lines, one pair per time step.
        QByteArray b, c;
        // t counts minutes from 360 to 1080 inclusive: steps of 10 give 73 rows, steps of 30 give
        // 25.
        for (int t = 6 * 60; t <= 18 * 60; t += minutes) {
            // The hour is unpadded and the minutes padded, e.g. t = 545 gives "9:05:00".
            const QByteArray time = QByteArray::number(t / 60) + ':' + QByteArray::number(t % 60).rightJustified(2, '0') + ":00";
            // A triangle of solar power peaking at 2400 at 12:00 and reaching 0 at 6:00 and 18:00.
            // For example, 9:00 is 180 minutes from noon, giving 2400 − 2400·180/360 = 1200.
            const double sun = qMax(0.0, 2400.0 - 2400.0 * qAbs(t - 12 * 60) / 360.0);
            // Battery voltage climbs from 48.00 at 6:00 to 54.00 at 18:00, one volt per two hours.
            b += time + ",231.2,50.0,120.0,8.0," + QByteArray::number(48 + (t - 360) / 120.0, 'f', 2) +
                 ",80,10.0,0.0,50.0,230.0,500,480,12,38,380\r\n";
            c += time + ",1.2," + QByteArray::number(sun, 'f', 1) + ",3,4,5,6,7,8\r\n";
        }
        write(QStringLiteral("Log/LogVariables/%3/%2/%1/BasicLog_%1-%2-%3.csv").arg(d).arg(m).arg(y), b);
        write(QStringLiteral("Log/LogComputed/%3/%2/%1/ComputedLog_%1-%2-%3.csv").arg(d).arg(m).arg(y), c);
    }
};

TEST_F(WebHistoryPage, ShowsAChosenDayAndStepsToTheDayBefore)
{
    writeDay(13, 3, 2026, 10);   // 73 rows
    writeDay(12, 3, 2026, 30);   // 25 rows
    ASSERT_TRUE(open("/DataLog"));
    // Before any day was chosen: an empty chart with an empty title.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("Chart1.title.text === ''"))) << text(QStringLiteral("Chart1.title.text")).toStdString();
    // Fills the date field T2 and clicks the B button, as a user would submit the form.
    browser.evaluate(QStringLiteral("{ const f = document.forms[0]; f.T2.value = '2026-03-13'; f.B.click(); }"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("typeof Chart1 !== 'undefined' && Chart1.title.text === 'Solar data of: 13/3/2026'"
                                               " && S1.count() === 73"),
                                10000))
        << text(QStringLiteral("Chart1.title.text")).toStdString();
    // Index 36 at 10-minute steps is 360 + 360 = 720 minutes, 12:00:00, where the power peaks at
    // 2400.
    EXPECT_EQ(text(QStringLiteral("S2.data.x[36].format('HH:MM:ss')")), QStringLiteral("12:00:00"));
    EXPECT_EQ(number(QStringLiteral("S2.data.values[36]")), 2400);
    EXPECT_GT(number(plotPixels("S2")), 50);
    keep("history");

    // The "<<" button steps one day back, to 12/3/2026 with its 25 rows.
    browser.evaluate(QStringLiteral("document.querySelector('input[value=\"<<\"]').click()"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("Chart1.title.text === 'Solar data of: 12/3/2026' && S1.count() === 25")))
        << text(QStringLiteral("Chart1.title.text")).toStdString() << " " << number(QStringLiteral("S1.count()"));
    // A day without logs empties the chart.
    browser.evaluate(QStringLiteral("loadDoc(-1)"));
    ASSERT_TRUE(browser.waitFor(QStringLiteral("Chart1.title.text === 'No data found on server: 11:3:2026' && S1.count() === 0")))
        << text(QStringLiteral("Chart1.title.text")).toStdString();
}

TEST_F(WebPages, MainPageLoadsWithoutScriptErrors)
{
    ASSERT_TRUE(open("/"));
    HeadlessBrowser::pump(1500);   // past its own reload after a second
    // Without the automatic reload for a steady screenshot.
    form->Web.MainPage.setLine(form->Web.RefreshMetaLine, MainPageText::refreshMeta(6));
    // The result is not asserted, because the page's own reload may finish first.
    open("/");   // an automatic reload may overtake this load: wait for the page itself
    ASSERT_TRUE(browser.waitFor(QStringLiteral("document.readyState === 'complete' &&"
                                               " !document.querySelector('meta[http-equiv=refresh]')")));
    keep("main");
}

} // namespace
