// The supervisor's hour and day changes, the month change and the totals
// history date, on a fake clock.
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QTimeZone>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "automation/totals_dates.h"
#include "records/log_names.h"
#include "records/record_day.h"
#include "support/mail_capture.h"
#include "support/qt_printers.h"

namespace {

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QString::fromLatin1(line.trimmed());
    return out;
}

QString energyLog(int month, int year)
{
    return QStringLiteral("Log/LogEnergy/%1/%2/EnergyLog_%2-%1.csv").arg(year).arg(month);
}

class Rollover : public SupervisedFormTest {
protected:
    void allLogsAndMails()
    {
        TDati& d = form->Dati;
        d.LogEnergy = d.LogBasic = d.LogComputed = d.LogEvent = true;
        d.Out1 = d.Out2 = d.Out3 = true;
    }
    void someEnergies()
    {
        form->SolarEnergy24h = 5.5;
        form->LineEnergyAct = 1.25;
        form->BatteryInEnergy24h = 0.75;
        form->LoadEnergy24h = 2;
        form->Maxima.MAXPower = 900;
        form->Maxima.MAXInvTemp = 41;
        form->TotalSolarEnergy = 12;
        form->TotalLineEnergy = 3;
    }

    const QDate endedDay{2026, 3, 14}, newDay{2026, 3, 15};
    const QString aside = QStringLiteral("kept-aside");
    // Logs a line of the 14th, makes both event-log files of that day
    // unwritable (its folder a plain file, the folder kept aside; a folder at
    // its fallback's name), then crosses midnight and logs a line of the 15th.
    void crossMidnightWithNoEventLogFile()
    {
        const DatedLogPath ended = datedLogPath(DatedLog::Event, endedDay);
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir(ended.fallback).removeRecursively();
        QDir(aside).removeRecursively();
        startAt(QDateTime(endedDay, QTime(23, 59, 58)));
        form->Dati.LogEvent = true;
        form->LogEvent(QStringLiteral("a line of the 14th"));
        ASSERT_TRUE(QFile::rename(ended.folders.last(), aside));
        writeFile(ended.folders.last(), "not a folder");
        ASSERT_TRUE(QDir().mkdir(ended.fallback));
        resumeAt(QDateTime(newDay, QTime(0, 0, 1)));
        ASSERT_EQ(dt::toDate(form->LastDay), newDay);
        form->LogEvent(QStringLiteral("a line of the 15th"));
    }
};

} // namespace

