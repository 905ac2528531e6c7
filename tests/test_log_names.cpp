/*
 * Checks how dated log paths and their fallback names are built, and how the form's log-name
 * builders behave. The first tests cover the folders they create, a silent fallback when a deeper
 * folder is blocked, and a message to the user when the top "Log" folder cannot be made. The
 * `SameDayRuns` tests start and close the form several times on one day with a fixed fake clock.
 * They check that event-log lines written to a fallback file while the day's file is unusable
 * later land in the day's file, in order and only once. They also check that, with no folder at
 * all, every log keeps growing in its own fallback.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "records/log_names.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

TEST(LogNames, BuiltFromTheDateWithoutLeadingZeros)
{
    struct Case {
        DatedLog log;
        QDate date;
        const char* path;
        const char* fallback;
    };
    // Energy logs stop at a month folder and leave the day out of the name. On 5 March 2021 that
    // gives "2021/3/EnergyLog_3-2021.csv", while the others add a "5" folder and "5-3-2021". Event
    // names have no underscore and end in ".txt".
    const Case cases[] = {
        {DatedLog::Energy, QDate(2021, 3, 5), "Log/LogEnergy/2021/3/EnergyLog_3-2021.csv", "EmergencyNameEnergy3-2021.csv"},
        {DatedLog::Basic, QDate(2021, 3, 5), "Log/LogVariables/2021/3/5/BasicLog_5-3-2021.csv",
         "EmergencyNameVariables5-3-2021.csv"},
        {DatedLog::Computed, QDate(2021, 3, 5), "Log/LogComputed/2021/3/5/ComputedLog_5-3-2021.csv",
         "EmergencyComputedNameVariables5-3-2021.csv"},
        {DatedLog::Event, QDate(2021, 3, 5), "Log/LogEvent/2021/3/5/EventLog5-3-2021.txt", "EmergencyNameEvent5-3-2021.txt"},
        {DatedLog::Basic, QDate(2021, 12, 25), "Log/LogVariables/2021/12/25/BasicLog_25-12-2021.csv",
         "EmergencyNameVariables25-12-2021.csv"},
        {DatedLog::Event, QDate(2024, 10, 9), "Log/LogEvent/2024/10/9/EventLog9-10-2024.txt", "EmergencyNameEvent9-10-2024.txt"},
        {DatedLog::Energy, QDate(2024, 11, 30), "Log/LogEnergy/2024/11/EnergyLog_11-2024.csv", "EmergencyNameEnergy11-2024.csv"},
    };
    for (const Case& c : cases) {
        const DatedLogPath p = datedLogPath(c.log, c.date);
        EXPECT_EQ(p.path(), QString::fromLatin1(c.path));
        EXPECT_EQ(p.fallback, QString::fromLatin1(c.fallback));
    }
    // The folders are listed from the log's root down to the day, each a prefix of the next, so
    // they can be created in that order.
    EXPECT_EQ(datedLogPath(DatedLog::Event, QDate(2021, 3, 5)).folders,
              (QStringList{"Log/LogEvent", "Log/LogEvent/2021", "Log/LogEvent/2021/3", "Log/LogEvent/2021/3/5"}));
}

// Fixture that fixes the fake clock at 10:00 on 5 March 2021 and builds a form on the fake
// platform inside the temporary directory.
class LogNamesForm : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(10, 0, 0)));
        form = std::make_unique<TForm1>(fp.platform());
        // Prompts raised while the form is built are dropped, so later checks on `boxes` see only
        // what the code under test showed.
        fp.prompt.boxes.clear();
    }
    FakePlatform fp;
    std::unique_ptr<TForm1> form;
};

TEST_F(LogNamesForm, BuildersMakeTheFoldersAndSetTheNames)
{
    // The second round runs with every folder already present, so the builders must reuse them
    // without error or prompt.
    for (int round = 0; round < 2; ++round) {   // a second run reuses everything
        // The returned string is the month number without a leading zero, "3" for March.
        EXPECT_EQ(form->MakeEnergyLogName(), QStringLiteral("3"));
        form->MakeBasicLogName();
        form->MakeEventLogName();
        form->MakeComputedLogName();
        EXPECT_EQ(form->MakeTotalEnergyFileName(), QStringLiteral("Log/EnergyTotalSolar.csv"));
        EXPECT_EQ(form->MakeTotalEnergyHistoryFileName(), QStringLiteral("Log/EnergyTotalSolarHistory.csv"));
    }
    EXPECT_EQ(form->EnergyLogName, QStringLiteral("Log/LogEnergy/2021/3/EnergyLog_3-2021.csv"));
    EXPECT_EQ(form->BasicLogName, QStringLiteral("Log/LogVariables/2021/3/5/BasicLog_5-3-2021.csv"));
    EXPECT_EQ(form->EventLogName, QStringLiteral("Log/LogEvent/2021/3/5/EventLog5-3-2021.txt"));
    EXPECT_EQ(form->ComputedLogName, QStringLiteral("Log/LogComputed/2021/3/5/ComputedLog_5-3-2021.csv"));
    EXPECT_EQ(form->TotalEnergyName, QStringLiteral("Log/EnergyTotalSolar.csv"));
    EXPECT_EQ(form->TotalHistoryName, QStringLiteral("Log/EnergyTotalSolarHistory.csv"));
    for (const char* d : {"Log/LogEnergy/2021/3", "Log/LogVariables/2021/3/5", "Log/LogComputed/2021/3/5",
                          "Log/LogEvent/2021/3/5"})
        EXPECT_TRUE(QFileInfo(QString::fromLatin1(d)).isDir()) << d;
    // Energy logs need only the month folder, so no day folder may appear under it.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Log/LogEnergy/2021/3/5")));
    EXPECT_EQ(dt::toDate(form->Today), QDate(2021, 3, 5));
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(LogNamesForm, BlockedYearFolderFallsBackSilently)
{
    // A plain file named like the year folder blocks every folder below it, although
    // "Log/LogEvent" itself can be made.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Log/LogEvent")));
    QFile blocker(QStringLiteral("Log/LogEvent/2021"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep me");
    blocker.close();
    form->MakeEventLogName();
    EXPECT_EQ(form->EventLogName, QStringLiteral("EmergencyNameEvent5-3-2021.txt"));
    EXPECT_TRUE(fp.prompt.boxes.empty());
    // The fallback path must leave the blocking file in place.
    EXPECT_TRUE(QFileInfo(QStringLiteral("Log/LogEvent/2021")).isFile());

    // The day's log still saves and reloads there.
    form->LogEvent(QStringLiteral("line"));
    // Saving and reloading use `EventLogName`, here the fallback in the current directory, so the
    // one logged line comes back.
    form->SaveEventLog();
    form->Memo1.clear();
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines().size(), 1);
}

TEST_F(LogNamesForm, FirstLevelFailureTellsTheUserAndFallsBack)
{
    // Replacing the "Log" folder with an empty file makes the first folder level impossible to
    // create for every log.
    ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
    QFile blocker(QStringLiteral("Log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The return value still gives the month even though the energy name falls back.
    EXPECT_EQ(form->MakeEnergyLogName(), QStringLiteral("3"));
    form->MakeBasicLogName();
    form->MakeEventLogName();
    form->MakeComputedLogName();
    EXPECT_EQ(form->EnergyLogName, QStringLiteral("EmergencyNameEnergy3-2021.csv"));
    EXPECT_EQ(form->BasicLogName, QStringLiteral("EmergencyNameVariables5-3-2021.csv"));
    EXPECT_EQ(form->EventLogName, QStringLiteral("EmergencyNameEvent5-3-2021.txt"));
    EXPECT_EQ(form->ComputedLogName, QStringLiteral("EmergencyComputedNameVariables5-3-2021.csv"));
    // Each builder shows exactly one message, in the order the builders were called.
    EXPECT_EQ(fp.prompt.texts(),
              (QStringList{"Cannot create Directory for Energy log file. Current directory will be used.",
                           "Cannot create Directory for Variables log file. Current directory will be used.",
                           "Cannot create Directory for Event log file. Current directory will be used.",
                           "Cannot create Directory for Computed Variables log file. Current directory will be used."}));
}

namespace {

// Runs of the program on one day, each started as the program starts (the
// day's logs reloaded) and ended by File > Close, a minute apart.
class SameDayRuns : public TempDirTest {
protected:
    // Writes a settings file with every log left on, then fixes the clock at 09:00 on 5 March
    // 2021, before any run.
    void SetUp() override
    {
        TempDirTest::SetUp();
        writeFile(fp.platform().settingsPath, "[Http]\r\nPort=none\r\n");   // every log on, as by default
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(9, 0, 0)));
    }
    // `during` runs after the start; `run` is the run's number in the lines it logs.
    void run(int run, const std::function<void(TForm1&)>& during = {})
    {
        // Each run builds a fresh form, so nothing carries over between runs except the files on
        // disk.
        TForm1 form(fp.platform());
        form.FormCreate();
        form.LoadListLogs();
        // The runs depend on all four logs being on, as the settings written in SetUp leave them.
        ASSERT_TRUE(form.Dati.LogEvent && form.Dati.LogBasic && form.Dati.LogComputed && form.Dati.LogEnergy);
        form.LogEvent(QStringLiteral("run %1 started").arg(run));
        // One sample with AC voltage 200 + run, so run 1 records 201.00 and run 2 records 202.00
        // in the basic log.
        form.SampleSums[Basic::AcVoltage] = 200 + run;
        form.SampleCount = 1;
        form.RecordSample();
        if (during) during(form);
        form.LogEvent(QStringLiteral("run %1 ends").arg(run));
        form.ReallyClose = true;
        // `ReallyClose` lets `FormClose` finish the close, which saves the logs, rather than
        // stopping it.
        ASSERT_TRUE(form.FormClose());
        // Advancing 60000 ms moves the clock one minute, so run 1 stamps 09:00:00 and run 2 stamps
        // 09:01:00.
        fp.clock.advance(60000);
    }
    // A file's lines that hold `text`, line ends dropped.
    static QStringList linesWith(const QString& path, const QString& text)
    {
        QStringList out;
        // Lines are split on '\n' only, and trimming drops any trailing '\r'.
        for (const QByteArray& line : readAll(path).split('\n'))
            if (line.contains(text.toUtf8())) out << QString::fromUtf8(line.trimmed());
        return out;
    }
    FakePlatform fp;
};

// Every `SameDayRuns` run falls on 5 March 2021, so one event-log path and fallback serve them
// all.
const DatedLogPath kEventLog = datedLogPath(DatedLog::Event, QDate(2021, 3, 5));

// The lines runs 0 to `last` logged, in order, each once.
QStringList runLines(int last)
{
    // For last = 1 this gives "run 0 started", "run 0 ends", "run 1 started", "run 1 ends".
    QStringList out;
    for (int run = 0; run <= last; ++run)
        out << QStringLiteral("run %1 started").arg(run) << QStringLiteral("run %1 ends").arg(run);
    return out;
}

QStringList textsOf(const QStringList& lines)
{
    QStringList out;
    // Drops everything up to the first "] ", leaving only the text passed to `LogEvent`.
    for (const QString& line : lines) out << line.section(QStringLiteral("] "), 1).trimmed();
    return out;
}

} // namespace

// The day's event-log file cannot be written for two runs in a row, then can
// again: what each run logged survives every later run, in order, each line
// once, and the day's file ends up holding it all.
TEST_F(SameDayRuns, WhatAnEventLogFallbackHoldsSurvivesLaterRunsOfTheDay)
{
    const QString own = kEventLog.path();
    const QString aside = QStringLiteral("kept-aside");
    const struct {
        const char* name;
        std::function<void()> breaks, mends;
        // When true, the fault is set before the form starts, so the run cannot read the day's
        // file. When false, it is set after the start, so the file was read first.
        bool atStart;   // broken before the run starts, else just before its end
    } faults[] = {
        {"a folder at the file's name (nor read at start)",
         [&] {
             // The day's file is kept aside and a folder takes its name, so it can be neither read
             // nor written.
             ASSERT_TRUE(QFile::rename(own, aside));
             ASSERT_TRUE(QDir().mkdir(own));
         },
         [&] {
             ASSERT_TRUE(QDir().rmdir(own));
             ASSERT_TRUE(QFile::rename(aside, own));
         },
         true},
        {"its folder gone at the end (read at start)",
         [&] {
             // The day folder is moved aside and replaced by a plain file, so the path to the
             // day's file is broken at save time.
             ASSERT_TRUE(QFile::rename(kEventLog.folders.last(), aside));
             writeFile(kEventLog.folders.last(), "not a folder");
         },
         [&] {
             ASSERT_TRUE(QFile::remove(kEventLog.folders.last()));
             ASSERT_TRUE(QFile::rename(aside, kEventLog.folders.last()));
         },
         false},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each fault starts from no logs at all, with no fallback left over from the previous
        // fault.
        ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
        QFile::remove(kEventLog.fallback);
        run(0);
        for (int failing : {1, 2}) {
            // Both failing runs, 1 and 2, meet the fault, and it is mended after each run and
            // broken again before the next.
            if (fault.atStart) fault.breaks();
            run(failing, [&](TForm1&) {
                if (!fault.atStart) fault.breaks();
            });
            fault.mends();
            // The fault lasts: the fallback holds every run so far, the day's
            // file what it held before.
            const QStringList fallback = linesWith(kEventLog.fallback, QStringLiteral("] run "));
            // If the file was unreadable at start, run 0's lines never reach the fallback, so
            // `mid(2)` drops them. For failing = 2 that leaves runs 1 and 2, four lines.
            EXPECT_EQ(textsOf(fallback), fault.atStart ? runLines(failing).mid(2) : runLines(failing));
            // While the fault lasts, the day's file keeps only what run 0 wrote.
            EXPECT_EQ(textsOf(linesWith(own, QStringLiteral("] run "))), runLines(0));
        }
        // With the fault mended, run 3 must merge the fallback back into the day's file.
        run(3);
        const QStringList all = QString::fromUtf8(readAll(own)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        EXPECT_EQ(textsOf(linesWith(own, QStringLiteral("] run "))), runLines(3));
        // Comparing the set size with the list size catches any line written twice by the merge.
        EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size()) << "a line doubled";
        // One file again: the fallback's lines are in the day's file.
        EXPECT_FALSE(QFileInfo::exists(kEventLog.fallback));
        // And a later run goes on from it alone.
        run(4);
        EXPECT_EQ(textsOf(linesWith(own, QStringLiteral("] run "))), runLines(4));
    }
}

// Where no folder can be made, every log goes to its fallback from the start
// and a later run of the day goes on in it.
TEST_F(SameDayRuns, LogsWhoseFolderCannotBeMadeKeepEarlierRunsInTheirFallbacks)
{
    // With "Log" a plain file, no log can get a folder, so every log writes to its fallback from
    // the first run.
    ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
    writeFile(QStringLiteral("Log"), "not a folder");
    run(1);
    run(2);
    const QDate day(2021, 3, 5);
    const struct {
        DatedLog log;
        const char* run1;
        const char* run2;
    } logs[] = {
        {DatedLog::Basic, "09:00:00,201.00,", "09:01:00,202.00,"},
        {DatedLog::Computed, "09:00:00,", "09:01:00,"},
        {DatedLog::Energy, "05/03/2021,", "05/03/2021,"},
        {DatedLog::Event, "] run 1 ends", "] run 2 ends"},
    };
    // Each fallback must hold run 1's line and, after it, run 2's line, showing that run 2 went on
    // in the same file.
    for (const auto& l : logs) {
        const QString fallback = datedLogPath(l.log, day).fallback;
        SCOPED_TRACE(fallback.toStdString());
        const QStringList lines = QString::fromUtf8(readAll(fallback)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Returns the index of the first line at or after `from` that holds `text`, or -1 if there
        // is none.
        const auto indexWith = [&lines](const char* text, qsizetype from) {
            for (qsizetype i = from; i < lines.size(); ++i)
                if (lines[i].contains(QString::fromLatin1(text))) return i;
            return qsizetype(-1);
        };
        const qsizetype first = indexWith(l.run1, 0);
        EXPECT_GE(first, 0) << lines.join('\n').toStdString();
        // The search starts after run 1's line, so a line found before it cannot pass.
        EXPECT_GT(indexWith(l.run2, first + 1), first) << lines.join('\n').toStdString();
    }
    // One energy line per end.
    EXPECT_EQ(readAll(datedLogPath(DatedLog::Energy, day).fallback).count('\n'), 2);
}
