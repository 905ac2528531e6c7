// The connection state and what follows from it: the Connect button's
// caption, the clicks that wait for a search, the requests a failed search
// or a disconnect drops, the settings apply that no thread will serve.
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

// What changes the inverter's output: sent hours later, at the next
// connection, it would do what nobody asks for any more.
struct Command {
    PendingRequest TForm1::*request;
    const char* name;
    TButton TForm1::*button;   // the window's button it disabled, if any
};
const Command kCommands[] = {
    {&TForm1::RequestForceOn, "Force ON", nullptr},
    {&TForm1::RequestForceOff, "Force OFF", nullptr},
    {&TForm1::RequestSetSbu, "SBU priority", &TForm1::Button5},
    {&TForm1::RequestSetSol, "Solar priority", &TForm1::Button6},
    {&TForm1::RequestSetUti, "Utility priority", &TForm1::Button7},
};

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
    // The requests the polling thread serves, so none is left out; the
    // browser that waits for one learns why no outcome comes.
    for (const PollPlan::Request& r : MakePollPlan().requests)
        if (r.flag && r.flag->drop()) PostWebMessage(QStringLiteral("Inverter not connected."), true);
    for (TButton* button : {&Button5, &Button6, &Button7, &Button8, &Button1, &GetPR}) button->Enabled = true;
}

void TForm1::DropCommands(const QString& why)
{
    for (const Command& c : kCommands) {
        const PendingRequest::Dropped dropped = (this->*c.request).dropUnserved();
        if (dropped == PendingRequest::Dropped::No) continue;
        const QString line = QLatin1String(c.name) + QStringLiteral(" not sent: ") + why;
        LogEvent(line);
        if (dropped == PendingRequest::Dropped::WebWaits) PostWebMessage(line, true);
        if (c.button) (this->*c.button).Enabled = true;
    }
}

void TForm1::RunQueuedConnectClicks()
{
    // Each click toggles on the state it finds, as it would have when clicked;
    // one that starts a new search leaves the rest waiting for that one.
    while (!QueuedConnectClicks.empty() && !PortSearchRunning()) {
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
