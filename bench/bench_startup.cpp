// Cold start to a shown main window: application, style, main form (settings,
// web tables, logs), the list windows and the window, measured in a fresh
// working folder. Run by hand:
//   build/bench/bench_startup            no files
//   build/bench/bench_startup 16         today's basic log holds one 16 MiB line
//   build/bench/bench_startup 16 all     the computed, energy and event logs too
//   build/bench/bench_startup ahead 5    the month's energy log: 1,600 lines, today's
//                                        line, then 5 MiB of a later day's lines
//   build/bench/bench_startup junk 200 DIR  in folder DIR, kept: the month's energy log is
//                                        200 MiB of random bytes (written when missing), so
//                                        the first run copies it aside and later runs find
//                                        the copy; prints the peak resident memory too
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

#include "core/clock.h"
#include "core/form1.h"
#include "app/main_window.h"
#include "app/program_windows.h"
#include "core/prompt.h"
#include "records/log_names.h"
#include "app/style.h"
#include "core/timers.h"
#include "automation/reboot.h"

namespace {
class SilentPrompt : public Prompt {
public:
    PromptAnswer ask(const QString&, const QString&, PromptIcon, PromptButtons) override { return PromptAnswer::Yes; }
    void notify(const QString&, const QString&, PromptIcon) override {}
};
class NoReboot : public Rebooter {
public:
    bool reboot(int, const QString&, std::function<void()>) override { return false; }
};
// Today's dated log of one kind, holding a single line of `bytes` bytes.
void writeHugeLine(DatedLog log, qint64 bytes)
{
    const DatedLogPath p = datedLogPath(log, QDate::currentDate());
    QDir().mkpath(p.folders.last());
    QFile f(p.path());
    if (!f.open(QIODevice::WriteOnly)) return;
    const QByteArray chunk(1 << 20, '5');
    for (qint64 left = bytes; left > 0; left -= chunk.size()) f.write(chunk.left(int(std::min<qint64>(left, chunk.size()))));
    f.write("\r\n");
}
// The month's energy log past the lines its list shows: today's line, then
// `bytes` of a later day's lines (written while the clock was ahead).
void writeEnergyLogAhead(qint64 bytes)
{
    const QDate today = QDate::currentDate();
    const DatedLogPath p = datedLogPath(DatedLog::Energy, today);
    QDir().mkpath(p.folders.last());
    QFile f(p.path());
    if (!f.open(QIODevice::WriteOnly)) return;
    auto line = [](const QDate& day, const char* energies) {
        return day.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + energies + "\r\n";
    };
    f.write(line(today.addDays(-1), ",9.00,9.000,9.000,9.000,9.000,9.000").repeated(1600));
    f.write(line(today, ",3.00,0.700,0.400,0.100,0.200,3.000"));
    const QByteArray later = line(today.addDays(1), ",7.00,7.000,7.000,7.000,7.000,7.000");
    f.write(later.repeated(int(bytes / later.size())));
}
// The month's energy log as `bytes` of random bytes, the same at every run.
void writeJunkEnergyLog(qint64 bytes)
{
    const DatedLogPath p = datedLogPath(DatedLog::Energy, QDate::currentDate());
    if (QFile::exists(p.path())) return;
    QDir().mkpath(p.folders.last());
    QFile f(p.path());
    if (!f.open(QIODevice::WriteOnly)) return;
    QRandomGenerator random(49);
    QByteArray chunk(1 << 20, '\0');
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.left(int(std::min<qint64>(left, chunk.size()))));
    }
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const bool junk = argc > 3 && QByteArray(argv[1]) == "junk";
    if (junk) {
        QDir().mkpath(QString::fromLocal8Bit(argv[3]));
        QDir::setCurrent(QString::fromLocal8Bit(argv[3]));
        writeJunkEnergyLog(qint64(QByteArray(argv[2]).toDouble() * (1 << 20)));
    } else {
        QDir::setCurrent(dir.path());
    }
    const bool ahead = argc > 2 && QByteArray(argv[1]) == "ahead";
    if (ahead) writeEnergyLogAhead(qint64(QByteArray(argv[2]).toDouble() * (1 << 20)));
    const qint64 hugeBytes = argc > 1 && !ahead && !junk ? qint64(QByteArray(argv[1]).toDouble() * (1 << 20)) : 0;
    if (hugeBytes > 0) {
        writeHugeLine(DatedLog::Basic, hugeBytes);
        if (argc > 2 && QByteArray(argv[2]) == "all")
            for (DatedLog log : {DatedLog::Computed, DatedLog::Energy, DatedLog::Event}) writeHugeLine(log, hugeBytes);
    }
    QElapsedTimer total;
    total.start();
    QApplication app(argc, argv);
    applyProgramLook(app);
    SystemClock clock;
    QtTimerFactory timers;
    SilentPrompt prompt;
    NoReboot rebooter;
    Platform platform{&clock, &timers, &prompt, &rebooter, QDir::current().filePath("brackenmoor.INI"),
                      QDir::current().filePath("secret.key")};
    TForm1 form(platform);
    // The windows as the program builds them: each list window measures its rows.
    ProgramWindows windows(form);
    MainWindow& window = windows.window();
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("cold start to shown main window: %.1f ms (basic log rows %d, event log lines %d, "
                    "day's solar energy %.2f)\n",
                    total.nsecsElapsed() / 1e6, form.VariablesList.filledRows(), int(form.Memo1.lines().size()),
                    form.SolarEnergy24h);
        rusage usage {};
        if (junk && ::getrusage(RUSAGE_SELF, &usage) == 0)
            std::printf("peak resident memory: %.0f MB\n", usage.ru_maxrss / 1024.0);
        app.exit(0);
    });
    return app.exec();
}
