// The general status transaction: "QPIGS" and the second PV input "QPIGS2".
#include <QRandomGenerator>

#include "core/clock.h"
#include "core/form1.h"
#include "link/comm.h"
#include "link/protocol.h"

namespace {

using protocol::kStatusFields;

// Reply field k (1..16) goes to BasicValues[kFieldToValue[k]].
constexpr int kFieldToValue[kStatusFields + 1] = {
    -1,                         Basic::AcVoltage,       Basic::AcFrequency,     Basic::OutputVoltage,
    Basic::OutputFrequency,     Basic::ApparentPower,   Basic::ActivePower,     Basic::LoadPercent,
    Basic::BusVoltage,          Basic::BatteryVoltage,  Basic::ChargingCurrent, Basic::BatteryCapacity,
    Basic::HeatSinkTemperature, Basic::PvCurrent,       Basic::PvVoltage,       Basic::ChargerBatteryVoltage,
    Basic::DischargeCurrent};

// Ranges of the simulated fields 1..16, both ends included.
constexpr int kSimulated[17][2] = {{0, 0},    {200, 239}, {40, 54},  {200, 239}, {40, 54},  {0, 3999},
                                   {0, 1999}, {0, 99},    {380, 409}, {44, 54},  {0, 19},   {0, 99},
                                   {30, 59},  {0, 39},    {40, 74},  {44, 54},   {0, 99}};

bool toNumber(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

// The second PV input's query: a reply of at most 28 bytes.
LinkReply exchangeSecondPv(TComm& link) { return ExchangeFrame(link, QByteArrayLiteral("QPIGS2"), 28, 1, true); }

} // namespace

// The device half runs first, then one synchronised publish, so the form's values change only once
// the whole transaction is in.
void TForm1::ReadGeneralStatus()
{
    const GeneralStatusExchange x = ExchangeGeneralStatus();
    Synchronize([&] { PublishGeneralStatus(x); });
}

// Form state is read only inside synchronised calls; the frames themselves go out between those
// calls, outside any GUI call.
GeneralStatusExchange TForm1::ExchangeGeneralStatus()
{
    GeneralStatusExchange x;
    Synchronize([&] {
        if (LinkClosing()) x.path = ExchangePath::Skipped;
        else if (Test.Checked) x.path = ExchangePath::Test;
        else if (IsInverterConnected()) x.path = ExchangePath::Device;
    });
    // Skipped, Test and NotConnected carry no reply; only the Device path sends QPIGS.
    if (x.path != ExchangePath::Device) return x;

    x.status = ExchangeFrame(*InverterLink, QByteArrayLiteral("QPIGS"), 200, 1, true);
    // The judgement alone decides on the second input; the state changes when
    // the whole transaction is published.
    const bool good =
        x.status.written >= 1 && protocol::acceptQueryReply(x.status.bytes, x.status.n, protocol::Query::Status);
    // A failed write or a rejected reply never asks QPIGS2, so x.second stays None.
    if (!good) return x;
    bool ask = false;
    // The state is checked again because the link may have closed, or test mode been switched,
    // during the QPIGS exchange; a closing link leaves Second::None.
    Synchronize([&] {
        if (LinkClosing()) return;
        if (Test.Checked) x.second = GeneralStatusExchange::Second::Simulated;
        else if (IsInverterConnected()) ask = true;
    });
    if (!ask) return x;
    x.second = GeneralStatusExchange::Second::Asked;
    x.secondReply = exchangeSecondPv(*InverterLink);
    return x;
}

// GUI thread. Every path but Skipped clears MainValuesValid first, so it ends true only when this
// reading, real or simulated, succeeded.
void TForm1::PublishGeneralStatus(const GeneralStatusExchange& x)
{
    switch (x.path) {
    case ExchangePath::Skipped:
        return;
    case ExchangePath::Test:
        MainValuesValid = false;
        SimulateGeneralStatus();
        return;
    case ExchangePath::NotConnected:
        MainValuesValid = false;
        UpdateLineCounters();
        return;
    case ExchangePath::Device:
        break;
    }
    MainValuesValid = false;
    // A rejected reply returns true as well: MainValuesValid then stays false, the second PV
    // values are left as they were, and only the counters update.
    if (!FinishGeneralStatus(x.status)) return;   // a failed write ends the transaction before the counters
    if (MainValuesValid) {
        // Second::None means no second input, so its values read 0 and SecondPvPresent is false;
        // Simulated counts as present while its values stay 0.
        SecondPvCurrent = SecondPvVoltage = SecondPvThird = 0;
        bool second = false;
        switch (x.second) {
        case GeneralStatusExchange::Second::None: second = false; break;
        case GeneralStatusExchange::Second::Simulated: second = true; break;
        case GeneralStatusExchange::Second::Asked: second = FinishSecondPv(x.secondReply); break;
        }
        SecondPvPresent = second;
    }
    UpdateLineCounters();
}

// A failed write returns false; a reply that QPIGS rejects returns true with ReadFailed set and no
// values taken. Only an accepted reply moves the read ticks and sets MainValuesValid.
bool TForm1::FinishGeneralStatus(const LinkReply& r)
{
    if (r.written < 1) {
        ReadFailed = true;
        if (VerboseLog) LogEvent(QStringLiteral("Error in send command Main values."));
        return false;
    }
    if (!protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::Status)) {
        ReadFailed = true;
        if (VerboseLog)
            LogEvent(QStringLiteral("Error receiving main values (%1/%1)").arg(r.n));
        return true;
    }
    PreviousReadTicks = LastReadTicks;
    LastReadTicks = double(platform().clock->tickMs());
    ParseGeneralStatus(r.bytes, r.n);
    TakeLineReading(Line, BasicValues[Basic::AcVoltage]);

