/*
 * Turns a COM port name into a device path. A table given to SetTable is used first; otherwise one
 * is parsed from an environment variable, and otherwise the defaults apply. The set table is
 * shared under one mutex, so it can be set, cleared and read from different threads.
 */
#include "link/port_table.h"

#include <QStringList>
#include <mutex>
#include <optional>

namespace port_table {

namespace {

QMap<int, QString> defaults()
{
    QMap<int, QString> table;
    // Ports 1..10 map to ttyUSB0..9, ports 11..20 to ttyACM0..9 and ports 21..29 to ttyS0..8.
    for (int i = 0; i < 10; ++i) table.insert(1 + i, QStringLiteral("/dev/ttyUSB%1").arg(i));
    for (int i = 0; i < 10; ++i) table.insert(11 + i, QStringLiteral("/dev/ttyACM%1").arg(i));
    for (int i = 0; i < 9; ++i) table.insert(21 + i, QStringLiteral("/dev/ttyS%1").arg(i));
    return table;
}

std::mutex tableLock;
std::optional<QMap<int, QString>> setTable;

} // namespace

void SetTable(const QMap<int, QString>& table)
{
    std::lock_guard<std::mutex> lock(tableLock);
    setTable = table;
}

void ClearTable()
{
    std::lock_guard<std::mutex> lock(tableLock);
    setTable.reset();
}

int portNumber(const QString& name)
{
    QString n = name.trimmed();
    // "\\.\COM12" and "COM12" both give 12; a name that does not give a positive number gives 0.
    if (n.startsWith(QLatin1String("\\\\.\\"))) n = n.mid(4);
    if (!n.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return 0;
    bool ok = false;
    const int number = n.mid(3).toInt(&ok);
    return ok && number > 0 ? number : 0;
}

QMap<int, QString> parse(const QString& value)
{
    QMap<int, QString> table;
    const QStringList entries = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // An entry with no '=', or with nothing before it, is skipped. A later entry for the same
        // port replaces an earlier one: "COM1=a,COM1=b" keeps b.
        if (eq <= 0) continue;
        const int number = portNumber(entry.left(eq));
        const QString path = entry.mid(eq + 1).trimmed();
        if (number > 0 && !path.isEmpty()) table.insert(number, path);
    }
    return table;
}

QMap<int, QString> current()
{
    {
        std::lock_guard<std::mutex> lock(tableLock);
        // A copy is returned under the lock. The environment is read again on every call while no
        // table is set.
        if (setTable) return *setTable;
    }
    if (qEnvironmentVariableIsSet("BRACKENMOOR_PORTS"))
        return parse(qEnvironmentVariable("BRACKENMOOR_PORTS"));
    return defaults();
}

QString devicePath(const QString& name)
{
    const int number = portNumber(name);
    // An unknown port or name gives an empty path.
    return number > 0 ? current().value(number) : QString();
}

} // namespace port_table
