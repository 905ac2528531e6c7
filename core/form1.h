#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/controls.h"
#include "core/daily_maxima.h"
#include "core/datetime.h"
#include "core/end_guard.h"
#include "core/line_presence.h"
#include "core/platform.h"
#include "core/timers.h"
#include "core/value_index.h"
#include "automation/forced_thresholds.h"
#include "automation/link_watch.h"
#include "automation/mail_sender.h"
#include "link/form1_link_types.h"
#include "link/pending_request.h"
#include "records/event_log.h"
#include "records/first_record.h"
#include "records/list_models.h"
#include "records/read_interval.h"
#include "records/string_grid.h"
#include "settings/dati.h"
#include "web/access_lines.h"
#include "web/keyed_reply.h"
#include "web/live_time.h"
#include "web/web_tables.h"

class TComm;
class ReadPlot;
class TGview;
struct PollPlan;
namespace csv {
struct Span;
}

// The one object that holds the run-time state the subsystems share. It is not
// a widget: the main window shows its state and forwards clicks to it. Its
// methods live in several files, one group per subsystem.
class TForm1 : public QObject {
    Q_OBJECT
public:
    explicit TForm1(const Platform& platform, QObject* parent = nullptr);
    ~TForm1() override;

    const Platform& platform() const { return platform_; }

    // ---- settings (live record and the dialog's working copy) ----
    TDati Dati;
    TDati DatiEdit;

    // ---- links and polling thread ----
    // The polling thread's progress, marked by the thread and by the exchanges
    // on both links (declared first: it outlives them).
    std::unique_ptr<LinkHeartbeat> Heartbeat;
    std::unique_ptr<TComm> InverterLink;
    std::unique_ptr<TComm> PcmLink;
    std::unique_ptr<ReadPlot> PollThread;
    std::atomic<bool> DisconnectRequested{true};
    // A person's disconnect waits for the polling thread to write the forced
    // thresholds back (RestoreBeforeDisconnect); the link is still open.
    std::atomic<bool> DisconnectRestoring{false};
    LinkWatch Watch;
    bool ReadFailed = false;   // the last status query failed

    // ---- requests: set by buttons, web, dialog and supervisor; served and cleared by the polling thread ----
    PendingRequest RequestSetUti;
    PendingRequest RequestSetSol;
    PendingRequest RequestSetSbu;
    PendingRequest RequestPcmConnect;
    PendingRequest RequestStatus;
    PendingRequest RequestCheck;
    PendingRequest RequestForceOn;
    PendingRequest RequestForceOff;
    PendingRequest RequestRestoreOn;
    PendingRequest RequestRestoreOff;
    PendingRequest RequestApplySettings;
    PendingRequest RequestProtocol;

    // ---- link and protocol state ----
    QString SerialNumber;
    QString ProtocolId;
    bool MainValuesValid = false;
    bool ModeValid = false;
    bool SecondPvPresent = false;
    int ModeUnknownCount = 0;
    bool PcmConnected = false;
    int PcmFailCount = 0;
    bool CommandOk = false;
    QByteArray PreviousMode;
    LinePresence Line;
    int SwitchEvent = 0;
    double LastReadTicks = 0;
    double PreviousReadTicks = 0;
    double ReadInterval = 0;
    ReadIntervalJudge ReadIntervalGaps;

    // ---- value texts of the last replies ----
    QByteArray ModeText;
    QByteArray SourceText;
    QByteArray LoadText;
    QByteArray BatteryStatusText;
    QByteArray OutputPriorityText = "--";
    QString BasicValues[Basic::Count];
    QString OutputPriorityCode = QStringLiteral("0");
    QString OnThreshold = QStringLiteral("54.0");
    QString OffThreshold = QStringLiteral("46.0");
    QString BatteryRatingVoltage = QStringLiteral("46.0");
    QString PcmValues[Pcm::Count];
    QString SecondPvValues[3];
    int StatusBits[8] = {};   // b0, b1, b2 of the last general status reply at 0, 1, 2
    double SecondPvCurrent = 0;
    double SecondPvVoltage = 0;

    // ---- sample sums ----
    double SampleSums[Basic::SummedCount] = {};
    double SampleCount = 0;
    double PcmSums[Pcm::Count] = {};
    double PcmSampleCount = 0;

    // ---- energies and daily maxima ----
    double SolarEnergy24h = 0, LineEnergyApp = 0, LineEnergyAct = 0, BatteryInEnergy24h = 0,
           BatteryOutEnergy24h = 0, LoadEnergy24h = 0;
    double TotalSolarEnergy = 0, TotalLineEnergy = 0;
    double SolarPower = 0;
    DailyMaxima Maxima;

    // ---- the chart viewer (owned by the form) ----
    std::unique_ptr<TGview> Gview;
    QString RelayDnsServer;   // name server of the direct mail relay

    // ---- history of past days (web history pages) ----
    StringGrid HistoryBasicGrid;
    StringGrid HistoryComputedGrid;
    QString HistoryTitle;
    QString HistoryYear, HistoryMonth, HistoryDay;

    // ---- web texts and counters ----
    WebTables Web;
    QByteArray SeriesJson;
    QByteArray GaugesExtentJson;
    QByteArray LastJson;
    int LastRowSent = 0;
    QString WebMessage;
    bool FromWeb = false;
    int BadPasswordCount = 0;
    bool PasswordLocked = false;
    QString LastReadingText;
    QString RefreshText;

    // ---- supervisor times ----
    TDateTime TickDateTime = 0;
    TDateTime LastDay = 0;
    TDateTime Today = 0;
    TDateTime TickTime = 0;
    TDateTime PreviousTickTime = 0;
    TDateTime LastHourSave = 0;
    TDateTime LastRecordTime = 0;
    int StatusTickCount = 0;

