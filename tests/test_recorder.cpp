#include <algorithm>
#include <set>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <gtest/gtest.h>

#include "records/list_column_widths.h"
#include "records/string_grid.h"

#include "core/form1.h"
#include "records/csv_file.h"
#include "records/list_window.h"
#include "support/fakes.h"
#include "support/test_env.h"
#include "viewer/gview.h"

namespace {

class Recorder : public TempDirTest {
protected:
    FakePlatform fp;
    std::unique_ptr<TForm1> f;

    void SetUp() override
    {
        TempDirTest::SetUp();
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(9, 5, 0)));
        f = std::make_unique<TForm1>(fp.platform());
        f->Dati.AcVoltage = QStringLiteral("AC V");
        f->Dati.BusVoltage = QStringLiteral("Bus V");
        f->Dati.Aux1 = QStringLiteral("Solar kWh");
        f->Dati.Aux9 = QStringLiteral("Load kWh");
        f->Dati.LogBasic = true;
        f->Timer1->setInterval(3000);
        f->Timer3->setInterval(60000);
    }
    void TearDown() override
    {
        f.reset();
        TempDirTest::TearDown();
    }
    void addSample(double acVoltage)
    {
        f->SampleSums[Basic::AcVoltage] += acVoltage;
        f->SampleSums[Basic::BatteryCapacity] += 50;
        f->SampleSums[Basic::DischargeCurrent] -= 1.005;
        f->SampleCount += 1;
    }
};

} // namespace

TEST_F(Recorder, AveragesTheSumsIntoOneRowOfEachListAndStartsAgain)
{
    for (double v : {229.0, 230.0, 232.0}) addSample(v);
    f->PcmSums[Pcm::ChargingCurrent] = 4;
    f->PcmSampleCount = 2;
    f->Panel16.Caption = QStringLiteral("1.25");
    f->Panel17.Caption = QStringLiteral("298.2");
    f->Panel28.Caption = QStringLiteral("0.500");

    const TDateTime t = f->RecordSample();

    EXPECT_EQ(dt::toDateTime(t), fp.clock.now());
    const StringGrid& g = f->VariablesList.Grid;
    ASSERT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.cell(0, 0), QStringLiteral("09:05:00"));
    EXPECT_EQ(g.cell(1, 0), QStringLiteral("230.33"));
    EXPECT_EQ(g.cell(6, 0), QStringLiteral("50.00"));
    EXPECT_EQ(g.cell(8, 0), QStringLiteral("-1.00"));   // negatives keep their sign
    EXPECT_EQ(g.cell(15, 0), QStringLiteral("0.00"));
    EXPECT_EQ(g.row(1), QStringList(16, QString()));   // the empty row after the records
    EXPECT_EQ(f->VariablesList.NameGrid.cell(0, 0), QStringLiteral("date"));
    EXPECT_EQ(f->VariablesList.NameGrid.cell(1, 0), QStringLiteral("AC V"));
    EXPECT_EQ(f->VariablesList.NameGrid.cell(15, 0), QStringLiteral("Bus V"));
    EXPECT_EQ(f->VariablesList.Caption, QStringLiteral("Day = 05/03/2021"));
    EXPECT_EQ(f->VariablesList.Label1, QStringLiteral("Lines = 1"));

    const StringGrid& c = f->ComputedList.Grid;
    ASSERT_EQ(c.RowCount(), 2);
    // Panels the display has not filled yet show "---", and so does the row.
    EXPECT_EQ(c.row(0), (QStringList{QStringLiteral("09:05:00"), QStringLiteral("1.25"), QStringLiteral("298.2"), "---",
                                     "---", "---", "---", "---", "---", QStringLiteral("0.500")}));
    EXPECT_EQ(f->ComputedList.NameGrid.cell(1, 0), QStringLiteral("Solar kWh"));
    EXPECT_EQ(f->ComputedList.NameGrid.cell(9, 0), QStringLiteral("Load kWh"));
    EXPECT_EQ(f->ComputedList.Caption, QStringLiteral("Day = 05/03/2021"));

    for (double s : f->SampleSums) EXPECT_EQ(s, 0.0);
    EXPECT_EQ(f->SampleCount, 0.0);
    EXPECT_EQ(f->PcmSums[Pcm::ChargingCurrent], 0.0);
    EXPECT_EQ(f->PcmSampleCount, 0.0);
}

