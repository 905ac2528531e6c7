// The command buttons of the inverter and the transactions that serve them:
// output priority ("POP0x"), rating ("QPIRI"), protocol id ("QPI") and the
// link check. The buttons only queue a request; the polling thread serves it.
#include <QThread>

#include "core/form1.h"
#include "core/prompt.h"
#include "link/comm.h"
#include "link/link_exchange.h"
#include "link/not_connected.h"
#include "link/protocol.h"

namespace {

// Holds one row per output priority: the strings a command sends, logs and shows, plus member
// pointers that let SetPriorityWithRetries re-enable the right button and answer the right request
// without a switch.
struct PriorityCase {
    const char* text;        // given to SetOutputPriority
    const char* command;
    const char* success;
    const char* failure;
    const char* label;
    const char* code;        // OutputPriorityText on success
    TButton TForm1::*button;
    PendingRequest TForm1::*request;   // what its button and the web queue
};

// Utility first, solar first, SBU: the index is also the priority code the
// rating reply carries.
const PriorityCase kPriorities[3] = {
    {"UtilityFirst", "POP00", "Utility source priority successfully set.", "Utility source priority set failed.",
     "Output source = UTIL", "UTIL", &TForm1::Button7, &TForm1::RequestSetUti},
    {"SolarFirst", "POP01", "Solar source priority successfully set.", "Solar source priority set failed.",
     "Output source = SOLAR", "SOLAR", &TForm1::Button6, &TForm1::RequestSetSol},
    {"SBU", "POP02", "SBU source priority successfully set.", "SBU source priority set failed.",
     "Output source = SBU", "SBU", &TForm1::Button5, &TForm1::RequestSetSbu},
};

using protocol::kRatingFields;

// Maps the name passed to SetOutputPriority to its POP command by exact match. Any other text
// gives an empty array, which SetOutputPriority treats as failure without touching the link.
QByteArray priorityCommand(const QString& text)
{
    for (const PriorityCase& c : kPriorities)
        if (text == QLatin1String(c.text)) return c.command;
    return QByteArray();
}

} // namespace

// ---- the buttons ----

void TForm1::QueueCommand(TButton& button, PendingRequest& request)
{
    // When the link is idle, the request is refused at once and never queued. Otherwise the button
    // stays disabled until the polling thread serves the request and re-enables it.
    if (linkState() == LinkState::Idle) {
        refuseNotConnected(*this, button);
    } else if (QueueRequest(request)) {   // not in the charger-only state
        button.Enabled = false;
    }
    NotifyDisplay();
}

void refuseNotConnected(TForm1& form, TButton& button)
{
    // The button is disabled during the notice and enabled again afterwards, so it always ends
    // enabled. A request from the web clears FromWeb and is answered with a web message instead of
    // a dialog.
    button.Enabled = false;
    if (form.FromWeb) {
        form.FromWeb = false;
        form.PostWebMessage(QStringLiteral("Inverter not connected."));
    } else {
        form.platform().prompt->notify(QStringLiteral("Brackenmoor"), QStringLiteral("Inverter not connected."),
                                       PromptIcon::Warning);
    }
    button.Enabled = true;
}

void TForm1::Button5Click() { QueueCommand(Button5, RequestSetSbu); }
void TForm1::Button6Click() { QueueCommand(Button6, RequestSetSol); }
void TForm1::Button7Click() { QueueCommand(Button7, RequestSetUti); }
void TForm1::Button8Click() { QueueCommand(Button8, RequestStatus); }
void TForm1::Button1Click() { QueueCommand(Button1, RequestCheck); }
void TForm1::GetPRClick() { QueueCommand(GetPR, RequestProtocol); }

// ---- output priority ----