TEST(TotalsDates, WholePeriodsFromTheStartWithoutDrift)
{
    const QDate jan31(2026, 1, 31);
    EXPECT_EQ(totals::periodDate(jan31, 1, 1), QDate(2026, 2, 28));
    EXPECT_EQ(totals::periodDate(jan31, 1, 2), QDate(2026, 3, 31));
    EXPECT_EQ(totals::periodDate(QDate(2024, 2, 29), 2, 1), QDate(2025, 2, 28));
    EXPECT_EQ(totals::periodDate(QDate(2024, 2, 29), 2, 4), QDate(2028, 2, 29));
    const struct {
        QDate start;
        int period;
        QDate day, expected;
    } cases[] = {
        {jan31, 1, QDate(2026, 2, 1), QDate(2026, 2, 28)},
        {jan31, 1, QDate(2026, 2, 28), QDate(2026, 2, 28)},
        {jan31, 1, QDate(2026, 3, 1), QDate(2026, 3, 31)},
        {jan31, 1, QDate(2026, 1, 31), QDate(2026, 2, 28)},   // never the start itself
        {jan31, 1, QDate(2025, 6, 1), QDate(2026, 2, 28)},    // a start in the future
        {QDate(1964, 6, 29), 0, QDate(2026, 3, 14), QDate(2026, 3, 14)},
        {QDate(1964, 6, 29), 1, QDate(2026, 3, 14), QDate(2026, 3, 29)},
        {QDate(1964, 6, 29), 2, QDate(2026, 3, 14), QDate(2026, 6, 29)},
        {QDate(1964, 6, 29), 2, QDate(2026, 6, 30), QDate(2027, 6, 29)},
        {QDate(1964, 6, 29), 3, QDate(2026, 3, 14), QDate()},
        {QDate(), 1, QDate(2026, 3, 14), QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(totals::firstDateOnOrAfter(c.start, c.period, c.day), c.expected)
            << c.start.toString().toStdString() << " / " << c.period << " / " << c.day.toString().toStdString();
}

TEST(RecordDay, AtStartASavedDayIsFollowedAtMostOneDayAhead)
{
    const QDate d15(2026, 3, 15);
    const struct {
        QDate saved, day;
        bool refused;
    } cases[] = {
        {QDate(), d15, false},
        {d15.addDays(-3), d15, false},
        {d15, d15, false},
        {d15.addDays(1), d15.addDays(1), false},   // a clock corrected back over midnight
        {d15.addDays(2), d15, true},
        {QDate(2031, 1, 1), d15, true},
    };
    for (const auto& c : cases) {
        const recordday::StartDay s = recordday::atStart(d15, c.saved);
        EXPECT_EQ(s.day, c.day) << c.saved.toString().toStdString();
        EXPECT_EQ(s.savedRefused, c.refused) << c.saved.toString().toStdString();
    }
}

TEST_F(Rollover, MidnightSavesMailsRenamesAndZeroesTheDayOnce)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58)));
    allLogsAndMails();
    someEnergies();
    form->LastRowSent = 7;
    form->LogEvent(QStringLiteral("a line of the 14th"));
    const QString basic14 = form->BasicLogName, computed14 = form->ComputedLogName, event14 = form->EventLogName;
    tick();   // 23:59:59
    EXPECT_TRUE(form->mails.empty());
    resumeAt(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));

    // Mails name the ended day and carry its logs.
    ASSERT_EQ(form->mails.size(), 3u);
    EXPECT_EQ(form->mails[0].text, QStringLiteral("Basic variables of day 14/03/2026 in attach."));
    EXPECT_EQ(form->mails[0].attachment, basic14);
    EXPECT_EQ(form->mails[1].text, QStringLiteral("Computed variables of day 14/03/2026 in attach."));
    EXPECT_EQ(form->mails[1].attachment, computed14);
    EXPECT_EQ(form->mails[2].text, QStringLiteral("Daily Energy production (14/03/2026): 5.50 kWh. \r\n"
                                                  "Total production from 14/03/2026 is: 12.000kWh"));
    EXPECT_TRUE(form->mails[2].attachment.isEmpty());
    for (const auto& m : form->mails) EXPECT_FALSE(m.interactive);

    // The ended day's files under its names; the new day's names.
    EXPECT_TRUE(QFile::exists(basic14));
    EXPECT_TRUE(QFile::exists(computed14));
    EXPECT_TRUE(fileLines(event14).filter(QStringLiteral("a line of the 14th")).size() == 1);
    EXPECT_EQ(form->BasicLogName, QStringLiteral("Log/LogVariables/2026/3/15/BasicLog_15-3-2026.csv"));
    EXPECT_EQ(form->ComputedLogName, QStringLiteral("Log/LogComputed/2026/3/15/ComputedLog_15-3-2026.csv"));
    EXPECT_EQ(form->EventLogName, QStringLiteral("Log/LogEvent/2026/3/15/EventLog15-3-2026.txt"));
    EXPECT_TRUE(form->Memo1.lines().isEmpty());

    // Both energy lines of the tick (hour change and day change) carry the ended day.
    const QStringList energy = fileLines(energyLog(3, 2026));
    ASSERT_EQ(energy.size(), 2);
    for (const QString& line : energy)
        EXPECT_EQ(line, QStringLiteral("14/03/2026,5.50,0.000,1.250,0.750,0.000,2.000"));

    // The day's counters and maxima are zeroed, the totals kept and saved.
    EXPECT_EQ(form->SolarEnergy24h, 0);
    EXPECT_EQ(form->LineEnergyAct, 0);
    EXPECT_EQ(form->BatteryInEnergy24h, 0);
    EXPECT_EQ(form->LoadEnergy24h, 0);
    EXPECT_EQ(form->Maxima.MAXPower, 0);
    EXPECT_EQ(form->Maxima.MAXInvTemp, 0);
    EXPECT_EQ(form->TotalSolarEnergy, 12);
    EXPECT_EQ(form->TotalLineEnergy, 3);
    EXPECT_EQ(fileLines(QStringLiteral("Log/EnergyTotalSolar.csv")),
              QStringList{QStringLiteral("14/03/2026,15/03/2026,12.000,3.000,0.000,0.000,0.000")});
    EXPECT_EQ(form->LastRowSent, 0);
    EXPECT_EQ(form->LastReadTicks, double(fp.clock.tickMs()));
    EXPECT_EQ(dt::toDate(form->LastDay), QDate(2026, 3, 15));

    // Nothing more at the next ticks.
    tick(3);
    EXPECT_EQ(form->mails.size(), 3u);
    EXPECT_EQ(fileLines(energyLog(3, 2026)).size(), 2);

    // A restart on the new day before any hourly save restores nothing of the 14th.
    form = std::make_unique<MailCapturingForm>(fp.platform());
    form->FormCreate();
    form->LoadListLogs();
    EXPECT_EQ(form->SolarEnergy24h, 0);
    EXPECT_EQ(form->LineEnergyAct, 0);
    EXPECT_EQ(form->TotalSolarEnergy, 12);
}