    // ---- log file names and totals ----
    QString EnergyLogName, TotalEnergyName, TotalHistoryName, BasicLogName, ComputedLogName;
    QString EventLogName;
    // The day's fallback file in the working folder: the event log goes there
    // when its own file cannot be written (its folders gone since the start).
    QString EventLogFallbackName;
    // The memo holds every line of the fallback file (or there is none): a
    // save may then replace or remove it. Unknown, so false, until the day's
    // log is loaded.
    bool EventLogFallbackHeld = false;
    // An ended day's event log that neither of its files took at midnight;
    // each save tries them again, to that day's own files, and a save during
    // an end puts those they still refuse into the current day's log.
    struct UnsavedEventLog {
        QDate day;
        QStringList lines;
        QString name, fallback;
        bool fallbackHeld;
    };
    std::vector<UnsavedEventLog> UnsavedEventLogs;
    // The event-log lines that no save could write go to stderr once (a
    // service manager's journal keeps them): every line from this id on has
    // not gone yet, but for those in EventLinesTold (an ended day's lines,
    // told at its midnight, put back into the log at the end).
    EventLog::LineId EventLinesToldBefore = 0;
    QList<EventLog::LineId> EventLinesTold;
    QString MonthText;
    QString TotalsStartDate;

    // ---- state flags of the shell and the automation ----
    bool FirstShow = true;
    bool ReallyClose = false;
    bool StartInTray = false;
    QString TrayTipText;
    bool ReArmActive = false;
    bool MailInteractive = false;
    // The user's own "Auto Reconnect", kept while reading on request forces
    // it off (see ReadOnRequestRule).
    bool SavedAutoReConnect = false;
    bool VerboseLog = false;
    // Protected passwords of the settings file that this user's key could not
    // open: read as empty, their stored value stays in the file until the
    // user gives a new password.
    std::vector<QString TDati::*> UndecryptedPasswords;
    // Passwords too long for the settings file whose cut the event log has
    // already told (the running program keeps them whole).
    std::vector<QString TDati::*> CutPasswords;
    // Why the settings file could not be read at start (nothing when it
    // could): the run goes on with the defaults and never writes the file,
    // which still holds the user's settings.
    std::optional<QString> UnreadSettingsFile;
    // What the event log has told of the key file that was left as it is (a
    // file of another user, a mode that cannot be set): told when first
    // found, not again at every save while it lasts.
    QStringList KeyFileWarnings;

    // ---- the event log (the memo of the main window is its view) ----
    EventLog Memo1;

    // ---- published controls of the main window, as state ----
    TButton Connect1{LinkStateCaption(LinkState::Idle)};   // its caption is written by SetLinkState alone
    TCheckBox Test{QStringLiteral("Test mode")};
    TCheckBox ReqByWeb{QStringLiteral("Read variables only when requested by web")};
    TButton Button8{QStringLiteral("Status")};
    TButton Button5{QStringLiteral("set SBU")};
    TButton Button6{QStringLiteral("set SOL")};
    TButton Button7{QStringLiteral("set UTI")};
    TButton Button1{QStringLiteral("Check")};
    TButton GetPR{QStringLiteral("Protocol")};
    TButton Button9{QStringLiteral("Force ON")};
    TButton Button10{QStringLiteral("ForceOFF")};
    TButton PCM{QStringLiteral("PCM60")};
    TPanel Label51{QStringLiteral(".............")};   // output source
    TPanel Panel3;                       // clock
    // The value panels, "---" until the first reading.
    TPanel Label4{kNoReading}, Label5{kNoReading}, Panel6{kNoReading}, Panel25{kNoReading}, Panel7{kNoReading},
        Panel1{kNoReading}, Panel5{kNoReading}, Panel8{kNoReading}, Panel13{kNoReading}, Panel15{kNoReading},
        Panel12{kNoReading}, Panel11{kNoReading}, Panel10{kNoReading}, Panel9{kNoReading},
        Panel14{kNoReading};   // the fifteen basic values, in BasicValues order
    TPanel Panel16{kNoReading}, Panel17{kNoReading}, Panel18{kNoReading}, Panel19{kNoReading}, Panel20{kNoReading},
        Panel21{kNoReading}, Panel26{kNoReading}, Panel27{kNoReading}, Panel28{kNoReading};   // computed
    TPanel Panel22{kNoReading}, Panel23{kNoReading}, Panel24{kNoReading},
        Panel4{kNoReading};   // mode, battery status, load, output priority
    TPanel Panel29{kNoReading}, Panel30{kNoReading}, Panel31{kNoReading}, Panel32{kNoReading},
        Panel33{kNoReading};   // charger values
    TPanel GroupBox3{QStringLiteral("PCM60X (NOT found)")};
    TPanel GroupBox2{QStringLiteral("Computed values")};
    QString Caption;                     // the window caption

    // ---- timers of the main window ----
    std::unique_ptr<TTimer> Timer;          // 1 s supervisor
    std::unique_ptr<TTimer> Timer1;   // first record after connect; also the polling sleep
    std::unique_ptr<TTimer> Timer3;   // periodic record
    std::unique_ptr<TTimer> TimerOff;
    std::unique_ptr<TTimer> TimerConnect;
    std::unique_ptr<TTimer> TimerForce;
    std::unique_ptr<TTimer> TimerRestoreRetry;   // the minute between two tries of a failed restore
    std::unique_ptr<TTimer> TimerAutoReArm;

