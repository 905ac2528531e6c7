// Writing and reloading a full day of rows (1500 per log), and reloading a
// month's energy log past the lines its list shows. Run by hand:
//   build/bench/bench_logs
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/form1.h"
#include "support/fakes.h"

namespace {

// Fills the form's basic and computed lists with generated rows, then times saving and reloading
// both day logs through measure. It then writes the month's energy log three times, each time with
// a larger tail of later-day lines, and times LoadEnergyLog on each. Everything runs in a
// temporary directory made current, so the relative log names land there.
constexpr int kRows = 1500;
constexpr int kRuns = 20;

// Runs the step kRuns times, sorts the timings and prints ms[size/2] as the median and the last
// element as the max; with 20 runs the median is the 11th smallest.
template <typename F>
void measure(const char* what, F&& step)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.2f ms   max %7.2f ms\n", what, ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    FakePlatform fp;
    // The fake clock is set to 5 March 2021, the date in the log names and in every row's Day.
    fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(10, 0)));
    TForm1 form(fp.platform());
    QDir().mkpath(QStringLiteral("Log/day"));
    form.BasicLogName = QStringLiteral("Log/day/BasicLog_5-3-2021.csv");
    form.ComputedLogName = QStringLiteral("Log/day/ComputedLog_5-3-2021.csv");
    for (int r = 0; r < kRows; ++r) {
        VAR v;
        // Rows are 57 s apart, so row 1499 sits at 85443 s, 23:44:03, and the whole set stays
        // within one day.
        v.Time = QTime(0, 0).addSecs(r * 57).toString(QStringLiteral("HH:mm:ss"));
        v.Day = QStringLiteral("05/03/2021");
        for (int i = 0; i < 15; ++i) v.Values[i] = QString::number(200.0 + r * 0.37 + i, 'f', 2);
        form.VariablesList.AddRow(v);
        VAR_COMP c;
        c.Time = v.Time;
        c.Day = v.Day;
        for (int i = 0; i < 9; ++i) c.Values[i] = QString::number(r * 0.013 + i, 'f', 3);
        form.ComputedList.AddRow(c);
    }

    measure("write basic log (1500 rows)", [&] { form.SaveBasicLog(); });
    measure("write computed log (1500 rows)", [&] { form.SaveComputedLog(); });
    measure("reload basic log (1500 rows)", [&] { form.LoadBasicLog(); });
    measure("reload computed log (1500 rows)", [&] { form.LoadComputedLog(); });
    std::printf("rows after reload: %d and %d, events: %d\n", form.VariablesList.filledRows(),
                form.ComputedList.filledRows(), int(form.Memo1.lines().size()));

    // The day's line after 1,600 lines, then a later day's lines (written
    // while the clock was ahead): none, 100 KiB, and 5 MiB (past the bound
    // of the search for the day's line).
    form.EnergyLogName = QStringLiteral("Log/EnergyLog_3-2021.csv");
    const QByteArray later = "12/03/2021,7.00,7.000,7.000,7.000,7.000,7.000\r\n";
    // Only whole lines are written: 100 KiB over the 47-byte line gives 2178 lines.
    for (const qint64 laterBytes : {qint64(0), qint64(100) << 10, qint64(5) << 20}) {
        QFile f(form.EnergyLogName);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray("04/03/2021,9.00,9.000,9.000,9.000,9.000,9.000\r\n").repeated(1600));
        f.write("05/03/2021,3.00,0.700,0.400,0.100,0.200,3.000\r\n");
        f.write(later.repeated(int(laterBytes / later.size())));
        f.close();
        const QByteArray what = "reload energy log, " + QByteArray::number(laterBytes >> 10) + " KiB later";
        measure(what.constData(), [&] {
            // Cleared before each load so the printed figure cannot be a leftover from an earlier
            // run.
            form.SolarEnergy24h = 0;
            form.LoadEnergyLog();
        });
        std::printf("  the day's solar energy: %.2f\n", form.SolarEnergy24h);
    }
    return 0;
}
