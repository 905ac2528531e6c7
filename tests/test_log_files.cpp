#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "core/form1.h"
#include "records/csv_file.h"
#include "records/day_energies.h"
#include "support/fakes.h"
#include "support/test_env.h"

namespace {

// Files in a folder (for temporary and kept copies).
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

// Writes past `bytes` in a file fail from here on, as when the disk fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

class LogFiles : public TempDirTest {
protected:
    FakePlatform fp;
    std::unique_ptr<TForm1> f;

    void SetUp() override
    {
        TempDirTest::SetUp();
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(10, 0, 0)));
        f = makeForm();
    }
    void TearDown() override
    {
        f.reset();
        TempDirTest::TearDown();
    }
    std::unique_ptr<TForm1> makeForm()
    {
        auto form = std::make_unique<TForm1>(fp.platform());
        QDir().mkpath(QStringLiteral("Log/day"));
        form->Today = dt::fromDate(QDate(2021, 3, 5));
        form->BasicLogName = QStringLiteral("Log/day/BasicLog_5-3-2021.csv");
        form->ComputedLogName = QStringLiteral("Log/day/ComputedLog_5-3-2021.csv");
        form->EnergyLogName = QStringLiteral("Log/EnergyLog_3-2021.csv");
        form->TotalEnergyName = QStringLiteral("Log/EnergyTotalSolar.csv");
        form->TotalHistoryName = QStringLiteral("Log/EnergyTotalSolarHistory.csv");
        form->MonthText = QStringLiteral("3");
        form->Dati.AcVoltage = QStringLiteral("AC V");
        form->Dati.Aux1 = QStringLiteral("Solar kWh");
        form->Dati.LogBasic = true;
        return form;
    }
    QStringList events() const { return f->Memo1.lines(); }
    bool logged(const QString& text) const { return events().join(QLatin1Char('\n')).contains(text); }
    void addRecord(double ac)
    {
        f->SampleSums[Basic::AcVoltage] = ac;
        f->SampleSums[Basic::BatteryVoltage] = 52.1;
        f->SampleCount = 1;
        f->Panel16.Caption = QStringLiteral("1.25");
        f->Panel17.Caption = QStringLiteral("298.2");
        f->RecordSample();
    }
};

} // namespace

TEST_F(LogFiles, GoldenFilesWithDotDecimalsWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    addRecord(230.333);
    fp.clock.advance(60000);
    addRecord(231);
    f->VariablesList.Grid.setCell(15, 1, QString::fromLatin1("\xe9"));   // Latin-1 text stays one byte
    f->SolarEnergy24h = 1.234;
    f->LineEnergyApp = 0.4567;
    f->LineEnergyAct = 12;
    f->BatteryInEnergy24h = 0.1;
    f->BatteryOutEnergy24h = 2.25;
    f->LoadEnergy24h = 3;
    f->TotalSolarEnergy = 1234.5;
    f->TotalLineEnergy = 7.0006;
    f->TotalsStartDate = QStringLiteral("01/01/2020");

    f->SaveBasicLog();
    EXPECT_TRUE(f->SaveComputedLog());
    f->AppendEnergyLog();
    f->SaveTotalEnergy();
    f->SaveTotalEnergy();
    f->AppendTotalHistory();
    f->AppendTotalHistory();
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(readAll(f->BasicLogName),
              QByteArray("10:00:00,230.33,0.00,0.00,0.00,52.10,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00\r\n"
                         "10:01:00,231.00,0.00,0.00,0.00,52.10,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,\xe9\r\n"));
    EXPECT_EQ(readAll(f->ComputedLogName),
              QByteArray("10:00:00,1.25,298.2,---,---,---,---,---,---,---\r\n"
                         "10:01:00,1.25,298.2,---,---,---,---,---,---,---\r\n"));   // panels not shown yet: "---"
    EXPECT_EQ(readAll(f->EnergyLogName), QByteArray("05/03/2021,1.23,0.457,12.000,0.100,2.250,3.000\r\n"));
    // Every totals line, the first of a new file included, holds the start date.
    EXPECT_EQ(readAll(f->TotalEnergyName), QByteArray("01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n"));
    EXPECT_EQ(readAll(f->TotalHistoryName), QByteArray("01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n"
                                                       "01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n"));
    EXPECT_TRUE(events().isEmpty());

    // An empty list gives an empty file; an empty start date becomes today.
    f->VariablesList.Clear();
    f->SaveBasicLog();
    EXPECT_EQ(readAll(f->BasicLogName), QByteArray());
    QFile::remove(f->TotalEnergyName);
    f->TotalsStartDate.clear();
    f->SaveTotalEnergy();
    EXPECT_EQ(f->TotalsStartDate, QStringLiteral("05/03/2021"));
}