    // ==== start-up and lifecycle (app/) ====
    void FormCreate();
    void FormShow();
    // Returns true when the program really closes.
    bool FormClose();
    // Every kind of end (File > Close, a termination signal, the desktop's
    // session save, the reboot procedure) takes its turn here first. While
    // another end runs the request is refused: one line in the event log,
    // an empty turn, and nothing else.
    EndGuard::Turn BeginEnd();
    // The same refusal without taking the turn: true, with its line, while an end runs.
    bool RefuseEndRequest();
    // The last steps of an end that ends the program, after its save: the
    // mails get at most mailWaitMs, the end requests still waiting are
    // logged and saved with the mails' lines, and the turn is kept.
    void FinishEnd(EndGuard::Turn& end, int mailWaitMs);
    // Set by the shell's shutdown notice. Before an end's last save: the
    // end requests still waiting (signals that came while a wait served no
    // events) are taken, each refused with its line; returns how many.
    std::function<int()> TakeWaitingEndRequests;
    // After it: a further end request may end the process at once.
    std::function<void()> EndSaved;
    EndGuard Ending;
    void Close1Click();   // to the tray
    void Close2Click();   // File "Close"
    void Close3Click();   // tray "Close"
    void Restore1Click();
    void ApplicationEvents1Minimize();
    void MoveProgramTimesToToday();
    QString TrayTip() const { return TrayTipText; }
    void Button4Click();   // "Clear>>": empties the event log after a question

    // ==== buttons and check boxes of the main window ====
    void Button5Click();   // set SBU
    void Button6Click();   // set SOL
    void Button7Click();   // set UTI
    void Button8Click();   // Status
    void Button1Click();   // Check
    void GetPRClick();     // Protocol
    void Button9Click();   // Force ON
    void Button10Click();  // ForceOFF
    void PCMClick();       // PCM60
    // Setting a box from the code runs its handler when the shown value changes.
    void SetTestChecked(bool checked);
    void SetReqByWebChecked(bool checked);
    void TestClick();
    void ReqByWebClick();

    // ==== settings file (settings/) ====
    void LoadSettings();
    void SaveSettings();
    // ---- settings store ----
    // Sets the record timer's period (Timer3) from Dati.UpdateLog; 200 ms in test mode.
    void SetRecordPeriod();
    // ---- end settings store ----

    // ==== log names and event log (records/) ====
    QString MakeEnergyLogName();
    void MakeBasicLogName();
    void MakeEventLogName();
    void MakeComputedLogName();
    QString MakeTotalEnergyFileName();
    QString MakeTotalEnergyHistoryFileName();
    void LogEvent(const QString& text);
    QString JoinEventLog() const;
    // False when the day's lines reached neither its file nor its fallback.
    bool SaveEventLog();
    void LoadEventLog();
    // The midnight save of the ended day's event log; the memo then starts
    // the new day empty.
    void EndEventLogDay(const QDate& ended);
    // A file a reader did not take whole, copied beside itself before the
    // next save rewrites it, unless an earlier copy holds the parts it left
    // unread (none: the whole file); one event-log line names the copy.
    void KeepUnreadFile(const QString& path, const QList<csv::Span>& unread);

    // ==== web line tables (web/) ====
    void BuildWebTables();

    // ==== energy, recorder and log files (records/) ====
    void ResetAccumulators();
    void ComputeEnergy();
    TDateTime RecordSample();
    bool LoadTotalEnergy();
    void SaveTotalEnergy();
    void AppendEnergyLog();
    void SaveBasicLog();
    bool SaveComputedLog();
    // The day the day's files belong to (LastDay, moved on by the day change
    // only when the clock passes it): their names, the energy line's date and
    // the day of the energies and maxima kept over a restart.
    QDate RecordDate() const;
    // At start, before the names are made: the day the files belong to, the
    // later of the clock's day and the newest day saved (the totals file's
    // day, the daily maxima's), when that is at most one day ahead.
    void SetStartDay();
    QDate NewestSavedDay() const;
    // The recorded day's six energies from its last whole energy-log line
    // and the totals line of that day, shown at once (a day change into a
    // day that may have files).
    void RestoreDayEnergies();
    // The eight daily maxima with their day, in a file of their own beside
    // the totals: written whole at every save of the logs, restored at start
    // only on the same day.
    QString DailyMaximaName = QStringLiteral("Log/DailyMaxima.csv");
    void SaveDailyMaxima();
    bool LoadDailyMaxima();
    // The first record after a connect waits for the first whole cycle.
    FirstRecordWait FirstRecord;
    void FirstRecordCheck();   // a cycle ended or a second passed: the waiting record when due
    // ---- energy, recorder and logs ----
    // The day's rows (the month's for the energy list): the list windows show
    // these models, the log writers dump them, the web replies read them.
    TVariablesList VariablesList;
    TComputedList ComputedList;
    TListEnergy ListEnergy;
    void ConnectRecorderTimers();   // Timer1 and Timer3 to their handlers; the constructor calls it
    void Timer1Timer();             // first record after a connect
    void Timer3Timer();             // periodic record
    bool LoadBasicLog();
    bool LoadComputedLog();
    bool LoadEnergyLog();
    void LoadListLogs();            // at start, after FormCreate: the three lists from their files
    void AppendTotalHistory();
    void ShowComputedHeading();     // "Computed values ( [A]..[B] from <start date> )"
    // ---- end of energy, recorder and logs ----

