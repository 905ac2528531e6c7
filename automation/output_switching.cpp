// Force ON and Force OFF: the inverter's re-discharge ("PBDV") or re-charge
// ("PBCV") voltage is set to a value that moves the output to battery or to
// line, and eight seconds later the threshold saved before the first force of
// the run is written back. The buttons only queue a request; the polling
// thread serves it.
#include "core/form1.h"

#include "automation/force_targets.h"
#include "link/not_connected.h"

namespace {
// A search under way may still connect: a failed one drops the request.
bool isConnected(const TForm1& form) { return form.InverterOrSearch(); }
} // namespace

bool TForm1::QueueForceOn()
{
    if (!isConnected(*this)) return false;
    RequestForceOn = true;
    return true;
}

bool TForm1::QueueForceOff()
{
    if (!isConnected(*this)) return false;
    RequestForceOff = true;
    return true;
}

void TForm1::Button9Click()
{
    // With only the charger connected nothing is queued and nothing is said.
    if (linkState() != LinkState::Idle) {
        QueueForceOn();
        return;
    }
    refuseNotConnected(*this, Button9);
}

void TForm1::Button10Click()
{
    if (linkState() != LinkState::Idle) {
        QueueForceOff();
        return;
    }
    refuseNotConnected(*this, Button10);
}

namespace {
// The thresholds are saved once, at the first force of the run; every restore
// goes back to them.
void saveThresholdsOnce(TForm1& form, const QString& savedMarker)
{
    if (savedMarker != QLatin1String("0")) return;
    form.SavedOnThreshold = form.OnThreshold;
    form.SavedOffThreshold = form.OffThreshold;
}
} // namespace

// The served operations below run on the polling thread: their state and log
// lines go through the synchronise call, the threshold command does its own
// I/O (link/read_plot.h).

void TForm1::ForceOn()
{
    QString target;
    Synchronize([&] {
        saveThresholdsOnce(*this, SavedOnThreshold);
        target = forcing::forceOnTarget(BatteryRatingVoltage);
    });
    // No target for an unknown rating: nothing is sent.
    const bool accepted = !target.isEmpty() && SendRedischargeVoltage(target);
    Synchronize([&] {
        if (!accepted) {
            TellWebOutcome(RequestForceOn, QStringLiteral("Not able to force ON (voltage too low?).[") +
                                               BasicValues[Basic::BatteryVoltage] + QStringLiteral("]"));
            LogEvent(QStringLiteral("Not able to force ON"));
            return;
        }
        const QString done = QStringLiteral("Force ON executed. [try ON TH = ") + target + QStringLiteral("]");
        LogEvent(done);
        const bool told = TellWebOutcome(RequestForceOn, done);
        ForceWasOn = true;
        TimerForce->setEnabled(true);
        if (ReArmActive) {
            // Every accepted Force ON during the re-arm uses one attempt,
            // whoever asked for it.
            --ReArmAttemptsLeft;
            LogEvent(QStringLiteral("Auto Re Arm attempt executed ") + QString::number(ReArmAttemptsLeft));
            if (!told) PostWebMessage(done);
        }
    });
}

void TForm1::ForceOff()
{
    QString target;
    Synchronize([&] {
        saveThresholdsOnce(*this, SavedOffThreshold);
        target = forcing::forceOffTarget(BatteryRatingVoltage);
    });
    const bool accepted = !target.isEmpty() && SendRechargeVoltage(target);
    Synchronize([&] {
        if (!accepted) {
            TellWebOutcome(RequestForceOff, QStringLiteral("Not able to force OFF."));
            LogEvent(QStringLiteral("Not able to force OFF."));
            return;
        }
        ForceWasOn = false;
        const QString done = QStringLiteral("Force OFF executed. [try OFF TH = ") + target + QStringLiteral("]");
        LogEvent(done);
        TellWebOutcome(RequestForceOff, done);
        TimerForce->setEnabled(true);
    });
}

void TForm1::TimerForceTimer()
{
    // One restore, of the threshold of the last force. The timer was started
    // by the first force and a later one did not restart it.
    if (ForceWasOn)
        RequestRestoreOn = true;
    else
        RequestRestoreOff = true;
    TimerForce->setEnabled(false);
}

namespace {
// Writes the saved threshold back; `current` takes it when the inverter accepted.
void restore(TForm1& form, QString& saved, QString& current, bool (TForm1::*send)(const QString&), const char* name,
             PendingRequest& request)
{
    QString value;
    form.Synchronize([&] { value = saved; });
    const bool accepted = (form.*send)(value);
    form.Synchronize([&] {
        QString text;
        if (accepted) {
            current = value;
            text = QLatin1String(name) + QStringLiteral(" TH Restored [") + current + QStringLiteral("]");
        } else {
            text = QStringLiteral("WARNING Not able to restore ") + QLatin1String(name) + QStringLiteral(" TH. ");
        }
        form.LogEvent(text);
        form.TellWebOutcome(request, text);
    });
}
} // namespace

void TForm1::RestoreOnThreshold()
{
    restore(*this, SavedOnThreshold, OnThreshold, &TForm1::SendRedischargeVoltage, "ON", RequestRestoreOn);
}

void TForm1::RestoreOffThreshold()
{
    restore(*this, SavedOffThreshold, OffThreshold, &TForm1::SendRechargeVoltage, "OFF", RequestRestoreOff);
}