    // Ticks are milliseconds, so readings at 12000 and 15500 give 3.5 s; a negative difference
    // counts as 0. The judge gets the timer period and the heartbeat's busy time in seconds, and
    // its step.seconds replaces the raw interval.
    ReadInterval = (LastReadTicks - PreviousReadTicks) / 1000.0;
    if (ReadInterval < 0) ReadInterval = 0;
    const ReadIntervalJudge::Step step =
        ReadIntervalGaps.judge(ReadInterval, Timer1->interval() / 1000.0, Heartbeat->takeBusyMs() / 1000.0);
    if (step.report)
        LogEvent(QStringLiteral("Time between two Read operation exceed estimated time of: ") +
                 QString::number(ReadInterval, 'g', 15));
    ReadInterval = step.seconds;

    protocol::statusBits(r.bytes.constData(), r.n, StatusBits);
    MainValuesValid = true;
    ReadFailed = false;
    return true;
}

// Payload fields 1..16 go through kFieldToValue into BasicValues with leading zeros stripped;
// field 0 is not used.
bool TForm1::ParseGeneralStatus(const QByteArray& reply, int n)
{
    // Its own field store: no other reply's fields can reach the values.
    QString fields[kStatusFields + 1];
    protocol::splitPayloadFields(reply.constData(), n, fields, kStatusFields);
    for (int k = 1; k <= kStatusFields; ++k) BasicValues[kFieldToValue[k]] = StripLeadingZeros(fields[k]);

    // The charger's charging current is merged into the inverter's: discharge 10 with charger 4
    // gives discharge 6; discharge 3 with charger 5 gives charging 5 - 3 = 2 and discharge 0;
    // discharge 0, charging 2, charger 4 gives charging 6. Results are written with two decimals;
    // an unparsable value leaves all three untouched and only logs.
    if (PcmConnected) {
        double c = 0, d = 0, p = 0;
        if (toNumber(BasicValues[Basic::ChargingCurrent], c) && toNumber(BasicValues[Basic::DischargeCurrent], d) &&
            toNumber(PcmValues[Pcm::ChargingCurrent], p)) {
            if (d > 0) {
                const double received = d;
                d -= p;
                if (d < 0) {   // the charger delivers more than the inverter draws
                    c = p - received;
                    d = 0;
                }
            } else if (d == 0) {
                c += p;
            }
            BasicValues[Basic::ChargingCurrent] = QString::number(c, 'f', 2);
            BasicValues[Basic::DischargeCurrent] = QString::number(d, 'f', 2);
        } else if (VerboseLog) {
            LogEvent(QStringLiteral("Error in conversion of received data 1."));
        }
    }
    AddSampleSums();
    SampleCount += 1;
    return true;
}

