// Writing and reloading a full day of rows (1500 per log). Run by hand:
//   build/bench/bench_logs
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/form1.h"
#include "support/fakes.h"

namespace {

constexpr int kRows = 1500;
constexpr int kRuns = 20;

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
    TForm1 form(fp.platform());
    QDir().mkpath(QStringLiteral("Log/day"));
    form.BasicLogName = QStringLiteral("Log/day/BasicLog_5-3-2021.csv");
    form.ComputedLogName = QStringLiteral("Log/day/ComputedLog_5-3-2021.csv");
    for (int r = 0; r < kRows; ++r) {
        VAR v;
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
    return 0;
}
