// Finding the PCM60X charger: the search over the COM ports, the probe by its
// protocol id, the "PCM60" button and the connection request that the polling
// thread serves.
//
// The charger link has one owner at a time: while a polling thread runs, the
// button only asks the thread (the web command and the automatic start ask it
// too); otherwise the button's search runs as a device job. Every search goes
// through one guard, so two searches never open ports on the link together.
#include <QThread>
#include <memory>
#include <utility>

#include "core/form1.h"
#include "link/comm.h"
#include "link/port_names.h"
#include "link/read_plot.h"

using namespace port_names;

namespace {

// Held while a search uses the charger link; a second search finds it taken.
class PcmSearchGuard {
public:
    explicit PcmSearchGuard(std::atomic<bool>& busy) : busy_(busy), owned_(!busy.exchange(true)) {}
    ~PcmSearchGuard()
    {
        if (owned_) busy_ = false;
    }
    PcmSearchGuard(const PcmSearchGuard&) = delete;
    PcmSearchGuard& operator=(const PcmSearchGuard&) = delete;
    bool owned() const { return owned_; }

private:
    std::atomic<bool>& busy_;
    bool owned_;
};

QString outcomeText(bool connected)
{
    return connected ? QStringLiteral("PCM60X (OK)") : QStringLiteral("PCM60X (Not found)");
}

// GUI thread: the outcome of the button's or the request's search, as the
// browser that asked for it is told. A charger dropped by it (the setting
// "EnablePCM" was switched off) shows zeros, as after a give-up or a
// disconnect.
QString takeSearchResult(TForm1& f, bool found)
{
    const bool was = f.PcmConnected;
    f.PcmConnected = found;
    if (found) {
        f.GroupBox3.Caption = QStringLiteral("PCM60X (OK)");
    } else if (was) {
        f.ClearPcmValues();
        f.GroupBox3.Caption = QStringLiteral("PCM60X (Not found)");
    }
    return outcomeText(found);
}

} // namespace

bool TForm1::SearchPcmPort(bool connect)
{
    if (!connect) {
        // Whatever the settings say now: a charger that is no longer
        // connected never keeps its port.
        PcmLink->Close();
        Synchronize([&] { PcmConnected = false; });
        return false;
    }
    return FindPcm([this] { return SearchCancelled(); }) == PcmFound::Yes;
}

TForm1::PcmFound TForm1::FindPcm(const std::function<bool()>& stop)
{
    bool enabled = false, test = false, connected = false, failing = false;
    Synchronize([&] {
        enabled = Dati.EnablePCM;
        test = Test.Checked;
        connected = PcmConnected;
        failing = PcmFailCount > 0;
    });
    if (enabled && test) return PcmFound::Yes;   // nothing opened, nothing logged

    PcmSearchGuard guard(PcmSearchActive);
    if (!guard.owned()) return PcmFound::Busy;
    if (!enabled) {
        PcmLink->Close();
        return PcmFound::No;
    }
    // A live charger keeps its link: a search would open other ports over it.
    const bool live = connected && PcmLink->IsOpen();
    if (live && !failing) return PcmFound::Yes;

    LogFromDevice(QStringLiteral("Trying Connecting PCM60X..."));
    if (live) {
        // Its polls fail: asked on its own link whether it is there at all.
        // One that does not answer is given up, and looked for on every port.
        PcmLink->Purge();
        if (ProbePcm(stop)) return PcmFound::Yes;
        PcmLink->Close();
        Synchronize([&] { takeSearchResult(*this, false); });
        if (stop()) return PcmFound::No;
        LogFromDevice(QStringLiteral("PCM60X does not answer on its port."));
    }
    const PortScan scan = ScanComPorts(*PcmLink, QStringLiteral("MPPT"), QStringLiteral("PCM60X"), stop,
                                       [this, &stop] { return ProbePcm(stop); },
                                       [this] { Synchronize([&] { PcmConnected = false; }); });
    if (scan.port) {
        LogFromDevice(QStringLiteral("Connected to ") + shortName(scan.port) + QStringLiteral(" port and PCM60X."));
        return PcmFound::Yes;
    }
    if (!scan.missed) LogFromDevice(QStringLiteral("COM Port not found in system."));
    PcmLink->Close();
    return PcmFound::No;
}

