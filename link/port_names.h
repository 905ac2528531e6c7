#pragma once
#include <QString>

// The COM ports the searches go through and how they are named.
namespace port_names {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 29;
constexpr int kBaud = 2400;
constexpr int kBits = 8;

// "COM" + the number: the name in messages.
inline QString shortName(int port) { return QStringLiteral("COM") + QString::number(port); }

// From port 10 on the name opened carries the "\\.\" prefix.
inline QString openName(int port)
{
    return port >= 10 ? QStringLiteral("\\\\.\\") + shortName(port) : shortName(port);
}

} // namespace port_names
