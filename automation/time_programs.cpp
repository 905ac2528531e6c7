// Time program A (read-on-request on and off) and time program B (output
// priority, daily or by weekday). Each programmed time fires once, at the
// first tick at or after it.
#include "core/form1.h"

namespace {
int msOfDay(TDateTime value) { return dt::toTime(value).msecsSinceStartOfDay(); }
} // namespace

bool TForm1::TimeCrossed(TDateTime tickTime, TDateTime previousTickTime, TDateTime programmed)
{
    // Only the time of day counts, to the millisecond. A tick that is earlier
    // on the clock than the one before (midnight, a clock set back) crosses
    // nothing between them, so 00:00:00 itself is never crossed.
    const int at = msOfDay(programmed);
    return msOfDay(tickTime) >= at && msOfDay(previousTickTime) < at;
}

void TForm1::RunTimeProgramA()
{
    if (!Dati.TimerA) return;
    if (TimeCrossed(TickTime, PreviousTickTime, Dati.TimeAOn)) {
        SetReqByWebChecked(true);
        Dati.ReqByWeb = true;
        LogEvent(QStringLiteral(" Timer ON "));
    }
    if (TimeCrossed(TickTime, PreviousTickTime, Dati.TimeAOff)) {
        SetReqByWebChecked(false);
        Dati.ReqByWeb = false;
        LogEvent(QStringLiteral(" Timer OFF "));
    }
}

namespace {
struct ProgramSet {
    const char* key;   // empty for the daily set
    TDateTime on;
    int onCode;
    TDateTime off;
    int offCode;
};

ProgramSet programSet(const TDati& d, int dayOfWeek)
{
    if (!d.ProgWeekly) return {"", d.TimeBOn, d.OnSp, d.TimeBOff, d.OffSp};
    // Qt: 1 Monday .. 7 Sunday
    const TimerBDay& w = kTimerBDays[dayOfWeek >= 1 && dayOfWeek <= 6 ? dayOfWeek - 1 : 6];
    return {w.key, d.*w.on, d.*w.onSp, d.*w.off, d.*w.offSp};
}
} // namespace

void TForm1::RunTimeProgramB()
{
    if (!Dati.TimerB) return;
    const ProgramSet set = programSet(Dati, dt::toDate(TickDateTime).dayOfWeek());
    const QString prefix = *set.key ? QStringLiteral(" Timer ") + QLatin1String(set.key) + QStringLiteral(" SOL/SBU/UTI switch ")
                                    : QStringLiteral(" Timer SOL/SBU/UTI switch ");
    const struct {
        TDateTime at;
        int code;
    } moments[] = {{set.on, set.onCode}, {set.off, set.offCode}};
    // ON and OFF crossed in one tick are asked in that order: the OFF
    // time's priority is the one that stays.
    for (const auto& m : moments) {
        if (!TimeCrossed(TickTime, PreviousTickTime, m.at)) continue;
        PendingRequest* request = nullptr;
        QString word;
        switch (m.code) {
        case 0: request = &RequestSetSol; word = QStringLiteral("SOL"); break;
        case 1: request = &RequestSetSbu; word = QStringLiteral("SBU"); break;
        case 2: request = &RequestSetUti; word = QStringLiteral("UTI"); break;
        default: break;   // an unknown code requests nothing
        }
        LogEvent(prefix + word);
        if (request) QueueRequest(*request);
    }
}
