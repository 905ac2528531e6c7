// The connection state and what follows from it: the Connect button's
// caption, the clicks that wait for a search, the requests a failed search
// or a disconnect drops, the settings apply that no thread will serve. And
// the commands that a later contradicting one replaces.
#include "core/form1.h"
#include "link/read_plot.h"

namespace {

struct StateRow {
    TForm1::LinkState state;
    const char* caption;
};

// While a search runs the button already offers to stop it.
constexpr StateRow kCaptions[] = {
    {TForm1::LinkState::Idle, "Connect"},
    {TForm1::LinkState::Searching, "Disconnect"},
    {TForm1::LinkState::Inverter, "Disconnect"},
    {TForm1::LinkState::ChargerOnly, "PCM dis."},
};

// The requests a person asks for (a button, the web, a time program), by
// the name their lines give them. The output's commands (a group) change
// the inverter's output: sent hours later, at the next connection, they
// would do what nobody asks for any more. The commands of one group
// contradict each other: served in the thread's fixed order, two of them
// asked within one cycle would end on the later in that order, not on the
// one asked last. The restores are not here: what is due stays with the
// forced-threshold record, and the next connection queues it again.
enum class Group { None, Force, Priority };
// The device a request goes to. In the charger-only state the polling thread
// has no inverter to send the inverter's requests to.
enum class Device { Inverter, Charger };
struct Command {
    PendingRequest TForm1::*request;
    const char* name;
    TButton TForm1::*button;   // the window's button it disabled, if any
    Group group;
    Device device;
};
const Command kCommands[] = {
    {&TForm1::RequestForceOn, "Force ON", &TForm1::Button9, Group::Force, Device::Inverter},
    {&TForm1::RequestForceOff, "Force OFF", &TForm1::Button10, Group::Force, Device::Inverter},
    {&TForm1::RequestSetSbu, "SBU priority", &TForm1::Button5, Group::Priority, Device::Inverter},
    {&TForm1::RequestSetSol, "Solar priority", &TForm1::Button6, Group::Priority, Device::Inverter},
    {&TForm1::RequestSetUti, "Utility priority", &TForm1::Button7, Group::Priority, Device::Inverter},
    {&TForm1::RequestStatus, "Status", &TForm1::Button8, Group::None, Device::Inverter},
    {&TForm1::RequestCheck, "Link check", &TForm1::Button1, Group::None, Device::Inverter},
    {&TForm1::RequestProtocol, "Protocol query", &TForm1::GetPR, Group::None, Device::Inverter},
    {&TForm1::RequestPcmConnect, "PCM60X connection", &TForm1::PCM, Group::None, Device::Charger},
};

// Why a request is not sent: a search that connected nothing, and the
// charger-only state.
const char* const kNoInverterFound = "no inverter found.";
const char* const kNothingConnected = "the search connected nothing.";
const char* const kChargerOnly = "only the PCM60X charger is connected.";

const Command* commandOf(const TForm1& form, const PendingRequest& request)
{
    for (const Command& c : kCommands)
        if (&(form.*c.request) == &request) return &c;
    return nullptr;
}

QString notSentLine(const Command& c, const QString& why)
{
    return QLatin1String(c.name) + QStringLiteral(" not sent: ") + why;
}

// One command dropped unless the polling thread serves it already (that one
// reports its own outcome): its line, its button back, and the browser that
// waits for it told why no outcome comes.
void dropUnserved(TForm1& form, const Command& c, const QString& why)
{
    const PendingRequest::Dropped dropped = (form.*c.request).dropUnserved();
    if (dropped == PendingRequest::Dropped::No) return;
    const QString line = notSentLine(c, why);
    form.LogEvent(line);
    if (dropped == PendingRequest::Dropped::WebWaits) form.PostWebMessage(line, true);
    if (c.button) (form.*c.button).Enabled = true;
}

// Its line, and the browser that waits for it told: the one that queued it
// (its mark) or the web command that runs now.
QString tellNotSent(TForm1& form, const Command& c, const QString& why)
{
    const QString line = notSentLine(c, why);
    form.LogEvent(line);
    form.TellWebOutcome(form.*c.request, line);
    if (c.button) (form.*c.button).Enabled = true;
    return line;
}

QString replacedBy(const Command& c) { return QStringLiteral("replaced by ") + QLatin1String(c.name) + QLatin1Char('.'); }

} // namespace

