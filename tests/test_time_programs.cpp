/*
 * Checks the form's time programs against a fake clock. TForm1::TimeCrossed is tested alone on
 * pairs of ticks. The fixture tests start the clock with startAt, fill Dati fields, call tick(),
 * and read the log through messages() and the request flags; the trailing comments show each tick
 * moving the clock one second. Timer A switches the RequestByWeb box, Timer B asks for the SOL,
 * SBU or UTI priority, and the charger start is checked through direct calls and through ticks.
 */
#include <gtest/gtest.h>

#include "support/automation_fixture.h"

namespace {
// Gives a TDateTime holding only a time of day; rows below add a whole number to it to give it a
// date part without moving the time.
TDateTime at(int h, int m, int s, int ms = 0) { return dt::fromTime(QTime(h, m, s, ms)); }
} // namespace

// Each row is the previous tick, the current tick and the programmed time. A time fires when it
// lies after the previous tick's time of day and at or before the current one. So 06:30:00 fires
// for 06:29:59.5 to 06:30:00.5 and for a tick landing on it, but not for 06:30:00.5 to 06:30:01.5.
// When the current time of day is below the previous one, as across midnight, nothing fires, so
// 00:00:00 can never be crossed.
TEST(TimeCrossed, FiresOnceAtTheFirstTickAtOrAfterTheTime)
{
    const struct {
        const char* what;
        TDateTime previous, tick, programmed;
        bool crossed;
    } cases[] = {
        {"half-second ticks around the time", at(6, 29, 59, 500), at(6, 30, 0, 500), at(6, 30, 0), true},
        {"the tick after does not cross again", at(6, 30, 0, 500), at(6, 30, 1, 500), at(6, 30, 0), false},
        {"a tick exactly on the time", at(6, 29, 59), at(6, 30, 0), at(6, 30, 0), true},
        {"a tick 3 s late still fires", at(6, 29, 58), at(6, 30, 1), at(6, 30, 0), true},
        {"a time not yet reached", at(6, 29, 58), at(6, 29, 59), at(6, 30, 0), false},
        {"midnight itself is never crossed", at(23, 59, 59), at(0, 0, 0), at(0, 0, 0), false},
        {"the second after midnight is", at(0, 0, 0), at(0, 0, 1), at(0, 0, 1), true},
        {"nothing fires across midnight", at(23, 59, 58), at(0, 0, 2), at(23, 59, 59), false},
        {"a date part is ignored", 46000 + at(6, 29, 59), 46001 + at(6, 30, 0), 40000 + at(6, 30, 0), true},
    };
    // TimeCrossed takes the current tick first and the previous one second.
    for (const auto& c : cases)
        EXPECT_EQ(TForm1::TimeCrossed(c.tick, c.previous, c.programmed), c.crossed) << c.what;
}

// today() reads the fake clock's date, so it only means something after startAt() has set the
// clock, as every caller here does.
class TimePrograms : public AutomationTest {
protected:
    // Today's date with a time of day, as the programmed times are kept.
    TDateTime today(int h, int m, int s) { return dt::fromDate(fp.clock.now().date()) + at(h, m, s); }
};

TEST_F(TimePrograms, ProgramATicksAndUnticksReadOnRequest)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(7, 59, 58, 500)));
    form->Dati.TimerA = true;
    form->Dati.TimeAOn = today(8, 0, 0);
    form->Dati.TimeAOff = today(8, 0, 2);
    tick();   // 07:59:59.5
    EXPECT_FALSE(form->ReqByWeb.Checked);
    tick();   // 08:00:00.5
    EXPECT_TRUE(form->ReqByWeb.Checked);
    EXPECT_TRUE(form->Dati.ReqByWeb);
    // The box's own handler logs the mode change before the program's line.
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Setting RequestByWeb option."), QStringLiteral(" Timer ON ")}));
    tick();
    EXPECT_TRUE(form->ReqByWeb.Checked);
    tick();   // 08:00:02.5
    EXPECT_FALSE(form->ReqByWeb.Checked);
    EXPECT_FALSE(form->Dati.ReqByWeb);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Setting RequestByWeb option."), QStringLiteral(" Timer ON "), QStringLiteral("Leaving RequestByWeb option."), QStringLiteral(" Timer OFF ")}));
    tick(5);
    EXPECT_EQ(messages().size(), 4);
}