// At midnight neither the ended day's event-log file nor its fallback can be
// written: its lines are kept and the next save that can writes them to that
// day's files, never to the new day's.
TEST_F(Rollover, AnEndedDaysEventLogNoFileTookAtMidnightGoesToItsOwnDayLater)
{
    const DatedLogPath ended = datedLogPath(DatedLog::Event, endedDay);
    const struct {
        const char* name;
        bool ownFileBack;   // else only the fallback can be written again
        QString lands;
    } cases[] = {
        {"its own file writable again", true, ended.path()},
        {"its fallback writable again", false, ended.fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crossMidnightWithNoEventLogFile();
        // Still failing at the next hourly save: kept again.
        resumeAt(QDateTime(newDay, QTime(1, 0, 1)));
        if (c.ownFileBack) {
            ASSERT_TRUE(QFile::remove(ended.folders.last()));
            ASSERT_TRUE(QFile::rename(aside, ended.folders.last()));
        } else {
            ASSERT_TRUE(QDir().rmdir(ended.fallback));
        }
        resumeAt(QDateTime(newDay, QTime(2, 0, 1)));
        EXPECT_EQ(fileLines(c.lands).filter(QStringLiteral("a line of the 14th")).size(), 1);
        EXPECT_TRUE(fileLines(c.lands).filter(QStringLiteral("a line of the 15th")).isEmpty());
        const QStringList d15Lines = fileLines(datedLogPath(DatedLog::Event, newDay).path());
        EXPECT_EQ(d15Lines.filter(QStringLiteral("a line of the 15th")).size(), 1);
        EXPECT_TRUE(d15Lines.filter(QStringLiteral("a line of the 14th")).isEmpty());
        // Written once: a later save leaves the ended day's file as it is.
        const QByteArray written = readAll(c.lands);
        resumeAt(QDateTime(newDay, QTime(3, 0, 1)));
        EXPECT_EQ(readAll(c.lands), written);
    }
}

// The ended day's files still fail at the end: no later save would try its
// kept lines again, so the end writes them into the current day's log after
// one heading, once, also over a second end's save and a next run. When the
// current day's own file fails too, its fallback takes them.
TEST_F(Rollover, AnEndedDaysEventLogNoFileTookGoesIntoTheCurrentDaysLogAtTheEnd)
{
    const DatedLogPath current = datedLogPath(DatedLog::Event, newDay);
    const QString heading = QStringLiteral("] Lines of 14/03/2026 that no file took:");
    const struct {
        const char* name;
        bool currentFails;
        QString lands;
    } cases[] = {
        {"the current day's own file", false, current.path()},
        {"the current day's fallback", true, current.fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(current.fallback);
        crossMidnightWithNoEventLogFile();
        if (c.currentFails) {
            ASSERT_TRUE(QDir(current.folders.last()).removeRecursively());
            writeFile(current.folders.last(), "not a folder");
        }
        fp.clock.setNow(QDateTime(newDay, QTime(0, 0, 18)));
        form->SaveOnEndSession();
        form->SaveOnEndSession();   // the end after a cancelled logout saves again
        auto expectOnce = [&] {
            const QStringList lines = fileLines(c.lands);
            EXPECT_EQ(lines.filter(heading).size(), 1);
            EXPECT_EQ(lines.filter(QStringLiteral("a line of the 14th")).size(), 1);
            EXPECT_EQ(lines.filter(QStringLiteral("a line of the 15th")).size(), 1);
            const qsizetype at =
                lines.indexOf(QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(heading)));
            ASSERT_GE(at, 0);
            ASSERT_LT(at + 1, lines.size());
            EXPECT_TRUE(lines[at + 1].endsWith(QStringLiteral("] a line of the 14th")));
        };
        expectOnce();
        EXPECT_TRUE(form->UnsavedEventLogs.empty());

        // The next run reads them back as the day's lines and writes them once.
        form.reset();
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->FormCreate();
        form->Dati.LogEvent = true;
        form->SaveOnEndSession();
        expectOnce();
    }
}

// Neither file of any day takes the event log (a full disk): each line goes
// to stderr once, where a service manager's journal keeps it, however many
// saves fail after it; the ended day's lines put back at the end are not
// told again, only their heading.
TEST_F(Rollover, EventLinesNoFileTookGoToStderrOnce)
{
    const DatedLogPath current = datedLogPath(DatedLog::Event, newDay);
    testing::internal::CaptureStderr();
    crossMidnightWithNoEventLogFile();
    ASSERT_TRUE(QDir(current.folders.last()).removeRecursively());
    writeFile(current.folders.last(), "not a folder");
    ASSERT_TRUE(QDir().mkdir(current.fallback));
    resumeAt(QDateTime(newDay, QTime(1, 0, 1)));
    form->LogEvent(QStringLiteral("a line of the 1 o'clock hour"));
    resumeAt(QDateTime(newDay, QTime(2, 0, 1)));
    form->SaveOnEndSession();
    form->SaveOnEndSession();
    const QStringList told = QString::fromUtf8(testing::internal::GetCapturedStderr()).split(QLatin1Char('\n'));
    const QStringList unwritten = told.filter(QRegularExpression(QStringLiteral("^\\[")));
    for (const char* text : {"] a line of the 14th", "] a line of the 15th", "] a line of the 1 o'clock hour",
                             "] Lines of 14/03/2026 that no file took:"})
        EXPECT_EQ(unwritten.filter(QLatin1String(text)).size(), 1) << text << "\n" << told.join('\n').toStdString();
    // Every line that no file holds was told.
    for (const QString& line : form->Memo1.lines()) EXPECT_TRUE(unwritten.contains(line)) << line.toStdString();
    EXPECT_TRUE(told.filter(QStringLiteral("Brackenmoor: event log ")).size() >= 2);
}

TEST_F(Rollover, DayAndMonthChangesCompareWholeDates)
{
    const struct {
        const char* name;
        QDateTime from, to;
        int newMonth, newYear;
        int energyLines;   // in the ended month's file: hour change (when the hour differs) + day change
    } cases[] = {
        {"month end", {QDate(2026, 3, 31), QTime(23, 59, 59)}, {QDate(2026, 4, 1), QTime(0, 0, 1)}, 4, 2026, 2},
        {"5th to next month's 5th", {QDate(2026, 3, 5), QTime(10, 30, 0)}, {QDate(2026, 4, 5), QTime(10, 30, 0)}, 4,
         2026, 1},
        {"March to next March", {QDate(2026, 3, 5), QTime(10, 30, 0)}, {QDate(2027, 3, 9), QTime(11, 0, 0)}, 3, 2027,
         2},
        {"24 hours", {QDate(2026, 3, 14), QTime(12, 0, 1)}, {QDate(2026, 3, 15), QTime(12, 0, 1)}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        startAt(c.from.addSecs(-1));
        allLogsAndMails();
        someEnergies();
        tick();
        form->mails.clear();
        resumeAt(c.to);
        EXPECT_EQ(form->mailTexts().filter(QStringLiteral(" of day ") + dt::dateText(c.from.date())).size(), 2);
        EXPECT_EQ(form->SolarEnergy24h, 0);
        EXPECT_EQ(dt::toDate(form->LastDay), c.to.date());
        EXPECT_EQ(form->BasicLogName, QStringLiteral("Log/LogVariables/%1/%2/%3/BasicLog_%3-%2-%1.csv")
                                          .arg(c.to.date().year())
                                          .arg(c.to.date().month())
                                          .arg(c.to.date().day()));
        const QStringList ended = fileLines(energyLog(c.from.date().month(), c.from.date().year()));
        EXPECT_EQ(ended.size(), c.energyLines);
        for (const QString& line : ended) EXPECT_TRUE(line.startsWith(dt::dateText(c.from.date())));
        if (c.newMonth) {
            EXPECT_EQ(form->MonthText, QString::number(c.newMonth));
            EXPECT_EQ(form->EnergyLogName, energyLog(c.newMonth, c.newYear));
            EXPECT_EQ(form->ListEnergy.Caption,
                      QStringLiteral("Month = %1 (updated at midnight)").arg(c.newMonth));
        } else {
            EXPECT_EQ(form->EnergyLogName, energyLog(c.from.date().month(), c.from.date().year()));
        }
    }
}

TEST_F(Rollover, DaylightSavingChangesSaveByTheHourAndNeverRollTheDay)
{
    const QTimeZone rome("Europe/Rome");
    ASSERT_TRUE(rome.isValid());
    // Two and a half hours of real time from 01:59:50. Spring: 01 -> 03 -> 04
    // -> 05, three saves; autumn: 01 -> 02 -> 02 again (no save) -> 03, two.
    const struct {
        QDate day;
        int saves;
    } cases[] = {{QDate(2026, 3, 29), 3}, {QDate(2026, 10, 25), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day.toString().toStdString());
        QDir(QStringLiteral("Log")).removeRecursively();
        startAt(QDateTime(c.day, QTime(1, 59, 50), rome));
        allLogsAndMails();
        someEnergies();
        tick(9000);
        EXPECT_TRUE(form->mails.empty());
        EXPECT_EQ(dt::toDate(form->LastDay), c.day);
        EXPECT_EQ(form->SolarEnergy24h, 5.5);
        EXPECT_EQ(fileLines(energyLog(c.day.month(), c.day.year())).size(), c.saves);
    }
}

TEST_F(Rollover, TotalsHistoryLineOnItsDatesOnceEvenOverARestart)
{
    const QByteArray monthly = "[BasicInfo]\r\nTotal Energy Start date=31/01/2026\r\nrepeatEach=1\r\n";
    // The totals file holds the start date (it wins over the settings at start).
    QDir().mkpath(QStringLiteral("Log"));
    writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), "31/01/2026,27/02/2026,1.000,0.000,0.000,0.000,0.000\r\n");
    startAt(QDateTime(QDate(2026, 2, 27), QTime(23, 59, 59)), monthly);
    // Computed at start: the first whole period on or after today.
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), QDate(2026, 2, 28));
    form->TotalSolarEnergy = 10;
    tick();   // 28/02 00:00:00
    const QString history = QStringLiteral("Log/EnergyTotalSolarHistory.csv");
    QStringList lines = fileLines(history);
    ASSERT_EQ(lines.size(), 1);
    // A new history file starts at the totals' start date too.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("31/01/2026,28/02/2026,10.000,")));
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), QDate(2026, 3, 31));
    tick(5);
    EXPECT_EQ(fileLines(history).size(), 1);

    // A restart the same day finds the line and waits for the next date.
    startAt(QDateTime(QDate(2026, 2, 28), QTime(8, 0, 0)), monthly);
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), QDate(2026, 3, 31));
    tick();
    EXPECT_EQ(fileLines(history).size(), 1);

    // Passed while disconnected: written at the first tick after, once, and
    // the next date is counted from the start (31 Jan + 3 months).
    form->TotalSolarEnergy = 20;
    resumeAt(QDateTime(QDate(2026, 4, 2), QTime(9, 0, 0)));
    lines = fileLines(history);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("31/01/2026,02/04/2026,20.000,")));
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), QDate(2026, 4, 30));
    tick(3);
    EXPECT_EQ(fileLines(history).size(), 2);

    // "NEVER" writes nothing and has no date.
    QDir(QStringLiteral("Log")).removeRecursively();
    startAt(QDateTime(QDate(2026, 2, 27), QTime(23, 59, 59)),
            "[BasicInfo]\r\nTotal Energy Start date=31/01/2026\r\nrepeatEach=3\r\n");
    EXPECT_EQ(form->Dati.NextReset, 0);
    tick(3);
    EXPECT_FALSE(QFile::exists(history));
}

