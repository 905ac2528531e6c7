#include <QStringList>
#include <gtest/gtest.h>

#include "core/line_presence.h"

namespace {

// Runs the readings as good replies, one poll each, with the supervisor's
// question after every poll, and writes what it saw: the counter after the
// poll, with F for a reported fault and R for a reported restore.
QString run(int measTime, const QString& readings, LinePresence& line)
{
    QStringList seen;
    for (const QString& ac : readings.split(QLatin1Char(' '))) {
        TakeLineReading(line, ac);
        UpdateLineCounters(line, measTime);
        QString step = QString::number(line.LineFaultCounter);
        switch (TakeLineEvent(line)) {
        case LineEvent::Fault: step += QLatin1Char('F'); break;
        case LineEvent::Restored: step += QLatin1Char('R'); break;
        case LineEvent::None: break;
        }
        seen << step;
    }
    return seen.join(QLatin1Char(' '));
}

} // namespace

TEST(LinePresence, OutagesAreCountedForgottenReportedOnceAndRestored)
{
    const struct {
        int measTime;
        const char* readings;   // AC input voltage texts of successive good replies
        const char* seen;
    } cases[] = {
        // Up to a 3 s period an outage of four polls is forgotten at the second poll with line...
        {2, "230 50 50 50 50 230 230", "0 -1 -2 -3 -4 1 0"},
        // ...one of five is reported once, and its restore after five polls with line.
        {2, "230 50 50 50 50 50 50 230 230 230 230 230 230", "0 -1 -2 -3 -4 -5F -6 1 2 3 4 5R 0"},
        // Exactly 100 V and a text that is no number are no line; with a longer
        // period two polls already count, and their restore is reported without a fault.
        {3, "230 100.0 x 230 230 230 230 230 230", "0 -1 -2 1 2 3 4 5R 0"},
        {3, "230 100.1 50 50 230 230", "0 0 -1 -2 1 2"},
        {3, "230 50 230 230", "0 -1 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readings);
        LinePresence line;
        const QString seen = run(c.measTime, QString::fromLatin1(c.readings), line);
        EXPECT_EQ(seen, QString::fromLatin1(c.seen));
    }
}

TEST(LinePresence, ARestoreClearsTheLatchAndTheOutage)
{
    LinePresence line;
    run(2, QStringLiteral("50 50 50 50 50"), line);
    EXPECT_TRUE(line.LineFaultLatched);
    EXPECT_EQ(line.OutageLength, -5);
    EXPECT_FALSE(line.LinePresent);
    run(2, QStringLiteral("230 230 230 230 230"), line);
    EXPECT_FALSE(line.LineFaultLatched);
    EXPECT_EQ(line.LineFaultCounter, 0);
    EXPECT_EQ(line.OutageLength, 0);
    EXPECT_TRUE(line.LinePresent);
    EXPECT_TRUE(line.LineWasPresent);
}