    // ==== polling thread (link/) ====
    void StartPollThread();
    void StopPollThread();
    // ---- link and polling ----
    // The synchronise call of the device threads (pattern: link/read_plot.h).
    GuiCallQueue MainThreadCalls{this};
    void Synchronize(const std::function<void()>& fn) { MainThreadCalls.run(fn); }
    PollPlan MakePollPlan();
    // Tells the polling thread to end without waiting for it (for the reboot
    // procedure, which runs inside the thread's own mode transaction); the
    // thread is freed once it has ended. PollThread becomes null.
    void DetachPollThread();
    std::vector<std::unique_ptr<ReadPlot>> RetiredPollThreads;
    void ReapRetiredPollThreads();
    // True only while the inverter (or test mode) is connected and polled.
    // While a connect search runs it is false: the link is then the search's,
    // and only the search's own probes (ProbeInverter) may use it.
    bool IsInverterConnected() const { return LinkState_ == LinkState::Inverter; }
    // protocol helpers
    static quint16 ProtocolCrc(const char* data, int length);
    static QString FilterReplyChar(char byte);
    static QString StripLeadingZeros(const QString& text);
    // general status (QPIGS, QPIGS2): polling thread
    void ReadGeneralStatus();
    bool ReadSecondPv();
    // The device half (polling thread) and the GUI half, which publishes the
    // whole transaction at once.
    GeneralStatusExchange ExchangeGeneralStatus();
    void PublishGeneralStatus(const GeneralStatusExchange& x);
    ModeExchange ExchangeMode();
    void PublishMode(const ModeExchange& x);
    // One polling cycle: the charger's status, the inverter's status, second
    // PV input and mode are read, then published together with the energy
    // step in one call.
    void ReadInverterCycle();
    // ...and their GUI-thread parts
    bool ParseGeneralStatus(const QByteArray& reply, int n);
    bool FinishGeneralStatus(const LinkReply& r);   // false: the write failed
    bool FinishSecondPv(const LinkReply& r);
    void AddSampleSums();
    void SimulateGeneralStatus();
    void UpdateLineCounters();
    // mode and serial number (QMOD, QID): any device thread
    void ReadMode();
    // bySearch: asked by the connect search, which owns the link while it searches.
    bool ReadSerialNumber(bool log, bool bySearch = false);
    // stoppedByClose: set when a close ended the attempts before their answer.
    bool ProbeInverter(bool bySearch = false, bool* stoppedByClose = nullptr);
    void DrainLinkInput();
    // ...and their GUI-thread parts
    void FinishMode(const LinkReply& r, double pvCurrent, double chargeCurrent);
    // answered: the mode query got a well-formed reply (false: no reply, refusal, wrong shape or CRC).
    void CountModeWatchdog(bool answered);
    void SimulateMode();
    bool FinishSerialNumber(const LinkReply& r, bool log);
    double SecondPvThird = 0;   // field 3 of the second PV input reply
    // Served for the request flags and the charger poll; they run on the
    // polling thread and follow the transaction pattern of link/read_plot.h.
    void SetPrioritySbu();
    void SetPriorityUtility();
    void SetPrioritySolar();
    void ReadRating();
    void CheckConnection();
    void ForceOn();
    void ForceOff();
    void RestoreOnThreshold();
    void RestoreOffThreshold();
    void ConnectPcm();
    void ReadProtocolId();
    void ApplySettingsFromThread();
    void ReadPcmStatus();
    // The reboot procedure after a hang; GUI thread, called from inside the
    // mode transaction's synchronised part (so it must not wait for the thread).
    // An end of its own: inside another end (its wait finishes the mode
    // exchange under way) it does nothing.
    void RebootAfterHang();
    // Ends the polling threads at once; the destructor calls it first, so no
    // thread outlives any part of the form.
    void EndPollThreads();
    // ---- end of link and polling ----