namespace {

QString dayLog(const char* folder, const char* prefix, const QDate& d, const char* ext = ".csv")
{
    const QString y = QString::number(d.year()), m = QString::number(d.month()), day = QString::number(d.day());
    return QStringLiteral("Log/") + QLatin1String(folder) + '/' + y + '/' + m + '/' + day + '/' + QLatin1String(prefix) +
           day + '-' + m + '-' + y + QLatin1String(ext);
}

} // namespace

TEST_F(Rollover, TheDayOfTheFilesFollowsTheClockForwardOnly)
{
    const QDate d14(2026, 3, 14), d15(2026, 3, 15), d17(2026, 3, 17);
    const struct {
        const char* name;
        QDateTime start, first, second;   // rows at each; the clock is set to first, then second
        QDate keptAfterFirst, keptAfterSecond;
    } cases[] = {
        {"back across midnight", {d14, QTime(23, 59, 50)}, {d15, QTime(0, 0, 5)}, {d14, QTime(23, 59, 45)}, d15, d15},
        {"back within a day", {d14, QTime(12, 0, 0)}, {d14, QTime(12, 30, 0)}, {d14, QTime(11, 0, 0)}, d14, d14},
        {"back by years", {d14, QTime(12, 0, 0)}, {QDate(2000, 1, 1), QTime(0, 0, 5)}, {QDate(2000, 1, 1), QTime(1, 30, 0)},
         d14, d14},
        {"forward by an hour", {d14, QTime(12, 0, 0)}, {d14, QTime(13, 0, 0)}, {d14, QTime(13, 30, 0)}, d14, d14},
        {"forward by days", {d14, QTime(12, 0, 0)}, {d17, QTime(9, 0, 0)}, {d17, QTime(10, 0, 0)}, d17, d17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        startAt(c.start);
        TDati& d = form->Dati;
        d.LogEnergy = d.LogBasic = d.LogComputed = d.LogEvent = true;
        std::map<QDate, int> rows;   // the rows each day's files must hold
        auto record = [&](const QDate& day) {
            fp.clock.setNow(fp.clock.now().addSecs(1));   // a row per second
            form->SampleSums[Basic::BatteryVoltage] = 52;
            form->SampleCount = 1;
            form->RecordSample();
            ++rows[day];
        };
        for (int i = 0; i < 3; ++i) record(c.start.date());
        form->LogEvent(QStringLiteral("a line of the first day"));
        tick();
        fp.clock.setNow(c.first);
        tick();
        EXPECT_EQ(form->RecordDate(), c.keptAfterFirst);
        record(c.keptAfterFirst);
        fp.clock.setNow(c.second);
        tick();
        EXPECT_EQ(form->RecordDate(), c.keptAfterSecond);
        record(c.keptAfterSecond);
        form->SaveLogsAndTotals();   // as the close does

        for (const auto& [day, count] : rows) {
            SCOPED_TRACE(day.toString().toStdString());
            EXPECT_EQ(fileLines(dayLog("LogVariables", "BasicLog_", day)).size(), count);
            EXPECT_EQ(fileLines(dayLog("LogComputed", "ComputedLog_", day)).size(), count);
        }
        EXPECT_EQ(form->BasicLogName, dayLog("LogVariables", "BasicLog_", c.keptAfterSecond));
        EXPECT_EQ(fileLines(dayLog("LogEvent", "EventLog", c.start.date(), ".txt"))
                      .filter(QStringLiteral("a line of the first day"))
                      .size(),
                  1);
        // Energy lines only of days the files belonged to, the last of the day kept.
        const std::set<QString> kept = {dt::dateText(c.start.date()), dt::dateText(c.keptAfterFirst),
                                        dt::dateText(c.keptAfterSecond)};
        QStringList energy = fileLines(energyLog(c.start.date().month(), c.start.date().year()));
        if (c.keptAfterSecond.month() != c.start.date().month())
            energy += fileLines(energyLog(c.keptAfterSecond.month(), c.keptAfterSecond.year()));
        ASSERT_FALSE(energy.isEmpty());
        for (const QString& line : energy) EXPECT_TRUE(kept.count(line.section(QLatin1Char(','), 0, 0))) << line.toStdString();
        EXPECT_TRUE(energy.last().startsWith(dt::dateText(c.keptAfterSecond)));
        EXPECT_FALSE(QDir(QStringLiteral("Log/LogVariables/2000")).exists());
    }
}

TEST_F(Rollover, BothListsStartTheDayTogetherWhateverTheLogOptions)
{
    for (const bool basicOn : {false, true}) {
        SCOPED_TRACE(basicOn ? "basic log on, computed off" : "basic log off, computed on");
        QDir(QStringLiteral("Log")).removeRecursively();
        startAt(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58)));
        form->Dati.LogBasic = basicOn;
        form->Dati.LogComputed = !basicOn;
        form->SampleSums[Basic::BatteryVoltage] = 52;
        form->SampleCount = 1;
        form->RecordSample();
        tick(3);
        EXPECT_EQ(form->RecordDate(), QDate(2026, 3, 15));
        EXPECT_EQ(form->VariablesList.filledRows(), 0);
        EXPECT_EQ(form->ComputedList.filledRows(), 0);
        // The names follow the day, so a log switched on now writes the new day's file.
        EXPECT_EQ(form->BasicLogName, QStringLiteral("Log/LogVariables/2026/3/15/BasicLog_15-3-2026.csv"));
        EXPECT_EQ(form->ComputedLogName, QStringLiteral("Log/LogComputed/2026/3/15/ComputedLog_15-3-2026.csv"));
        // The files still follow their options: only the logged one of the 14th exists.
        EXPECT_EQ(QFile::exists(QStringLiteral("Log/LogVariables/2026/3/14/BasicLog_14-3-2026.csv")), basicOn);
        EXPECT_EQ(QFile::exists(QStringLiteral("Log/LogComputed/2026/3/14/ComputedLog_14-3-2026.csv")), !basicOn);
    }
}