// One tick crosses both equal times, and the ON step runs first, so the mode is switched on and
// straight off again within that tick.
TEST_F(TimePrograms, ProgramAWithOnEqualToOffEndsOff)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(7, 59, 59)));
    form->Dati.TimerA = true;
    form->Dati.TimeAOn = form->Dati.TimeAOff = today(8, 0, 0);
    tick();
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Setting RequestByWeb option."), QStringLiteral(" Timer ON "), QStringLiteral("Leaving RequestByWeb option."), QStringLiteral(" Timer OFF ")}));
    EXPECT_FALSE(form->ReqByWeb.Checked);
    EXPECT_FALSE(form->Dati.ReqByWeb);
}

// With ProgWeekly false the shared OnSp code is read; with it true, the OnSp field of the current
// weekday is read. Codes 0, 1 and 2 set RequestSetSol, RequestSetSbu and RequestSetUti and name
// the set in the log. Code 5 logs the line with nothing after "switch" and sets no request.
TEST_F(TimePrograms, ProgramBDailyAndEveryWeekdayKey)
{
    // 9 March 2026 is a Monday.
    const struct {
        int day;   // of March 2026
        bool weekly;
        int onCode;
        const char* line;
    } cases[] = {
        {9, false, 2, " Timer SOL/SBU/UTI switch UTI"},
        {9, true, 1, " Timer LUN SOL/SBU/UTI switch SBU"},
        {10, true, 0, " Timer MAR SOL/SBU/UTI switch SOL"},
        {11, true, 2, " Timer MER SOL/SBU/UTI switch UTI"},
        {12, true, 1, " Timer GIO SOL/SBU/UTI switch SBU"},
        {13, true, 0, " Timer VEN SOL/SBU/UTI switch SOL"},
        {14, true, 2, " Timer SAB SOL/SBU/UTI switch UTI"},
        {15, true, 1, " Timer DOM SOL/SBU/UTI switch SBU"},
        {15, true, 5, " Timer DOM SOL/SBU/UTI switch "},   // an unknown code asks for nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case restarts the fixture at 06:59:59 on its own day, so the single tick below
        // crosses 07:00:00.
        startAt(QDateTime(QDate(2026, 3, c.day), QTime(6, 59, 59)));
        TDati& d = form->Dati;
        d.TimerB = true;
        d.ProgWeekly = c.weekly;
        // Every set fires at 07:00 with a code that is not the expected one,
        // but the set of the day; the OFF times lie later.
        for (TDateTime* t : {&d.TimeBOn, &d.TimeBOnLun, &d.TimeBOnMar, &d.TimeBOnMer, &d.TimeBOnGio, &d.TimeBOnVen,
                             &d.TimeBOnSab, &d.TimeBOnDom})
            *t = today(7, 0, 0);
        for (TDateTime* t : {&d.TimeBOff, &d.TimeBOffLun, &d.TimeBOffMar, &d.TimeBOffMer, &d.TimeBOffGio,
                             &d.TimeBOffVen, &d.TimeBOffSab, &d.TimeBOffDom})
            *t = today(19, 0, 0);
        // Every code is first set to 9, which names no set. Reading any field but the expected one
        // then logs a line without the expected name and fails the comparison.
        for (int* code : {&d.OnSp, &d.OnSpLun, &d.OnSpMar, &d.OnSpMer, &d.OnSpGio, &d.OnSpVen, &d.OnSpSab, &d.OnSpDom})
            *code = 9;
        // QDate::dayOfWeek gives 1 for Monday up to 7 for Sunday, so own[day - 1] is that day's
        // field.
        const int day = QDate(2026, 3, c.day).dayOfWeek();
        int* const own[] = {&d.OnSpLun, &d.OnSpMar, &d.OnSpMer, &d.OnSpGio, &d.OnSpVen, &d.OnSpSab, &d.OnSpDom};
        *(c.weekly ? own[day - 1] : &d.OnSp) = c.onCode;
        tick();
        EXPECT_EQ(messages(), QStringList{QString::fromLatin1(c.line)});
        EXPECT_EQ(bool(form->RequestSetSol), c.onCode == 0);
        EXPECT_EQ(bool(form->RequestSetSbu), c.onCode == 1);
        EXPECT_EQ(bool(form->RequestSetUti), c.onCode == 2);
    }
}