    // ---- connection state (link/link_state.cpp) ----
    // The one place that says what the program is connected to; the Connect
    // button's caption only shows it.
    enum class LinkState { Idle, Searching, Inverter, ChargerOnly };
    LinkState linkState() const { return LinkState_; }
    // The only writer of the Connect button's caption; emits linkStateChanged.
    void SetLinkState(LinkState state);
    static QString LinkStateCaption(LinkState state);
    // The inverter connected, or a search under way that may connect it
    // (requests queued then are dropped again when the search fails).
    bool InverterOrSearch() const { return LinkState_ == LinkState::Inverter || LinkState_ == LinkState::Searching; }
    Q_SIGNAL void linkStateChanged(TForm1::LinkState state);
    // Connect clicks that arrived while a device job ran, in order; true marks
    // the watchdog's reconnect (logged only once it has really run).
    std::deque<bool> QueuedConnectClicks;
    void RunQueuedConnectClicks();
    // A search connected nothing: every request is cleared. Each one a person
    // asked for is dropped as DropCommands drops it, with "<name> not sent:
    // no inverter found." (the charger's connection: "... the search
    // connected nothing."), its button back and that line to the browser that
    // waits for it; the restores stay due.
    void DropPendingRequests();
    // A search found only the charger: the inverter's requests asked during
    // it are dropped so, with "<name> not sent: only the PCM60X charger is
    // connected."; the charger's connection is left to its thread, and the
    // restores stay due.
    void DropInverterRequests();
    // The link or the program goes: the forces, output priorities and the
    // charger's connection still queued are not sent later (a next
    // connection may be hours away), each with a line "<command> not sent:
    // <why>"; one being served reports its own outcome. The restores stay.
    void DropCommands(const QString& why);
    // In the charger-only state an inverter's request is not queued: true,
    // with its line "<name> not sent: only the PCM60X charger is connected."
    // in the event log and to a browser that waits for it.
    bool RefuseWithoutInverter(PendingRequest& request);
    // A request that ends without being sent: its line "<name> not sent:
    // <why>", its button back and the line to a browser that waits for it.
    QString TellNotSent(PendingRequest& request, const QString& why);   // the line
    // Who asks for a command: a person (a button, the web, a time program)
    // or the automatic re-arm.
    enum class Asker { Person, ReArm };
    // The buttons, the web, time program B and the forces queue their
    // requests here. What was asked last is what the inverter ends on: a
    // person's output priority or force replaces a contradicting one (another
    // priority; Force ON and Force OFF) that the thread has not taken yet,
    // which is dropped as DropCommands drops it, with "<command> not sent:
    // replaced by <command>.". One the thread has taken is served first. The
    // re-arm never undoes a person: its request is the one dropped, with that
    // line, while a contradicting one waits or is served; false then. Other
    // requests replace nothing and are never replaced. In the charger-only
    // state an inverter's request is refused (RefuseWithoutInverter): false.
    bool QueueRequest(PendingRequest& request, RequestTiming timing = RequestTiming::AtOnce,
                      Asker asker = Asker::Person);
    // Polling threads that were told to end and have not yet ended (GUI thread).
    bool PollThreadsEnding() const;
    // Device thread (the connect search): returns once no old polling thread
    // runs any more, so that nothing else uses a link the search opens.
    void WaitForRetiredPollThreads();
    // The real close: ends every polling thread, keeping the window painted;
    // the threads start no further exchange meanwhile. The exchange under way
    // ends at its deadline (at most 3.2 s on a serial line, whatever the line
    // sends); a thread still running after kThreadEndBoundMs has its links
    // closed under it, which cuts any read, and after kThreadEndCutMs more it
    // is left to end on its own (never killed). Without `serveEvents` (the
    // display is gone, so the event loop must not run) the wait serves only
    // the threads' synchronised calls.
    void EndPollThreadsForClose(bool serveEvents = true);
    static constexpr int kThreadEndBoundMs = 6000;
    static constexpr int kThreadEndCutMs = 2000;
    std::atomic<bool> PollClosing{false};
    // The new thread waits (created, not started) until the old ones ended.
    bool PollThreadStartPending = false;
    void StartPendingPollThread();
    // Resumes a parked thread (a main-page request, unticking read-on-request).
    void WakeParkedPollThread();
    // A request queued at once wakes the read-on-request park (the
    // constructor tells every request so).
    void RingForRequests();
    void WakePollThreadForRequests();
    // ---- end of connection state ----

    // ==== connect, display and apply (link/, app/, settings/) ====
    void Connect1Click();
    // The Connect button's toggle. A person's disconnect (restoresFirst)
    // writes back the thresholds that may still be forced before the link
    // closes; a watchdog's leaves them to the reconnect.
    void ToggleConnection(bool restoresFirst);
    void RefreshDisplay();
    void ApplySettings();