TEST_F(Rollover, DailyMaximaComeBackAfterARestartOnlyOnTheirDay)
{
    // The settings file holds the maxima of an Apply made on another day.
    const QByteArray lastApply = "[Max]\r\nMAXPower=5000\r\nMAXInvTemp=70\r\n";
    startAt(QDateTime(QDate(2026, 3, 14), QTime(10, 59, 59)), lastApply);
    form->Maxima.MAXPower = 900;
    form->Maxima.MAXInvTemp = 41.5;
    form->Maxima.MAXBattVoltage = 56.25;
    tick();   // 11:00: the hourly save
    EXPECT_EQ(fileLines(QStringLiteral("Log/DailyMaxima.csv")),
              QStringList{QStringLiteral("14/03/2026,0,0,900,0,0,0,56.25,41.5")});
    form->Maxima.MAXPower = 950;
    form->SaveLogsAndTotals();   // the close

    DailyMaxima saved;
    saved.MAXPower = 950;
    saved.MAXInvTemp = 41.5;
    saved.MAXBattVoltage = 56.25;
    const struct {
        const char* name;
        QDateTime restart;
        DailyMaxima expected;
    } cases[] = {
        {"the same day", {QDate(2026, 3, 14), QTime(18, 0, 0)}, saved},
        {"the next day", {QDate(2026, 3, 15), QTime(8, 0, 0)}, DailyMaxima()},
        // A clock set back over midnight: the files' day goes on.
        {"a day before (clock set back)", {QDate(2026, 3, 13), QTime(8, 0, 0)}, saved},
        {"a week before", {QDate(2026, 3, 7), QTime(8, 0, 0)}, DailyMaxima()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(c.restart, lastApply);
        EXPECT_EQ(form->Maxima.MAXPower, c.expected.MAXPower);
        EXPECT_EQ(form->Maxima.MAXInvTemp, c.expected.MAXInvTemp);
        EXPECT_EQ(form->Maxima.MAXBattVoltage, c.expected.MAXBattVoltage);
        EXPECT_EQ(form->Maxima.MAXOUTPower, 0);
    }
    // The settings file keeps its keys: no save of the logs writes it.
    EXPECT_TRUE(readAll(fp.platform().settingsPath).contains("MAXPower=5000"));
}

TEST_F(Rollover, TheTotalsStartDateOfSettingsWindowMailAndFilesAgreeFromTheFirstMinute)
{
    const QByteArray lastTotals = "31/01/2026,13/03/2026,10.000,2.000,0.000,0.000,0.000\r\n";
    const struct {
        const char* name;
        const char* setting;     // nullptr: no key (a fresh install)
        QByteArray totalsFile;   // empty: none yet
        QString used;
        bool named;              // an event-log line names a setting that is not a date
    } cases[] = {
        {"fresh install: today", nullptr, QByteArray(), QStringLiteral("14/03/2026"), false},
        {"the key's default written out: today", "29/06/1964", QByteArray(), QStringLiteral("14/03/2026"), false},
        {"a date the user set, no totals yet", "15/03/2021", QByteArray(), QStringLiteral("15/03/2021"), false},
        {"without leading zeros", "1/2/2020", QByteArray(), QStringLiteral("01/02/2020"), false},
        {"the totals file's date wins", "1/2/2020", lastTotals, QStringLiteral("31/01/2026"), false},
        {"not a date, no totals file: today", "1,2,2020", QByteArray(), QStringLiteral("14/03/2026"), true},
        {"not a date: the totals file's", "1,2,2020", lastTotals, QStringLiteral("31/01/2026"), true},
        {"a long text: named by its start", nullptr, QByteArray(), QStringLiteral("14/03/2026"), true},
    };
    const QByteArray longText = QByteArray("1/2/2020") + QByteArray(2000, '0');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(QStringLiteral("Log"));
        if (!c.totalsFile.isEmpty()) writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), c.totalsFile);
        const QByteArray text = c.setting ? QByteArray(c.setting) : c.named ? longText : QByteArray();
        const QByteArray setting =
            text.isEmpty() ? QByteArray() : "[BasicInfo]\r\nTotal Energy Start date=" + text + "\r\n";
        form.reset();
        writeFile(fp.platform().settingsPath, "[Http]\r\nPort=none\r\n" + setting);
        fp.clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 0)));
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->FormCreate();
        const QStringList named = messages().filter(QStringLiteral("Total Energy Start date"));
        if (c.named)
            EXPECT_EQ(named, QStringList{QStringLiteral("Settings file: [BasicInfo] Total Energy Start date = \"") +
                                         QString::fromLatin1(text.left(40)) + QStringLiteral("\" is not a date; ") + c.used +
                                         QStringLiteral(" used.")});
        else
            EXPECT_TRUE(named.isEmpty());
        // The settings (so the dialog and a later Apply), the window and the page.
        EXPECT_EQ(form->Dati.TotalEnergyStartDate, c.used);
        EXPECT_EQ(form->TotalsStartDate, c.used);
        EXPECT_EQ(form->GroupBox2.Caption, QStringLiteral("Computed values ( [A]..[B] from ") + c.used +
                                               QStringLiteral(" )"));
        form->SaveSettings();
        EXPECT_TRUE(readAll(fp.platform().settingsPath).contains("Total Energy Start date=" + c.used.toLatin1() + "\r\n"));
        // The totals file, from its first line on, and the day's mail.
        for (int save = 0; save < 2; ++save) {
            form->SaveTotalEnergy();
            const QStringList fields =
                fileLines(QStringLiteral("Log/EnergyTotalSolar.csv")).value(0).split(QLatin1Char(','));
            ASSERT_EQ(fields.size(), 7);
            EXPECT_EQ(fields[0], c.used) << save;
            EXPECT_EQ(fields[1], QStringLiteral("14/03/2026"));
        }
        form->Dati.Out3 = true;
        resumeAt(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));
        ASSERT_FALSE(form->mails.empty());
        EXPECT_TRUE(form->mails.back().text.contains(QStringLiteral("Total production from ") + c.used +
                                                     QStringLiteral(" is: ")));
    }
}

