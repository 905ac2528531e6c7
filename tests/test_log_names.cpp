#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "records/log_names.h"
#include "support/fakes.h"
#include "support/test_env.h"

TEST(LogNames, BuiltFromTheDateWithoutLeadingZeros)
{
    struct Case {
        DatedLog log;
        QDate date;
        const char* path;
        const char* fallback;
    };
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
    EXPECT_EQ(datedLogPath(DatedLog::Event, QDate(2021, 3, 5)).folders,
              (QStringList{"Log/LogEvent", "Log/LogEvent/2021", "Log/LogEvent/2021/3", "Log/LogEvent/2021/3/5"}));
}

class LogNamesForm : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(10, 0, 0)));
        form = std::make_unique<TForm1>(fp.platform());
        fp.prompt.boxes.clear();
    }
    FakePlatform fp;
    std::unique_ptr<TForm1> form;
};

TEST_F(LogNamesForm, BuildersMakeTheFoldersAndSetTheNames)
{
    for (int round = 0; round < 2; ++round) {   // a second run reuses everything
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
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Log/LogEnergy/2021/3/5")));
    EXPECT_EQ(dt::toDate(form->Today), QDate(2021, 3, 5));
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(LogNamesForm, BlockedYearFolderFallsBackSilently)
{
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Log/LogEvent")));
    QFile blocker(QStringLiteral("Log/LogEvent/2021"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep me");
    blocker.close();
    form->MakeEventLogName();
    EXPECT_EQ(form->EventLogName, QStringLiteral("EmergencyNameEvent5-3-2021.txt"));
    EXPECT_TRUE(fp.prompt.boxes.empty());
    EXPECT_TRUE(QFileInfo(QStringLiteral("Log/LogEvent/2021")).isFile());

    // The day's log still saves and reloads there.
    form->LogEvent(QStringLiteral("line"));
    form->SaveEventLog();
    form->Memo1.clear();
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines().size(), 1);
}

TEST_F(LogNamesForm, FirstLevelFailureTellsTheUserAndFallsBack)
{
    ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
    QFile blocker(QStringLiteral("Log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(form->MakeEnergyLogName(), QStringLiteral("3"));
    form->MakeBasicLogName();
    form->MakeEventLogName();
    form->MakeComputedLogName();
    EXPECT_EQ(form->EnergyLogName, QStringLiteral("EmergencyNameEnergy3-2021.csv"));
    EXPECT_EQ(form->BasicLogName, QStringLiteral("EmergencyNameVariables5-3-2021.csv"));
    EXPECT_EQ(form->EventLogName, QStringLiteral("EmergencyNameEvent5-3-2021.txt"));
    EXPECT_EQ(form->ComputedLogName, QStringLiteral("EmergencyComputedNameVariables5-3-2021.csv"));
    EXPECT_EQ(fp.prompt.texts(),
              (QStringList{"Cannot create Directory for Energy log file. Current directory will be used.",
                           "Cannot create Directory for Variables log file. Current directory will be used.",
                           "Cannot create Directory for Event log file. Current directory will be used.",
                           "Cannot create Directory for Computed Variables log file. Current directory will be used."}));
}