    // ---- connect, display, commands and apply ----
    TPanel Label1{QStringLiteral("---")};   // connection status under the Connect button
    // Captions of the basic values (from the settings) and their fixed units.
    TPanel Label2{QStringLiteral("AC Voltage")}, Label3{QStringLiteral("AC Frequency")},
        Label6{QStringLiteral("PV Input Voltage")}, Label47{QStringLiteral("PV Input Current for battt")},
        Label7{QStringLiteral("Battery Voltage")}, Label8{QStringLiteral("Battery Capacity")},
        Label9{QStringLiteral("Charging Current")}, Label10{QStringLiteral("Battery Discharge Current")},
        Label12{QStringLiteral("Output Frequency")}, Label11{QStringLiteral("Output Voltage")},
        Label13{QStringLiteral("Output Apparent Power")}, Label14{QStringLiteral("Output Active Power")},
        Label15{QStringLiteral("Load Percent")}, Label16{QStringLiteral("Inverter Heat Sink Temp")},
        Label17{QStringLiteral("Bus Voltage")};
    TPanel Label24{QStringLiteral("V")}, Label26{QStringLiteral("Hz")}, Label27{QStringLiteral("V")},
        Label48{QStringLiteral("A")}, Label25{QStringLiteral("V")}, Label28{QStringLiteral("%")},
        Label29{QStringLiteral("A")}, Label30{QStringLiteral("A")}, Label36{QStringLiteral("Hz")},
        Label37{QStringLiteral("V")}, Label35{QStringLiteral("VA")}, Label34{QStringLiteral("W")},
        Label33{QStringLiteral("%")}, Label32{QStringLiteral("C")}, Label31{QStringLiteral("V")};
    // Captions and units of the nine computed values (from the settings).
    TPanel Label18{QStringLiteral("Solar Energy (24h)")}, Label19{QStringLiteral("Solar Power")},
        Label20{QStringLiteral("Line Energy (app)")}, Label21{QStringLiteral("Line Energy (act)")},
        Label22{QStringLiteral("[A]Total Solar Energy")}, Label23{QStringLiteral("[B]Total Line Energy")},
        Label53{QStringLiteral("IN Battery Energy (24h)")}, Label55{QStringLiteral("OUT Battery Energy (24h)")},
        Label49{QStringLiteral("LOAD energy (24h)")};
    TPanel Label38{QStringLiteral("kWh")}, Label39{QStringLiteral("W")}, Label40{QStringLiteral("kWh")},
        Label41{QStringLiteral("kWh")}, Label42{QStringLiteral("kWh")}, Label43{QStringLiteral("kWh")},
        Label54{QStringLiteral("kWh")}, Label56{QStringLiteral("kWh")}, Label50{QStringLiteral("kWh")};
    // Connecting (link/connect.cpp). The search is a device job: it opens and
    // probes the ports off the GUI thread and starts polling at its end.
    enum class ConnectOutcome { Failed, Connected, PcmOnly };
    struct ConnectSearchInputs {
        bool autoSearch = false;
        std::optional<int> comPortIndex;   // nothing: the setting names no port
        QString comPort;
    };
    std::shared_ptr<class UsbBus> UsbDevices;   // the USB HID devices tried; null: hidapi
    std::shared_ptr<class DeviceJob> SearchJob;
    bool PortSearchRunning() const;
    bool SearchCancelled() const;
    // GUI thread: ends a search under way and waits for it (the real close).
    void CancelPortSearch();
    bool StartDeviceJob(std::function<void()> job, std::function<void()> done);
    void ConnectTestMode();
    ConnectOutcome RunConnectSearch(const ConnectSearchInputs& in);   // device thread
    ConnectOutcome RunUsbSearch();                                    // device thread
    void FinishConnect(ConnectOutcome outcome);
    void StartPollingAfterConnect(LinkState state);
    void FinishConnectClick();
    // With restoresFirst, while a threshold forced on this inverter may still
    // hold its forced value and a polling thread runs, the thread writes it
    // back first (within a force's 8 s too) and then ends the disconnect: the
    // window does not wait meanwhile, it reads "Disconnecting..." and the
    // Connect button waits. Otherwise the link closes at once.
    void Disconnect(bool restoresFirst = false);
    // The link closes and the state goes Idle (GUI thread).
    void FinishDisconnect();
    // Polling thread: the restores of a person's disconnect, then its end.
    // An end that came first sends them itself.
    void RestoreBeforeDisconnect();
    // The polling thread starts no further exchange of its own: the program
    // closes, or a disconnect waits for its restores.
    bool LinkClosing() const { return PollClosing || DisconnectRestoring; }
    // Any thread: with connect true looks for the charger and leaves its port
    // open when found; with connect false closes the charger link.
    bool SearchPcmPort(bool connect);
    bool ProbePcm(const std::function<bool()>& stop);   // device thread; no try once `stop` says so
    // Device thread: opens each COM port that exists on `link` in turn and
    // probes it. `port`: the first one the probe accepted, left open, else 0;
    // `missed`: a port was there but gave no device: another program holds
    // it ("Busy."), or it opened and its probe failed (then `onMiss` ran).
    struct PortScan {
        int port = 0;
        bool missed = false;
    };
    PortScan ScanComPorts(TComm& link, const QString& search, const QString& device,
                          const std::function<bool()>& stop, const std::function<bool()>& probe,
                          const std::function<void()>& onMiss = nullptr);
    void LogFromDevice(const QString& text);
    struct SearchGuardT {
        TForm1* form;
        ~SearchGuardT();
    };
    SearchGuardT SearchGuard{this};     // a search ends before the links go away
    // Commands (link/commands.cpp); the transactions run on a device thread.
    void QueueCommand(TButton& button, PendingRequest& request);
    bool SetOutputPriority(const QString& text);
    void SetPriorityWithRetries(int which);
    bool ParseRating(const QByteArray& reply, int n);
    bool QueryProtocolId(TComm& link);
    // Applying settings (settings/apply_settings.cpp).
    void RestartWebServer();
    // The dialog follows the working copy (its boxes and its Apply button).
    Q_SIGNAL void settingsDialogBoxesChanged();
    // An apply made between two polling cycles has finished: the dialog
    // disables Apply and enables its pages again.
    Q_SIGNAL void settingsAppliedFromThread();

    // ---- PCM60X charger (link/pcm_status.cpp, link/pcm_search.cpp) ----
    // The poll's GUI-thread part: judges the reply, counts failures; true when
    // the charger was just given up (the caller closes its link).
    bool FinishPcmStatus(const LinkReply& r);
    // The poll's device half (polling thread) and its GUI half; the GUI half
    // returns true when the charger was just given up.
    PcmStatusExchange ExchangePcmStatus();
    bool PublishPcmStatus(const PcmStatusExchange& x);
    bool ParsePcmStatus(const QByteArray& reply, int n);
    // A whole charger status reply: "(", not a refusal, right CRC, seven fields.
    void SimulatePcmStatus();
    // PcmValues 0, 1, 2, 5 and 6 to "0", shown in the five charger panels at once.
    void ClearPcmValues();
    enum class PcmFound { Yes, No, Busy };   // Busy: another search holds the charger link
    // Any device thread: one guarded search. A live charger keeps its link:
    // unasked while its polls are answered, asked on it (QPI) while they fail.
    PcmFound FindPcm(const std::function<bool()>& stop);
    std::atomic<bool> PcmSearchActive{false};
    // A web command waits for the outcome of the "PCM60" search that runs
    // as a device job (GUI thread).
    bool PcmSearchTellsWeb = false;
    // A polling thread runs and serves the request flags (not parked for a disconnect).
    bool PollThreadServesRequests() const;
    // ---- end of PCM60X charger ----