TEST_F(LogFiles, SameDayRestartReloadsTheRowsAndTheNextSaveWritesOldAndNew)
{
    addRecord(230);
    fp.clock.advance(60000);
    addRecord(231);
    f->SaveBasicLog();
    f->SaveComputedLog();
    const QByteArray basicBefore = readAll(f->BasicLogName);

    f = makeForm();
    f->LoadListLogs();
    EXPECT_EQ(f->VariablesList.filledRows(), 2);
    EXPECT_EQ(f->VariablesList.Label1, QStringLiteral("Lines = 2"));
    EXPECT_EQ(f->VariablesList.NameGrid.cell(1, 0), QStringLiteral("AC V"));
    EXPECT_EQ(f->ComputedList.filledRows(), 2);
    EXPECT_EQ(f->ComputedList.NameGrid.cell(1, 0), QStringLiteral("Solar kWh"));
    EXPECT_EQ(f->ComputedList.Grid.cell(2, 1), QStringLiteral("298.2"));

    fp.clock.advance(60000);
    addRecord(232);
    f->SaveBasicLog();
    f->SaveComputedLog();
    const QByteArray after = readAll(f->BasicLogName);
    EXPECT_TRUE(after.startsWith(basicBefore));
    EXPECT_EQ(after.count("\r\n"), 3);
    EXPECT_TRUE(after.endsWith("\r\n")) << after.constData();
    EXPECT_EQ(readAll(f->ComputedLogName).count("\r\n"), 3);
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(LogFiles, ReadersTakeWhatTheyCanAndKeepWhatTheyCannot)
{
    // No files: empty lists with their columns, nothing shown.
    f->LoadListLogs();
    EXPECT_EQ(f->VariablesList.Grid.ColCount(), 16);
    EXPECT_EQ(f->ComputedList.Grid.ColCount(), 10);
    EXPECT_EQ(f->ListEnergy.Grid.ColCount(), 9);
    EXPECT_EQ(f->VariablesList.Label1, QStringLiteral("Lines = 0"));
    EXPECT_TRUE(fp.prompt.boxes.empty());

    // An existing empty file: no rows, but the title row.
    writeFile(f->BasicLogName, "");
    EXPECT_TRUE(f->LoadBasicLog());
    EXPECT_EQ(f->VariablesList.filledRows(), 0);
    EXPECT_EQ(f->VariablesList.NameGrid.cell(1, 0), QStringLiteral("AC V"));

    // Over-long, short, blank and stray-byte lines, then more than 1500 lines.
    QByteArray text = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\r\n"
                      "\r\n"
                      "a,b,c\n"
                      "x\xff\x01y,,\r\n";
    for (int i = 3; i < 1501; ++i) text += "t" + QByteArray::number(i) + ",1\r\n";
    writeFile(f->BasicLogName, text);
    EXPECT_TRUE(f->LoadBasicLog());
    const StringGrid& g = f->VariablesList.Grid;
    EXPECT_EQ(f->VariablesList.filledRows(), 1500);
    EXPECT_EQ(f->VariablesList.Label1, QStringLiteral("Lines = 1500"));
    EXPECT_EQ(g.cell(15, 0), QStringLiteral("16"));
    EXPECT_EQ(g.row(1), (QStringList{"a", "b", "c"} << QStringList(13, QString())));
    EXPECT_EQ(g.cell(0, 2), QString::fromLatin1("x\xff\x01y"));
    EXPECT_EQ(g.cell(0, 1499), QStringLiteral("t1499"));
    EXPECT_TRUE(fp.prompt.boxes.empty());

    // What was not read stays on disk beside the file the next save rewrites.
    const QStringList files = filesIn(QStringLiteral("Log/day"));
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    const QString copy = QStringLiteral("Log/day/") + files.filter(QStringLiteral("unread")).value(0);
    EXPECT_EQ(readAll(copy), text);
    EXPECT_TRUE(logged(QStringLiteral("not read whole, kept as ") + copy));
    f->SaveBasicLog();
    EXPECT_EQ(readAll(copy), text);
}

// A day's six energies come back field by field as the larger of its last
// energy-log line and the totals line written on that day.
TEST(DayEnergies, EachFieldIsTheLargerOfTheDaysLastLineAndItsTotalsLine)
{
    const QDate day(2027, 3, 15);
    auto line = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(',')); };
    const QStringList totals15 = line("01/01/2027,15/03/2027,900.000,80.000,0.300,0.050,0.400");
    const DayEnergies fromLine{1.15, 0.1, 0.2, 0.1, 0.1, 0.1};
    const DayEnergies merged{1.15, 0.1, 0.2, 0.3, 0.1, 0.4};
    const DayEnergies fromTotals{0, 0, 0, 0.3, 0.05, 0.4};
    const struct {
        const char* name;
        QVector<QStringList> lines;
        QStringList totals;
        DayEnergies expected;
        bool found, read;
    } cases[] = {
        {"the day's line alone", {line("15/03/2027,1.15,0.100,0.200,0.100,0.100,0.100")}, {}, fromLine, true, true},
        {"the line and the day's totals", {line("15/03/2027,1.15,0.100,0.200,0.100,0.100,0.100")}, totals15, merged,
         true, true},
        {"the totals of another day", {line("15/03/2027,1.15,0.100,0.200,0.100,0.100,0.100")},
         line("01/01/2027,14/03/2027,900.000,80.000,0.300,0.050,0.400"), fromLine, true, true},
        {"later days after the day's line",
         {line("14/03/2027,9,9,9,9,9,9"), line("15/03/2027,1.15,0.100,0.200,0.100,0.100,0.100"),
          line("22/03/2027,7,7,7,7,7,7")},
         totals15, merged, true, true},
        {"the last line before it of an earlier day", {line("14/03/2027,9,9,9,9,9,9")}, totals15, fromTotals, true, true},
        {"an earlier line of the day does not count",
         {line("15/03/2027,9,9,9,9,9,9"), line("15/03/2027,1.15,0.100,0.200,0.100,0.100,0.100")}, {}, fromLine, true,
         true},
        {"a line without its solar energy", {line("15/03/2027,,0.5,0.75,1,1,1")}, totals15, fromTotals, true, true},
        {"a line of four fields", {line("15/03/2027,1.15,0.100,0.200")}, totals15, {1.15, 0.1, 0.2, 0.3, 0.05, 0.4},
         true, true},
        {"a battery energy that is not a number", {line("15/03/2027,1.15,0.100,0.200,x,0.100,0.100")}, totals15,
         fromTotals, true, false},
        {"a line without a date", {line("2027-03-15,1.15,0.100,0.200,0.100,0.100,0.100")}, {}, DayEnergies(), false,
         false},
        {"a totals line of six fields", {}, line("01/01/2027,15/03/2027,900.000,80.000,0.300,0.050"), DayEnergies(),
         false, true},
        {"a totals field that is not a number", {},
         line("01/01/2027,15/03/2027,900.000,80.000,0.300,nan,0.400"), {0, 0, 0, 0.3, 0, 0.4}, true, true},
        {"nothing", {}, {}, DayEnergies(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DayEnergies::Restored r = DayEnergies::restore(c.lines, c.totals, day);
        EXPECT_EQ(r.energies, c.expected) << r.energies.solar << ' ' << r.energies.lineApparent << ' '
                                          << r.energies.lineActive << ' ' << r.energies.batteryIn << ' '
                                          << r.energies.batteryOut << ' ' << r.energies.load;
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.read, c.read);
    }
}

namespace {

struct EnergyLogCase {
    const char* name;
    QByteArray text;
    bool restored;
    bool error;
};

} // namespace

TEST_F(LogFiles, EnergyLogRestoresOnlyTodaysLastLine)
{
    // A busy month: today's line comes after the 1500 lines the list shows.
    const QByteArray busyMonth =
        QByteArray("04/03/2021,9.00,9,9,9,9,9\r\n").repeated(1500) + "05/03/2021,1.25,0.5,0.75,1,1,1\r\n";
    const EnergyLogCase cases[] = {
        {"today after 1500 lines", busyMonth, true, false},
        {"today", "04/03/2021,9.00,9,9,9,9,9\r\n05/03/2021,1.25,0.5,0.75,1,1,1\r\n", true, false},
        {"last line of yesterday", "05/03/2021,1.25,0.5,0.75,1,1,1\r\n04/03/2021,9.00,9,9,9,9,9\r\n", false, false},
        {"today without energy", "05/03/2021,,0.5,0.75\r\n", false, false},
        {"no line", "\r\n\r\n", false, false},
        {"date in another format", "2021-03-05,1.25,0.5,0.75,1,1,1\r\n", false, true},
        // A write cut short: the whole line before it restores, the file is kept.
        {"torn last line", "05/03/2021,1.25,0.5,0.75,1,1,1\r\n05/03/2021,1.3", true, false},
        {"torn line after yesterday's", "04/03/2021,9.00,9,9,9,9,9\r\n05/03/2021,1.3", false, false},
        {"torn and the line before bad", "05/03/2021,1,x\r\n05/03/2021,1.3", false, true},
        {"number with a comma", "05/03/2021,1,25,0.5x,0.75\r\n", false, true},
    };
    for (const EnergyLogCase& c : cases) {
        SCOPED_TRACE(c.name);
        f = makeForm();
        fp.prompt.boxes.clear();
        writeFile(f->EnergyLogName, c.text);
        f->ListEnergy.Clear();
        const bool read = f->LoadEnergyLog();
        EXPECT_EQ(read, !c.error);
        EXPECT_EQ(f->SolarEnergy24h, c.restored ? 1.25 : 0.0);
        EXPECT_EQ(f->LineEnergyApp, c.restored ? 0.5 : 0.0);
        EXPECT_EQ(f->LineEnergyAct, c.restored ? 0.75 : 0.0);
        EXPECT_EQ(f->BatteryInEnergy24h, c.restored ? 1.0 : 0.0);
        EXPECT_EQ(f->LoadEnergy24h, c.restored ? 1.0 : 0.0);
        EXPECT_EQ(f->Panel16.Caption, c.restored ? QStringLiteral("1.3") : QStringLiteral("---"));
        EXPECT_EQ(f->Panel19.Caption, c.restored ? QStringLiteral("0.8") : QStringLiteral("---"));
        EXPECT_EQ(f->Panel28.Caption, c.restored ? QStringLiteral("1.000") : QStringLiteral("---"));
        EXPECT_EQ(f->ListEnergy.Caption, QStringLiteral("Month = 3 (updated at midnight)"));
        EXPECT_EQ(f->ListEnergy.NameGrid.cell(0, 0), QStringLiteral("Date"));
        EXPECT_EQ(f->ListEnergy.Label1, QStringLiteral("Lines = %1").arg(f->ListEnergy.filledRows()));
        const bool torn = QByteArray(c.name).startsWith("torn");
        EXPECT_EQ(logged(QStringLiteral("File ") + f->EnergyLogName + QStringLiteral(" not read whole, kept as")), torn);
        if (torn) {
            // The torn line leaves the log for its copy.
            const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-"));
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), c.text);
            EXPECT_EQ(readAll(f->EnergyLogName), c.text.left(c.text.lastIndexOf('\n') + 1));
            QFile::remove(QStringLiteral("Log/") + kept[0]);
        }
        ASSERT_EQ(fp.prompt.boxes.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Error reading Energy log file."));
            EXPECT_EQ(fp.prompt.boxes[0].caption, QStringLiteral("Brackenmoor"));
            EXPECT_FALSE(fp.prompt.boxes[0].question);
            EXPECT_TRUE(logged(QStringLiteral("Error reading Energy log file.")));
        }
    }
    // A missing log: no box, the list keeps its 9 columns.
    QFile::remove(f->EnergyLogName);
    fp.prompt.boxes.clear();
    EXPECT_FALSE(f->LoadEnergyLog());
    EXPECT_EQ(f->ListEnergy.Grid.ColCount(), 9);
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