bool TForm1::SetOutputPriority(const QString& text)
{
    bool test = false, connected = false;
    Synchronize([&] {
        test = Test.Checked;
        connected = IsInverterConnected();
    });
    // In test mode nothing is sent: after a 20 ms pause the command is logged and reported as
    // executed.
    if (test) {
        QThread::msleep(20);
        LogFromDevice(QStringLiteral("Command executed."));
        return true;
    }
    const QByteArray command = priorityCommand(text);
    if (!connected || command.isEmpty()) return false;

    const LinkReply r = ExchangeFrame(*InverterLink, command, 20, 0, true);
    bool ok = false;
    Synchronize([&] {
        // A failed write leaves ok false and logs only in verbose mode. Otherwise the reply is
        // checked against the very command that was sent.
        if (r.written < 0) {
            if (VerboseLog) LogEvent(QStringLiteral("Error send data check SBU_SOL_UTI."));
            return;
        }
        ok = protocol::acceptReply(r.bytes, r.n, command, protocol::ReplyRule::SetCommand);
        LogEvent(ok ? QStringLiteral("Command executed.") : QStringLiteral("Command NOT executed."));
    });
    return ok;
}

void TForm1::SetPriorityWithRetries(int which)
{
    const PriorityCase& c = kPriorities[which];
    const QString text = QString::fromLatin1(c.text);
    bool ok = SetOutputPriority(text);
    bool test = false;
    Synchronize([&] { test = Test.Checked; });
    // In test mode one retry follows, as on the device after a first refusal.
    if (test) ok = false;
    // A close ends the attempts: each one may cost a whole quiet time.
    for (int attempt = 2; attempt <= 6 && !ok; ++attempt) {
        QThread::msleep(20);
        if (LinkClosing()) break;
        ok = SetOutputPriority(text);
    }
    // Publishes the outcome on the GUI thread: CommandOk, the log line, the web answer, the label
    // and OutputPriorityText all follow ok, and the button disabled when the request was queued is
    // enabled again.
    Synchronize([&] {
        CommandOk = ok;
        const QString line = QString::fromLatin1(ok ? c.success : c.failure);
        LogEvent(line);
        TellWebOutcome(this->*c.request, line);
        Label51.Caption = ok ? QString::fromLatin1(c.label) : QStringLiteral("Output source = unknown");
        // On failure the priority text falls back to "--", the same marker ReadRating leaves when
        // the code matches none of the three.
        OutputPriorityText = ok ? QByteArray(c.code) : QByteArray("--");
        (this->*c.button).Enabled = true;
        NotifyDisplay();
    });
}

void TForm1::SetPriorityUtility() { SetPriorityWithRetries(0); }
void TForm1::SetPrioritySolar() { SetPriorityWithRetries(1); }
void TForm1::SetPrioritySbu() { SetPriorityWithRetries(2); }

// ---- rating ----

void TForm1::ReadRating()
{
    bool test = false, connected = false;
    Synchronize([&] {
        test = Test.Checked;
        connected = IsInverterConnected();
        // In test mode the priority code is set to 1, the solar-first index in kPriorities, and no
        // frame is sent.
        if (test) {
            OutputPriorityCode = QStringLiteral("1");
            // The simulated inverter's rating: the thresholds as they stand.
            Forced.noteRating(SerialNumber, OnThreshold, OffThreshold);
        }
    });
    if (test || !connected) return;

    const LinkReply r = ExchangeFrame(*InverterLink, "QPIRI", 200, 1, false);
    Synchronize([&] {
        // Here a write of zero bytes also counts as failed, whereas the priority and protocol
        // exchanges reject only negative counts.
        if (r.written < 1) {
            if (VerboseLog) LogEvent(QStringLiteral("Error in send command GenSTATUS."));
            return;
        }
        if (!protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::Rating)) {
            if (VerboseLog)
                LogEvent(QStringLiteral("Error receiving general status (") + QString::number(r.n) + QLatin1Char('/') +
                         QString::number(r.n) + QLatin1Char(')'));
            return;
        }
        // The thresholds are parsed before noteRating so that it sees the values from this reply.
        ParseRating(r.bytes, r.n);
        Forced.noteRating(SerialNumber, OnThreshold, OffThreshold);
        // The code from field 17 is compared with "0", "1" and "2" as text. For example, "2"
        // selects the SBU label and code; anything else leaves the text "--" and the label as it
        // was.
        OutputPriorityText = "--";
        for (int i = 0; i < 3; ++i) {
            if (OutputPriorityCode != QString::number(i)) continue;
            Label51.Caption = QString::fromLatin1(kPriorities[i].label);
            OutputPriorityText = kPriorities[i].code;
        }
        NotifyDisplay();
    });
}

