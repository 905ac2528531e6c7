// The PCM60X charger's status poll: "QPIGS" on the charger link once per
// polling cycle, its seven fields into PcmValues and the charger sums, and the
// give-up after eleven failed polls in a row.
#include <QRandomGenerator>

#include "core/form1.h"
#include "link/comm.h"
#include "link/protocol.h"

namespace {

constexpr int kPcmFields = Pcm::Count;
static_assert(kPcmFields == protocol::kChargerFields, "the charger's values are the fields its reply must hold");
constexpr int kGiveUpAfter = 11;
constexpr int kReplyCapacity = 200;

// Ranges of the simulated fields 1..7, both ends included.
constexpr int kSimulated[kPcmFields][2] = {{50, 89}, {48, 53}, {0, 9}, {0, 9}, {0, 9}, {50, 249}, {30, 49}};

} // namespace

void TForm1::ReadPcmStatus()
{
    const PcmStatusExchange x = ExchangePcmStatus();
    bool givenUp = false;
    Synchronize([&] { givenUp = PublishPcmStatus(x); });
    if (givenUp) PcmLink->Close();
}

PcmStatusExchange TForm1::ExchangePcmStatus()
{
    PcmStatusExchange x;
    // Polled only while a charger is connected (in test mode, a simulated
    // one), and never once the program closes.
    Synchronize([&] {
        if (PcmConnected && !LinkClosing()) x.path = Test.Checked ? ExchangePath::Test : ExchangePath::Device;
    });
    if (x.path != ExchangePath::Device) return x;
    // A failed write still reads (and usually counts a second failure).
    x.reply = ExchangeFrame(*PcmLink, QByteArrayLiteral("QPIGS"), kReplyCapacity, -1, true);
    return x;
}

bool TForm1::PublishPcmStatus(const PcmStatusExchange& x)
{
    switch (x.path) {
    case ExchangePath::Test: SimulatePcmStatus(); return false;
    case ExchangePath::Device: return FinishPcmStatus(x.reply);
    default: return false;
    }
}

bool TForm1::FinishPcmStatus(const LinkReply& r)
{
    // A disconnect closed the link under this poll: its outcome no longer counts.
    if (!PcmConnected) return false;
    if (r.written < 1) {
        PcmFailCount += 1;
        GroupBox3.Caption = QStringLiteral("PCM60X (Not found)");
        if (VerboseLog) LogEvent(QStringLiteral("Error in send command."));
    }
    // Anything but a whole status reply is a failed poll: a short reply must
    // never leave older texts in the charger's values.
    if (protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::ChargerStatus)) {
        ParsePcmStatus(r.bytes, r.n);
        PcmFailCount = 0;
        GroupBox3.Caption = QStringLiteral("PCM60X (OK)");
    } else {
        PcmFailCount += 1;
        GroupBox3.Caption = QStringLiteral("PCM60X (Not found)");
        if (VerboseLog) LogEvent(QStringLiteral("Error receiving main values PCM60X (%1/%1)").arg(r.n));
    }
    if (PcmFailCount < kGiveUpAfter) return false;
    // The count is kept: after a reconnect the first failed poll gives up again.
    ClearPcmValues();
    PcmConnected = false;
    return true;
}

bool TForm1::ParsePcmStatus(const QByteArray& reply, int n)
{
    // The charger's own field store: the inverter's fields never reach its values.
    QString fields[kPcmFields + 1];
    protocol::splitPayloadFields(reply.constData(), n, fields, kPcmFields);
    for (int k = 0; k < kPcmFields; ++k) PcmValues[k] = StripLeadingZeros(fields[k + 1]);
    for (int k = 0; k < kPcmFields; ++k) {
        bool ok = false;
        const double v = PcmValues[k].toDouble(&ok);
        if (!ok) {
            if (VerboseLog) LogEvent(QStringLiteral("Error in conversion of PCM60X received data."));
            break;
        }
        PcmSums[k] += v;
    }
    PcmSampleCount += 1;
    return true;
}

void TForm1::SimulatePcmStatus()
{
    QRandomGenerator* random = QRandomGenerator::global();
    for (int k = 0; k < kPcmFields; ++k)
        PcmValues[k] = StripLeadingZeros(QString::number(random->bounded(kSimulated[k][0], kSimulated[k][1] + 1)));
}

void TForm1::ClearPcmValues()
{
    // Fields 4 and 5 keep their texts.
    for (int k : {Pcm::PvVoltage, Pcm::BatteryVoltage, Pcm::ChargingCurrent, Pcm::ChargingPower, Pcm::Temperature})
        PcmValues[k] = QStringLiteral("0");
    Panel33.Caption = PcmValues[Pcm::PvVoltage];
    Panel29.Caption = PcmValues[Pcm::BatteryVoltage];
    Panel32.Caption = PcmValues[Pcm::ChargingCurrent];
    Panel31.Caption = PcmValues[Pcm::ChargingPower];
    Panel30.Caption = PcmValues[Pcm::Temperature];
    NotifyDisplay();
}