TEST_F(Recorder, NoSampleOrReadOnRequestAddsNoRowAndKeepsTheSums)
{
    EXPECT_EQ(dt::toDateTime(f->RecordSample()), fp.clock.now());
    EXPECT_EQ(f->VariablesList.Grid.RowCount(), 1);
    EXPECT_EQ(f->ComputedList.Grid.RowCount(), 1);

    addSample(230);
    f->Dati.ReqByWeb = true;
    f->RecordSample();
    EXPECT_EQ(f->VariablesList.Grid.RowCount(), 1);
    EXPECT_EQ(f->SampleCount, 1.0);
    EXPECT_EQ(f->SampleSums[Basic::AcVoltage], 230.0);
}

TEST_F(Recorder, FirstTickAfterConnectRecordsOnceStartsPeriodAndHidesOnlyOnce)
{
    f->Dati.AutoConnect = true;
    f->StartInTray = true;
    int hides = 0, shows = 0;
    QObject::connect(f.get(), &TForm1::trayRequested, [&](bool hide) { ++(hide ? hides : shows); });
    addSample(230);
    f->Timer1->setEnabled(true);
    fp.clock.advance(3000);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 0);

    EXPECT_EQ(f->VariablesList.filledRows(), 1);
    EXPECT_EQ(dt::toDateTime(f->LastRecordTime), fp.clock.now());
    EXPECT_EQ(f->Gview->windowStartCount(), 0);
    EXPECT_EQ(f->Gview->windowStart(), fp.clock.now());
    EXPECT_TRUE(f->Timer3->enabled());
    EXPECT_FALSE(f->Timer1->enabled());
    EXPECT_FALSE(f->StartInTray);

    // Periodic records while the basic log is on; none with it off.
    addSample(231);
    fp.clock.advance(60000);
    EXPECT_EQ(f->VariablesList.filledRows(), 2);
    addSample(232);
    f->Dati.LogBasic = false;
    fp.clock.advance(60000);
    EXPECT_EQ(f->VariablesList.filledRows(), 2);
    EXPECT_EQ(f->SampleCount, 1.0);

    // A Timer1 tick while Timer3 runs changes nothing.
    const TDateTime before = f->LastRecordTime;
    f->Timer1->setEnabled(true);
    fp.clock.advance(3000);
    EXPECT_EQ(f->LastRecordTime, before);
    EXPECT_EQ(f->VariablesList.filledRows(), 2);
    EXPECT_TRUE(f->Timer1->enabled());

    // The next connect's first record (Timer3 stopped by the disconnect)
    // records again but leaves the window where the user put it.
    f->Timer1->setEnabled(false);
    f->Timer3->setEnabled(false);
    f->Dati.LogBasic = true;
    addSample(233);
    f->Timer1->setEnabled(true);
    fp.clock.advance(3000);
    EXPECT_EQ(f->VariablesList.filledRows(), 3);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 0);
}

// Test mode polls without a line: a cycle can end milliseconds after a
// record, and its 200 ms record period comes again within the same second.
// Every simulated reading is averaged into exactly one row, and no two rows
// share a time.
TEST_F(Recorder, InTestModeEveryReadingGoesIntoOneRowAndNoTwoRowsShareATime)
{
    f->Timer1->setInterval(20);   // the first record's delay and the polling thread's rest
    f->Test.Checked = true;
    f->TestClick();
    // The readings not yet in a row, as each cycle publishes them (its
    // display refresh), and the rows made since.
    QVector<double> pending;
    double counted = 0;
    int rows = 0, readings = 0;
    const auto settle = [&] {
        const int now = f->VariablesList.filledRows();
        if (now == rows) {
            ASSERT_GE(f->SampleCount, counted) << "a reading dropped";
            return;
        }
        ASSERT_EQ(now, rows + 1);
        ASSERT_FALSE(pending.isEmpty());
        double sum = 0;
        for (double v : pending) sum += v;
        EXPECT_EQ(f->VariablesList.Grid.cell(1, rows), csv::fixed(sum / pending.size(), 2)) << rows;
        pending.clear();
        counted = 0;
        rows = now;
    };
    QObject::connect(f.get(), &TForm1::displayChanged, [&] {
        settle();
        if (f->SampleCount <= counted) return;
        ASSERT_EQ(f->SampleCount, counted + 1);
        pending.append(f->BasicValues[Basic::AcVoltage].toDouble());
        counted = f->SampleCount;
        ++readings;
    });
    f->Connect1Click();
    ASSERT_EQ(f->linkState(), TForm1::LinkState::Inverter);
    // Ten fake seconds in steps of 100 ms, the thread's cycles between them
    // (a reading every fifth step at least, however late a loaded machine
    // runs the thread).
    for (int step = 0; step < 100; ++step) {
        fp.clock.advance(100);
        settle();
        QElapsedTimer pump;
        pump.start();
        while (pump.elapsed() < 15 || (readings < (step + 1) / 5 && pump.elapsed() < 30000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            settle();
        }
    }
    f->Connect1Click();   // disconnect
    ASSERT_EQ(f->linkState(), TForm1::LinkState::Idle);
    settle();

    EXPECT_GE(readings, 20);
    EXPECT_GE(rows, 5);
    EXPECT_LE(rows, 11);   // one a second at most
    EXPECT_EQ(f->SampleCount, double(pending.size()));   // the last readings wait for the next record
    std::set<QString> times;
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(f->ComputedList.Grid.cell(0, r), f->VariablesList.Grid.cell(0, r));
        EXPECT_TRUE(times.insert(f->VariablesList.Grid.cell(0, r)).second) << f->VariablesList.Grid.cell(0, r).toStdString();
    }
    EXPECT_EQ(f->ComputedList.filledRows(), rows);
}

