/*
 * Checks how TForm1::ApplySettings turns the stored settings in Dati into the form's live state:
 * timer periods, the hold timer and its armed flag, the web page's refresh line, captions and page
 * lines, the web server's port, and the request-by-web option. Each test runs on a form built over
 * a FakePlatform in a temporary directory. The HTTP server is kept to loopback on a port free at
 * set-up, so an apply can start it. What the apply reports is read back as the event texts of
 * Memo1.
 */
#include <QTcpServer>
#include <climits>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

namespace {

class Applying : public TempDirTest {
protected:
    FakePlatform fp;
    TForm1 form{fp.platform()};

    void SetUp() override
    {
        TempDirTest::SetUp();
        // Loopback and a port found free keep the apply's server start from clashing with other
        // programs or tests.
        form.HttpLoopbackOnly = true;
        form.Dati.HttpPort = QString::number(freeLoopbackPort());
        form.Dati.MeasTime = 2;
        form.Dati.UpdateLog = 0;
        // Clearing the memo makes each test's log hold only what its own applies wrote.
        form.Memo1.clear();
    }
    QStringList log() const
    {
        return eventTexts(form.Memo1);
    }
    // One line of the main web page, by index, as the apply left it.
    QByteArray line(int index) const { return form.Web.MainPage.line(index); }
};

} // namespace

TEST_F(Applying, TimerPeriods)
{
    // A value outside "1 sec" .. "10 sec" (a hand edit) rests as the nearest item.
    const struct {
        int measTime;
        int timer1;
    } polls[] = {{0, 1000}, {2, 3000}, {9, 10000}, {10, 10000}, {42, 10000}, {-1, 1000}, {INT_MIN, 1000}};
    for (const auto& c : polls) {
        // An interval no case expects shows that each apply set the period anew.
        form.Timer1->setInterval(4242);
        form.Memo1.clear();
        form.Dati.MeasTime = c.measTime;
        form.ApplySettings();
        EXPECT_EQ(form.Timer1->interval(), c.timer1) << c.measTime;
        // The stored setting itself is kept as it was, even when it lies out of range.
        EXPECT_EQ(form.Dati.MeasTime, c.measTime);
        EXPECT_FALSE(log().contains(QStringLiteral("Failed to modify Timer1."))) << c.measTime;
    }

    // UpdateLog 0..7 picks the record period by index, so 2 gives 350000 ms.
    const int records[] = {60000, 120000, 350000, 600000, 950000, 1200000, 1800000, 3600000};
    for (int i = 0; i < 8; ++i) {
        form.Dati.UpdateLog = i;
        form.ApplySettings();
        EXPECT_EQ(form.Timer3->interval(), records[i]) << i;
    }
    form.Dati.UpdateLog = 8;   // unknown choice: unchanged
    form.ApplySettings();
    EXPECT_EQ(form.Timer3->interval(), 3600000);

    // Test mode records every 200 ms; the enabled states survive the apply.
    form.Timer1->setEnabled(true);
    form.Timer3->setEnabled(true);
    // Test mode replaces the chosen record period: UpdateLog 2 would give 350000 ms, but it gives
    // 200.
    form.Test.Checked = true;
    form.Dati.UpdateLog = 2;
    form.ApplySettings();
    EXPECT_EQ(form.Timer3->interval(), 200);
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_TRUE(form.Timer3->enabled());
    form.Test.Checked = false;
    // After test mode is turned off, a disabled Timer1 stays disabled and Timer3 stays enabled:
    // the apply sets periods, not enabled states.
    form.Timer1->setEnabled(false);
    form.ApplySettings();
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_TRUE(form.Timer3->enabled());
}

TEST_F(Applying, HoldTimerAndFlag)
{
    const struct {
        int seconds;
        bool forceOn;
        bool connected;
        bool armed;
        bool timerOn;
    } cases[] = {
        {0, false, true, false, false},
        {30, false, false, true, false},
        {30, true, false, false, false},
        {30, true, true, false, true},
        {30, false, true, true, true},
    };
    // In these rows the flag is armed only when the time is non-zero and ForceON is off, and the
    // hold timer runs only when the time is non-zero and the link reaches the inverter.
    for (const auto& c : cases) {
        form.Dati.ConditionTime = c.seconds;
        form.Dati.ForceON = c.forceOn;
        form.SetLinkState(c.connected ? TForm1::LinkState::Inverter : TForm1::LinkState::Idle);
        // The flag starts opposite to the expected value, so each row shows the apply wrote it.
        form.Dati.ConditionArmed = !c.armed;
        form.ApplySettings();
        EXPECT_EQ(form.Dati.ConditionArmed, c.armed) << c.seconds << c.forceOn << c.connected;
        EXPECT_EQ(form.TimerOff->enabled(), c.timerOn) << c.seconds << c.forceOn << c.connected;
        if (c.seconds) {
            // The period is the time in milliseconds, so 30 s gives 30000; it is checked only when
            // the time is not zero.
            EXPECT_EQ(form.TimerOff->interval(), c.seconds * 1000);
        }
    }
}

