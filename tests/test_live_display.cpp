/*
 * Checks how values become display text: first display::fixedText's number formatting, then a form
 * built on a fake platform. The form tests set its value fields and texts directly, call
 * RefreshDisplay, and compare each panel's caption with the matching line of the form's web main
 * page. The last test switches test mode on and off and checks the texts and record timer period
 * it leaves behind.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "core/display_text.h"
#include "core/form1.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

// Each case rounds to the given decimals with a dot. Results that round to zero lose their minus
// sign, and NaN or infinity print as zero. Past 15 significant digits the value is rounded first,
// so 1234567890123.4567 keeps 123456789012346 and pads to "1234567890123.460".
TEST(DisplayText, FixedNotationWithDotAndRoundedTo15Digits)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5, 2, "1.50"},
        {1234.56, 1, "1234.6"},
        {10, 3, "10.000"},
        {1234.5, 3, "1234.500"},
        {0, 2, "0.00"},
        {-0.0001, 2, "0.00"},                // no "-0.00"
        {-2.25, 3, "-2.250"},
        {123456789012.3456, 3, "123456789012.346"},
        {1234567890123.4567, 3, "1234567890123.460"},  // 15 significant digits
        {std::numeric_limits<double>::quiet_NaN(), 2, "0.00"},
        {std::numeric_limits<double>::infinity(), 3, "0.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display::fixedText(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
}

// fp is declared before form because form is built from fp.platform(), and members are initialised
// in declaration order. line() returns one line of the main page by index.
class LiveDisplay : public TempDirTest {
protected:
    FakePlatform fp;
    TForm1 form{fp.platform()};
    QByteArray line(int index) const { return form.Web.MainPage.line(index); }
};

TEST_F(LiveDisplay, PanelsAndMainPageLinesFollowTheValues)
{
    // Each basic value gets a distinct text "v<index>", so a caption shows which index reached
    // which panel.
    for (int i = 0; i < Basic::Count; ++i) form.BasicValues[i] = QStringLiteral("v") + QString::number(i);
    form.BasicValues[Basic::PvVoltage] = QStringLiteral("120.5");
    // Charger values in index order. None of the rows below expects "x3" or "x4" to appear.
    const char* pcm[Pcm::Count] = {"81", "52.1", "7", "x3", "x4", "350", "41"};
    for (int i = 0; i < Pcm::Count; ++i) form.PcmValues[i] = QString::fromLatin1(pcm[i]);
    form.SolarEnergy24h = 1.5;
    form.SolarPower = 1234.56;
    form.LineEnergyApp = 0.1234;
    form.LineEnergyAct = 2;
    form.TotalSolarEnergy = 10;
    form.TotalLineEnergy = 1234.5;
    form.BatteryInEnergy24h = 0.0005;
    form.BatteryOutEnergy24h = 3.25;
    form.LoadEnergy24h = 99.9999;
    form.ModeText = "Battery";
    form.SourceText = "Source:Batt./Solar (SBU)";
    form.LoadText = "Source:Batt./Solar";
    form.BatteryStatusText = "Solar charge";
    form.OutputPriorityText = "SBU";
    form.LastReadingText = QStringLiteral("14/03/2026 - 12:00:00 (Refresh = 1 sec.)");
    form.PcmConnected = true;
    form.RefreshDisplay();

    // A pageLine of -1 marks a panel with no main page line. A null pageText means the page line
    // must equal the panel's caption.
    struct Row {
        TPanel* panel;
        const char* text;
        int pageLine;            // -1: no page line
        const char* pageText;    // nullptr: the panel's text
    };
    // Some basic panels append a charger value in brackets: Panel6 is PvVoltage 120.5 plus charger
    // value 81. Panel25's page line gains "[7]" while its caption does not. Computed values go
    // through fixed notation, so LoadEnergy24h 99.9999 at three decimals becomes "100.000" and
    // 0.0005 becomes "0.001".
    const Row rows[] = {
        {&form.Label4, "v0", form.Web.BasicValueLines[0], nullptr},
        {&form.Label5, "v1", form.Web.BasicValueLines[1], nullptr},
        {&form.Panel6, "120.5[81]", form.Web.BasicValueLines[2], nullptr},
        {&form.Panel25, "v3", form.Web.BasicValueLines[3], "v3[7]"},
        {&form.Panel7, "v4[52.1]", form.Web.BasicValueLines[4], nullptr},
        {&form.Panel1, "v5", form.Web.BasicValueLines[5], nullptr},
        {&form.Panel5, "v6", form.Web.BasicValueLines[6], nullptr},
        {&form.Panel8, "v7", form.Web.BasicValueLines[7], nullptr},
        {&form.Panel13, "v8", form.Web.BasicValueLines[8], nullptr},
        {&form.Panel15, "v9", form.Web.BasicValueLines[9], nullptr},
        {&form.Panel12, "v10", form.Web.BasicValueLines[10], nullptr},
        {&form.Panel11, "v11", form.Web.BasicValueLines[11], nullptr},
        {&form.Panel10, "v12", form.Web.BasicValueLines[12], nullptr},
        {&form.Panel9, "v13[41]", form.Web.BasicValueLines[13], nullptr},
        {&form.Panel14, "v14", form.Web.BasicValueLines[14], nullptr},
        {&form.Panel33, "81", -1, nullptr},
        {&form.Panel29, "52.1", -1, nullptr},
        {&form.Panel32, "7", -1, nullptr},
        {&form.Panel31, "350", -1, nullptr},
        {&form.Panel30, "41", -1, nullptr},
        {&form.Panel16, "1.50", form.Web.ComputedValueLines[0], nullptr},
        {&form.Panel17, "1234.6", form.Web.ComputedValueLines[1], nullptr},
        {&form.Panel18, "0.123", form.Web.ComputedValueLines[2], nullptr},
        {&form.Panel19, "2.000", form.Web.ComputedValueLines[3], nullptr},
        {&form.Panel20, "10.000", form.Web.ComputedValueLines[4], nullptr},
        {&form.Panel21, "1234.500", form.Web.ComputedValueLines[5], nullptr},
        {&form.Panel26, "0.001", form.Web.ComputedValueLines[6], nullptr},
        {&form.Panel27, "3.250", form.Web.ComputedValueLines[7], nullptr},
        {&form.Panel28, "100.000", form.Web.ComputedValueLines[8], nullptr},
        {&form.Panel22, "Battery", form.Web.ModeStatusLine, nullptr},
        {&form.Panel23, "Solar charge", form.Web.BatteryStatusLine, nullptr},
        {&form.Panel24, "Source:Batt./Solar", form.Web.LoadStatusLine, "Source:Batt./Solar (SBU)"},
        {&form.Panel4, "SBU", -1, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.panel->Caption, QString::fromLatin1(r.text));
        // Rows without a page line check only the caption.
        if (r.pageLine >= 0) {
            EXPECT_EQ(line(r.pageLine), QByteArray(r.pageText ? r.pageText : r.text)) << r.text;
        }
    }
    EXPECT_EQ(line(form.Web.DateLine), QByteArray("14/03/2026 - 12:00:00 (Refresh = 1 sec.)"));
    // While the charger is connected, the basic heading carries a connection note after its title.
    EXPECT_EQ(line(form.Web.BasicHeadingLine),
              QByteArray("<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information [PCM60X connected]</font></p>"));

    // The charger dropped: its values read "0" and the plain heading returns.
    form.PcmConnected = false;
    // Every charger value set to "0", so the bracketed part of Panel6 must follow, giving
    // "120.5[0]".
    for (QString& v : form.PcmValues) v = QStringLiteral("0");
    form.RefreshDisplay();
    EXPECT_EQ(form.Panel6.Caption, QStringLiteral("120.5[0]"));
    EXPECT_EQ(line(form.Web.BasicHeadingLine),
              QByteArray("<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information</font></p>"));
}

TEST_F(LiveDisplay, TestModeSetsItsTextsAndRecordPeriod)
{
    // Entering test mode sets the record timer to 200 ms, fills fixed mode, load and battery
    // texts, and logs an entry line.
    form.SetTestChecked(true);
    EXPECT_EQ(form.Timer3->interval(), 200);
    EXPECT_EQ(form.ModeText, QByteArray("Battery"));
    EXPECT_EQ(form.LoadText, QByteArray("Source:Batt./Solar (SBU)"));
    EXPECT_EQ(form.BatteryStatusText, QByteArray("Solar charge"));
    // Before any rating reply the priority is still "--".
    EXPECT_EQ(form.SourceText, QByteArray("Source:Batt./Solar (SBU) (--)"));
    ASSERT_FALSE(form.Memo1.lines().isEmpty());
    EXPECT_TRUE(form.Memo1.lines().last().contains(QStringLiteral("Entering in TEST mode.")));

    // The period restored on leaving test mode follows Dati.UpdateLog, set just before the switch;
    // with 3 the timer reads 600000 ms.
    form.Dati.UpdateLog = 3;
    form.SetTestChecked(false);
    EXPECT_TRUE(form.Memo1.lines().last().contains(QStringLiteral("Leaving TEST mode.")));
    EXPECT_EQ(form.Timer3->interval(), 600000);
}