// Asked in that order, the OFF time's priority replaces the ON time's.
TEST_F(TimePrograms, ProgramBOnAndOffInOneTickEndOnTheOffTimesPriority)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(20, 59, 58)));
    form->Dati.TimerB = true;
    form->Dati.TimeBOn = today(21, 0, 0);
    form->Dati.OnSp = 1;
    form->Dati.TimeBOff = today(20, 59, 59);
    form->Dati.OffSp = 0;
    // setNow moves the clock without a tick, so the next tick's window spans 20:59:58 to 21:00:00.
    // That window holds both the OFF time at 20:59:59 and the ON time at 21:00:00. The ON step
    // still runs first: SBU is asked, then SOL, and then the SBU request is withdrawn with a log
    // line.
    fp.clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(20, 59, 59)));
    tick();   // 21:00:00, two seconds after the tick before
    EXPECT_EQ(messages(), (QStringList{QStringLiteral(" Timer SOL/SBU/UTI switch SBU"),
                                       QStringLiteral(" Timer SOL/SBU/UTI switch SOL"),
                                       QStringLiteral("SBU priority not sent: replaced by Solar priority.")}));
    EXPECT_FALSE(form->RequestSetSbu);
    EXPECT_TRUE(form->RequestSetSol);
}

// Times left unset hold 00:00:00: a weekly set whose other days were never
// touched must not switch the priority, nor Timer A the mode, every midnight.
TEST_F(TimePrograms, UnsetTimesOfZeroNeverFireAtMidnight)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58)));
    TDati& d = form->Dati;
    d.TimerA = d.TimerB = d.ProgWeekly = true;
    for (TDateTime* t : {&d.TimeAOn, &d.TimeAOff, &d.TimeBOn, &d.TimeBOff, &d.TimeBOnLun, &d.TimeBOnMar,
                         &d.TimeBOnMer, &d.TimeBOnGio, &d.TimeBOnVen, &d.TimeBOnSab, &d.TimeBOnDom, &d.TimeBOffLun,
                         &d.TimeBOffMar, &d.TimeBOffMer, &d.TimeBOffGio, &d.TimeBOffVen, &d.TimeBOffSab,
                         &d.TimeBOffDom})
        *t = today(0, 0, 0);
    // Sunday's codes get a real value, so a wrong firing would show as a log line and a pending
    // SBU request.
    d.OnSpDom = d.OffSpDom = 1;
    tick(6);   // 23:59:59 .. 00:00:04 of Sunday
    // The tick to 00:00:00 goes down in time of day, and each later window starts at or after
    // midnight and excludes its start. So no window holds 00:00:00.
    EXPECT_EQ(messages(), QStringList{});
    EXPECT_FALSE(form->RequestSetSbu);
    EXPECT_FALSE(form->ReqByWeb.Checked);
}

// Clock jumps. A jump forward (spring DST, a manual change, a PC waking up)
// fires each time inside the gap once, at the first tick after it. A jump
// back repeats the wall-clock hour, and a time inside it is crossed, and
// fired, again (autumn DST).
TEST_F(TimePrograms, ClockJumpsForwardFireOnceAndBackFireAgain)
{
    // The ON time at 02:30:00 with code 2 asks for UTI; the OFF time at 23:00 is never reached
    // here.
    startAt(QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59)));
    form->Dati.TimerB = true;
    form->Dati.TimeBOn = today(2, 30, 0);
    form->Dati.OnSp = 2;
    form->Dati.TimeBOff = today(23, 0, 0);
    // The jump makes the next tick's window run from 01:59:59 to 03:00:00, which holds 02:30:00,
    // so that one tick fires it.
    fp.clock.setNow(QDateTime(QDate(2026, 3, 29), QTime(2, 59, 59)));   // the hour that DST skips
    tick();   // 03:00:00
    EXPECT_EQ(messages().size(), 1);
    tick(5);
    EXPECT_EQ(messages().size(), 1);

    // The next window goes down in time of day, from 03:00:05 to 02:00:00, so nothing fires on it.
    // The 1801 ticks then end on 02:30:00 and fire the ON time a second time. The 1800 ticks after
    // that reach 03:00:00 without another line.
    fp.clock.setNow(QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59)));   // set back an hour
    tick(1801);   // through 02:30:00 once more
    EXPECT_EQ(messages().size(), 2);
    tick(1800);
    EXPECT_EQ(messages().size(), 2);
}