TEST_F(Recorder, FirstRecordWithoutASampleWaitsForTheFirstCycleAtMostTwoRestsAndACycle)
{
    // The record tick at 3 s finds no sample; what ends the wait, and when.
    const struct {
        const char* name;
        int cycleAtMs;     // -1: no cycle ends
        bool cycleGood;    // the cycle brought a sample
        qint64 recordAtMs; // from the connect
        int rows;
    } cases[] = {
        {"a good cycle after the tick", 4500, true, 4500, 1},
        {"a failed cycle after the tick", 4500, false, 4500, 0},
        {"no cycle: two rests and a cycle past the tick", -1, false, 3000 + 2 * 3000 + 5000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f = std::make_unique<TForm1>(fp.platform());
        f->Dati.LogBasic = false;   // the first record is made whatever the option says
        f->Timer1->setInterval(3000);
        f->Timer3->setInterval(60000);
        f->FirstRecord.connected();
        f->Timer1->setEnabled(true);
        const QDateTime connect = fp.clock.now();
        fp.clock.advance(3000);
        EXPECT_FALSE(f->Timer3->enabled());
        EXPECT_TRUE(f->Timer1->enabled());
        // The supervisor looks every second; the cycle's end looks at once.
        for (qint64 ms = 3000; ms < c.recordAtMs + 1000 && !f->Timer3->enabled(); ms += 500) {
            if (ms == c.cycleAtMs) {
                if (c.cycleGood) addSample(230);
                f->FirstRecord.cycleEnded();
            }
            f->FirstRecordCheck();
            if (f->Timer3->enabled()) {
                EXPECT_EQ(ms, c.recordAtMs);
                break;
            }
            fp.clock.advance(500);
        }
        EXPECT_TRUE(f->Timer3->enabled());
        EXPECT_FALSE(f->Timer1->enabled());
        EXPECT_EQ(f->VariablesList.filledRows(), c.rows);
        EXPECT_EQ(f->Gview->windowStart(), connect.addMSecs(c.recordAtMs));
    }
}

// One huge cell (a day's file with a line of megabytes) is measured by a
// bounded part only, title and row alike.
TEST(ListColumnWidths, AHugeCellIsMeasuredByABoundedPart)
{
    int longest = 0;
    const auto measure = [&longest](const QString& t) {
        longest = std::max(longest, int(t.size()));
        return int(t.size());
    };
    StringGrid titles(2, 1), rows(2, 2);
    titles.setRow(0, {QString(1 << 20, QLatin1Char('t')), QStringLiteral("AC")});
    rows.setRow(0, {QStringLiteral("10:00:00"), QString(16 << 20, QLatin1Char('5'))});
    ListColumnWidths w(55, 8);
    w.fit(titles, rows, measure);
    EXPECT_EQ(longest, ListColumnWidths::kMeasuredLength);
    EXPECT_EQ(w.width(0), ListColumnWidths::kMeasuredLength + 8);
    EXPECT_EQ(w.width(1), ListColumnWidths::kMeasuredLength + 8);
}

// Columns as wide as their widest text: titles and filled rows, the empty
// last row aside; rows are measured once, a cleared list from the start.
TEST(ListColumnWidths, WidestTextPlusMarginNeverBelowTheDefault)
{
    const auto measure = [](const QString& t) { return int(t.size()) * 7; };
    StringGrid titles(3, 1), rows(3, 1);
    titles.setRow(0, {QStringLiteral("date"), QStringLiteral("AC Voltage"), QString()});
    ListColumnWidths w(55, 8);
    w.fit(titles, rows, measure);
    EXPECT_EQ(w.count(), 3);
    EXPECT_EQ(w.width(0), 55);            // "date": 28 + 8 under the default
    EXPECT_EQ(w.width(1), 10 * 7 + 8);    // the title is the widest
    EXPECT_EQ(w.width(2), 55);
    EXPECT_EQ(w.width(7), 55);            // no such column: the default

    const struct {
        QStringList row;
        int widths[3];
    } steps[] = {
        {{QStringLiteral("20:17:05"), QStringLiteral("230.1"), QStringLiteral("3526.0")}, {64, 78, 55}},
        {{QStringLiteral("20:18:05"), QStringLiteral("230.1"), QStringLiteral("352.6[101.3]")}, {64, 78, 92}},
        {{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}, {64, 78, 92}},   // narrower: kept
    };
    for (const auto& s : steps) {
        // As the lists add a row: into the empty last row, then a new empty row.
        rows.setRow(rows.RowCount() - 1, s.row);
        rows.setRowCount(rows.RowCount() + 1);
        w.fit(titles, rows, measure);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(w.width(c), s.widths[c]) << s.row.join(QLatin1Char(',')).toStdString();
    }
    // A text in the empty last row is not a row yet.
    rows.setCell(2, rows.RowCount() - 1, QStringLiteral("a very long text indeed"));
    w.fit(titles, rows, measure);
    EXPECT_EQ(w.width(2), 92);
    // Cleared (midnight): measured again from the first row.
    rows = StringGrid(3, 1);
    rows.setRow(0, {QStringLiteral("00:01:00"), QStringLiteral("1"), QStringLiteral("2")});
    rows.setRowCount(2);
    w.fit(titles, rows, measure);
    EXPECT_EQ(w.width(2), 55);
    // A new title row is measured again.
    titles.setCell(2, 0, QStringLiteral("Inverter HS Temperature"));
    w.fit(titles, rows, measure);
    EXPECT_EQ(w.width(2), 23 * 7 + 8);
}

TEST_F(Recorder, ListFamilyRowsClearAndWindow)
{
    TVariablesList& list = f->VariablesList;
    ListWindow window(list, ListWindowLayout::variables());
    for (int i = 1; i <= 3; ++i) {
        VAR v;
        v.Time = QStringLiteral("10:00:0%1").arg(i);
        v.Day = QStringLiteral("0%1/03/2021").arg(i);
        v.Values[14] = QString::number(i);
        list.AddRow(v);
    }
    VAR header;
    header.Values[0] = QStringLiteral("AC");
    list.SetHeader(header);
    EXPECT_EQ(list.Grid.RowCount(), 4);
    EXPECT_EQ(list.Grid.cell(0, 2), QStringLiteral("10:00:03"));
    EXPECT_EQ(list.Grid.cell(15, 0), QStringLiteral("1"));
    EXPECT_EQ(list.Label1, QStringLiteral("Lines = 3"));
    EXPECT_EQ(list.Caption, QStringLiteral("Day = 03/03/2021"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Day = 03/03/2021"));
    EXPECT_EQ(window.label()->text(), QStringLiteral("Lines = 3"));
    EXPECT_EQ(window.dataView()->model()->rowCount(), 4);
    EXPECT_EQ(window.titleView()->model()->index(0, 1).data().toString(), QStringLiteral("AC"));
    EXPECT_EQ(window.size(), QSize(925, 549));

    list.Clear();
    EXPECT_EQ(list.Grid.RowCount(), 1);
    EXPECT_EQ(list.Grid.ColCount(), 16);
    EXPECT_EQ(list.NameGrid.ColCount(), 16);
    EXPECT_EQ(window.dataView()->model()->rowCount(), 1);
    VAR next;
    next.Time = QStringLiteral("00:01:00");
    list.AddRow(next);
    EXPECT_EQ(list.Grid.cell(0, 0), QStringLiteral("00:01:00"));
    EXPECT_EQ(list.Label1, QStringLiteral("Lines = 1"));
}
