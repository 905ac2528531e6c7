#pragma once
#include <QMap>
#include <QString>

// The "COMn" names the program, its settings and its log lines use, mapped to
// device paths. By default COM1-COM10 are /dev/ttyUSB0-9, COM11-COM20
// /dev/ttyACM0-9 and COM21-COM29 /dev/ttyS0-8. When BRACKENMOOR_PORTS is set
// (e.g. "COM3=/dev/pts/7,COM12=/dev/ttyUSB0") it replaces the table: only the
// ports it lists exist. A table set through SetTable comes before both (tests
// map their pseudo-terminals this way, without touching the environment).
namespace port_table {

// The table from a BRACKENMOOR_PORTS value; malformed entries are ignored.
QMap<int, QString> parse(const QString& value);
// The table in force: the one set through SetTable, else BRACKENMOOR_PORTS
// (read on every call), else the defaults.
QMap<int, QString> current();
// Puts a table in force for the whole process until ClearTable.
void SetTable(const QMap<int, QString>& table);
void ClearTable();
// The port number of "COM5" or "\\.\COM12"; 0 when the name is not a COM name.
int portNumber(const QString& name);
// The device path of a COM name; empty when the port does not exist.
QString devicePath(const QString& name);

} // namespace port_table
