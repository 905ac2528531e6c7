#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Each test runs in a fresh temporary working folder (logs and settings go
// there) and the folder is removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& relative) const;
    QTemporaryDir dir_;
    QString previous_;
};

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray readAll(const QString& path);
// Writes bytes to a file, failing the test when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);

class EventLog;
// The event log's texts without the "[date time] " stamp and the closing blank.
QStringList eventTexts(const EventLog& log);

// Pumps the event loop until done() holds; false when ms ran out first. The
// limit is only for a fault: a loaded machine may take many times the usual.
bool waitUntil(const std::function<bool()>& done, int ms = 30000);

// Raises the signal from inside the event loop, as the system's notice
// comes to the running program, and runs the loop until an end leaves it:
// the loop's exit code (an end's 0, or 1 when boundMs ran out first).
int raiseInsideEventLoop(int signalNumber, int boundMs = 10000);

// A TCP port on 127.0.0.1 that was free a moment ago, out of the range the
// kernel gives outgoing connections.
quint16 freeLoopbackPort();

// Processor time the calling thread has used, in ms: a bound on work done on
// one thread holds on a loaded machine, where the wall clock does not.
qint64 threadCpuMs();

// How long the calling thread has waited for a processor while it could run
// (ms, since it started), as the kernel counts it: the time a loaded machine
// held it off, to be left out where a test bounds how long the program took
// (0 where the kernel does not tell).
qint64 threadHeldMs();