TEST_F(Applying, RefreshLineAndNote)
{
    const struct {
        int refreshWeb;
        const char* content;   // nullptr: no refresh element
        const char* note;
    } cases[] = {
        {0, "1", " (Refresh = 1 sec.)"},  {1, "2", " (Refresh = 2 sec.)"},   {2, "3", " (Refresh = 3 sec.)"},
        {3, "5", " (Refresh = 5 sec.)"},  {4, "10", " (Refresh = 10 sec.)"}, {5, "60", " (Refresh = 60 sec.)"},
        {6, nullptr, " (Refresh = manually)"}, {7, "1", " (Refresh = 1 sec.)"}, {-1, "1", " (Refresh = 1 sec.)"},
    };
    // RefreshWeb 0..5 gives 1, 2, 3, 5, 10 and 60 seconds, 6 drops the refresh element for a
    // manual page, and 7 or -1 fall back to 1 second.
    for (const auto& c : cases) {
        form.Dati.RefreshWeb = c.refreshWeb;
        form.ApplySettings();
        // The Content-Language element always leads the line; a refresh element follows after one
        // space.
        QByteArray expected("<meta http-equiv=\"Content-Language\" content=\"en-gb\">");
        if (c.content) expected += QByteArray(" <meta http-equiv=\"refresh\" content=\"") + c.content + "\">";
        EXPECT_EQ(line(form.Web.RefreshMetaLine), expected) << c.refreshWeb;
        EXPECT_EQ(form.RefreshText, QString::fromLatin1(c.note)) << c.refreshWeb;
    }
}

TEST_F(Applying, TotalsCaptionsAndPageLines)
{
    form.Dati.FullSolarEnergy = 1234.5;
    form.Dati.FullLineEnergy = 10;
    form.Dati.TotalEnergyStartDate = QStringLiteral("01/02/2026");
    form.Dati.Title = QStringLiteral("My <b>site</b> & more");
    form.Dati.AcVoltage.clear();
    form.Dati.BusVoltage = QStringLiteral("Bus");
    form.Dati.Aux1 = QStringLiteral("Solar");
    form.Dati.UnitAux1 = QStringLiteral("kWh");
    form.Dati.Aux9 = QStringLiteral("Load");
    form.Dati.UnitAux9 = QStringLiteral("kWh");
    form.ApplySettings();

    EXPECT_EQ(form.TotalSolarEnergy, 1234.5);
    // Totals are shown with three decimals: 1234.5 becomes "1234.500" and 10 becomes "10.000".
    EXPECT_EQ(form.Panel20.Caption, QStringLiteral("1234.500"));
    EXPECT_EQ(form.Panel21.Caption, QStringLiteral("10.000"));
    EXPECT_EQ(form.TotalsStartDate, QStringLiteral("01/02/2026"));
    EXPECT_EQ(form.GroupBox2.Caption, QStringLiteral("Computed values ( [A]..[B] from 01/02/2026 )"));
    EXPECT_EQ(line(form.Web.ComputedHeadingLine), QByteArray("Computed values ( [A]..[B] from 01/02/2026 )"));
    EXPECT_EQ(line(form.Web.TitleLine), QByteArray("Brackenmoor"));
    // The title appears on the page exactly as typed, markup and ampersand included, while the
    // page's title line stays the program name.
    EXPECT_EQ(line(form.Web.WelcomeLine), QByteArray("My <b>site</b> & more"));
    // An empty name still gets its unit, leaving " (V)" on the page and an empty label on the
    // form.
    EXPECT_EQ(line(form.Web.BasicNameLines[Basic::AcVoltage]), QByteArray(" (V)"));
    EXPECT_EQ(form.Label2.Caption, QString());
    EXPECT_EQ(line(form.Web.BasicNameLines[Basic::BusVoltage]), QByteArray("Bus (V)"));
    EXPECT_EQ(form.Label17.Caption, QStringLiteral("Bus"));
    // Aux1 fills the first computed line and Aux9 the ninth, name and unit joined as "Solar
    // (kWh)".
    EXPECT_EQ(line(form.Web.ComputedNameLines[0]), QByteArray("Solar (kWh)"));
    EXPECT_EQ(line(form.Web.ComputedNameLines[8]), QByteArray("Load (kWh)"));
    EXPECT_EQ(form.Label18.Caption, QStringLiteral("Solar"));
    EXPECT_EQ(form.Label38.Caption, QStringLiteral("kWh"));
    EXPECT_EQ(form.Label49.Caption, QStringLiteral("Load"));
}

