// Force ON and Force OFF: the inverter's re-discharge ("PBDV") or re-charge
// ("PBCV") voltage is set to a value that moves the output to battery or to
// line, and eight seconds later every threshold forced is written back with
// the value it had before the first force of the run (automation/
// forced_thresholds.h). The buttons only queue a request; the polling thread
// serves it.
#include "core/form1.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <thread>

#include "automation/force_targets.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/not_connected.h"

namespace {
// A search under way may still connect: a failed one drops the request.
bool isConnected(const TForm1& form) { return form.InverterOrSearch(); }
} // namespace

TForm1::ForceQueued TForm1::QueueForceOn(Asker asker)
{
    if (!isConnected(*this)) return ForceQueued::NotConnected;
    // The re-arm decides on the last power read: it waits for the next cycle.
    const RequestTiming timing = asker == Asker::ReArm ? RequestTiming::NextCycle : RequestTiming::AtOnce;
    return QueueRequest(RequestForceOn, timing, asker) ? ForceQueued::Yes : ForceQueued::GaveWay;
}

bool TForm1::QueueForceOff()
{
    if (!isConnected(*this)) return false;
    QueueRequest(RequestForceOff);
    return true;
}

void TForm1::Button9Click()
{
    // With only the charger connected nothing is queued: the line says so.
    // A queued force holds its button until it is served or dropped, as the
    // other command buttons do.
    if (linkState() == LinkState::Idle) {
        refuseNotConnected(*this, Button9);
        return;
    }
    if (!RefuseWithoutInverter(RequestForceOn) && QueueForceOn() == ForceQueued::Yes) Button9.Enabled = false;
    NotifyDisplay();
}

void TForm1::Button10Click()
{
    if (linkState() == LinkState::Idle) {
        refuseNotConnected(*this, Button10);
        return;
    }
    if (!RefuseWithoutInverter(RequestForceOff) && QueueForceOff()) Button10.Enabled = false;
    NotifyDisplay();
}

namespace {
using Kind = ForcedThresholds::Kind;

// One force: refused before it goes out while the record has no rating of
// this inverter (the defaults are no thresholds of any inverter). From the
// moment the frame goes out the threshold counts as forced, and it stays so
// when the reply is lost: the inverter may have taken it.
ThresholdReply sendForce(TForm1& form, Kind kind, QString (*targetFor)(const QString&), QString& target)
{
    bool send = false;
    form.Synchronize([&] {
        target = targetFor(form.BatteryRatingVoltage);
        // Once the program closes no force goes out: only the restores do.
        send = !target.isEmpty() && form.Forced.mayForce(form.SerialNumber) && !form.PollClosing;
        if (send) form.Forced.forceSending(kind, form.SerialNumber);
    });
    if (!send) return ThresholdReply::NotSent;
    const ThresholdReply reply = form.SendThreshold(kind, target);
    form.Synchronize([&] {
        form.Forced.forceEnded(kind, mayHaveTaken(reply));
        // The restore comes 8 s after the first force; a later one does not
        // restart the timer.
        if (mayHaveTaken(reply)) form.TimerForce->setEnabled(true);
    });
    return reply;
}
} // namespace

// The served operations below run on the polling thread: their state and log
// lines go through the synchronise call, the threshold command does its own
// I/O (link/read_plot.h).

