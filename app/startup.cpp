/*
 * Starts the program: the end signals are held before anything else, then the display and the
 * application object, then runProgram builds the platform services, the form, its windows and the
 * end hooks, and runs the event loop. Locals are destroyed in reverse order, so the end hooks go
 * before the windows and the form.
 */
#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <exception>
#include <memory>

#include "core/clock.h"
#include "core/form1.h"
#include "app/display_start.h"
#include "app/main_window.h"
#include "app/program_windows.h"
#include "app/qt_prompt.h"
#include "app/shutdown_notice.h"
#include "app/style.h"
#include "core/timers.h"
#include "settings/password_vault.h"

namespace {

// Exceptions that reach the event loop at run time are dropped: the handler
// that raised one is abandoned and the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    // An exception from a handler reports the event as not handled.
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            return false;
        }
    }
};

// The executable's directory and base name with ".INI": "/opt/b/brackenmoor" gives
// "/opt/b/brackenmoor.INI".
QString settingsFilePath()
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    return self.absoluteDir().absoluteFilePath(self.completeBaseName() + QStringLiteral(".INI"));
}

} // namespace

int runBrackenmoor(int argc, char** argv, Rebooter& rebooter)
{
    // Called first, so a signal during start-up is kept rather than acted on.
    holdSignalsOfTheStart();
    DisplayStart display(argc, argv);
    Application app(display.argc(), display.argv());
    display.started();
    return runProgram(app, rebooter);
}

int runProgram(QApplication& app, Rebooter& rebooter)
{
    try {
        app.setApplicationName(QStringLiteral("Brackenmoor"));
        applyProgramLook(app);
        app.setQuitOnLastWindowClosed(false);

        SystemClock clock;
        QtTimerFactory timers;
        QtPrompt prompt;
        Platform platform;
        platform.clock = &clock;
        platform.timers = &timers;
        platform.prompt = &prompt;
        platform.rebooter = &rebooter;
        platform.settingsPath = settingsFilePath();
        platform.keyPath = defaultKeyPath();

        // The forms, in order: the main form, then the windows around it.
        TForm1 form(platform);
        ProgramWindows windows(form);
        MainWindow& window = windows.window();
        prompt.setOwner(&window);
        // Its constructor unblocks the signals, and a signal kept during start-up is delivered
        // here.
        ShutdownNotice shutdownNotice;
        wireShutdownSave(shutdownNotice, form);
        // Armed only while exec runs; once exec returns it is destroyed first, so a normal end
        // does not run the lost-display end.
        LostDisplayEnd lostDisplayEnd(form);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenmoor"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenmoor"), QString());
    }
    // Reached only after a start-up error was shown; it still returns 0.
    return 0;
}