TEST_F(Applying, WebServerPortGoodBusyAndBad)
{
    form.ApplySettings();
    EXPECT_TRUE(form.WebServerActive());
    EXPECT_EQ(QString::number(form.WebServerPort()), form.Dati.HttpPort);
    // With the port free the server starts on exactly the configured port and nothing is logged.
    EXPECT_TRUE(log().isEmpty()) << log().join('\n').toStdString();

    // A port another program holds is reported; the rest of the apply runs.
    QTcpServer holder;
    // Port 0 lets the system choose a free port, which the holder then keeps bound.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    form.Dati.HttpPort = QString::number(holder.serverPort());
    // MeasTime 4 should give 5000 ms, showing the apply goes on after the server fails.
    form.Dati.MeasTime = 4;
    form.ApplySettings();
    EXPECT_FALSE(form.WebServerActive());
    EXPECT_TRUE(log().contains(QStringLiteral("Failed to activate WEB server.")));
    EXPECT_EQ(form.Timer1->interval(), 5000);

    // A word, zero, a number above 65535 and an empty text each give the same one-line message,
    // while the timer and page lines are still applied.
    for (const char* bad : {"abc", "0", "99999", ""}) {
        form.Memo1.clear();
        form.Dati.HttpPort = QString::fromLatin1(bad);
        form.Dati.MeasTime = 1;
        form.Dati.Title = QString::fromLatin1(bad) + QStringLiteral(" title");
        form.ApplySettings();
        EXPECT_FALSE(form.WebServerActive()) << bad;
        EXPECT_EQ(log(), QStringList({QStringLiteral("WEB server not started: port \"") + QString::fromLatin1(bad) +
                                      QStringLiteral("\" is not a number from 1 to 65535.")}))
            << bad;
        EXPECT_EQ(form.Timer1->interval(), 2000) << bad;
        EXPECT_EQ(line(form.Web.WelcomeLine), (QString::fromLatin1(bad) + QStringLiteral(" title")).toLatin1());
        form.Dati.MeasTime = 2;
        // Applying again with MeasTime 2 returns Timer1 to 3000 ms, so the next bad port's 2000 is
        // a change.
        form.ApplySettings();
    }
}

TEST_F(Applying, ReadOnRequestFollowsTheLiveSettings)
{
    form.Dati.ReqByWeb = true;
    form.Dati.AutoReConnect = true;
    // Read-on-request turns reconnecting off: the apply ticks the box, keeps the old AutoReConnect
    // in SavedAutoReConnect and clears the live one.
    form.ApplySettings();
    EXPECT_TRUE(form.ReqByWeb.Checked);
    EXPECT_TRUE(form.SavedAutoReConnect);
    EXPECT_FALSE(form.Dati.AutoReConnect);
    // The warning and the option's note are the last two log entries, in that order.
    EXPECT_EQ(log().mid(log().size() - 2),
              QStringList({QStringLiteral("**Warning** by selecting the option *requested by web* the option "
                                          "*AutoReconnect* has been disabled."),
                           QStringLiteral("Setting RequestByWeb option.")}));

    // Unticking the box brings the reconnect option back.
    form.SetReqByWebChecked(false);
    // Unticking restores the saved reconnect value in both Dati and DatiEdit and clears ReqByWeb
    // in both.
    EXPECT_FALSE(form.Dati.ReqByWeb);
    EXPECT_TRUE(form.Dati.AutoReConnect);
    EXPECT_TRUE(form.DatiEdit.AutoReConnect);
    EXPECT_FALSE(form.DatiEdit.ReqByWeb);
    EXPECT_EQ(log().last(), QStringLiteral("Leaving RequestByWeb option."));
}
