// The two threshold commands: "PBDV" (re-discharge voltage, "ON TH") and
// "PBCV" (re-charge voltage, "OFF TH"), each with a four-character value. They
// run on the polling thread: state and log lines inside the synchronise call,
// the frame and its reply outside it.
#include "core/form1.h"

#include "link/comm.h"
#include "link/link_exchange.h"
#include "link/protocol.h"

namespace {
struct ThresholdKind {
    const char* command;
    const char* name;   // as the log lines call it
    bool toLine;        // what test mode shows after it
};
constexpr ThresholdKind kRedischarge{"PBDV", "ON", false};
constexpr ThresholdKind kRecharge{"PBCV", "OFF", true};

// Test mode answers at once, as the inverter would after switching.
void simulate(TForm1& form, bool toLine)
{
    form.PreviousMode = form.ModeText;
    if (toLine) {
        form.ModeText = "Line (bypass)";
        form.SourceText = "Source:Line";
        form.BatteryStatusText = "Stand-by";
    } else {
        form.ModeText = "Battery";
        form.SourceText = "Source:Batt./Solar (SBU)";
        form.BatteryStatusText = "Solar charge";
    }
    form.LoadText = form.SourceText;
}

// "(ACK", two CRC bytes and a carriage return. A shorter reply cannot hold the
// acknowledgement in its payload, whatever its CRC bytes happen to be.
bool acknowledged(const LinkReply& r, const QByteArray& command)
{
    return r.n >= 7 && protocol::acceptReply(r.bytes, r.n, command, protocol::ReplyRule::SetCommand);
}

void verbose(TForm1& form, const QString& text)
{
    if (form.VerboseLog) form.LogEvent(text);
}

ThresholdReply sendThreshold(TForm1& form, const ThresholdKind& kind, const QString& value)
{
    enum class Path { Simulated, Refused, Send } path = Path::Refused;
    form.Synchronize([&] {
        if (form.Test.Checked) {
            simulate(form, kind.toLine);
            path = Path::Simulated;
        } else if (form.IsInverterConnected() && value.size() >= 4) {
            path = Path::Send;
        }
    });
    if (path == Path::Simulated) return ThresholdReply::Accepted;
    if (path != Path::Send) return ThresholdReply::NotSent;

    const QByteArray command = QByteArray(kind.command) + value.left(4).toLatin1();
    const LinkReply r = ExchangeFrame(*form.InverterLink, command, TForm1::kThresholdReplyCapacity, 0, true);
    ThresholdReply reply = ThresholdReply::NotSent;
    form.Synchronize([&] {
        const QString th = QLatin1String(kind.name) + QStringLiteral(" voltage.");
        if (r.written < 0) {
            verbose(form, QStringLiteral("Error send TH ") + th);
            return;
        }
        const bool accepted = acknowledged(r, command);
        // Only a whole "(NAK" says the inverter kept its value; a reply lost
        // or garbled may hide an acknowledgement.
        reply = accepted ? ThresholdReply::Accepted
                         : (protocol::crcMatches(r.bytes.constData(), r.n) && protocol::isNak(r.bytes.constData(), r.n)
                                ? ThresholdReply::Refused
                                : ThresholdReply::Lost);
        verbose(form, (accepted ? QStringLiteral("Accepted TH ") : QStringLiteral("Refused TH ")) + th);
    });
    return reply;
}
} // namespace

ThresholdReply TForm1::SendThreshold(ForcedThresholds::Kind kind, const QString& value)
{
    return sendThreshold(*this, kind == ForcedThresholds::On ? kRedischarge : kRecharge, value);
}
