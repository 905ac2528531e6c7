/*
 * Gives tests a temporary working folder and small helpers around files, the event log, the Qt
 * event loop, loopback ports and the calling thread's time counters from the kernel. The folder
 * fixture changes the process's current directory in SetUp and restores it in TearDown.
 */
#include "support/test_env.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <csignal>
#include <ctime>

#include "records/event_log.h"

void TempDirTest::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
}

void TempDirTest::TearDown() { QDir::setCurrent(previous_); }

QString TempDirTest::path(const QString& relative) const { return QDir(dir_.path()).absoluteFilePath(relative); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file reads as this marker, so it never compares equal to empty contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // ASSERT returns only from this function; a caller that must stop on a failed write has to
    // check HasFatalFailure itself.
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList eventTexts(const EventLog& log)
{
    // Keeps what lies between "] " and the final space; lines without that shape are kept whole.
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] (.*) $"));
    QStringList out;
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch m = stamp.match(line);
        out << (m.hasMatch() ? m.captured(1) : line);
    }
    return out;
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        // Events get up to 5 ms per pass, then a 1 ms sleep; the limit is checked only after
        // done() fails, so a condition already true returns true even with ms 0.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

int raiseInsideEventLoop(int signalNumber, int boundMs)
{
    QTimer bound;
    bound.setSingleShot(true);
    // The bound ends the loop with 1; whatever reacts to the signal ends it with its own code.
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(boundMs);
    // Posted with zero delay, so the signal is raised only once exec has started the loop.
    QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
    return QCoreApplication::exec();
}

quint16 freeLoopbackPort()
{
    // Below the kernel's range for the local ports of outgoing connections,
    // so that the loopback clients of the tests running beside this one
    // cannot take the port between this probe and its use.
    int ephemeralFrom = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    // The file's first number is the lower end of the ephemeral range; if the file cannot be read,
    // 32768 is assumed.
    if (range.open(QIODevice::ReadOnly)) ephemeralFrom = range.readAll().simplified().split(' ').value(0).toInt();
    // With that lower end above 11000, up to 100 random ports in [10000, lower end) are tried;
    // each probe server closes when it leaves scope, so the port is free again on return.
    if (ephemeralFrom > 11000) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const quint16 port = quint16(QRandomGenerator::global()->bounded(10000, ephemeralFrom));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, port)) return port;
        }
    }
    // Fallback: the kernel picks the port, which may lie inside the ephemeral range.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds folded into whole ms, e.g. 2 s and 500000000 ns give 2500.
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 threadHeldMs()
{
    // Its second field: the nanoseconds the thread spent runnable, waiting for a processor.
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly)) return 0;
    // Field 1 (zero-based) of the simplified line, divided from ns to ms; a missing field reads as
    // 0.
    return stats.readAll().simplified().split(' ').value(1).toLongLong() / 1000000;
}