// A last line without its line end was cut short by a power cut, wherever the
// cut fell: it restores nothing, the whole line before it does, and the file
// is kept as it stands before the next line joins it. (A cut after the CR of
// CR LF leaves a line ended by a CR alone, a whole line.)
TEST_F(LogFiles, ATornLastEnergyLineRestoresNothingWhereverItWasCut)
{
    const QByteArray whole = "05/03/2021,1.25,0.5,0.75,1,1,1\r\n";
    const QByteArray last = "05/03/2021,12.34,1.500,2.000,0.100,0.200,0.300";
    for (int cut = 1; cut <= last.size(); ++cut) {
        SCOPED_TRACE(last.left(cut).constData());
        QDir(QStringLiteral("Log")).removeRecursively();
        f = makeForm();
        fp.prompt.boxes.clear();
        writeFile(f->EnergyLogName, whole + last.left(cut));
        EXPECT_TRUE(f->LoadEnergyLog());
        EXPECT_EQ(f->SolarEnergy24h, 1.25);
        EXPECT_EQ(f->LineEnergyApp, 0.5);
        EXPECT_EQ(f->LineEnergyAct, 0.75);
        EXPECT_TRUE(fp.prompt.boxes.empty());
        const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), whole + last.left(cut));
        EXPECT_EQ(events().filter(QStringLiteral("kept as Log/") + kept[0]).size(), 1);
        // Only in its copy: a line appended later never makes it a whole line.
        EXPECT_EQ(readAll(f->EnergyLogName), whole);
    }
}

// Lines of days after the recorded one (written while the clock was ahead)
// neither restore nor hide the day's own last line; a line too long to be a
// line of the log is passed over, even past the 1500 lines the list shows.
TEST_F(LogFiles, EnergyLogRestoresTheDaysLastLineBeforeLaterDaysAndHugeLines)
{
    const QByteArray huge = QByteArray(20 << 20, '9');
    const struct {
        const char* name;
        QByteArray text;
        bool kept;
    } cases[] = {
        {"later days after it", "05/03/2021,1.25,0.5,0.75,1,1,1\r\n12/03/2021,7,7,7,7,7,7\r\n", false},
        {"a huge line last", "05/03/2021,1.25,0.5,0.75,1,1,1\r\n05/03/2021," + huge + "\r\n", true},
        {"a huge line past 1500", QByteArray("04/03/2021,9.00,9,9,9,9,9\r\n").repeated(1500) + huge +
                                      "\r\n05/03/2021,1.25,0.5,0.75,1,1,1\r\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        f = makeForm();
        writeFile(f->EnergyLogName, c.text);
        EXPECT_TRUE(f->LoadEnergyLog());
        EXPECT_EQ(f->SolarEnergy24h, 1.25);
        EXPECT_EQ(f->LineEnergyAct, 0.75);
        EXPECT_EQ(filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-")).size(), c.kept ? 1 : 0);
        EXPECT_LE(f->ListEnergy.filledRows(), 1500);
    }

    // A line of the recorded day appended later goes in before the later
    // days'; a torn last line is not completed but goes to its copy.
    QDir(QStringLiteral("Log")).removeRecursively();
    f = makeForm();
    f->LastDay = dt::fromDate(QDate(2021, 3, 5));
    const QByteArray text = "04/03/2021,9.00,9,9,9,9,9\r\n12/03/2021,7,7,7,7,7,7\r\n13/03/2021,8,8,8,8,8,8\r\n"
                            "14/03/2021,8,8,8";
    writeFile(f->EnergyLogName, text);
    f->SolarEnergy24h = 2;
    f->AppendEnergyLog();
    EXPECT_EQ(readAll(f->EnergyLogName), QByteArray("04/03/2021,9.00,9,9,9,9,9\r\n"
                                                    "05/03/2021,2.00,0.000,0.000,0.000,0.000,0.000\r\n"
                                                    "12/03/2021,7,7,7,7,7,7\r\n13/03/2021,8,8,8,8,8,8\r\n"));
    const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), text);
}

// Only a line of exactly seven fields is a totals line: one of another count
// (a start date an earlier version wrote with commas, a field lost or added)
// supplies nothing, so [A] and [B] stay the settings' as without a file.
TEST_F(LogFiles, ATotalsLineOfAnotherFieldCountSuppliesNothing)
{
    const QByteArray lines[] = {
        "1,2,2020,16/12/2026,100.000,50.000,0.100,0.200,0.300\r\n",
        "01/01/2020,05/03/2021,1234.500,7.001,0.100\r\n",
        "01/01/2020,06/03/2021,1234.500,7.001,0.100,2.250,3.000,9\r\n",
        QByteArray("01/01/2020,05/03/2021,") + QByteArray(10 << 20, '1') + "\r\n",
    };
    for (const QByteArray& text : lines) {
        SCOPED_TRACE(text.left(60).constData());
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(QStringLiteral("Log"));
        writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), text);
        fp.prompt.boxes.clear();
        f = makeForm();
        f->Dati.FullSolarEnergy = 500;
        f->Dati.FullLineEnergy = 20;
        f->Dati.TotalEnergyStartDate = QStringLiteral("01/06/2019");
        EXPECT_FALSE(f->NewestSavedDay().isValid());
        EXPECT_FALSE(f->LoadTotalEnergy());
        EXPECT_EQ(f->Dati.FullSolarEnergy, 500);
        EXPECT_EQ(f->Dati.FullLineEnergy, 20);
        EXPECT_EQ(f->Dati.TotalEnergyStartDate, QStringLiteral("01/06/2019"));
        EXPECT_EQ(f->TotalSolarEnergy, 0);
        EXPECT_EQ(f->BatteryInEnergy24h, 0);
        EXPECT_EQ(f->TotalsStartDate, QStringLiteral("01/06/2019"));
        const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("unread"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), text);
        ASSERT_EQ(fp.prompt.boxes.size(), 1u);
        EXPECT_EQ(fp.prompt.boxes[0].text,
                  QStringLiteral("Error reading Total Energy Log. The file is kept as Log/") + kept[0] + QLatin1Char('.'));
    }

    // A huge line before the last is never read: the last line is whole.
    writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), QByteArray(30 << 20, 'x') +
                                                             "\r\n01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n");
    f = makeForm();
    EXPECT_TRUE(f->LoadTotalEnergy());
    EXPECT_EQ(f->TotalSolarEnergy, 1234.5);
    EXPECT_EQ(f->NewestSavedDay(), QDate(2021, 3, 5));
}

// The totals history's twin: a torn last line is not that day's line, so the
// day's whole line is still written.
TEST_F(LogFiles, ATornTotalsHistoryLineCountsForNothing)
{
    const QByteArray before = "01/01/2020,04/03/2021,1.000,0.000,0.000,0.000,0.000\r\n";
    const QByteArray today = "01/01/2020,05/03/2021,1.000,0.000,0.000,0.000,0.000";
    for (const int cut : {21, 22, 30, int(today.size())}) {
        SCOPED_TRACE(cut);
        writeFile(f->TotalHistoryName, before + today.left(cut));
        EXPECT_TRUE(f->TotalsHistoryHasLineOf(QDate(2021, 3, 4)));
        EXPECT_FALSE(f->TotalsHistoryHasLineOf(QDate(2021, 3, 5)));
    }
    writeFile(f->TotalHistoryName, before + today + "\r\n");
    EXPECT_TRUE(f->TotalsHistoryHasLineOf(QDate(2021, 3, 5)));
}

