// Cold start to a shown main window: application, style, main form (settings,
// web tables, logs), the list windows and the window, measured in a fresh
// working folder. Run by hand:
//   build/bench/bench_startup            no files
//   build/bench/bench_startup 16         today's basic log holds one 16 MiB line
//   build/bench/bench_startup 16 all     the computed, energy and event logs too
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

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
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const qint64 hugeBytes = argc > 1 ? qint64(QByteArray(argv[1]).toDouble() * (1 << 20)) : 0;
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
    Platform platform{&clock, &timers, &prompt, &rebooter, dir.filePath("brackenmoor.INI"), dir.filePath("secret.key")};
    TForm1 form(platform);
    // The windows as the program builds them: each list window measures its rows.
    ProgramWindows windows(form);
    MainWindow& window = windows.window();
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("cold start to shown main window: %.1f ms (basic log rows %d, event log lines %d)\n",
                    total.nsecsElapsed() / 1e6, form.VariablesList.filledRows(), int(form.Memo1.lines().size()));
        app.exit(0);
    });
    return app.exec();
}