QString TForm1::LinkStateCaption(LinkState state)
{
    for (const StateRow& row : kCaptions)
        if (row.state == state) return QString::fromLatin1(row.caption);
    return QString();
}

void TForm1::SetLinkState(LinkState state)
{
    Connect1.Caption = LinkStateCaption(state);
    if (state != LinkState_) {
        LinkState_ = state;
        emit linkStateChanged(state);
        NotifyDisplay();
    }
    // Idle: no polling thread will come to an apply that waits for it (it
    // parks for a disconnect, or none serves a failed search), and the dialog
    // keeps its pages locked until it is carried out: it is carried out now.
    if (state == LinkState::Idle) ApplySettingsFromThread();
}

void TForm1::DropPendingRequests()
{
    // Every request the polling thread serves, so none is left out: a
    // person's is answered as every drop is; the restores stay due.
    for (const Command& c : kCommands)
        dropUnserved(*this, c, QLatin1String(c.device == Device::Inverter ? kNoInverterFound : kNothingConnected));
    for (const PollPlan::Request& r : MakePollPlan().requests)
        if (r.flag) r.flag->drop();
}

void TForm1::DropInverterRequests()
{
    for (const Command& c : kCommands)
        if (c.device == Device::Inverter) dropUnserved(*this, c, QLatin1String(kChargerOnly));
    // They stay due with the record, for the next connection to the inverter.
    RequestRestoreOn.drop();
    RequestRestoreOff.drop();
}

void TForm1::DropCommands(const QString& why)
{
    // The charger's connection too: no thread of this connection comes to it
    // any more, and the next connection searches for the charger itself.
    for (const Command& c : kCommands)
        if (c.group != Group::None || c.device == Device::Charger) dropUnserved(*this, c, why);
}

bool TForm1::RefuseWithoutInverter(PendingRequest& request)
{
    const Command* c = commandOf(*this, request);
    if (linkState() != LinkState::ChargerOnly || !c || c->device != Device::Inverter) return false;
    tellNotSent(*this, *c, QLatin1String(kChargerOnly));
    return true;
}

QString TForm1::TellNotSent(PendingRequest& request, const QString& why)
{
    const Command* c = commandOf(*this, request);
    return c ? tellNotSent(*this, *c, why) : QString();
}

bool TForm1::QueueRequest(PendingRequest& request, RequestTiming timing, Asker asker)
{
    if (RefuseWithoutInverter(request)) return false;
    if (const Command* asked = commandOf(*this, request)) {
        for (const Command& other : kCommands) {
            if (other.group == Group::None || other.group != asked->group || &other == asked) continue;
            if (asker == Asker::ReArm) {
                // Waiting or under way, the other one was asked by a person:
                // the re-arm never undoes it.
                if (!(this->*other.request).load()) continue;
                LogEvent(notSentLine(*asked, replacedBy(other)));
                return false;
            }
            dropUnserved(*this, other, replacedBy(*asked));
        }
    }
    request.queue(timing);
    return true;
}

void TForm1::RunQueuedConnectClicks()
{
    // Each click toggles on the state it finds, as it would have when clicked;
    // one that starts a new search leaves the rest waiting for that one.
    while (!QueuedConnectClicks.empty() && !PortSearchRunning() && !DisconnectRestoring) {
        const bool reconnect = QueuedConnectClicks.front();
        QueuedConnectClicks.pop_front();
        if (!reconnect) {
            Connect1Click();
        } else if (linkState() == LinkState::Idle) {
            TimerConnectTimer();
        } else {
            // Connected meanwhile (a click that waited with it): a reconnect
            // now would disconnect. It did not run, so it is not logged; the
            // watchdogs count again.
            Watch.dropPendingReconnects();
        }
    }
}