// A last line torn by a power cut is never completed into a record by the
// next line, in the totals history and in the energy log, wherever the
// program meets it first: it goes to the file's copy, and when the disk has
// no room for the copy, into the event log whole; it leaves the file either way.
TEST_F(LogFiles, ATornLastLineIsNeverCompletedEvenWithoutRoomForItsCopy)
{
    const struct {
        const char* name;
        QString TForm1::*file;
        QByteArray whole, torn;
        std::function<void(TForm1&)> meet;   // what meets the torn line first
        std::function<void(TForm1&)> append;
    } cases[] = {
        {"totals history", &TForm1::TotalHistoryName,
         "01/01/2020,03/12/2025,8.000,0.000,0.000,0.000,0.000\r\n01/01/2020,10/12/2025,9.000,0.000,0.000,0.000,0.000\r\n",
         "01/12/2025,17/12/2026,9.9", &TForm1::AppendTotalHistory, &TForm1::AppendTotalHistory},
        {"energy log at start", &TForm1::EnergyLogName, "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000\r\n",
         "05/03/2021,12.34,1.500,2.0", [](TForm1& f) { f.LoadEnergyLog(); }, &TForm1::AppendEnergyLog},
        {"energy log at the day change", &TForm1::EnergyLogName, "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000\r\n",
         "05/03/2021,12.34,1.500,2.0", &TForm1::RestoreDayEnergies, &TForm1::AppendEnergyLog},
        {"energy log at a save", &TForm1::EnergyLogName, "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000\r\n",
         "05/03/2021,12.34,1.500,2.0", &TForm1::AppendEnergyLog, &TForm1::AppendEnergyLog},
    };
    for (const auto& c : cases) {
        for (const bool room : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (room ? "" : ", no room for the copy"));
            QDir(QStringLiteral("Log")).removeRecursively();
            f = makeForm();
            f->TotalsStartDate = QStringLiteral("01/01/2020");
            const QString path = f.get()->*c.file;
            writeFile(path, c.whole + c.torn);
            {
                // Room for the file without its torn line, not for a copy of it.
                FileSizeLimit limit(room ? RLIM_INFINITY : rlim_t(c.whole.size() + c.torn.size() - 1));
                c.meet(*f);
            }
            c.append(*f);
            const QByteArray after = readAll(path);
            EXPECT_TRUE(after.startsWith(c.whole));
            const QList<QByteArray> added = after.mid(c.whole.size()).split('\n');
            ASSERT_GE(added.size(), 2) << after.constData();
            EXPECT_TRUE(added.last().isEmpty());
            for (qsizetype i = 0; i + 1 < added.size(); ++i) {
                EXPECT_EQ(added[i].count(','), 6) << added[i].constData();
                EXPECT_FALSE(added[i].startsWith(c.torn.left(12))) << added[i].constData();
            }
            const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-"));
            const QString dropped = QStringLiteral("File ") + path + QStringLiteral(": torn last line not kept, dropped: ") +
                                    QString::fromLatin1(c.torn);
            if (room) {
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), c.whole + c.torn);
                EXPECT_FALSE(logged(dropped));
            } else {
                EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
                EXPECT_EQ(eventTexts(f->Memo1).count(dropped), 1) << events().join('\n').toStdString();
            }
        }
    }
}

// The energy log's lines stand in date order, so past the 1,500 lines the
// list shows the recorded day's last line is the last one not dated after
// it, found back from the file's end within a bound: lines of later days
// after it (written while the clock was ahead) never hide it, at start and
// at the day change alike, and the next save carries its energies on.
TEST_F(LogFiles, TheDaysLinePastTheListsLinesIsFoundBeforeLaterDays)
{
    const QByteArray earlier = "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000\r\n";
    const QByteArray day = "05/03/2021,3.00,0.700,0.400,0.100,0.200,3.000\r\n";
    const QByteArray later = "12/03/2021,7.00,7.000,7.000,7.000,7.000,7.000\r\n";
    const QByteArray laterDays = later.repeated((5 << 20) / later.size());   // past the bound
    const QString notFound = QStringLiteral("File Log/EnergyLog_3-2021.csv: no line of 05/03/2021 in its last 4 MiB, "
                                            "its last line used.");
    const struct {
        const char* name;
        QByteArray text;
        bool restored, notFound;
    } cases[] = {
        {"1,400 lines", earlier.repeated(1398) + day + later, true, false},
        {"1,600 lines", earlier.repeated(1598) + day + later, true, false},
        {"1,600 lines, the day's line among its earlier ones", earlier.repeated(800) + day.repeated(798) + later, true,
         false},
        {"1,600 lines, a later day's lines after the list's",
         earlier.repeated(1400) + day + later.repeated(199), true, false},
        {"1,600 lines, none of the day", earlier.repeated(1599) + later, false, false},
        {"later days past the bound", earlier.repeated(1500) + day + laterDays, false, true},
    };
    const std::pair<const char*, std::function<void(TForm1&)>> readers[] = {
        {"start", [](TForm1& form) { EXPECT_TRUE(form.LoadEnergyLog()); }},
        {"day change", &TForm1::RestoreDayEnergies},
    };
    for (const auto& c : cases) {
        for (const auto& [readerName, read] : readers) {
            SCOPED_TRACE(std::string(c.name) + ", " + readerName);
            QDir(QStringLiteral("Log")).removeRecursively();
            f = makeForm();
            writeFile(f->EnergyLogName, c.text);
            read(*f);
            const DayEnergies got{f->SolarEnergy24h, f->LineEnergyApp, f->LineEnergyAct,
                                  f->BatteryInEnergy24h, f->BatteryOutEnergy24h, f->LoadEnergy24h};
            const DayEnergies expected = c.restored ? DayEnergies{3, 0.7, 0.4, 0.1, 0.2, 3} : DayEnergies();
            EXPECT_EQ(got, expected) << got.solar << ' ' << got.load;
            if (c.restored) EXPECT_EQ(f->Panel16.Caption, QStringLiteral("3.0"));
            EXPECT_EQ(eventTexts(f->Memo1).count(notFound), c.notFound ? 1 : 0) << events().join('\n').toStdString();
            EXPECT_TRUE(filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-")).isEmpty());
        }
        // The next save writes the day's line with what was restored, before the later days'.
        const QByteArray written = c.restored ? day : QByteArray("05/03/2021,0.00,0.000,0.000,0.000,0.000,0.000\r\n");
        f->AppendEnergyLog();
        const QByteArray after = readAll(f->EnergyLogName);
        const qsizetype at = after.indexOf(later);
        ASSERT_GT(at, 0);
        EXPECT_EQ(after.mid(at - written.size(), written.size()), written);
        EXPECT_EQ(after.size(), c.text.size() + written.size());
    }
}

// A file whose unread part stays in it is kept aside once: an appended log
// with a huge line keeps it over every start and day change, also past the
// lines the list takes (the file grows after them) and when each save puts
// the day's line in before it (a later day's lines, written while the clock
// was ahead, hold it), and an earlier copy that holds the unread part (by its
// bytes, not its size) spares another.
TEST_F(LogFiles, AnUnreadPartIsKeptAsideOnce)
{
    const QByteArray today = "05/03/2021,1.25,0.5,0.75,1,1,1\r\n";
    const QByteArray huge = "05/03/2021," + QByteArray(5 << 20, '9') + "\r\n";
    const QByteArray overLimit = "05/03/2021," + QByteArray(csv::kEnergyLineLimit, '9') + "\r\n";
    QByteArray earlierDays;
    for (int day = 1; day <= 4; ++day)
        earlierDays += QByteArray::number(day).rightJustified(2, '0') + "/03/2021,9.00,9,9,9,9,9\r\n";
    const QByteArray laterDay = "12/03/2021,7.00,7,7,7,7,7\r\n";
    const QByteArray laterRefused = "12/03/2021," + QByteArray(250 - 11, '7') + "\r\n";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"a huge line", "04/03/2021,9.00,9,9,9,9,9\r\n" + huge + today},
        {"a refused line among a later day's, the day's lines put in before them",
         earlierDays + today + laterDay + laterRefused + laterDay},
        // What a power cut can leave: the file's size written, its last block not.
        {"a NUL-filled tail", "04/03/2021,9.00,9,9,9,9,9\r\n" + today + QByteArray(4096, '\0')},
        {"a refused line before 1600 more", "04/03/2021,9.00,9,9,9,9,9\r\n" + overLimit + today.repeated(1600)},
    };
    auto copies = [] { return filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-")); };
    auto keptAs = [this](const QString& copy) {
        return eventTexts(f->Memo1).count(QStringLiteral("File Log/EnergyLog_3-2021.csv not read whole, kept as Log/") +
                                          copy + QLatin1Char('.'));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& copy : copies()) QFile::remove(QStringLiteral("Log/") + copy);
        writeFile(f->EnergyLogName, c.text);
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(10, 0, 0)));   // the starts stay within the day
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            f = makeForm();
            EXPECT_TRUE(f->LoadEnergyLog());
            EXPECT_EQ(f->SolarEnergy24h, 1.25);
            ASSERT_EQ(copies().size(), 1);
            // Said when the copy is made: a later read that finds it says nothing.
            const int said = start == 1 ? 1 : 0;
            EXPECT_EQ(keptAs(copies()[0]), said);
            fp.clock.advance(3600 * 1000);
            f->AppendEnergyLog();   // the log grows after its unread part
            f->RestoreDayEnergies();   // the day change reads it again
            ASSERT_EQ(copies().size(), 1);
            EXPECT_EQ(keptAs(copies()[0]), said);
            fp.clock.advance(3600 * 1000);
        }
        EXPECT_EQ(readAll(QStringLiteral("Log/") + copies()[0]), c.text);
        // The day's lines went in before the later day's, the refused line among them.
        if (c.text.endsWith(laterDay))
            EXPECT_TRUE(readAll(f->EnergyLogName).endsWith(laterDay + laterRefused + laterDay));
    }

    // The same size, other bytes: a new unread part gets its own copy.
    QByteArray other = readAll(f->EnergyLogName);
    other.replace(overLimit, QByteArray(overLimit).replace('9', '8'));
    writeFile(f->EnergyLogName, other);
    f = makeForm();
    f->LoadEnergyLog();
    const QStringList now = copies();
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(readAll(QStringLiteral("Log/") + now[1]), other);

    // A refused line that the copies hold only as the start of a longer line
    // is not theirs.
    const QByteArray eights = QByteArray(overLimit).replace('9', '8');
    QByteArray shorter = other;
    shorter.replace(eights, eights.left(eights.size() - 3) + "\r\n");
    writeFile(f->EnergyLogName, shorter);
    f = makeForm();
    f->LoadEnergyLog();
    ASSERT_EQ(copies().size(), 3);
}

