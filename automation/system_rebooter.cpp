#include "automation/system_rebooter.h"

#include <QProcess>

bool SystemRebooter::reboot(int delaySeconds, const QString& message, std::function<void()> failedLater)
{
    if (qgetenv("BRACKENMOOR_NO_REBOOT") == "1") return false;
    Q_UNUSED(message);
    // The process is never destroyed while it runs: a QProcess ends its child
    // when destroyed, and the restart must come even when the program ends
    // first. With no pipes to us it outlives the program cleanly.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failedLater = std::move(failedLater)](int code, QProcess::ExitStatus status) {
                         // Only the restart command's own refusal counts: a
                         // wait cut short (the system already going down) is not.
                         if (status == QProcess::NormalExit && code != 0 && failedLater) failedLater();
                         process->deleteLater();
                     });
    // The delay goes in as an argument, never as shell text.
    process->start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("sleep \"$0\" || exit 0; exec systemctl reboot"),
                    QString::number(qMax(0, delaySeconds))});
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}