// StartPcmByTime is called directly with TickTime set. From the rows, it asks when the tick's hour
// is the start's hour or the next, and its minute is the start's minute or the next; seconds are
// ignored. For a start of 07:30, 07:31:59 and 08:31:00 ask, while 07:32:00 and 09:30:00 do not. It
// asks nothing while PcmConnected is set.
TEST_F(TimePrograms, ChargerStartWindowByTime)
{
    TDati& d = form->Dati;
    d.Enable = d.EnablePCM = true;
    const struct {
        TDateTime start;
        TDateTime tick;
        bool pcmConnected;
        bool requested;
    } cases[] = {
        {at(7, 30, 0), at(7, 29, 59), false, false}, {at(7, 30, 0), at(7, 30, 0), false, true},
        {at(7, 30, 0), at(7, 31, 59), false, true},  {at(7, 30, 0), at(7, 32, 0), false, false},
        {at(7, 30, 0), at(8, 30, 30), false, true},  {at(7, 30, 0), at(8, 31, 0), false, true},
        {at(7, 30, 0), at(9, 30, 0), false, false},  {at(7, 30, 0), at(6, 30, 0), false, false},
        {at(7, 30, 0), at(7, 30, 0), true, false},
        // Unlike Timer A and B, a start at midnight asks: in 00:00, 00:01, 01:00 and 01:01.
        {at(0, 0, 0), at(0, 0, 0), false, true},     {at(0, 0, 0), at(0, 1, 59), false, true},
        {at(0, 0, 0), at(1, 0, 30), false, true},    {at(0, 0, 0), at(1, 1, 0), false, true},
        {at(0, 0, 0), at(0, 2, 0), false, false},    {at(0, 0, 0), at(2, 0, 0), false, false},
        {at(0, 0, 0), at(23, 59, 59), false, false},
        // Minute 59 has no next minute and hour 23 no hour after: nothing wraps.
        {at(23, 59, 0), at(23, 59, 30), false, true}, {at(23, 59, 0), at(0, 0, 0), false, false},
        {at(23, 59, 0), at(0, 59, 0), false, false},  {at(6, 59, 0), at(7, 0, 0), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dt::timeText(dt::toTime(c.start)).toStdString() + " at " + dt::timeText(dt::toTime(c.tick)).toStdString());
        // The start carries a date part of 45000 while the ticks carry none, so only the time of
        // day can count.
        d.StartPCMTime = 45000 + c.start;
        // Cleared for each case, so a request can only come from this case's call.
        form->RequestPcmConnect = false;
        form->PcmConnected = c.pcmConnected;
        form->TickTime = c.tick;
        form->StartPcmByTime();
        EXPECT_EQ(bool(form->RequestPcmConnect), c.requested);
    }
}

TEST_F(TimePrograms, ChargerStartByPvVoltage)
{
    form->Dati.EnableTH = true;
    form->Dati.ThPcm = 80;
    enum class Pending { None, Automatic, Person };   // a request already waiting, and whose
    const struct {
        const char* pv;
        Pending pending;
        bool requested;
    } cases[] = {
        {"80.5", Pending::None, true},       {"79.5", Pending::Automatic, false}, {"80.0", Pending::Automatic, true},
        {"80.0", Pending::None, false},      {".0", Pending::Automatic, false},
        // The button's or the web's waits for its answer.
        {"79.5", Pending::Person, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pv);
        form->BasicValues[Basic::PvVoltage] = QString::fromLatin1(c.pv);
        form->RequestPcmConnect = false;
        // The queue timing marks whose request it is: NextCycle for an automatic one, AtOnce for
        // one from a person.
        if (c.pending == Pending::Automatic) form->RequestPcmConnect.queue(RequestTiming::NextCycle);
        if (c.pending == Pending::Person) form->RequestPcmConnect.queue(RequestTiming::AtOnce);
        form->StartPcmByPvVoltage();
        EXPECT_EQ(bool(form->RequestPcmConnect), c.requested);
    }
}

TEST_F(TimePrograms, ChargerTimeStartIsWithdrawnBelowThePvThreshold)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(7, 29, 59)));
    TDati& d = form->Dati;
    d.Enable = d.EnablePCM = d.EnableTH = true;
    d.StartPCMTime = today(7, 30, 0);
    d.ThPcm = 80;
    form->BasicValues[Basic::PvVoltage] = QStringLiteral("60.0");
    // From 07:29:59, 120 ticks run to 07:31:59, through the whole start window. The PV voltage
    // stays at 60, below the threshold of 80, and no request is left.
    tick(120);
    EXPECT_FALSE(form->RequestPcmConnect);
    form->BasicValues[Basic::PvVoltage] = QStringLiteral("95.0");
    // This tick lands on 07:32:00, outside the start window, so the request it leaves comes from
    // the voltage rule and not from the time.
    tick();
    EXPECT_TRUE(form->RequestPcmConnect);
}
