#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <exception>
#include <memory>

#include "app/about_box.h"
#include "core/clock.h"
#include "core/form1.h"
#include "app/main_window.h"
#include "app/qt_prompt.h"
#include "app/shutdown_notice.h"
#include "app/style.h"
#include "core/timers.h"
#include "automation/system_rebooter.h"
#include "records/list_window.h"
#include "settings/password_vault.h"
#include "settings/setting_dialog.h"
#include "viewer/edit_point.h"

namespace {

// Exceptions that reach the event loop at run time are dropped: the handler
// that raised one is abandoned and the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            return false;
        }
    }
};

QString settingsFilePath()
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    return self.absoluteDir().absoluteFilePath(self.completeBaseName() + QStringLiteral(".INI"));
}

} // namespace

int runBrackenmoor(int argc, char** argv)
{
    Application app(argc, argv);
    try {
        app.setApplicationName(QStringLiteral("Brackenmoor"));
        applyProgramLook(app);
        app.setQuitOnLastWindowClosed(false);

        SystemClock clock;
        QtTimerFactory timers;
        QtPrompt prompt;
        SystemRebooter rebooter;
        Platform platform;
        platform.clock = &clock;
        platform.timers = &timers;
        platform.prompt = &prompt;
        platform.rebooter = &rebooter;
        platform.settingsPath = settingsFilePath();
        platform.keyPath = defaultKeyPath();

        // The forms, in order: main form first (the list windows load the
        // day's logs through it), then the settings dialog, the lists, the
        // About box and the point dialog.
        TForm1 form(platform);
        MainWindow window(form);
        form.FormCreate();
        TSetting setting(form, &window);
        form.LoadListLogs();
        ListWindow variablesList(form.VariablesList, ListWindowLayout::variables(), &window);
        TAboutBox about(&window);
        ListWindow computedList(form.ComputedList, ListWindowLayout::computed(), &window);
        ListWindow listEnergy(form.ListEnergy, ListWindowLayout::energy(), &window);
        TEditPoint editPoint(&window);
        window.setWindows(&setting, &variablesList, &computedList, &listEnergy, &about);
        ShutdownNotice shutdownNotice;
        wireShutdownSave(shutdownNotice, form);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenmoor"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenmoor"), QString());
    }
    return 0;
}