void TForm1::ForceOn()
{
    QString target;
    const bool accepted = sendForce(*this, ForcedThresholds::On, &forcing::forceOnTarget, target) ==
                          ThresholdReply::Accepted;
    Synchronize([&] {
        Button9.Enabled = true;
        NotifyDisplay();
        if (!accepted) {
            TellWebOutcome(RequestForceOn, QStringLiteral("Not able to force ON (voltage too low?).[") +
                                               BasicValues[Basic::BatteryVoltage] + QStringLiteral("]"));
            LogEvent(QStringLiteral("Not able to force ON"));
            return;
        }
        const QString done = QStringLiteral("Force ON executed. [try ON TH = ") + target + QStringLiteral("]");
        LogEvent(done);
        const bool told = TellWebOutcome(RequestForceOn, done);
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
    const bool accepted = sendForce(*this, ForcedThresholds::Off, &forcing::forceOffTarget, target) ==
                          ThresholdReply::Accepted;
    Synchronize([&] {
        Button10.Enabled = true;
        NotifyDisplay();
        if (!accepted) {
            TellWebOutcome(RequestForceOff, QStringLiteral("Not able to force OFF."));
            LogEvent(QStringLiteral("Not able to force OFF."));
            return;
        }
        const QString done = QStringLiteral("Force OFF executed. [try OFF TH = ") + target + QStringLiteral("]");
        LogEvent(done);
        TellWebOutcome(RequestForceOff, done);
    });
}

void TForm1::TimerForceTimer()
{
    // Every threshold forced since the last restore goes back, not only the
    // last one forced.
    Forced.restoreFallsDue();
    QueueDueRestores();
    TimerForce->setEnabled(false);
}

void TForm1::QueueDueRestores()
{
    // A failed connect drops the flags; the record keeps what is due, and the
    // next connection queues it again.
    if (Forced.due(ForcedThresholds::On)) RequestRestoreOn = true;
    if (Forced.due(ForcedThresholds::Off)) RequestRestoreOff = true;
}

void TForm1::QueueRestoreRetries()
{
    // Only to the inverter the thresholds were forced on, over a link in use;
    // never within a force's 8 s, whose restore writes back every threshold
    // forced; a disconnect, a search and a close stop the retries, and the
    // next connection's restore is the next try.
    if (linkState() != LinkState::Inverter || DisconnectRequested || PollClosing || TimerForce->enabled() ||
        !Forced.belongsTo(SerialNumber))
        return;
    // Queued at once: it writes to the inverter.
    if (Forced.retryFallsDue()) QueueDueRestores();
}

void TForm1::TimerRestoreRetryTimer()
{
    TimerRestoreRetry->setEnabled(false);
    Forced.retryMinutePassed();
    // Reading on request no cycle may come for hours: the retry goes now.
    if (ReqByWeb.Checked) QueueRestoreRetries();
}

namespace {
// The time beyond an exchange's deadline that its thread and synchronised
// calls may take on a loaded machine.
constexpr int kRestoreMarginMs = 1000;

const char* thresholdName(Kind kind) { return kind == ForcedThresholds::On ? "ON" : "OFF"; }

QString notRestoredText(Kind kind)
{
    return QStringLiteral("WARNING Not able to restore ") + QLatin1String(thresholdName(kind)) +
           QStringLiteral(" TH. ");
}

// Writes the original threshold back; `current` takes it when the inverter
// accepted. Only to the inverter it was forced on: for another one the
// restore stays due until that inverter is connected again. Within a
// force's 8 s (a force served just before it in the same round) only at the
// end: it would undo that force at once, and the force's own restore writes
// back every threshold forced. A retry reports only its success, and never
// to the web: the first failure said it all, also when it is the end's.
void restore(TForm1& form, Kind kind, QString& current, PendingRequest& request)
{
    QString value;
    bool send = false;
    form.Synchronize([&] {
        value = form.Forced.original(kind);
        send = form.Forced.belongsTo(form.SerialNumber) && (!form.TimerForce->enabled() || form.Forced.ending());
    });
    if (!send) return;
    const bool accepted = form.SendThreshold(kind, value) == ThresholdReply::Accepted;
    form.Synchronize([&] {
        const bool retry = form.Forced.retrying(kind);
        form.Forced.restoreServed(kind, accepted);
        if (form.Forced.retrying(kind) && form.linkState() == TForm1::LinkState::Inverter &&
            !form.Forced.ending()) {
            // The minute counts from this try. After an end the next
            // connection's restore is the next try.
            form.TimerRestoreRetry->setEnabled(false);
            form.TimerRestoreRetry->setEnabled(true);
        }
        QString text;
        if (accepted) {
            current = value;
            text = QLatin1String(thresholdName(kind)) + QStringLiteral(" TH Restored [") + current + QStringLiteral("]");
        } else if (!retry) {
            text = notRestoredText(kind);
        }
        if (!text.isEmpty()) form.LogEvent(text);
        if (!retry && !text.isEmpty()) form.TellWebOutcome(request, text);
    });
}
} // namespace

void TForm1::RestoreOnThreshold() { restore(*this, ForcedThresholds::On, OnThreshold, RequestRestoreOn); }

void TForm1::RestoreOffThreshold() { restore(*this, ForcedThresholds::Off, OffThreshold, RequestRestoreOff); }

void TForm1::RestoreBeforeDisconnect()
{
    bool send = false;
    Synchronize([&] {
        if (!DisconnectRestoring) return;
        // An end that came first (its wait serves this call) writes them back
        // itself: one frame each.
        if (PollClosing) {
            DisconnectRestoring = false;
            return;
        }
        send = true;
        // Every threshold that may still hold a forced value, now, whatever
        // the force's 8 s, but one whose restore went out since the click; a
        // restore that fails stays due for the next connection, with no
        // retry before it.
        TimerForce->setEnabled(false);
        Forced.restoreFallsDue();
        RequestRestoreOn.drop();
        RequestRestoreOff.drop();
    });
    if (!send) return;
    // Once begun they go out even if an end comes meanwhile: that end waits
    // for this thread and then finds the link closed.
    for (Kind kind : ForcedThresholds::kKinds) {
        bool due = false;
        Synchronize([&] { due = Forced.due(kind); });
        if (due) kind == ForcedThresholds::On ? RestoreOnThreshold() : RestoreOffThreshold();
    }
    Synchronize([&] {
        FinishDisconnect();
        FinishConnectClick();
        // Clicks that came meanwhile run now, from the event loop.
        if (!QueuedConnectClicks.empty())
            QMetaObject::invokeMethod(this, [this] { RunQueuedConnectClicks(); }, Qt::QueuedConnection);
    });
}

void TForm1::RestoreForcedThresholds()
{
    if (Test.Checked) return;   // test mode forced nothing on a device
    Forced.endOfRun();
    for (Kind kind : ForcedThresholds::kKinds) {
        // One that a disconnect under way has sent already is not sent twice.
        if (!Forced.forced(kind) || Forced.triedWhileEnding(kind)) continue;
        if (!IsInverterConnected() || !InverterLink || !InverterLink->IsOpen() || !Forced.belongsTo(SerialNumber)) {
            if (!Forced.retrying(kind)) LogEvent(notRestoredText(kind));
            Forced.notSentAtEnd(kind);
            continue;
        }
        // One frame on a thread of its own; its synchronised calls are served
        // here meanwhile. Its read ends at the exchange's deadline whatever
        // the line sends; should the exchange still run past it (with a margin
        // for a loaded machine), closing the link cuts it, and the thread then
        // ends at once.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            try {
                kind == ForcedThresholds::On ? RestoreOnThreshold() : RestoreOffThreshold();
            } catch (const PollCancelled&) {
            }
            done = true;
            MainThreadCalls.wake();
        });
        const int boundMs =
            LinkHeartbeat::exchangeDeadlineMs(kThresholdReplyCapacity, InverterLink->QuietMs()) + kRestoreMarginMs;
        QElapsedTimer waited;
        waited.start();
        while (!done) {
            if (waited.elapsed() >= boundMs && InverterLink->IsOpen()) InverterLink->Close();
            MainThreadCalls.serveFor(10);
        }
        worker.join();
    }
}
