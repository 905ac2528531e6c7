// Cold start to a shown main window: application, style, main form (settings,
// web tables, logs) and the window, measured in a fresh working folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/about_box.h"
#include "core/clock.h"
#include "core/form1.h"
#include "app/main_window.h"
#include "core/prompt.h"
#include "app/style.h"
#include "core/timers.h"
#include "automation/reboot.h"
#include "settings/setting_dialog.h"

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
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer total;
    total.start();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    applyProgramLook(app);
    SystemClock clock;
    QtTimerFactory timers;
    SilentPrompt prompt;
    NoReboot rebooter;
    Platform platform{&clock, &timers, &prompt, &rebooter, dir.filePath("brackenmoor.INI"), dir.filePath("secret.key")};
    TForm1 form(platform);
    MainWindow window(form);
    form.FormCreate();
    TSetting setting(form, &window);
    form.LoadListLogs();
    TAboutBox about(&window);
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("cold start to shown main window: %.1f ms\n", total.nsecsElapsed() / 1e6);
        app.exit(0);
    });
    return app.exec();
}
