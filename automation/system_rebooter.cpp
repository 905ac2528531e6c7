#include "automation/system_rebooter.h"

#include <QProcess>

bool SystemRebooter::reboot(int delaySeconds, const QString& message)
{
    if (qgetenv("BRACKENMOOR_NO_REBOOT") == "1") return false;
    Q_UNUSED(message);
    // The delay goes in as an argument, never as shell text.
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("sleep \"$0\" && exec systemctl reboot"),
                                    QString::number(qMax(0, delaySeconds))});
}
