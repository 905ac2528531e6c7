// The mode transaction "QMOD" (with the hang watchdog) and the serial-number
// transaction "QID".
#include <QThread>
#include <algorithm>

#include "core/form1.h"
#include "core/poll_period.h"
#include "link/comm.h"
#include "link/device_job.h"
#include "link/protocol.h"

namespace {

QByteArray modeFromLetter(char letter)
{
    switch (letter) {
    case 'L': return QByteArrayLiteral("Line (bypass)");
    case 'B': return QByteArrayLiteral("Battery");
    case 'P': return QByteArrayLiteral("Power ON");
    case 'S': return QByteArrayLiteral("Stand By");
    case 'F': return QByteArrayLiteral("Fault");
    case 'H': return QByteArrayLiteral("Power Saving");
    case 'N': return QByteArrayLiteral("Battery");
    default: return QByteArrayLiteral("Unknown");
    }
}

QByteArray batteryStatus(const int* bits)
{
    const int b0 = bits[0], b1 = bits[1], b2 = bits[2];
    if (b2 == 0 && b1 == 0 && b0 == 0) return QByteArrayLiteral("Stand-by");
    if (b2 == 1 && b1 == 1 && b0 == 0) return QByteArrayLiteral("Solar charge");
    if (b2 == 1 && b1 == 0 && b0 == 1) return QByteArrayLiteral("Line charge");
    if (b2 == 1 && b1 == 1 && b0 == 1) return QByteArrayLiteral("Line-solar charge");
    return QByteArrayLiteral("Not used");
}

const QByteArray kUnknown = QByteArrayLiteral("Unknown");

// Polls in a row without an answer before the hang: budget / polling period.
// The period index is kept in range at load; the clamp keeps a value set
// anywhere else from dividing by zero or giving a limit of 0.
int hangLimit(int budgetSeconds, int measTime)
{
    return std::max(1, budgetSeconds / PollSeconds(measTime));
}

// A fall from line to battery is switch event 1, the way back event 2; any
// other change leaves the event as it is.
void noteModeSwitch(const QByteArray& previous, const QByteArray& mode, int& switchEvent)
{
    if (previous == "Line (bypass)" && mode == "Battery") switchEvent = 1;
    if (previous == "Battery" && mode == "Line (bypass)") switchEvent = 2;
}

} // namespace

void TForm1::ReadMode()
{
    const ModeExchange x = ExchangeMode();
    Synchronize([&] { PublishMode(x); });
}

ModeExchange TForm1::ExchangeMode()
{
    ModeExchange x;
    Synchronize([&] {
        if (LinkClosing()) x.path = ExchangePath::Skipped;
        else if (Test.Checked) x.path = ExchangePath::Test;
        else if (IsInverterConnected()) x.path = ExchangePath::Device;
    });
    if (x.path == ExchangePath::Device)
        x.reply = ExchangeFrame(*InverterLink, QByteArrayLiteral("QMOD"), 12, 0, true);
    return x;
}

void TForm1::PublishMode(const ModeExchange& x)
{
    if (x.path == ExchangePath::Skipped) return;
    if (x.path == ExchangePath::Test) {
        SimulateMode();
        return;
    }
    // The texts are worked out from the reply in one go: "Unknown" is written
    // only when the exchange has failed.
    PreviousMode = ModeText;
    ModeValid = false;
    ModeText = kUnknown;
    SourceText = kUnknown;
    // Charging, PV and discharge current; the first that does not convert
    // ends the conversions, the rest count as 0.
    double chargeCurrent = 0, pvCurrent = 0, discharge = 0;
    const QString* texts[3] = {&BasicValues[Basic::ChargingCurrent], &BasicValues[Basic::PvCurrent],
                               &BasicValues[Basic::DischargeCurrent]};
    double* values[3] = {&chargeCurrent, &pvCurrent, &discharge};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double v = texts[i]->toDouble(&ok);
        if (!ok) break;
        *values[i] = v;
    }
    BatteryStatusText = batteryStatus(StatusBits);
    if ((BatteryStatusText == "Not used" || BatteryStatusText == "Stand-by") && discharge > 0) {
        BatteryStatusText = QByteArrayLiteral("Discharging");
        SourceText = QByteArrayLiteral("Source:Battery");
    }
    if (x.path == ExchangePath::NotConnected) {
        ModeUnknownCount = 0;   // charger only: no watchdog
        return;
    }
    FinishMode(x.reply, pvCurrent, chargeCurrent);
}

