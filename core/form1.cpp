#include "core/form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/clock.h"
#include "core/prompt.h"
#include "link/comm.h"
#include "link/read_plot.h"
#include "viewer/gview.h"
#include "web/main_page.h"

namespace {

// The first name server of the machine (the direct mail relay asks it for the
// recipient's mail exchanger). Empty when the resolver settings cannot be read.
QString firstNameServer()
{
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "nameserver") return QString::fromLatin1(parts[1]);
    }
    return QString();
}

} // namespace

TForm1::TForm1(const Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    // Timers of the window, all off; the record timer is one shot by its handler.
    Timer = platform_.timers->create();
    Timer->setInterval(1000);
    Timer1 = platform_.timers->create();
    Timer3 = platform_.timers->create();
    TimerOff = platform_.timers->create();
    TimerOff->setInterval(3600000);
    TimerConnect = platform_.timers->create();
    TimerConnect->setInterval(5000);
    TimerForce = platform_.timers->create();
    TimerForce->setInterval(8000);
    TimerRestoreRetry = platform_.timers->create();
    TimerRestoreRetry->setInterval(60000);
    TimerAutoReArm = platform_.timers->create();
    TimerAutoReArm->setInterval(10000);

    WaitForQueuedMail = [this](int ms) { EndMails(ms); };
    PcmConnected = false;
    Dati.FullSolarEnergy = 0;
    Dati.FullLineEnergy = 0;
    WebMessage.clear();
    FromWeb = false;
    ReArmActive = false;
    BadPasswordCount = 0;
    PasswordLocked = false;
    SerialNumber.clear();
    // The history grids are plain members, never shown.
    HistoryBasicGrid.setSize(5, 5);
    HistoryComputedGrid.setSize(5, 5);
    ResetAccumulators();
    Maxima = DailyMaxima();
    StatusTickCount = 0;

    Gview = std::make_unique<TGview>(platform_.prompt);
    Gview->SetCaptions(QStringLiteral("Test3"), QStringLiteral("Time"), QStringLiteral("Test4"));
    Gview->SetTitles(QStringLiteral("Watt"), QStringLiteral("Solar Data"), QString(), QString());
    // clGreen and clRed: green is #008000, not lime.
    Gview->SetSeries(QColor(0x00, 0x80, 0x00), QStringLiteral("Test1"), QColor(0xFF, 0x00, 0x00), QStringLiteral("Test2"));
    Gview->SetDigits(2);
    Gview->Open1->setEnabled(false);
    Gview->Opentext1->setEnabled(false);

    for (QString& v : BasicValues) v = QStringLiteral("0");
    for (QString& v : PcmValues) v = QStringLiteral("0");
    for (QString& v : SecondPvValues) v = QStringLiteral("0");

    LastRowSent = 0;
    VerboseLog = false;
    SwitchEvent = 0;
    Line = LinePresence();   // line present, counters at 0, nothing latched
    SavedAutoReConnect = false;
    DisconnectRequested = true;
    TotalsStartDate.clear();
    Heartbeat = std::make_unique<LinkHeartbeat>(*platform_.clock);
    PollThread = std::make_unique<ReadPlot>(*this, true);
    RingForRequests();
    PcmLink = std::make_unique<TComm>();
    InverterLink = std::make_unique<TComm>();
    PcmLink->SetHeartbeat(Heartbeat.get());
    InverterLink->SetHeartbeat(Heartbeat.get());
    // A port that cannot be set up says so in a box; the open may run on a
    // device thread, so the box is queued to the main thread and never waited for.
    const auto configError = [this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { platform_.prompt->notify(QString(), text, PromptIcon::Information); },
            Qt::QueuedConnection);
    };
    PcmLink->OnConfigError = configError;
    InverterLink->OnConfigError = configError;
    RelayDnsServer = firstNameServer();

    ReallyClose = false;
    FirstShow = true;
    MailInteractive = false;

    QDir here(QDir::currentPath());
    if (!QFileInfo(here.filePath(QStringLiteral("Log"))).isDir() && !here.mkdir(QStringLiteral("Log")))
        platform_.prompt->notify(QString(),
                                 QStringLiteral("Cannot create Directory for log file. Current directory will be used."),
                                 PromptIcon::None);

    Caption = QStringLiteral("Brackenmoor 32 [MAX inverter support] ") + Version + QStringLiteral(" - by Dravonel Software");
    LastRecordTime = 0;
    BuildWebTables();

    Memo1.clear();
    const QDateTime now = platform_.clock->now();
    TickDateTime = dt::fromDateTime(now);
    Panel3.Caption = dt::dateTimeText(now);
    LoadSettings();
    MoveProgramTimesToToday();

    LastDay = dt::fromDate(now.date());
    Today = LastDay;
    TickTime = dt::fromTime(now.time());
    PreviousTickTime = TickTime;
    LastHourSave = TickTime;

    if (Web.FooterLine >= 0)
        Web.MainPage.setLine(Web.FooterLine, MainPageText::footer(Version));

    Watch = LinkWatch();
    ReadFailed = false;
    PcmFailCount = 0;
    ConnectRecorderTimers();
    WireAutomationTimers();
}

TForm1::~TForm1() { EndPollThreads(); }

void TForm1::MoveProgramTimesToToday()
{
    TDateTime* times[] = {&Dati.TimeAOn,    &Dati.TimeAOff,    &Dati.TimeBOn,    &Dati.TimeBOff,    &Dati.TimeCOn,
                          &Dati.TimeCOff,   &Dati.TimeDOn,     &Dati.TimeDOff,   &Dati.TimeBOnLun,  &Dati.TimeBOnMar,
                          &Dati.TimeBOnMer, &Dati.TimeBOnGio,  &Dati.TimeBOnVen, &Dati.TimeBOnSab,  &Dati.TimeBOnDom,
                          &Dati.TimeBOffLun, &Dati.TimeBOffMar, &Dati.TimeBOffMer, &Dati.TimeBOffGio, &Dati.TimeBOffVen,
                          &Dati.TimeBOffSab, &Dati.TimeBOffDom};
    const TDateTime today = dt::fromDate(platform_.clock->now().date());
    for (TDateTime* t : times) {
        // Round to the millisecond first, so 14:05:29.9999999 (a double's view
        // of 14:05:30) stays 14:05:30, then drop the fraction of a second.
        const QTime tod = dt::toTime(*t);
        const QTime whole(tod.hour(), tod.minute(), tod.second());
        *t = today + dt::fromTime(whole);
    }
}