// An earlier copy holds the unread parts when each stands in it as whole
// lines, in order, anywhere: the copy is read in blocks, so the parts are
// put across block ends, after other lines and behind marks too.
TEST(CopyHolding, EachPartAsWholeLinesInOrderAnywhereInTheCopy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.csv")), copy = dir.filePath(QStringLiteral("log_unread-1.csv"));
    const QByteArray big = "01/03/2021," + QByteArray(150000, '5'), small = "02/03/2021," + QByteArray(300, '6');
    const QByteArray text = "a\r\n" + big + "\r\nb\r\n" + small + "\r\nc\r\n";
    const QList<csv::Span> parts = {{text.indexOf(big), text.indexOf(big) + big.size()},
                                    {text.indexOf(small), text.indexOf(small) + small.size()}};
    const QByteArray pad(65536 - 7, 'x');   // puts the next line across the end of a read block
    const struct {
        const char* name;
        QByteArray copy;
        bool holds;
    } cases[] = {
        {"the file as it was", text, true},
        {"other lines around them", pad + "\n" + big + "\n" + pad + "\r" + small, true},
        {"behind marks, LF ends", "\xEF\xBB\xBF\xEF\xBB\xBF" + big + "\n\xEF\xBB\xBF" + small + "\n", true},
        {"a first near-match", big.left(70000) + "\n" + big + "\n" + small + "\n", true},
        {"in the other order", small + "\r\n" + big + "\r\n", false},
        {"one only", pad + "\r\n" + big + "\r\n", false},
        {"inside a line", "x" + big + "\r\n" + small + "\r\n", false},
        {"the start of a longer line", big + "5\r\n" + small + "\r\n", false},
        {"one byte other", big.left(100000) + "4" + big.mid(100001) + "\r\n" + small + "\r\n", false},
    };
    writeFile(file, text);
    for (const auto& c : cases) {
        writeFile(copy, c.copy);
        EXPECT_EQ(csv::copyHolding(file, QStringLiteral("unread-"), parts), c.holds ? copy : QString()) << c.name;
    }
    // The copy holds a part where the file has it, but the next part only
    // before that place: held all the same.
    writeFile(file, "xxxxxx\r\nP\r\nQ\r\n");
    writeFile(copy, "P\r\nQ\r\n\r\nP\r\n");
    EXPECT_EQ(csv::copyHolding(file, QStringLiteral("unread-"), {{8, 9}, {11, 12}}), copy);
}

namespace {

// How the lines of a file written or converted elsewhere may end.
struct LineEndShape {
    const char* name;
    QByteArray odd, even;   // after the lines but the last, in turn
    QByteArray last;        // after the last line: none leaves it torn
    bool oneLine;           // the last line alone
    QByteArray text(const QList<QByteArray>& lines) const
    {
        if (oneLine) return lines.last() + last;
        QByteArray out;
        for (int i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 == lines.size() ? last : i % 2 ? even : odd);
        return out;
    }
    // The lines that a reader takes as whole, in order.
    QList<QByteArray> whole(const QList<QByteArray>& lines) const
    {
        QList<QByteArray> out = oneLine ? lines.mid(lines.size() - 1) : lines;
        if (last.isEmpty()) out.removeLast();
        return out;
    }
};

const LineEndShape kLineEndShapes[] = {
    {"CR LF", "\r\n", "\r\n", "\r\n", false},
    {"LF", "\n", "\n", "\n", false},
    {"CR alone", "\r", "\r", "\r", false},
    {"mixed", "\r", "\n", "\r\n", false},
    {"mixed with blank lines", "\r\r\n", "\n\r", "\r", false},
    {"no line end after the last line", "\r", "\r\n", "", false},
    {"no line end at all", "", "", "", true},
};

// What a save adds after a file's last byte before its new line.
QByteArray completion(const QByteArray& text)
{
    if (text.isEmpty() || text.endsWith('\n')) return QByteArray();
    return text.endsWith('\r') ? "\n" : "\r\n";
}

} // namespace

