/*
 * Checks what constructing TForm1 on a FakePlatform leaves in place inside the TempDirTest working
 * folder: the Log folder, captions, connection flags, thresholds and the hidden graph view's
 * setup. Message boxes are read back from fp.prompt, so a test can tell whether construction or a
 * port open spoke to the user. Each test builds its own FakePlatform and form, so the only state
 * shared between tests is the global port table, which the last test sets and clears.
 */
#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/test_env.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "viewer/gview.h"

// Adds nothing to TempDirTest; each test starts in a fresh temporary folder, so "Log" is absent
// until the constructor makes it.
class Form1Construction : public TempDirTest {};

TEST_F(Form1Construction, BuildsSharedStateAndLogFolder)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    EXPECT_TRUE(QDir(QStringLiteral("Log")).exists());
    // Creating the folder without trouble shows no box at all.
    EXPECT_TRUE(fp.prompt.boxes.empty());
    EXPECT_EQ(form.Caption, QStringLiteral("Brackenmoor 32 [MAX inverter support] 3.4.2 - by Dravonel Software"));
    EXPECT_TRUE(form.Line.LinePresent);
    EXPECT_TRUE(form.Line.LineWasPresent);
    EXPECT_TRUE(form.DisconnectRequested);
    EXPECT_EQ(form.Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_FALSE(form.Timer->enabled());
    EXPECT_EQ(form.OutputPriorityText, QByteArray("--"));
    EXPECT_EQ(form.OnThreshold, QStringLiteral("54.0"));
    EXPECT_EQ(form.OffThreshold, QStringLiteral("46.0"));
    ASSERT_TRUE(form.Gview);
    EXPECT_FALSE(form.Gview->isVisible());
    EXPECT_EQ(form.Gview->groupCaption(), QStringLiteral("Test3"));
    EXPECT_EQ(form.Gview->xLabel(), QStringLiteral("Time = "));
    EXPECT_EQ(form.Gview->chartTitle(), QStringLiteral("Solar Data"));
    EXPECT_EQ(form.Gview->leftAxisTitle(), QStringLiteral("Watt"));
    EXPECT_EQ(form.Gview->seriesTitle(0), QStringLiteral("Test1 interpolated"));
    EXPECT_EQ(form.Gview->seriesTitle(1), QStringLiteral("Test1 points"));
    EXPECT_EQ(form.Gview->seriesTitle(3), QStringLiteral("Test2 points"));
    EXPECT_EQ(form.Gview->seriesColour(0), QColor(0x00, 0x80, 0x00));
    EXPECT_FALSE(form.Gview->Open1->isEnabled());
    EXPECT_FALSE(form.Gview->Opentext1->isEnabled());
}

TEST_F(Form1Construction, LogFolderBlockedByAFileShowsTheMessageOnce)
{
    // A plain file named "Log" blocks the folder; the constructor then shows exactly one box and
    // still finishes.
    QFile blocker(QStringLiteral("Log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakePlatform fp;
    TForm1 form(fp.platform());
    ASSERT_EQ(fp.prompt.boxes.size(), 1u);
    EXPECT_EQ(fp.prompt.boxes[0].text,
              QStringLiteral("Cannot create Directory for log file. Current directory will be used."));
}

TEST_F(Form1Construction, ProgramTimesMoveOntoTodayToTheWholeSecond)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    // 14:05:30 as a double a hair below the exact value.
    form.Dati.TimeAOn = 40000.0 + (14 * 3600 + 5 * 60 + 30) / 86400.0 - 1e-12;
    form.Dati.TimeBOffDom = 0.0;
    form.Dati.TimeBOn = 123.0 + (8 * 3600 + 0.6) / 86400.0;   // 08:00:00.600
    form.MoveProgramTimesToToday();
    const QDate today = fp.clock.now().date();
    // The value a hair below 14:05:30 still lands on 14:05:30, while the 0.6 s past 08:00:00 is
    // dropped; the day parts 40000, 0 and 123 are all replaced by today.
    EXPECT_EQ(dt::toDateTime(form.Dati.TimeAOn), QDateTime(today, QTime(14, 5, 30)));
    EXPECT_EQ(dt::toDateTime(form.Dati.TimeBOffDom), QDateTime(today, QTime(0, 0, 0)));
    EXPECT_EQ(dt::toDateTime(form.Dati.TimeBOn), QDateTime(today, QTime(8, 0, 0)));
}

TEST_F(Form1Construction, APortThatCannotBeSetUpSaysSoInABox)
{
    // A plain file stands in for a device that is not a serial line.
    writeFile(QStringLiteral("not-a-tty"), QByteArray());
    port_table::SetTable(port_table::parse("COM7=" + path(QStringLiteral("not-a-tty"))));
    FakePlatform fp;
    TForm1 form(fp.platform());
    // Opening a plain file as COM7 at 2400 and 8 fails at line setup; the box text is looked for
    // among all texts shown.
    form.InverterLink->Open(QStringLiteral("COM7"), 2400, 8);
    QCoreApplication::processEvents();
    // Cleared before the checks, so the global table never keeps COM7 for later tests, even when
    // an expectation fails.
    port_table::ClearTable();
    EXPECT_TRUE(fp.prompt.texts().contains(QStringLiteral("Errore BuildCommDCB"))) << fp.prompt.texts().join('|').toStdString();
}