bool TForm1::ParseRating(const QByteArray& reply, int n)
{
    // Its own field store: no other reply's fields can reach the thresholds.
    QString fields[kRatingFields + 1];
    // Fields are read by fixed position, with leading zeros stripped. The result is always true,
    // so the reply's validity rests on acceptQueryReply having accepted it first.
    protocol::splitPayloadFields(reply.constData(), n, fields, kRatingFields);
    OutputPriorityCode = StripLeadingZeros(fields[17]);
    BatteryRatingVoltage = StripLeadingZeros(fields[8]);
    OffThreshold = StripLeadingZeros(fields[9]);
    OnThreshold = StripLeadingZeros(fields[23]);
    return true;
}

// ---- protocol id ----

bool TForm1::QueryProtocolId(TComm& link)
{
    if (!link.IsOpen()) return false;
    const LinkReply r = ExchangeFrame(link, "QPI", 50, 0, false);
    bool ok = false;
    Synchronize([&] {
        if (r.written < 0) {
            if (VerboseLog) LogEvent(QStringLiteral("Error send data check RP."));
            return;
        }
        ok = protocol::acceptQueryReply(r.bytes, r.n, protocol::Query::ProtocolId);
        if (ok) {
            // The id is made of the two characters five and four bytes before the reply's end,
            // each filtered; with n = 10 these are bytes 5 and 6.
            ProtocolId = FilterReplyChar(r.bytes[r.n - 5]) + FilterReplyChar(r.bytes[r.n - 4]);
            LogEvent(QStringLiteral("Protocol found:") + ProtocolId);
        } else {
            LogEvent(QStringLiteral("Protocol NOT detected."));
        }
    });
    return ok;
}

void TForm1::ReadProtocolId()
{
    bool found = QueryProtocolId(*InverterLink);
    // Allows up to five retries after the first query, 50 ms apart, stopping early once the link
    // is closing; GetPR is re-enabled whatever the outcome.
    for (int k = 2; k <= 6 && !found; ++k) {
        QThread::msleep(50);
        if (LinkClosing()) break;
        LogFromDevice(QStringLiteral("Attempt n. ") + QString::number(k) + QStringLiteral("/6"));
        found = QueryProtocolId(*InverterLink);
    }
    Synchronize([&] {
        GetPR.Enabled = true;
        NotifyDisplay();
    });
}

// ---- link check ----

void TForm1::CheckConnection()
{
    bool test = false;
    Synchronize([&] { test = Test.Checked; });
    if (test) {
        LogFromDevice(QStringLiteral("Dummy connection test OK."));
    } else {
        bool stopped = false;
        const bool ok = ProbeInverter(false, &stopped);
        // IsHid is read right after the probe, off the GUI thread, so the log line names the kind
        // of link that was probed.
        const bool hid = InverterLink->IsHid();
        Synchronize([&] {
            // A check the close cut short has no verdict: the inverter was
            // not given its attempts.
            if (stopped) return;
            if (hid)
                LogEvent(ok ? QStringLiteral("Inverter connected to USB (HID) port. ")
                            : QStringLiteral("Inverter NOT connected to USB (HID) port. "));
            else
                LogEvent((ok ? QStringLiteral("Inverter connected on port ")
                             : QStringLiteral("Inverter NOT connected on port ")) +
                         QuotedSetting(Dati.ComPort));
        });
    }
    // Button1 is re-enabled on every path, including test mode and a check that was cut short.
    Synchronize([&] {
        Button1.Enabled = true;
        NotifyDisplay();
    });
}