namespace {

// The energy log's lines, every one dated, in date order.
void expectDateOrder(const QStringList& lines)
{
    QDate previous;
    for (const QString& line : lines) {
        const QDate d = dt::parseDate(line.section(QLatin1Char(','), 0, 0));
        ASSERT_TRUE(d.isValid()) << line.toStdString();
        EXPECT_FALSE(previous.isValid() && d < previous) << line.toStdString();
        previous = d;
    }
}

class RestartDay : public Rollover {
protected:
    // The program started again at `at` as it starts: the form, the day's
    // files, the lists; the supervisor ticks as while connected.
    void restartAt(const QDateTime& at)
    {
        form.reset();
        fp.clock.setNow(at);
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->FormCreate();
        form->LoadListLogs();
        TDati& d = form->Dati;
        d.LogEnergy = d.LogBasic = d.LogComputed = d.LogEvent = true;
        d.AutoReConnect = false;
        form->SetLinkState(linkStateNamed(QStringLiteral("Disconnect")));
        form->Timer1->setInterval(1000);
        form->Timer->setEnabled(true);
    }
    void record(int count)
    {
        for (int i = 0; i < count; ++i) {
            fp.clock.setNow(fp.clock.now().addSecs(1));   // a row per second
            form->SampleSums[Basic::BatteryVoltage] = 52;
            form->SampleCount = 1;
            form->RecordSample();
        }
    }
    // Six energies of a day, none zero: a field not restored shows.
    void gather(double base)
    {
        form->SolarEnergy24h = base;
        form->LineEnergyApp = base / 10 + 0.001;
        form->LineEnergyAct = base / 10 + 0.002;
        form->BatteryInEnergy24h = base / 10 + 0.003;
        form->BatteryOutEnergy24h = base / 10 + 0.004;
        form->LoadEnergy24h = base / 10 + 0.005;
    }
    void expectEnergies(const QStringList& line) const
    {
        ASSERT_EQ(line.size(), 7);
        const double energies[6] = {form->SolarEnergy24h,      form->LineEnergyApp,        form->LineEnergyAct,
                                    form->BatteryInEnergy24h, form->BatteryOutEnergy24h, form->LoadEnergy24h};
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(energies[i], line[i + 1].toDouble()) << i;
        // The window shows them at once.
        EXPECT_NEAR(form->Panel16.Caption.toDouble(), line[1].toDouble(), 0.051) << form->Panel16.Caption.toStdString();
        EXPECT_EQ(form->Panel26.Caption, line[4]);
        EXPECT_EQ(form->Panel27.Caption, line[5]);
        EXPECT_EQ(form->Panel28.Caption, line[6]);
    }
    // The last line of a day in its month's energy log, split.
    static QStringList lastLineOf(const QDate& day)
    {
        const QStringList lines =
            fileLines(energyLog(day.month(), day.year())).filter(QRegularExpression(QLatin1Char('^') + dt::dateText(day)));
        return lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char(','));
    }
    // A day's total never falls: field by field.
    static void expectAtLeast(const QStringList& after, const QStringList& before)
    {
        ASSERT_EQ(after.size(), 7);
        ASSERT_EQ(before.size(), 7);
        for (int i = 1; i < 7; ++i)
            EXPECT_GE(after[i].toDouble(), before[i].toDouble())
                << i << ": " << after.join(',').toStdString() << " < " << before.join(',').toStdString();
    }
    QStringList totalsLine() const
    {
        return fileLines(QStringLiteral("Log/EnergyTotalSolar.csv")).value(0).split(QLatin1Char(','));
    }
    QStringList unreadCopies() const
    {
        QStringList out;
        QDirIterator it(QStringLiteral("Log"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (it.next().contains(QStringLiteral("_unread"))) out << it.filePath();
        return out;
    }
};

} // namespace

// A run just after midnight, then the clock set back before it (a PC that
// booted with its clock ahead, corrected, restarted): the day's files go on.
TEST_F(RestartDay, ARestartBehindADayWithFilesKeepsItOverMidnight)
{
    const QDate d15(2026, 3, 15);
    restartAt(QDateTime(d15, QTime(0, 0, 30)));
    record(3);
    form->LogEvent(QStringLiteral("first run"));
    form->SolarEnergy24h = 0.18;
    form->BatteryInEnergy24h = 0.5;
    form->Maxima.MAXPower = 700;
    form->SaveLogsAndTotals();   // the close

    restartAt(QDateTime(d15.addDays(-1), QTime(23, 59, 10)));
    EXPECT_EQ(form->RecordDate(), d15);
    EXPECT_EQ(form->BasicLogName, dayLog("LogVariables", "BasicLog_", d15));
    EXPECT_EQ(form->VariablesList.filledRows(), 3);
    EXPECT_EQ(form->ComputedList.filledRows(), 3);
    EXPECT_EQ(messages().filter(QStringLiteral("first run")).size(), 1);
    EXPECT_EQ(form->SolarEnergy24h, 0.18);
    EXPECT_EQ(form->BatteryInEnergy24h, 0.5);
    EXPECT_EQ(form->Maxima.MAXPower, 700);

    record(1);
    form->LogEvent(QStringLiteral("second run"));
    tick(60);   // past midnight: the hourly save, no day change
    EXPECT_EQ(form->RecordDate(), d15);
    EXPECT_TRUE(form->mails.empty());
    record(1);
    form->SaveLogsAndTotals();

    EXPECT_EQ(fileLines(dayLog("LogVariables", "BasicLog_", d15)).size(), 5);
    EXPECT_EQ(fileLines(dayLog("LogComputed", "ComputedLog_", d15)).size(), 5);
    const QStringList events = fileLines(dayLog("LogEvent", "EventLog", d15, ".txt"));
    EXPECT_EQ(events.filter(QStringLiteral("first run")).size(), 1);
    EXPECT_EQ(events.filter(QStringLiteral("second run")).size(), 1);
    EXPECT_FALSE(QDir(QStringLiteral("Log/LogVariables/2026/3/14")).exists());
    const QStringList energy = fileLines(energyLog(3, 2026));
    expectDateOrder(energy);
    for (const QString& line : energy) EXPECT_TRUE(line.startsWith(QStringLiteral("15/03/2026,0.18,"))) << line.toStdString();
    EXPECT_TRUE(unreadCopies().isEmpty()) << unreadCopies().join(' ').toStdString();
}

// A saved day a week ahead was written by a clock that was wrong then: the
// clock's day is taken and said; the later day's files wait for it.
TEST_F(RestartDay, ASavedDayAWeekAheadWaitsForTheClock)
{
    const QDate d15(2026, 3, 15), d22(2026, 3, 22);
    restartAt(QDateTime(d22, QTime(10, 0, 0)));
    record(2);
    form->LogEvent(QStringLiteral("wrong clock"));
    form->SolarEnergy24h = 4;
    form->SaveLogsAndTotals();
    const QString basic22 = dayLog("LogVariables", "BasicLog_", d22);
    const QByteArray basic22Text = readAll(basic22);
    const QStringList energyBefore = fileLines(energyLog(3, 2026));

    restartAt(QDateTime(d15, QTime(10, 0, 0)));
    EXPECT_EQ(form->RecordDate(), d15);
    EXPECT_EQ(messages().filter(QStringLiteral("22/03/2026")).filter(QStringLiteral("15/03/2026")).size(), 1);
    EXPECT_EQ(form->VariablesList.filledRows(), 0);
    EXPECT_EQ(form->SolarEnergy24h, 0);
    form->SolarEnergy24h = 1;
    record(1);
    form->SaveLogsAndTotals();
    EXPECT_EQ(readAll(basic22), basic22Text);
    QStringList energy = fileLines(energyLog(3, 2026));
    expectDateOrder(energy);
    EXPECT_EQ(energy.size(), energyBefore.size() + 1);

    // Said once (the line is the day's log's): the saved day is the clock's now.
    restartAt(QDateTime(d15, QTime(11, 0, 0)));
    EXPECT_EQ(messages().filter(QStringLiteral("22/03/2026")).size(), 1);
    EXPECT_EQ(form->SolarEnergy24h, 1);

    // The clock reaches the 22nd: its files are loaded first and go on.
    resumeAt(QDateTime(d22, QTime(9, 0, 0)));
    EXPECT_EQ(form->RecordDate(), d22);
    EXPECT_EQ(form->VariablesList.filledRows(), 2);
    EXPECT_EQ(form->SolarEnergy24h, 4);
    EXPECT_EQ(messages().filter(QStringLiteral("wrong clock")).size(), 1);
    record(1);
    form->SaveLogsAndTotals();
    EXPECT_EQ(fileLines(basic22).size(), 3);
    EXPECT_TRUE(readAll(basic22).startsWith(basic22Text));
    EXPECT_EQ(fileLines(dayLog("LogEvent", "EventLog", d22, ".txt")).filter(QStringLiteral("wrong clock")).size(), 1);
    energy = fileLines(energyLog(3, 2026));
    expectDateOrder(energy);
    EXPECT_TRUE(energy.last().startsWith(QStringLiteral("22/03/2026,4.00,")));
    EXPECT_EQ(fileLines(dayLog("LogVariables", "BasicLog_", d15)).size(), 1);
}

// A day re-entered keeps all six of its energies, from its last energy-log
// line: the totals file holds another day by then (or the day with zeros,
// written at its day change, when the program was killed right after).
TEST_F(RestartDay, AReenteredDayKeepsAllItsEnergies)
{
    const QDate d15(2027, 3, 15);
    const struct {
        const char* name;
        int daysBehind;   // the restart's clock: 1 follows the saved day, 2 waits for the clock
    } cases[] = {{"a restart a day behind, then midnight", 1}, {"a restart two days behind, then two midnights", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        restartAt(QDateTime(d15, QTime(10, 0, 0)));
        record(1);
        gather(1.15);
        form->SaveLogsAndTotals();
        const QStringList before = lastLineOf(d15);

        restartAt(QDateTime(d15.addDays(-c.daysBehind), QTime(23, 59, 50)));
        if (c.daysBehind == 2) {
            EXPECT_EQ(form->RecordDate(), d15.addDays(-2));
            gather(3);
            tick(20);   // the day between has energies of its own
            EXPECT_EQ(form->RecordDate(), d15.addDays(-1));
            gather(4);
            resumeAt(QDateTime(d15.addDays(-1), QTime(23, 59, 50)));
        }
        tick(20);   // past midnight: the 15th again
        EXPECT_EQ(form->RecordDate(), d15);
        expectEnergies(before);
        // The totals file is the 15th's with them, from the day change on.
        const QStringList totals = totalsLine();
        EXPECT_EQ(totals.value(1), dt::dateText(d15));
        EXPECT_EQ(totals.mid(4), before.mid(4));
        form->LoadEnergy24h += 0.011;
        form->SaveLogsAndTotals();
        expectAtLeast(lastLineOf(d15), before);
        EXPECT_GT(lastLineOf(d15).value(6).toDouble(), before.value(6).toDouble());
        EXPECT_TRUE(unreadCopies().isEmpty()) << unreadCopies().join(' ').toStdString();
    }
}

// The energy log holds the day's battery and load energies whatever day the
// one-line totals file was last written for.
TEST_F(RestartDay, AStartOnADayWhoseTotalsLineHoldsAnotherDayKeepsItsEnergies)
{
    const QDate d15(2027, 3, 15), d22(2027, 3, 22);
    restartAt(QDateTime(d22, QTime(10, 0, 0)));   // a clock a week ahead
    record(1);
    gather(2.5);
    form->SaveLogsAndTotals();
    const QStringList before = lastLineOf(d22);

    restartAt(QDateTime(d15, QTime(10, 0, 0)));
    EXPECT_EQ(form->RecordDate(), d15);
    gather(0.5);
    form->SaveLogsAndTotals();
    EXPECT_EQ(totalsLine().value(1), dt::dateText(d15));

    restartAt(QDateTime(d22, QTime(11, 0, 0)));
    EXPECT_EQ(form->RecordDate(), d22);
    expectEnergies(before);
    form->BatteryOutEnergy24h += 0.02;
    form->SaveLogsAndTotals();
    expectAtLeast(lastLineOf(d22), before);
}

// Killed right after a day change into a day with files (no save since):
// the restart finds the day's energies in both files.
TEST_F(RestartDay, AKillRightAfterADayChangeIntoADayWithFilesLosesNoEnergy)
{
    const QDate d22(2027, 3, 22);
    restartAt(QDateTime(d22, QTime(10, 0, 0)));
    record(1);
    gather(2.5);
    form->SaveLogsAndTotals();
    const QStringList before = lastLineOf(d22);

    restartAt(QDateTime(d22.addDays(-2), QTime(23, 59, 59)));
    EXPECT_EQ(form->RecordDate(), d22.addDays(-2));
    gather(1);
    resumeAt(QDateTime(d22.addDays(-1), QTime(0, 0, 1)));
    gather(1.5);
    resumeAt(QDateTime(d22, QTime(0, 0, 1)));
    EXPECT_EQ(form->RecordDate(), d22);
    expectEnergies(before);
    EXPECT_EQ(totalsLine().mid(1, 1) + totalsLine().mid(4), QStringList{dt::dateText(d22)} + before.mid(4));

    form.reset();   // killed: no save
    restartAt(QDateTime(d22, QTime(0, 1, 0)));
    expectEnergies(before);
    form->LoadEnergy24h += 0.001;
    form->SaveLogsAndTotals();
    expectAtLeast(lastLineOf(d22), before);
}