// Sums the first Basic::SummedCount values in index order and tracks five maxima; the first value
// that is no number stops the loop, and the values before it stay added.
void TForm1::AddSampleSums()
{
    for (int i = 0; i < Basic::SummedCount; ++i) {
        double v = 0;
        if (!toNumber(BasicValues[i], v)) {
            if (VerboseLog) LogEvent(QStringLiteral("Error in conversion of received data."));
            return;
        }
        SampleSums[i] += v;
        switch (i) {
        case Basic::PvVoltage: Maxima.MAXPVvoltage = std::max(Maxima.MAXPVvoltage, v); break;
        case Basic::PvCurrent: Maxima.MAXPVcurrent = std::max(Maxima.MAXPVcurrent, v); break;
        case Basic::BatteryVoltage: Maxima.MAXBattVoltage = std::max(Maxima.MAXBattVoltage, v); break;
        case Basic::ActivePower: Maxima.MAXOUTPower = std::max(Maxima.MAXOUTPower, v); break;
        case Basic::HeatSinkTemperature: Maxima.MAXInvTemp = std::max(Maxima.MAXInvTemp, v); break;
        default: break;
        }
    }
}

// Queries QPIGS2 on its own. Test mode returns true without a query and no inverter returns false;
// the second PV numbers are zeroed first in every case.
bool TForm1::ReadSecondPv()
{
    enum class Next { True, False, Send } next = Next::False;
    Synchronize([&] {
        SecondPvCurrent = SecondPvVoltage = SecondPvThird = 0;
        if (Test.Checked) next = Next::True;
        else if (IsInverterConnected()) next = Next::Send;
    });
    if (next != Next::Send) return next == Next::True;
    const LinkReply r = exchangeSecondPv(*InverterLink);
    bool result = false;
    Synchronize([&] { result = FinishSecondPv(r); });
    return result;
}

// GUI thread. Fields 1..3 of an accepted reply become SecondPvValues and the three numbers; a
// field that is no number stops the conversion, leaving it and the later numbers at the 0 the
// callers set, and the result is still true.
bool TForm1::FinishSecondPv(const LinkReply& r)
{
    if (r.written < 1) {
        if (VerboseLog) LogEvent(QStringLiteral("Error in send command MAX par."));
        return false;
    }
    if (!protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::SecondPv)) {
        if (VerboseLog) LogEvent(QStringLiteral("Error receiving MAX values (%1/%1)").arg(r.n));
        return false;
    }
    QString fields[10];
    protocol::splitReplyFields(r.bytes.constData(), r.n, fields, 9, 20);
    for (int i = 0; i < 3; ++i) SecondPvValues[i] = StripLeadingZeros(fields[i + 1]);
    double* targets[3] = {&SecondPvCurrent, &SecondPvVoltage, &SecondPvThird};
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        if (!toNumber(fields[i + 1], v)) {
            if (VerboseLog) LogEvent(QStringLiteral("Error in conversion of MAX received data."));
            break;
        }
        *targets[i] = v;
    }
    return true;
}

// Field k gets a whole number within kSimulated[k], both ends included, because bounded's upper
// bound is exclusive: {200, 239} yields 200..239. Unlike a device reading, the interval passes no
// judge and the status bits stay as they were.
void TForm1::SimulateGeneralStatus()
{
    QRandomGenerator* random = QRandomGenerator::global();
    for (int k = 1; k <= 16; ++k)
        BasicValues[kFieldToValue[k]] =
            StripLeadingZeros(QString::number(random->bounded(kSimulated[k][0], kSimulated[k][1] + 1)));
    AddSampleSums();
    PreviousReadTicks = LastReadTicks;
    LastReadTicks = double(platform().clock->tickMs());
    SampleCount += 1;
    ReadInterval = (LastReadTicks - PreviousReadTicks) / 1000.0;
    Heartbeat->takeBusyMs();   // the next interval counts from this reading
    ReadFailed = false;
    TakeLineReading(Line, BasicValues[Basic::AcVoltage]);
    UpdateLineCounters();
    MainValuesValid = true;
}

void TForm1::UpdateLineCounters()
{
    ::UpdateLineCounters(Line, Dati.MeasTime);
}
