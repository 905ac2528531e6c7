/*
 * Reads the system's wall time, and monotonic milliseconds counted from the first tickMs() call.
 */
#include "core/clock.h"
#include <QElapsedTimer>

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::tickMs() const
{
    static QElapsedTimer started = [] { QElapsedTimer t; t.start(); return t; }();
    return started.elapsed();
}