void TForm1::FinishMode(const LinkReply& r, double pvCurrent, double chargeCurrent)
{
    if (r.written < 0) {
        // A failed write ends the transaction: the watchdog neither counts nor resets.
        if (VerboseLog) LogEvent(QStringLiteral("Error send data energy flow."));
        return;
    }
    if (!protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::Mode)) {
        if (VerboseLog) LogEvent(QStringLiteral("Error receiving En. Flow. (%1/%1)").arg(r.n));
        CountModeWatchdog(false);
        return;
    }
    const char letter = r.bytes[1];
    ModeText = modeFromLetter(letter);
    noteModeSwitch(PreviousMode, ModeText, SwitchEvent);
    PreviousMode = ModeText;

    if (SourceText == kUnknown && letter == 'B') {
        SourceText = QByteArrayLiteral("Source:Battery");
        if (pvCurrent > 0) SourceText = QByteArrayLiteral("Source:Batt./Solar");
    }
    if (SourceText == kUnknown && letter == 'L') SourceText = QByteArrayLiteral("Source:Line");
    if (SourceText == kUnknown && pvCurrent - chargeCurrent > 0) SourceText = QByteArrayLiteral("Source:Solar");
    if (SourceText == kUnknown && pvCurrent - chargeCurrent <= 0) SourceText = QByteArrayLiteral("Source:Line(2)");
    LoadText = SourceText;
    SourceText = SourceText + " (" + OutputPriorityText + ")";
    ModeValid = true;
    CountModeWatchdog(true);
}

void TForm1::CountModeWatchdog(bool answered)
{
    // The watchdog looks for an interface that stopped answering: any
    // well-formed reply proves it answers, even with a letter the mode table
    // does not list (the mode then shows "Unknown" but is no hang).
    if (answered) HangReportedAtLimit = false;   // the hang is over
    // A disconnect while the reply was awaited: the charger-only rule applies.
    if (!IsInverterConnected() || answered) {
        ModeUnknownCount = 0;
        return;
    }
    ModeUnknownCount += 1;
    if (ModeUnknownCount >= hangLimit(300, Dati.MeasTime)) {
        RebootAfterHang();
        ModeUnknownCount = 0;
    }
}

void TForm1::SimulateMode()
{
    noteModeSwitch(PreviousMode, ModeText, SwitchEvent);
    PreviousMode = ModeText;
    ModeValid = true;
    if (ModeText != kUnknown) {
        ModeUnknownCount = 0;
        HangReportedAtLimit = false;
        return;
    }
    ModeUnknownCount += 1;
    LogEvent(QString::number(ModeUnknownCount));
    if (ModeUnknownCount >= hangLimit(10, Dati.MeasTime)) {
        ModeUnknownCount = 0;
        RebootAfterHang();
    }
}

bool TForm1::ReadSerialNumber(bool log, bool bySearch)
{
    // During a search the link belongs to the search: only its own probes
    // may use it, never a polling thread's link check.
    bool connected = false;
    Synchronize([&] { connected = IsInverterConnected() || (bySearch && linkState() == LinkState::Searching); });
    if (!connected) return false;
    const LinkReply r = ExchangeFrame(*InverterLink, QByteArrayLiteral("QID"), 50, 0, true);
    bool result = false;
    Synchronize([&] { result = FinishSerialNumber(r, log); });
    return result;
}

bool TForm1::FinishSerialNumber(const LinkReply& r, bool log)
{
    if (r.written < 0) {
        if (VerboseLog) LogEvent(QStringLiteral("Error send data check RDS."));
        return false;
    }
    if (!protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::SerialNumber)) return false;
    QString serial;
    for (int i = 1; i <= 14; ++i) serial += i < r.n ? protocol::filterReplyChar(r.bytes[i]) : QLatin1Char('0');
    SerialNumber = serial;
    if (serial == QString(14, QLatin1Char('0'))) return false;   // counts as no answer
    if (log) {
        LogEvent(QStringLiteral("Serial Number = ") + serial);
        Caption = QStringLiteral("Brackenmoor 32 ") + Version +
                  QStringLiteral(" - by Dravonel Software - Inverter Serial number: ") + serial;
    }
    return true;
}

bool TForm1::ProbeInverter(bool bySearch, bool* stoppedByClose)
{
    if (stoppedByClose) *stoppedByClose = false;
    bool result = ReadSerialNumber(true, bySearch);
    // A close ends the attempts ("Check" on a silent line would cost six quiet times).
    for (int k = 2; k <= 6 && !result; ++k) {
        QThread::msleep(50);
        if (PollClosing) {
            if (stoppedByClose) *stoppedByClose = true;
            break;
        }
        Synchronize([&] { LogEvent(QStringLiteral("Attempt n. %1/6").arg(k)); });
        result = ReadSerialNumber(true, bySearch);
    }
    return result;
}

void TForm1::DrainLinkInput()
{
    QByteArray buffer(1000, '\0');
    const int n = InverterLink->Read(buffer.data(), int(buffer.size()));
    if (n > 0) Synchronize([&] { LogEvent(QStringLiteral("Purge buffer: %1").arg(n)); });
}