    // ---- web server ----
    // (The web types are named with their class keys so that this header
    // needs none of the server's headers.)
    struct WebServerDeleter {
        void operator()(class WebServer* server) const;
    };
    std::unique_ptr<class WebServer, WebServerDeleter> IdHTTPServer1;
    quint16 HttpPortWanted = 0;   // the port the settings ask for
    bool HttpDisabled = false;    // the settings dialog's "Disable HTTP" (not saved)
    bool HttpLoopbackOnly = false;   // the last start listened on 127.0.0.1 alone
    // Starts (or restarts) the server on the port (0: any free port), on
    // every local address or, for tests, on 127.0.0.1 alone. False with the
    // reason in *error when the port cannot be bound; the server is then stopped.
    bool StartWebServer(quint16 port, QString* error = nullptr, bool loopbackOnly = false);
    void StopWebServer();
    bool WebServerActive() const;
    quint16 WebServerPort() const;   // the port listened on, 0 when stopped
    // Stops the server and starts it on the port (on the addresses of the last
    // start) unless HTTP is disabled. False with the reason when the port
    // cannot be bound.
    bool MoveWebServerToPort(quint16 port, QString* error = nullptr);
    // "Disable HTTP": stops the server at once; cleared, starts it again on the wanted port.
    bool SetHttpDisabled(bool disabled, QString* error = nullptr);
    // The day's recorded rows that the live data reads: the Basic and
    // Computed Variables lists (null: no list to read).
    const StringGrid* WebBasicRows = &VariablesList.Grid;
    const StringGrid* WebComputedRows = &ComputedList.Grid;
    // Gives a parked polling thread one cycle (read-on-request mode).
    void WakePollThreadForWeb();
    // Requests.
    void IdHTTPServer1CommandGet(const struct WebRequest& request, QByteArray& reply);
    QByteArray DataLogCommandsJson(const QString& timeText, const QString& dateText);   // hands out WebMessage once
    QByteArray DataGaugesJson(const QDateTime& now) const;
    // Built again only when one of its values changes (the time once a second).
    QByteArray DataGaugesJson(const QString& timeText, const QString& dateText) const;
    QByteArray BuildDataGaugesJson(const QString& timeText, const QString& dateText) const;
    mutable KeyedReply GaugesReply;
    LiveTime WebTime;   // the live routes' time texts, read once a second
    QByteArray InverterStatusText() const;
    void StoreHistoryDate(const QByteArray& formText);
    // Commands.
    QByteArray RunWebCommand(const QByteArray& formText, const QDateTime& requestTime);
    // The web message and the outcomes of queued requests (web/web_outcomes.cpp).
    bool WebMessageKept = false;   // the web message holds a text not fetched yet that stays
    // Where the web message holds the event log that "LOG" sent, not fetched yet.
    qsizetype WebLogAt = -1;
    qsizetype WebLogLength = 0;
    void PostWebMessage(const QString& text, bool keep = false);
    // The whole event log for the page, in place of one sent before it that
    // no page has fetched yet.
    void PostEventLogToWeb();
    // Puts the outcome of the request into the web message when a web command
    // queued it (or a web command runs now); true when it did.
    bool TellWebOutcome(PendingRequest& request, const QString& text);
    QString TakeWebMessage();   // hands the web message out once
    void AnswerExeRequest(QByteArray& reply);
    static void AppendParagraph(const QByteArray& text, QByteArray& reply);
    // Live data.
    void BuildDataSeries();
    void BuildDataBar();
    void BuildDataLast();
    void BuildGaugesExtent();
    static QString CellValueText(const QString& cell);
    // The event-log lines of web requests: main-page clients, page accesses.
    WebAccessLines WebAccess{Memo1};
    void NoteWebClient(const QString& address);
    void LogWebAccess(WebAccessLines::Kind kind);
    // History pages.
    void SelectHistoryDay(int step);
    QByteArray BuildHistoryData(const StringGrid& basic, const StringGrid& computed) const;
    bool FindHistoryBasicLog(int day, int month, int year, QString* path) const;
    bool FindHistoryComputedLog(int day, int month, int year, QString* path) const;
    void LoadHistoryBasicLog(const QString& path, StringGrid& grid) const;
    void LoadHistoryComputedLog(const QString& path, StringGrid& grid) const;