// Files edited or converted elsewhere end their lines in CR LF, LF or a CR
// alone, or leave the last one without its line end: the energy log, the
// totals history and the settings file read every whole line as written, and
// what the program adds later loses, joins and reorders none of them.
TEST_F(LogFiles, EveryLineEndShapeIsReadAsWrittenAndTakesNewLines)
{
    const QByteArray yesterday = "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000";
    const QByteArray early = "05/03/2021,0.02,0.005,0.010,0.001,0.001,0.002";
    const QByteArray latest = "05/03/2021,0.03,0.010,0.020,0.001,0.002,0.004";
    const QByteArray later = "12/03/2021,7.00,7.000,7.000,7.000,7.000,7.000";
    const QByteArray nothing = "05/03/2021,0.00,0.000,0.000,0.000,0.000,0.000";
    const QList<QByteArray> history = {"01/01/2020,02/03/2021,1.000,0.500,0.100,0.200,0.300",
                                       "01/01/2020,03/03/2021,2.000,0.600,0.100,0.200,0.300",
                                       "01/01/2020,04/03/2021,3.000,0.700,0.100,0.200,0.300"};
    const QByteArray historyToday = "01/01/2020,05/03/2021,0.000,0.000,0.000,0.000,0.000\r\n";
    const QList<QByteArray> settings = {"[Main]", "RefreshWeb=4", "; a note of mine", "[Http]",
                                        "Title=\xD0\xA1\xD0\xBE\xD0\xBB\xD0\xBD\xD1\x86\xD0\xB5 \xE2\x82\xAC" "5"};
    const int defaultRefresh = f->Dati.RefreshWeb;
    const QString defaultTitle = f->Dati.Title;

    auto energyRows = [&] {
        QList<QByteArray> rows;
        for (int i = 0; i < f->ListEnergy.filledRows(); ++i)
            rows.append(f->ListEnergy.Grid.row(i).mid(0, 7).join(QLatin1Char(',')).toLatin1());
        return rows;
    };
    auto unreadCopies = [] { return filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-")).size(); };

    for (const LineEndShape& shape : kLineEndShapes) {
        SCOPED_TRACE(shape.name);
        // The energy log, once with the recorded day's lines last and once
        // with a later day's line after them (written while the clock was ahead).
        for (const QList<QByteArray>& lines :
             {QList<QByteArray>{yesterday, early, latest}, QList<QByteArray>{yesterday, early, latest, later}}) {
            SCOPED_TRACE(lines.size());
            QDir(QStringLiteral("Log")).removeRecursively();
            f = makeForm();
            const QByteArray text = shape.text(lines);
            writeFile(f->EnergyLogName, text);
            EXPECT_TRUE(f->LoadEnergyLog());
            EXPECT_EQ(energyRows(), shape.oneLine ? lines.mid(lines.size() - 1) : lines);
            QList<QByteArray> whole = shape.whole(lines);
            EXPECT_EQ(unreadCopies(), shape.last.isEmpty() ? 1 : 0);
            // The day's energies are those of its last whole line, and the
            // next save writes them again: they never fall.
            QByteArray day = nothing;
            for (const QByteArray& line : whole)
                if (line.startsWith("05/03/2021")) day = line;
            f->AppendEnergyLog();
            if (lines.last() == latest) {
                // Appended after the file as it stands, but for a torn last line.
                const QByteArray kept = shape.last.isEmpty() ? text.left(text.size() - lines.last().size()) : text;
                EXPECT_EQ(readAll(f->EnergyLogName), kept + completion(kept) + day + "\r\n");
            }
            whole.insert(whole.size() - (whole.endsWith(later) ? 1 : 0), day);
            f = makeForm();
            EXPECT_TRUE(f->LoadEnergyLog());
            EXPECT_EQ(energyRows(), whole);
            EXPECT_EQ(csv::fixed(f->SolarEnergy24h, 2), QString::fromLatin1(day.split(',')[1]));
            EXPECT_EQ(csv::fixed(f->LoadEnergy24h, 3), QString::fromLatin1(day.split(',')[6]));
            EXPECT_EQ(unreadCopies(), shape.last.isEmpty() ? 1 : 0);
        }

        // The totals history: each whole line is its day's line; the next
        // line stands alone after them.
        {
            QDir(QStringLiteral("Log")).removeRecursively();
            f = makeForm();
            f->TotalsStartDate = QStringLiteral("01/01/2020");
            const QByteArray text = shape.text(history);
            writeFile(f->TotalHistoryName, text);
            const QList<QByteArray> whole = shape.whole(history);
            for (int day = 2; day <= 4; ++day)
                EXPECT_EQ(f->TotalsHistoryHasLineOf(QDate(2021, 3, day)),
                          whole.contains(history[day - 2]) && (!shape.oneLine || day == 4))
                    << day;
            EXPECT_FALSE(f->TotalsHistoryHasLineOf(QDate(2021, 3, 5)));
            f->AppendTotalHistory();
            // A torn last line goes to its copy, never completed into a line.
            const QByteArray kept = shape.last.isEmpty() ? text.left(text.size() - history.last().size()) : text;
            EXPECT_EQ(readAll(f->TotalHistoryName), kept + completion(kept) + historyToday);
            EXPECT_EQ(unreadCopies(), shape.last.isEmpty() ? 1 : 0);
            for (int day = 2; day <= 4; ++day)
                EXPECT_EQ(f->TotalsHistoryHasLineOf(QDate(2021, 3, day)),
                          whole.contains(history[day - 2]) && (!shape.oneLine || day == 4))
                    << day;
            EXPECT_TRUE(f->TotalsHistoryHasLineOf(QDate(2021, 3, 5)));
        }

        // The settings file: read as written, and a save replaces the key in
        // place and keeps the lines it does not know.
        {
            writeFile(fp.platform().settingsPath, shape.text(settings));
            f = makeForm();
            EXPECT_EQ(f->Dati.RefreshWeb, shape.oneLine ? defaultRefresh : 4);
            EXPECT_EQ(f->Dati.Title, shape.oneLine ? defaultTitle : QString::fromUtf8(settings.last().mid(6)));
            f->Dati.RefreshWeb = 6;
            f->SaveSettings();
            const QByteArray saved = readAll(fp.platform().settingsPath);
            EXPECT_EQ(saved.count("[Main]"), 1) << saved.constData();
            EXPECT_EQ(saved.count(shape.oneLine ? settings.last() : QByteArray("; a note of mine")), 1);
            EXPECT_EQ(saved.count("RefreshWeb="), 1);
            f = makeForm();
            EXPECT_EQ(f->Dati.RefreshWeb, 6);
            EXPECT_EQ(f->Dati.Title, shape.oneLine ? defaultTitle : QString::fromUtf8(settings.last().mid(6)));
            EXPECT_TRUE(f->Memo1.lines().isEmpty()) << f->Memo1.lines().join('\n').toStdString();
            QFile::remove(fp.platform().settingsPath);
        }
    }
}

// The files are read in blocks: a CR LF split between two of them is one line
// end, and so is a CR that ends the file; a read that starts from a file's
// tail starts at a line, never inside a line end.
TEST_F(LogFiles, LineEndsAcrossReadBlocksAndTailsAreWholeLineEnds)
{
    const QString path = QStringLiteral("Log/lines.txt");
    for (const int at : {(1 << 16) - 2, (1 << 16) - 1, 1 << 16, (1 << 17) - 1}) {
        for (const char* const lineEnd : {"\r\n", "\r", "\n"}) {
            const QByteArray end = lineEnd;
            const char* name = end == "\r\n" ? " CR LF" : end == "\r" ? " CR" : " LF";
            SCOPED_TRACE(std::to_string(at) + name);
            const QByteArray first(at, 'a');   // its line end starts at `at`
            const QByteArray text = first + end + "b" + end + "c" + end;
            writeFile(path, text);
            QList<QByteArray> lines;
            bool whole = false;
            ASSERT_TRUE(csv::readBoundedLines(path, 1 << 20, 1 << 18, &lines, &whole));
            EXPECT_EQ(lines, (QList<QByteArray>{first, "b", "c"}));
            EXPECT_TRUE(whole);
            // From a tail that starts inside or right after the first line's end.
            for (qsizetype from = at; from <= at + end.size(); ++from) {
                lines.clear();
                ASSERT_TRUE(csv::readBoundedLines(path, text.size() - from, 1 << 18, &lines, &whole));
                EXPECT_EQ(lines, (QList<QByteArray>{"b", "c"})) << from;
                EXPECT_FALSE(whole);
            }
            // The file ends in its line end's first byte: a whole last line.
            writeFile(path, first + end.left(1));
            EXPECT_TRUE(csv::hasWholeLine(path, 1 << 18, [](const QString& line) { return line.startsWith('a'); }));
            const csv::LastLine last = csv::readLastLine(path, 1, 1 << 18);
            EXPECT_FALSE(last.torn);
            EXPECT_EQ(last.lines, 1);
        }
    }
}

// A spreadsheet's "CSV UTF-8" save starts the file with a byte-order mark,
// and a file pasted after another brings its own: no reader takes a mark at
// a line's start as part of the line, wherever a read block ends, and a
// rewrite leaves the marks out.
TEST_F(LogFiles, MarksAtALinesStartAreNoPartOfIt)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray yesterday = "04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000";
    const QByteArray today = "05/03/2021,0.03,0.010,0.020,0.001,0.002,0.004";
    const QByteArray later = "12/03/2021,7.00,7.000,7.000,7.000,7.000,7.000";
    writeFile(f->EnergyLogName, mark + yesterday + "\r\n" + today + "\n" + mark + mark + later + "\r\n" + mark);
    EXPECT_TRUE(f->LoadEnergyLog());
    QList<QByteArray> rows;
    for (int i = 0; i < f->ListEnergy.filledRows(); ++i)
        rows.append(f->ListEnergy.Grid.row(i).mid(0, 7).join(QLatin1Char(',')).toLatin1());
    EXPECT_EQ(rows, (QList<QByteArray>{yesterday, today, later}));
    EXPECT_EQ(csv::fixed(f->SolarEnergy24h, 2), QStringLiteral("0.03"));
    EXPECT_TRUE(filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-")).isEmpty());
    // The day's line goes in before the later day's.
    f->AppendEnergyLog();
    EXPECT_EQ(readAll(f->EnergyLogName), yesterday + "\r\n" + today + "\r\n" + today + "\r\n" + later + "\r\n");

    // Marks that a block's end cuts in two, read from the start and from a
    // tail that starts at them.
    const QString path = QStringLiteral("Log/lines.txt");
    for (const int at : {(1 << 16) - 2, (1 << 16) - 1, 1 << 16, (1 << 16) + 2}) {
        SCOPED_TRACE(at);
        const QByteArray first = QByteArray(at - 2, 'a');
        const QByteArray text = first + "\r\n" + mark + mark + "b\r\n";
        writeFile(path, text);
        for (const qint64 tail : {qint64(text.size()), qint64(text.size() - at)}) {
            QList<QByteArray> lines;
            ASSERT_TRUE(csv::readBoundedLines(path, tail, 1 << 18, &lines));
            EXPECT_EQ(lines, (tail == text.size() ? QList<QByteArray>{first, "b"} : QList<QByteArray>{"b"}));
        }
        EXPECT_TRUE(csv::hasWholeLine(path, 1 << 18, [](const QString& line) { return line == QLatin1String("b"); }));
        EXPECT_EQ(csv::readLastLine(path, 1, 1 << 18).fields, QStringList{QStringLiteral("b")});
    }
}

// A basic line over 199 characters and a computed line over 99 are not lines
// of those logs: the day's lists and the history pages pass them over alike;
// the start keeps the file first and names it once.
TEST_F(LogFiles, OverLongDayLinesAreSkippedByEveryReader)
{
    const QByteArray nonLatin = "\xc3\xa9\xe2\x82\xac";   // UTF-8 letters: five bytes
    const struct {
        const char* name;
        QString TForm1::*file;
        int limit;
        void (TForm1::*history)(const QString&, StringGrid&) const;
    } cases[] = {
        {"basic", &TForm1::BasicLogName, 199, &TForm1::LoadHistoryBasicLog},
        {"computed", &TForm1::ComputedLogName, 99, &TForm1::LoadHistoryComputedLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        f = makeForm();
        auto line = [&](int size) {
            QByteArray l = "10:00:00," + nonLatin + ",";
            return l + QByteArray(size - l.size(), '5') + "\r\n";
        };
        const QByteArray text = line(c.limit) + line(c.limit + 1) + QByteArray(16 << 20, 'y') + "\r\n" + line(c.limit);
        const QString path = f.get()->*c.file;
        writeFile(path, text);
        f->LoadListLogs();
        const ListModel& list = c.limit == 199 ? static_cast<const ListModel&>(f->VariablesList)
                                               : static_cast<const ListModel&>(f->ComputedList);
        EXPECT_EQ(list.filledRows(), 2);
        EXPECT_EQ(list.Grid.cell(1, 0), QString::fromLatin1(nonLatin));
        const QStringList kept = filesIn(QStringLiteral("Log/day")).filter(QStringLiteral("_unread-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readAll(QStringLiteral("Log/day/") + kept[0]), text);
        EXPECT_EQ(events(), QStringList{QStringLiteral("[05/03/2021 10:00:00] File %1: 2 line(s) over %2 characters "
                                                       "skipped, the file kept as Log/day/%3. ")
                                            .arg(path)
                                            .arg(c.limit)
                                            .arg(kept[0])});
        StringGrid history;
        (f.get()->*c.history)(path, history);
        EXPECT_EQ(history.RowCount(), 3);
    }
}

TEST_F(LogFiles, TotalsRestoreAndABadFieldCostsOnlyItself)
{
    // Missing: the start date becomes today.
    EXPECT_FALSE(f->LoadTotalEnergy());
    EXPECT_EQ(f->TotalsStartDate, QStringLiteral("05/03/2021"));
    EXPECT_EQ(f->GroupBox2.Caption, QStringLiteral("Computed values ( [A]..[B] from 05/03/2021 )"));

    // Written today: everything back.
    writeFile(f->TotalEnergyName, "01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n");
    f = makeForm();
    EXPECT_TRUE(f->LoadTotalEnergy());
    EXPECT_EQ(f->TotalsStartDate, QStringLiteral("01/01/2020"));
    EXPECT_EQ(f->Dati.TotalEnergyStartDate, QStringLiteral("01/01/2020"));
    EXPECT_DOUBLE_EQ(f->TotalSolarEnergy, 1234.5);
    EXPECT_DOUBLE_EQ(f->Dati.FullSolarEnergy, 1234.5);
    EXPECT_DOUBLE_EQ(f->TotalLineEnergy, 7.001);
    EXPECT_DOUBLE_EQ(f->Dati.FullLineEnergy, 7.001);
    EXPECT_DOUBLE_EQ(f->BatteryOutEnergy24h, 2.25);
    EXPECT_EQ(f->Panel20.Caption, QStringLiteral("1234.500"));
    EXPECT_EQ(f->Panel28.Caption, QStringLiteral("3.000"));
    EXPECT_EQ(f->GroupBox2.Caption, QStringLiteral("Computed values ( [A]..[B] from 01/01/2020 )"));

    // Written on an earlier day: the totals go on, the day energies start at 0.
    writeFile(f->TotalEnergyName, "01/01/2020,04/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n");
    f = makeForm();
    EXPECT_TRUE(f->LoadTotalEnergy());
    EXPECT_DOUBLE_EQ(f->TotalSolarEnergy, 1234.5);
    EXPECT_EQ(f->BatteryInEnergy24h, 0.0);
    EXPECT_EQ(f->LoadEnergy24h, 0.0);
    EXPECT_EQ(f->Panel26.Caption, QStringLiteral("0.000"));

    // One field that does not read keeps only itself back; the box and the
    // log line name the copy kept before the next save writes over the file.
    const struct {
        QByteArray text;
        double a, b, in, out, load;
        const char* start;   // the settings' (today on a fresh install) when the file's does not read
    } bad[] = {
        {"01/01/2020,05/03/2021,1234.500,7.001,abc,2.250,3.000\r\n", 1234.5, 7.001, 0, 2.25, 3, "01/01/2020"},
        {"01/01/2020,05/03/2021,abc,7.001,0.100,2.250,3.000\r\n", 0, 7.001, 0.1, 2.25, 3, "01/01/2020"},
        {"01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,nan\r\n", 1234.5, 7.001, 0.1, 2.25, 0, "01/01/2020"},
        {"01/01/2020,??,1234.500,7.001,0.100,2.250,3.000\r\n", 1234.5, 7.001, 0, 0, 0, "01/01/2020"},
        {"x,05/03/2021,1234.500,7.001,0.100,2.250,3.000\r\n", 1234.5, 7.001, 0.1, 2.25, 3, "05/03/2021"},
        {"", 0, 0, 0, 0, 0, "05/03/2021"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text.constData());
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(QStringLiteral("Log"));
        writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), c.text);
        fp.prompt.boxes.clear();
        f = makeForm();
        EXPECT_FALSE(f->LoadTotalEnergy());
        EXPECT_DOUBLE_EQ(f->TotalSolarEnergy, c.a);
        EXPECT_DOUBLE_EQ(f->TotalLineEnergy, c.b);
        EXPECT_DOUBLE_EQ(f->Dati.FullSolarEnergy, c.a);
        EXPECT_DOUBLE_EQ(f->BatteryInEnergy24h, c.in);
        EXPECT_DOUBLE_EQ(f->BatteryOutEnergy24h, c.out);
        EXPECT_DOUBLE_EQ(f->LoadEnergy24h, c.load);
        EXPECT_EQ(f->TotalsStartDate, QLatin1String(c.start));
        const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("unread"));
        const QString expected =
            c.text.isEmpty() ? QStringLiteral("Error reading Total Energy Log.")
                             : QStringLiteral("Error reading Total Energy Log. The file is kept as Log/") + kept.value(0) +
                                   QLatin1Char('.');
        ASSERT_EQ(fp.prompt.boxes.size(), 1u);
        EXPECT_EQ(fp.prompt.boxes[0].text, expected);
        EXPECT_TRUE(logged(expected));
        // The next save keeps what was restored, and the copy stays whole.
        f->SaveTotalEnergy();
        if (!c.text.isEmpty()) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), c.text);
            const QStringList saved = QString::fromLatin1(readAll(f->TotalEnergyName)).trimmed().split(QLatin1Char(','));
            EXPECT_EQ(saved.value(2), csv::fixed(c.a, 3));
            EXPECT_EQ(saved.value(3), csv::fixed(c.b, 3));
        }
    }
}

