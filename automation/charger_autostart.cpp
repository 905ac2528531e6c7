// The PCM60X charger's automatic start: at a set time, or while the PV input
// voltage is above a threshold. Both only ask the polling thread to connect,
// with its next cycle: they decide on the values last read.
#include "core/form1.h"

void TForm1::StartPcmByTime()
{
    if (!(Dati.Enable && Dati.EnablePCM) || PcmConnected) return;
    const QTime tick = dt::toTime(TickTime);
    const QTime start = dt::toTime(Dati.StartPCMTime);
    // Hour and minute are each tested on their own, so a 07:30 start asks at
    // 07:30, 07:31, 08:30 and 08:31, every tick until the charger answers.
    const bool hourMatches = tick.hour() == start.hour() || tick.hour() == start.hour() + 1;
    const bool minuteMatches = tick.minute() == start.minute() || tick.minute() == start.minute() + 1;
    if (hourMatches && minuteMatches) RequestPcmConnect.queue(RequestTiming::NextCycle);
}

void TForm1::StartPcmByPvVoltage()
{
    if (!Dati.EnableTH || PcmConnected) return;
    const float pv = BasicValues[Basic::PvVoltage].toFloat();
    const float threshold = float(Dati.ThPcm);
    // Below the threshold also withdraws a request not yet served, the
    // start-by-time request of this very tick included; not a person's (the
    // button's or the web's, queued at once), which waits for its answer.
    if (pv > threshold)
        RequestPcmConnect.queue(RequestTiming::NextCycle);
    else if (pv < threshold && !RequestPcmConnect.atOnce())
        RequestPcmConnect = false;
}