    // ---- automation ----
    // Attempts left while the automatic re-arm runs; -1 once it has ended.
    int ReArmAttemptsLeft = 0;
    // Hooks the automation timers to their handlers; called once by the constructor.
    void WireAutomationTimers();
    // The 1-second supervisor and its steps (automation/supervisor.cpp, link_watchdog.cpp, line_events.cpp).
    void TimerTimer();
    void StallWatchdog(bool giveUp);
    void BadDataWatchdog(bool giveUp);
    void ReportSwitchEvent();
    void CheckLineFault();
    void ShowLineWarning(bool lineDown);   // the energy-flow heading of the main web page
    // Time programs and the charger's automatic start (automation/time_programs.cpp, charger_autostart.cpp).
    static bool TimeCrossed(TDateTime tickTime, TDateTime previousTickTime, TDateTime programmed);
    void StartPcmByTime();
    void StartPcmByPvVoltage();
    void RunTimeProgramA();
    void RunTimeProgramB();
    // Hourly and daily rollover and the totals date (automation/rollover.cpp).
    void HourChange();
    void DayChange();
    void TotalsHistoryDate();
    // Force ON / OFF, threshold restore and re-arm (automation/output_switching.cpp, auto_rearm.cpp);
    // ForceOn, ForceOff and the two restores are declared with the polling thread's served calls.
    // The buttons and the web queue at once; the re-arm for the next cycle.
    enum class ForceQueued { Yes, NotConnected, GaveWay };
    ForceQueued QueueForceOn(Asker asker = Asker::Person);
    bool QueueForceOff();
    // "PBDV" (On) or "PBCV" (Off), with what the inverter answered (polling thread).
    ThresholdReply SendThreshold(ForcedThresholds::Kind kind, const QString& value);
    static constexpr int kThresholdReplyCapacity = 20;
    // The forced thresholds, their originals and the restores due.
    ForcedThresholds Forced;
    // Queues the restores due (the 8 s are up, or a connection came back).
    void QueueDueRestores();
    // The program ends (close, shutdown save, reboot procedure), the polling
    // thread no longer uses the link: every threshold still forced is written
    // back now, while connected and not in test mode; a warning for each that
    // cannot be, unless its failure was reported already. GUI thread; the
    // frames go out on a thread of their own, each waited for up to its
    // exchange's deadline (past it, with a margin for a loaded machine, the
    // link is closed, which cuts the exchange).
    void RestoreForcedThresholds();
    void TimerForceTimer();
    // A failed restore is tried again while this inverter is connected and
    // polled: after an answered cycle (the cycle calls QueueRestoreRetries),
    // and while reading on request when the minute is up.
    void QueueRestoreRetries();
    void TimerRestoreRetryTimer();
    void StartAutoReArm();
    void TimerAutoReArmTimer();
    int ReArmAttempts() const;
    int ReArmIntervalMinutes() const;
    int ReArmPowerThreshold() const;
    // Reconnect after a watchdog disconnect and the end of a hold (automation/reconnect.cpp).
    void TimerConnectTimer();
    void TimerOffTimer();
    // ---- mail (automation/mail.cpp and mail_*.cpp) ----
    // One mail to the configured address. It is queued and sent by the mail
    // worker, so the call never waits for the network; its progress and
    // outcome reach the event log (and, when interactive, testMailFinished)
    // later on the GUI thread. 1: queued; 0: refused at once (settings not
    // usable), with its outcome already logged and reported.
    // Virtual so that tests can see every mail the program asks for.
    virtual int SendMail(const QString& text, bool interactive, const QString& attachment);
    // Waits up to ms for the queued mails (the shutdown save); their outcome
    // lines are logged before it returns. True when none is left.
    bool WaitForMails(int ms);
    // The program ends (after its last full save): the mails get at most ms
    // to go out, each one left is logged as not sent, and the event log is
    // saved again when a mail's line came in.
    void EndMails(int ms);
    // How mails connect (tests point them at local servers); read when the
    // first mail starts the worker, or by SetMailSender.
    MailTransportOptions MailOptions;
    // Replaces the sender of the mails that follow (tests: a fake, or the
    // real one with other options); the mails still queued are dropped.
    void SetMailSender(std::unique_ptr<MailSender> sender);
    // Progress and outcome of a mail, on the GUI thread.
    void RelayDirectSMTPStatus(MailStep step);
    void MailFinished(const MailResult& result, bool interactive);
    struct MailQueueDeleter {
        void operator()(class MailQueue* queue) const;
    };
    std::unique_ptr<class MailQueue, MailQueueDeleter> Mailer;   // created by the first mail
    // The outcome of each test mail, once per mail: "Success!", "Failed.",
    // "Failed in connecting to SMTP." or "Wrong Address.". The settings
    // dialog shows it in its progress label and enables its test button.
    Q_SIGNAL void testMailFinished(const QString& outcome);
    // ---- end of mail ----
    // ---- rollover, totals history, reboot and shutdown save (automation/) ----
    // The energy log line of a given day (the first tick of a new day still
    // writes the ended day's energies, so they carry that day's date).
    void AppendEnergyLogFor(const QDate& day);
    // At start: the first totals date (start date plus whole periods) on or
    // after today; past today when today's line is already in the history.
    void ComputeNextTotalsDate();
    // The next totals date from today for a start date and period (invalid
    // without a period or a valid start): the one rule for start-up and the
    // settings dialog.
    QDate NextTotalsDate(const QString& startText, int period) const;
    bool TotalsHistoryHasLineOf(const QDate& day) const;
    // The saves of the hourly save, the reboot procedure, File > Close and the
    // shutdown, by the log options; the energy line is the recorded day's
    // (RecordDate). When a save after the event log's logged a line (its
    // failure), the event log is written once more, last.
    void SaveLogsAndTotals();
    // The desktop's session save: the shutdown save, as an end of its own
    // (BeginEnd), so nothing when it comes inside another end.
    void SaveOnEndSession();
    // The shutdown save (a termination signal's end or the desktop's session
    // save): logs "Save data due to Windows Shutdown" and saves. Every end
    // saves, also after an earlier one (a logout the user cancelled): what was
    // logged since then, the restores' lines among them, must reach the disk.
    void SaveForShutdown();
    bool EndSessionSaved = false;   // a shutdown save has run (it never stops a later one)
    // At the program's end: EndMails (tests replace it).
    std::function<void(int ms)> WaitForQueuedMail;
    static constexpr int kMailWaitAtEndMs = 4000;
    // The limit of restarts was reported for the hang under way; cleared by a
    // valid mode reply, so the next hang is reported again.
    bool HangReportedAtLimit = false;
    // Asks the platform to restart the PC in 30 s; false when refused.
    bool RebootPc(const QString& message);
    // No restart follows the reboot procedure: a real disconnected state.
    void StayDisconnectedAfterHang();
    // The system accepted the restart and then failed to carry it out.
    void RestartFailedLater();
    // ---- end of rollover, totals history, reboot and shutdown save ----

    // Tells the window that shown state changed.
    void NotifyDisplay() { emit displayChanged(); }

    // ---- settings dialog, menus and tray ----
    void Graphics1Click();   // View "Graphics"
    void Help1Click();       // "?" "Help"
    // ---- end of settings dialog, menus and tray ----

signals:
    void settingsDialogReload();     // the dialog's working copy was refilled from the live settings
    void displayChanged();
    void trayRequested(bool show);   // true: hide the window and show the tray icon
    void closeRequested();           // the form asks its window to close

private:
    Platform platform_;
    LinkState LinkState_ = LinkState::Idle;
};