// Lines after the last totals line that hold no field (blanks, commas only,
// a zero-filled tail) and a torn last line cost nothing: the line before them
// is read, and the file is kept aside before the next save drops them. A
// file whose only line lacks its line end (as some editors save it) reads as
// it stands; a file of junk alone supplies nothing, as before.
TEST_F(LogFiles, JunkAfterTheLastTotalsLineIsPassedOver)
{
    const QByteArray good = "01/01/2020,05/03/2021,1234.500,7.001,0.100,2.250,3.000";
    const struct {
        const char* name;
        QByteArray text;
        bool read, kept;
    } cases[] = {
        {"blanks", good + "\r\n   \t \r\n", true, true},
        {"commas only", good + "\r\n,,,,,,\r\n\r\n", true, true},
        {"a NUL tail longer than a read block", good + "\r\n" + QByteArray(70000, '\0'), true, true},
        {"NUL lines", good + "\n" + QByteArray(5, '\0') + "\n" + QByteArray(3, '\0') + "\n", true, true},
        {"a torn line", good + "\r\n01/01/2020,05/03/2021,99", true, true},
        {"no line end at all", good, true, false},
        {"empty lines only", good + "\r\n\r\n\n", true, false},
        {"junk alone", ", ,\r\n" + QByteArray(10, '\0'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(QStringLiteral("Log"));
        writeFile(QStringLiteral("Log/EnergyTotalSolar.csv"), c.text);
        fp.prompt.boxes.clear();
        f = makeForm();
        EXPECT_EQ(f->LoadTotalEnergy(), c.read);
        EXPECT_EQ(f->NewestSavedDay(), c.read ? QDate(2021, 3, 5) : QDate());
        EXPECT_DOUBLE_EQ(f->TotalSolarEnergy, c.read ? 1234.5 : 0);
        EXPECT_DOUBLE_EQ(f->TotalLineEnergy, c.read ? 7.001 : 0);
        EXPECT_DOUBLE_EQ(f->LoadEnergy24h, c.read ? 3 : 0);
        EXPECT_EQ(f->TotalsStartDate, QLatin1String(c.read ? "01/01/2020" : "05/03/2021"));
        EXPECT_EQ(fp.prompt.boxes.size(), c.read ? 0u : 1u);
        const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("unread"));
        ASSERT_EQ(kept.size(), c.kept ? 1 : 0);
        if (c.kept) EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), c.text);
        if (c.kept && c.read)
            EXPECT_TRUE(logged(QStringLiteral("File Log/EnergyTotalSolar.csv not read whole, kept as Log/") + kept[0] +
                               QLatin1Char('.')));
        // The next save writes what was read, and a later start reads it whole.
        f->SaveTotalEnergy();
        f = makeForm();
        EXPECT_EQ(f->LoadTotalEnergy(), true);
        EXPECT_DOUBLE_EQ(f->TotalSolarEnergy, c.read ? 1234.5 : 0);
    }
}

