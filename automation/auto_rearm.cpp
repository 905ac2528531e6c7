// The automatic re-arm: after the inverter fell from battery to line, Force ON
// is tried at a fixed interval, a fixed number of times, while the load is
// small.
#include "core/form1.h"

#include "automation/force_targets.h"

int TForm1::ReArmAttempts() const { return forcing::reArmAttempts(Dati.NumOfAttempt); }
int TForm1::ReArmIntervalMinutes() const { return forcing::reArmIntervalMinutes(Dati.Interval); }
int TForm1::ReArmPowerThreshold() const { return forcing::reArmPowerThreshold(Dati.PowerThreshold); }

void TForm1::StartAutoReArm()
{
    LogEvent(QStringLiteral("Entering auto re-arm mode."));
    ReArmAttemptsLeft = ReArmAttempts();
    // A second fall to line while the re-arm runs starts the count again but
    // keeps the timer's rhythm: only a changed interval restarts it, and
    // enabling a running timer does not.
    const int ms = ReArmIntervalMinutes() * 60000;
    if (TimerAutoReArm->interval() != ms) TimerAutoReArm->setInterval(ms);
    TimerAutoReArm->setEnabled(true);
    ReArmActive = true;
}

void TForm1::TimerAutoReArmTimer()
{
    const auto end = [this] {
        ReArmActive = false;
        TimerAutoReArm->setEnabled(false);
    };
    if (Panel22.Caption == QLatin1String("Battery")) {
        end();
        ReArmAttemptsLeft = -1;
        LogEvent(QStringLiteral("Ending auto re-arm mode."));
        return;
    }
    if (ReArmAttemptsLeft == 0) {
        end();
        ReArmAttemptsLeft = -1;
        LogEvent(QStringLiteral("Failed to execute auto re-arm (battery voltage too low?)."));
        LogEvent(QStringLiteral("Ending auto re-arm mode."));
        return;
    }
    if (--ReArmAttemptsLeft < 0) {
        // An accepted Force ON counts too, so the count can run below zero.
        end();
        LogEvent(QStringLiteral("Failed to execute auto re-arm."));
        LogEvent(QStringLiteral("Ending auto re-arm mode."));
        return;
    }
    const int attempts = ReArmAttempts();
    // The power as a whole number (the text may carry a fraction).
    const int power = int(BasicValues[Basic::ActivePower].toDouble());
    if (power < ReArmPowerThreshold()) {
        if (QueueForceOn(Asker::ReArm) == ForceQueued::GaveWay) {
            // A person's Force OFF stays; no force was tried.
            ++ReArmAttemptsLeft;
            return;
        }
        LogEvent(QStringLiteral("Attempt executed (") + QString::number(attempts - ReArmAttemptsLeft) +
                 QStringLiteral("/") + QString::number(attempts) + QStringLiteral(")."));
    } else {
        LogEvent(QStringLiteral("Impossible to execute auto re-arm because POWER ABOVE THRESHOLD (") +
                 BasicValues[Basic::ActivePower] + QStringLiteral(" watt)"));
    }
}