bool TForm1::ProbePcm(const std::function<bool()>& stop)
{
    // A search stopped (a disconnect, a cancel, the close) sends no further try.
    const auto stopped = [&] { return PollClosing || stop(); };
    if (stopped()) return false;
    bool result = QueryProtocolId(*PcmLink);
    LogFromDevice(QStringLiteral("PCM60X Attempt n. 1/3"));
    for (int k = 2; k <= 3 && !result; ++k) {
        QThread::msleep(50);
        if (stopped()) break;
        LogFromDevice(QStringLiteral("PCM60X Attempt n. ") + QString::number(k) + QStringLiteral("/3"));
        result = QueryProtocolId(*PcmLink);
    }
    bool charger = false;
    Synchronize([&] { charger = ProtocolId == QLatin1String("34"); });
    return charger && result;
}

bool TForm1::PollThreadServesRequests() const
{
    return PollThread && PollThread->Started() && !PollThread->Terminated() && !PollThread->isFinished() &&
           !DisconnectRequested;
}

void TForm1::PCMClick()
{
    if (Test.Checked) {
        // Test mode opens nothing, so the answer comes at once.
        TellWebOutcome(RequestPcmConnect, takeSearchResult(*this, SearchPcmPort(true)));
        NotifyDisplay();
        return;
    }
    if (PortSearchRunning() && linkState() != LinkState::Searching) {
        // The button's own search runs (its button is disabled meanwhile): a
        // web command waits for its outcome.
        PcmSearchTellsWeb = PcmSearchTellsWeb || FromWeb;
        return;
    }
    // Its button waits with it, as the other command buttons do.
    PCM.Enabled = false;
    if (PollThreadServesRequests() || PollThreadStartPending || PortSearchRunning()) {
        // The polling thread serves it; during the connect search, the
        // thread that the search starts (a search that connects nothing
        // drops it).
        RequestPcmConnect = true;
        NotifyDisplay();
        return;
    }
    // Nothing polls: the search runs now, as a device job. It keeps off the
    // request flag, which a polling thread that ends after a disconnect may
    // still come to.
    PcmSearchTellsWeb = FromWeb;
    auto found = std::make_shared<PcmFound>(PcmFound::No);
    StartDeviceJob([this, found] { *found = FindPcm([this] { return SearchCancelled(); }); },
                   [this, found] {
                       const bool web = std::exchange(PcmSearchTellsWeb, false);
                       // Busy: a polling thread that ends after a disconnect
                       // searched; the state it left is the answer.
                       const QString outcome = *found == PcmFound::Busy
                                                   ? outcomeText(PcmConnected)
                                                   : takeSearchResult(*this, *found == PcmFound::Yes);
                       if (web) PostWebMessage(outcome, true);
                       PCM.Enabled = true;
                       NotifyDisplay();
                   });
    NotifyDisplay();
}

void TForm1::ConnectPcm()
{
    // Served by the polling thread, which clears the request with its
    // outcome, so a web command that asks again meanwhile is answered by this
    // search. A disconnect under way (or one that comes during the search)
    // leaves the charger closed; a disconnect or a close ends the search at
    // the next attempt.
    const bool stopped = DisconnectRequested;
    const PcmFound found = stopped ? PcmFound::No
                                   : FindPcm([this] {
                                         return DisconnectRequested.load() || PollClosing.load() || SearchCancelled();
                                     });
    bool drop = false;
    Synchronize([&] {
        if (stopped || DisconnectRequested) {
            drop = found == PcmFound::Yes;
            if (drop) PcmConnected = false;
            if (stopped || found == PcmFound::Busy) {   // this request sent nothing
                TellNotSent(RequestPcmConnect, QStringLiteral("disconnected first."));
            } else {
                const QString line = drop ? QStringLiteral("PCM60X found, then dropped by the disconnect.")
                                          : QStringLiteral("PCM60X search stopped by the disconnect.");
                LogEvent(line);
                TellWebOutcome(RequestPcmConnect, line);
            }
        } else if (found == PcmFound::Busy && PortSearchRunning()) {
            // The button's search holds the link: its outcome answers this
            // request too, and its end gives the button back.
            if (RequestPcmConnect.takeWebMark() || FromWeb) PcmSearchTellsWeb = true;
            RequestPcmConnect = false;
            return;
        } else if (found == PcmFound::Busy) {
            TellWebOutcome(RequestPcmConnect, outcomeText(PcmConnected));   // that search has just ended
        } else {
            const QString outcome = takeSearchResult(*this, found == PcmFound::Yes);
            if (PcmConnected) LogEvent(QStringLiteral("Connected to PCM60X..."));
            TellWebOutcome(RequestPcmConnect, outcome);
        }
        RequestPcmConnect = false;
        PCM.Enabled = true;
        NotifyDisplay();
    });
    if (drop) PcmLink->Close();
}