TEST_F(LogFiles, FailedWritesLeaveTheOldFilesWhole)
{
    addRecord(230);
    f->SaveBasicLog();
    f->SaveTotalEnergy();
    f->AppendEnergyLog();
    f->AppendTotalHistory();
    const QByteArray basic = readAll(f->BasicLogName);
    const QByteArray history = readAll(f->TotalHistoryName);
    const QByteArray totals = readAll(f->TotalEnergyName);
    const QByteArray energy = readAll(f->EnergyLogName);
    for (int i = 0; i < 40; ++i) {
        fp.clock.setNow(fp.clock.now().addSecs(1));   // a row per second
        addRecord(231 + i);
    }
    f->TotalSolarEnergy = 99999.5;
    f->BatteryInEnergy24h = 12345.678;
    {
        FileSizeLimit limit(std::max<qint64>({basic.size(), energy.size()}) + 8);
        f->SaveBasicLog();
        EXPECT_FALSE(f->SaveComputedLog());
        f->AppendEnergyLog();
        f->AppendTotalHistory();
        // The totals line grows by more than the limit allows, the maxima's too.
        FileSizeLimit tight(totals.size() + 2);
        f->SaveTotalEnergy();
        f->Maxima.MAXINBatCurr = f->Maxima.MAXOUTBatCurr = f->Maxima.MAXOUTPower = 123.456789;
        f->Maxima.MAXPower = 4321.5;
        f->SaveDailyMaxima();
    }
    EXPECT_EQ(readAll(f->BasicLogName), basic);
    EXPECT_EQ(readAll(f->TotalEnergyName), totals);
    EXPECT_EQ(readAll(f->EnergyLogName), energy);
    EXPECT_EQ(readAll(f->TotalHistoryName), history);
    EXPECT_EQ(filesIn(QStringLiteral("Log/day")), QStringList{QStringLiteral("BasicLog_5-3-2021.csv")});
    EXPECT_FALSE(QFile::exists(f->DailyMaximaName));
    for (const char* text : {"Error writing general values.", "Error writing Computed Values."})
        EXPECT_TRUE(logged(QString::fromLatin1(text))) << text;
    // A line that found no room exists nowhere else: it follows its error
    // whole, to be put back by hand.
    const struct {
        const char* file;
        int fields;
        int at;   // a field of the line and what it holds
        const char* value;
    } unwritten[] = {
        {"Total Energy Log", 7, 2, "99999.500"},
        {"Total Energy Log History", 7, 4, "12345.678"},
        {"Energy Log", 7, 4, "12345.678"},
        {"Log/DailyMaxima.csv", 9, 3, "4321.5"},
    };
    const QStringList m = eventTexts(f->Memo1);
    for (const auto& u : unwritten) {
        SCOPED_TRACE(u.file);
        const QString file = QString::fromLatin1(u.file);
        const qsizetype error = m.indexOf(QStringLiteral("Error writing ") + file + QLatin1Char('.'));
        ASSERT_GE(error, 0);
        const QString next = m.value(error + 1);
        EXPECT_EQ(next.section(QStringLiteral(" not written: "), 0, 0), file);
        const QStringList fields = next.section(QStringLiteral(" not written: "), 1).split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), u.fields) << next.toStdString();
        EXPECT_EQ(fields[0], QStringLiteral("05/03/2021"));
        EXPECT_EQ(fields[u.at], QLatin1String(u.value));
    }

    // With room again the writes go through; an appended line never joins a
    // torn one, which goes to its copy.
    writeFile(f->EnergyLogName, energy + "05/03/2021,1.");
    f->AppendEnergyLog();
    const QList<QByteArray> lines = readAll(f->EnergyLogName).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("05/03/2021,0.00,"));
    const QStringList kept = filesIn(QStringLiteral("Log")).filter(QStringLiteral("_unread-"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(QStringLiteral("Log/") + kept[0]), energy + "05/03/2021,1.");
}
