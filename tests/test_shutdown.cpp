// The save when the system ends the program: a termination signal reaches the
// event loop, the logs and totals are saved at every end, and the program
// ends with 0 within a bound, whatever the line does.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/qt_prompt.h"
#include "app/shutdown_notice.h"
#include "app/startup.h"
#include "core/end_guard.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "records/log_names.h"
#include "support/http_test_client.h"
#include "support/mail_capture.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"
#include "support/xvfb_child.h"

namespace {

class Shutdown : public SupervisedFormTest {
protected:
    void SetUp() override
    {
        SupervisedFormTest::SetUp();
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        TDati& d = form->Dati;
        d.LogEnergy = d.LogBasic = d.LogComputed = d.LogEvent = true;
        form->TotalSolarEnergy = 42.5;
        form->SolarEnergy24h = 3.25;
    }
    void expectSavedOnce()
    {
        EXPECT_EQ(messages().count(QStringLiteral("Save data due to Windows Shutdown")), 1);
        EXPECT_TRUE(readAll(form->EventLogName).contains("Save data due to Windows Shutdown"));
        EXPECT_EQ(readAll(form->EnergyLogName).count('\n'), 1);
        EXPECT_TRUE(QFile::exists(form->BasicLogName));
        EXPECT_TRUE(QFile::exists(form->ComputedLogName));
        EXPECT_TRUE(readAll(QStringLiteral("Log/EnergyTotalSolar.csv")).contains(",42.500,"));
    }
};

// A signal's bit in one of the masks of /proc/PID/status ("SigCgt", "SigBlk").
bool signalInMask(qint64 pid, const QByteArray& mask, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const QByteArray field = mask + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return (line.mid(field.size()).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}

// /proc tells when the program handles the signal itself (it is then past its start).
bool catchesSignal(qint64 pid, int signalNumber) { return signalInMask(pid, "SigCgt", signalNumber); }

// A save of the end that fails, and the lines that must be on disk after
// the end. The path (below the working folder) is made a folder; "Log"
// itself is made a plain file, its tree gone while the program ran.
struct FailedSave {
    const char* name;
    QString (*breaks)(const QDate& day);
    std::vector<const char*> lines;
};

const FailedSave kFailedSaves[] = {
    {"computed log", [](const QDate& day) { return datedLogPath(DatedLog::Computed, day).path(); },
     {"Error writing Computed Values."}},
    {"totals", [](const QDate&) { return QStringLiteral("Log/EnergyTotalSolar.csv"); },
     {"Error writing Total Energy Log."}},
    {"daily maxima", [](const QDate&) { return QStringLiteral("Log/DailyMaxima.csv"); },
     {"Error writing Log/DailyMaxima.csv."}},
    {"Log a plain file", [](const QDate&) { return QStringLiteral("Log"); },
     {"Error writing Energy Log.", "Error writing general values.", "Error writing Computed Values.",
      "Error writing Total Energy Log.", "Error writing Log/DailyMaxima.csv."}},
};

void PrintTo(const FailedSave& save, std::ostream* os) { *os << save.name; }

void breakSave(const QString& root, const FailedSave& save, const QDate& day)
{
    const QString relative = save.breaks(day);
    const QString path = root + QLatin1Char('/') + relative;
    if (relative == QLatin1String("Log")) {
        ASSERT_TRUE(QDir(path).removeRecursively());
        writeFile(path, "not a folder");
        return;
    }
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
}

// The day's event log as the end left it: in its folder, or in the working
// folder's fallback file when the folder is gone.
QByteArray endedEventLog(const QString& root, const QDate& day)
{
    const DatedLogPath p = datedLogPath(DatedLog::Event, day);
    const QString own = root + QLatin1Char('/') + p.path();
    return readAll(QFileInfo(own).isFile() ? own : root + QLatin1Char('/') + p.fallback);
}

// `totals`: the seven fields of the totals line that the end tried to write.
void expectFailuresOnDisk(const QString& root, const QDate& day, const FailedSave& save, const QString& totals)
{
    const QByteArray log = endedEventLog(root, day);
    for (const QByteArray line : save.lines) {
        EXPECT_TRUE(log.contains("] " + line + " \r\n")) << line.constData() << "\n" << log.constData();
        if (line != "Error writing Total Energy Log.") continue;
        // The line that could not be written follows its error, whole, and
        // goes to no file of another name.
        const QRegularExpression whole(QRegularExpression::escape(QStringLiteral("] ") + QString::fromLatin1(line) +
                                                                  QStringLiteral(" \r\n[")) +
                                       QStringLiteral("[^]\r\n]+") +
                                       QRegularExpression::escape(QStringLiteral("] Total Energy Log not written: ") +
                                                                  totals + QStringLiteral(" \r\n")));
        EXPECT_TRUE(whole.match(QString::fromUtf8(log)).hasMatch()) << log.constData();
        EXPECT_EQ(QDir(root).entryList({QStringLiteral("*Total*")}, QDir::Files), QStringList());
    }
}

} // namespace

// One turn at a time; a refused request holds nothing, and the turn goes
// back when the end that holds it returns (however it was passed on), unless
// that end ended the program.
TEST(EndGuard, OneTurnAtATimeGivenBackWhenItsEndReturns)
{
    EndGuard guard;
    EXPECT_FALSE(guard.underWay());
    {
        EndGuard::Turn first = guard.begin();
        ASSERT_TRUE(first);
        EXPECT_TRUE(guard.underWay());
        {
            const EndGuard::Turn second = guard.begin();
            EXPECT_FALSE(second);
        }
        EXPECT_TRUE(guard.underWay());   // the refused turn gave nothing back
        EndGuard::Turn passedOn(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(passedOn);
        EXPECT_FALSE(guard.begin());
    }
    EXPECT_FALSE(guard.underWay());
    EXPECT_FALSE(guard.over());
    {
        EndGuard::Turn last = guard.begin();
        ASSERT_TRUE(last);
        last.keep();   // this end ends the program
        EXPECT_FALSE(last);
    }
    EXPECT_TRUE(guard.underWay());
    EXPECT_TRUE(guard.over());
    EXPECT_FALSE(guard.begin());
}

// A logout the user cancelled lets the program go on: the end that follows,
// of either kind, saves again with what was logged since. That end ends the
// program and keeps its turn: a request still served before the event loop
// stops (a second signal in the pipe, a File > Close, the session's save)
// changes nothing but its line, and the line reaches the disk.
struct LaterEnd {
    const char* name;
    bool signal;
};

void PrintTo(const LaterEnd& end, std::ostream* os) { *os << end.name; }

class ShutdownAfterACancelledLogout : public Shutdown, public ::testing::WithParamInterface<LaterEnd> {};

TEST_P(ShutdownAfterACancelledLogout, TheNextEndSavesAgainAndIsTheLast)
{
    form->SaveOnEndSession();   // the desktop's notice: saved, asking nothing
    expectSavedOnce();
    EXPECT_TRUE(fp.prompt.boxes.empty());

    ShutdownNotice notice;
    ASSERT_TRUE(notice.active());
    wireShutdownSave(notice, *form);
    const QString later = QStringLiteral("A line after the logout");
    form->LogEvent(later);
    if (GetParam().signal) {
        // Through the handler and the program's event loop, which the end leaves with 0.
        EXPECT_EQ(raiseInsideEventLoop(SIGTERM), 0);
    } else {
        form->ReallyClose = true;
        ASSERT_TRUE(form->FormClose());
    }
    const int saveLines = GetParam().signal ? 2 : 1;
    EXPECT_EQ(messages().count(QStringLiteral("Save data due to Windows Shutdown")), saveLines);
    EXPECT_TRUE(readAll(form->EventLogName).contains(later.toUtf8()));
    EXPECT_EQ(readAll(form->EnergyLogName).count('\n'), 2);
    const size_t boxes = GetParam().signal ? 0 : 1;   // only the close's own question
    EXPECT_EQ(fp.prompt.boxes.size(), boxes);

    endProgramForShutdown(*form, 0);
    form->ReallyClose = true;
    EXPECT_FALSE(form->FormClose());
    form->SaveOnEndSession();
    EXPECT_EQ(messages().count(QStringLiteral("Save data due to Windows Shutdown")), saveLines);
    EXPECT_EQ(readAll(form->EnergyLogName).count('\n'), 2);
    EXPECT_EQ(fp.prompt.boxes.size(), boxes);
    EXPECT_EQ(readAll(form->EventLogName).count("End request ignored: an end is already under way."), 3);
}

const LaterEnd kLaterEnds[] = {{"TerminationSignal", true}, {"FileClose", false}};

INSTANTIATE_TEST_SUITE_P(EveryEnd, ShutdownAfterACancelledLogout, ::testing::ValuesIn(kLaterEnds),
                         [](const auto& info) { return std::string(info.param.name); });

class ShutdownFailedSave : public Shutdown, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(ShutdownFailedSave, FileCloseLeavesTheFailureOnDisk)
{
    const QDate day(2026, 3, 14);
    breakSave(QDir::currentPath(), GetParam(), day);
    form->ReallyClose = true;
    ASSERT_TRUE(form->FormClose());
    expectFailuresOnDisk(QDir::currentPath(), day, GetParam(),
                         QStringLiteral("14/03/2026,14/03/2026,42.500,0.000,0.000,0.000,0.000"));
}

INSTANTIATE_TEST_SUITE_P(EverySave, ShutdownFailedSave, ::testing::ValuesIn(kFailedSaves),
                         [](const ::testing::TestParamInfo<FailedSave>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

TEST_F(Shutdown, ASignalEndsTheProgramEvenWithAMessageBoxOpen)
{
    int waitedMs = -1;
    form->WaitForQueuedMail = [&](int ms) { waitedMs = ms; };
    ShutdownNotice notice;
    ASSERT_TRUE(notice.active());
    wireShutdownSave(notice, *form);
    QTimer::singleShot(300, [] { ::raise(SIGTERM); });
    QtPrompt prompt;
    const PromptAnswer answer = prompt.ask(QStringLiteral("Brackenmoor"), QStringLiteral("Close Brackenmoor?"),
                                           PromptIcon::Question, PromptButtons::YesNo);
    EXPECT_EQ(answer, PromptAnswer::No);   // a box ended under the user agrees to nothing
    expectSavedOnce();
    EXPECT_FALSE(form->Timer->enabled());   // no hourly save after the shutdown save
    EXPECT_GT(waitedMs, 0);
    EXPECT_LE(waitedMs, 5000);
}

// The display connection is lost (Qt then ends the process): the run is
// saved once, with a line that says why, whatever end it cuts. An end cut
// before its save is carried out; after an end's last save only the line
// is saved. No end can follow.
enum class EndUnderWay { None, CutBeforeItsSave, PastItsLastSave };

struct LostDisplayCut {
    const char* name;
    EndUnderWay end;
};

void PrintTo(const LostDisplayCut& cut, std::ostream* os) { *os << cut.name; }

class ShutdownLostDisplay : public Shutdown, public ::testing::WithParamInterface<LostDisplayCut> {};

TEST_P(ShutdownLostDisplay, SavesTheRunOnceWithItsLine)
{
    std::optional<EndGuard::Turn> cut;   // a signal's end in its wait, which never resumes
    if (GetParam().end == EndUnderWay::CutBeforeItsSave) cut.emplace(form->BeginEnd());
    if (GetParam().end == EndUnderWay::PastItsLastSave) endProgramForShutdown(*form, 0);
    endProgramForLostDisplay(*form, 0);
    expectSavedOnce();
    const QByteArray log = readAll(form->EventLogName);
    const qsizetype lost = log.indexOf("] Display connection lost: the program ends. \r\n");
    ASSERT_GE(lost, 0) << log.constData();
    if (GetParam().end != EndUnderWay::PastItsLastSave) {
        EXPECT_LT(lost, log.indexOf("Save data due to Windows Shutdown"));   // the save is the lost display's
    }
    EXPECT_TRUE(form->Ending.over());
    EXPECT_FALSE(form->Timer->enabled());
    endProgramForShutdown(*form, 0);
    endProgramForLostDisplay(*form, 0);
    expectSavedOnce();
}

const LostDisplayCut kLostDisplayCuts[] = {{"NoEndUnderWay", EndUnderWay::None},
                                           {"AnEndCutBeforeItsSave", EndUnderWay::CutBeforeItsSave},
                                           {"AnEndPastItsLastSave", EndUnderWay::PastItsLastSave}};

INSTANTIATE_TEST_SUITE_P(EveryMoment, ShutdownLostDisplay, ::testing::ValuesIn(kLostDisplayCuts),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The program, copied into a temporary folder with its settings file beside
// it, started with these ports and stopped by its process id.
struct ProgramRun {
    QTemporaryDir dir;
    QProcess p;
    std::function<void(const QDir&)> beforeStart;   // changes the folder once it is laid out
    QStringList unset;                               // taken out of its environment

    // `source`: the program copied and started, the real one or this test
    // program, whose child tests run the program's own start and end.
    bool start(const QByteArray& ini, const QString& ports, const QString& source = QStringLiteral(BRACKENMOOR_PROGRAM),
               const QStringList& args = {}, const QProcessEnvironment& extra = {})
    {
        if (!dir.isValid()) return false;
        const QFileInfo from(source);
        const QString program = dir.filePath(from.fileName());
        if (!QFile::copy(source, program)) return false;
        writeFile(dir.filePath(from.completeBaseName() + QStringLiteral(".INI")), ini);
        QDir(dir.path()).mkpath(QStringLiteral("Log"));
        writeFile(dir.filePath(QStringLiteral("Log/EnergyTotalSolar.csv")),
                  "01/01/2020,01/01/2020,1234.500,7.001,0.000,0.000,0.000\r\n");
        if (beforeStart) beforeStart(QDir(dir.path()));
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BRACKENMOOR_NO_REBOOT"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("BRACKENMOOR_PORTS"), ports);
        env.insert(extra);
        for (const QString& name : unset) env.remove(name);
        p.setProcessEnvironment(env);
        p.start(program, args);
        return p.waitForStarted(10000);
    }
    QByteArray eventLog() const
    {
        const QDate today = QDate::currentDate();
        return readAll(dir.filePath(QStringLiteral("Log/LogEvent/%1/%2/%3/EventLog%3-%2-%1.txt")
                                        .arg(today.year())
                                        .arg(today.month())
                                        .arg(today.day())));
    }
    // `shutdownSaves`: a signal's end logs its save; File > Close saves
    // without a line. A link in use has added to the totals.
    void expectSaved(int shutdownSaves = 1, bool linkInUse = false)
    {
        const QByteArray events = eventLog();
        EXPECT_EQ(events.count("] Save data due to Windows Shutdown \r\n"), shutdownSaves) << events.constData();
        EXPECT_TRUE(events.endsWith("\r\n"));
        const QByteArray totals = readAll(dir.filePath(QStringLiteral("Log/EnergyTotalSolar.csv")));
        EXPECT_TRUE(totals.startsWith("01/01/2020,")) << totals.constData();
        if (linkInUse)
            EXPECT_GE(totals.split(',').value(2).toDouble(), 1234.5);
        else
            EXPECT_TRUE(totals.contains(",1234.500,7.001,"));
        EXPECT_TRUE(totals.endsWith("\r\n"));
        EXPECT_EQ(totals.count(','), 6);
    }
};

} // namespace

TEST(ShutdownProgram, TerminationSignalsSaveEverythingAndExitWithZero)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        ProgramRun run;
        ASSERT_TRUE(run.start("[Http]\r\nPort=none\r\n", QStringLiteral("COM1=/nonexistent")));
        ASSERT_TRUE(waitUntil([&] { return catchesSignal(run.p.processId(), signalNumber); }, 20000));
        ::kill(pid_t(run.p.processId()), signalNumber);
        ASSERT_TRUE(run.p.waitForFinished(20000));
        EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.p.exitCode(), 0);
        run.expectSaved();
    }
}

// Each save after the event log's fails at a termination signal: its line
// (and the totals line it could not write) is in the day's event log, or in
// its fallback file when the whole "Log" folder went.
TEST(ShutdownProgram, ASaveThatFailsAtASignalIsLoggedOnDisk)
{
    for (const FailedSave& save : kFailedSaves) {
        SCOPED_TRACE(save.name);
        ProgramRun run;
        ASSERT_TRUE(run.start("[Http]\r\nPort=none\r\n", QStringLiteral("COM1=/nonexistent")));
        ASSERT_TRUE(waitUntil([&] { return catchesSignal(run.p.processId(), SIGTERM); }, 20000));
        const QDate day = QDate::currentDate();
        breakSave(run.dir.path(), save, day);
        ::kill(pid_t(run.p.processId()), SIGTERM);
        ASSERT_TRUE(run.p.waitForFinished(20000));
        EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.p.exitCode(), 0);
        expectFailuresOnDisk(run.dir.path(), day, save,
                             QStringLiteral("01/01/2020,") + day.toString(QStringLiteral("dd/MM/yyyy")) +
                                 QStringLiteral(",1234.500,7.001,0.000,0.000,0.000"));
    }
}

namespace {

// The program connected to an inverter whose line babbles in place of the
// status reply (a stray byte every 0.8 s, at the real pace), inside that read.
void startInsideABabbledRead(SimInverter& sim, ProgramRun& run, const QProcessEnvironment& extra = {})
{
    ASSERT_TRUE(sim.ok());
    sim.setByteDelayUs(SimInverter::kByteUs2400);
    sim.setResponseDelayMs(50);
    sim.injectFault(SimDevice::Fault::Babble, 1000, "QPIGS");
    ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\n[Http]\r\nPort=none\r\n",
                          QStringLiteral("COM1=") + sim.slavePath(), QStringLiteral(BRACKENMOOR_PROGRAM), {}, extra));
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QPIGS"); }, 60000));
    QThread::msleep(300);   // inside the babbled read
}

} // namespace

// The signal that comes during a babbled read ends the program, saved,
// within the read's deadline.
TEST(ShutdownProgram, ASignalDuringABabblingReplySavesAndEndsWithinTheReadsDeadline)
{
    SimInverter sim;
    ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(startInsideABabbledRead(sim, run));
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(run.p.processId()), SIGTERM);
    ASSERT_TRUE(run.p.waitForFinished(20000));
    const qint64 took = t.elapsed();
    RecordProperty("exitMs", int(took));
    EXPECT_LT(took, LinkHeartbeat::exchangeDeadlineMs(200, TComm::kSerialQuietMs) + 1500);
    EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.p.exitCode(), 0);
    run.expectSaved();
    EXPECT_TRUE(run.eventLog().contains("Connected to COM1 port and Inverter."));
}

// Ctrl-C pressed again and again (0.3 s apart) while the end waits for the
// babbled read: one end, one save, one energy line, and the end takes no
// longer than one; each further signal leaves one line.
TEST(ShutdownProgram, SignalsInARowDuringABabblingReplyEndTheProgramOnce)
{
    for (int count : {2, 5}) {
        SCOPED_TRACE(count);
        SimInverter sim;
        ProgramRun run;
        ASSERT_NO_FATAL_FAILURE(startInsideABabbledRead(sim, run));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < count; ++i) {
            if (i > 0) QThread::msleep(300);
            ::kill(pid_t(run.p.processId()), SIGINT);
        }
        ASSERT_TRUE(run.p.waitForFinished(20000));
        const qint64 took = t.elapsed();
        RecordProperty(count == 2 ? "exitMsTwoSignals" : "exitMsFiveSignals", int(took));
        EXPECT_LT(took, LinkHeartbeat::exchangeDeadlineMs(200, TComm::kSerialQuietMs) + 1500);
        EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.p.exitCode(), 0);
        run.expectSaved();
        const QByteArray events = run.eventLog();
        EXPECT_EQ(events.count("] Save data due to Windows Shutdown \r\n"), 1) << events.constData();
        EXPECT_EQ(events.count("] End request ignored: an end is already under way. \r\n"), count - 1);
        const QByteArray energy =
            readAll(run.dir.filePath(datedLogPath(DatedLog::Energy, QDate::currentDate()).path()));
        EXPECT_EQ(energy.count('\n'), 1) << energy.constData();
    }
}

namespace {

// SIGTERM, SIGINT and SIGHUP in turn, one every 20 ms, until the program has
// gone (at most boundMs); true when it has.
bool signalUntilGone(QProcess& p, int boundMs = 30000)
{
    static const int kKinds[] = {SIGTERM, SIGINT, SIGHUP};
    QElapsedTimer t;
    t.start();
    for (int sent = 0; t.elapsed() < boundMs; ++sent) {
        const qint64 pid = p.processId();
        if (pid <= 0 || p.state() == QProcess::NotRunning) return true;
        ::kill(pid_t(pid), kKinds[sent % 3]);
        if (p.waitForFinished(20)) return true;
    }
    return false;
}

void expectExitedWithZero(const ProgramRun& run)
{
    EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.p.exitCode(), 0) << run.p.exitCode();
}

// The end of a program on a link in use waits (serving no events) when a
// few signals 20 ms apart come, then more every 20 ms until it has gone:
// exit code 0, one save, the wait's own line, and a line for each signal
// that came during the wait.
void signalDuringTheWait(ProgramRun& run, const QByteArray& waitsLine)
{
    for (int s : {SIGINT, SIGHUP, SIGTERM}) {
        ::kill(pid_t(run.p.processId()), s);
        QThread::msleep(20);
    }
    ASSERT_TRUE(signalUntilGone(run.p));
    expectExitedWithZero(run);
    run.expectSaved(1, true);
    const QByteArray events = run.eventLog();
    EXPECT_TRUE(events.contains("] " + waitsLine)) << events.constData();
    EXPECT_GE(events.count("] End request ignored: an end is already under way. \r\n"), 3) << events.constData();
}

const QString kIdlePorts = QStringLiteral("COM1=/nonexistent");

} // namespace

// Signals every 20 ms from the first until the program has gone, on an idle
// link and on a link in use: one end, one save, and the exit status stays 0
// however far the teardown has come when they come.
TEST(ShutdownProgram, SignalsUntilItHasGoneEndItOnceWithZero)
{
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "idle");
        SimInverter sim;
        ASSERT_TRUE(sim.ok());
        ProgramRun run;
        if (connected) {
            ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\n[Http]\r\nPort=none\r\n",
                                  QStringLiteral("COM1=") + sim.slavePath()));
            ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QPIGS"); }, 60000));
        } else {
            ASSERT_TRUE(run.start("[Http]\r\nPort=none\r\n", kIdlePorts));
            ASSERT_TRUE(waitUntil([&] { return catchesSignal(run.p.processId(), SIGTERM); }, 20000));
        }
        ASSERT_TRUE(signalUntilGone(run.p));
        expectExitedWithZero(run);
        run.expectSaved(1, connected);
    }
}

// A start that is held (here its settings file is a pipe that nobody has
// written yet, as a slow disk would hold it): a signal meanwhile ends the run
// with its save once the start is done; a second one ends the start at once.
// Either way with 0, never by the signal's default action. The same from the
// first moment the program holds them, before its libraries are initialised
// (two signals then come as two kinds: one kind is held once).
TEST(ShutdownProgram, SignalsDuringTheStartEndTheRunWithZero)
{
    static const int kKinds[] = {SIGTERM, SIGINT, SIGHUP};
    for (bool firstMoment : {false, true}) {
        for (int sent : {1, 2}) {
            for (int kind = 0; kind < 3; ++kind) {
                const int signalNumber = kKinds[kind];
                SCOPED_TRACE(testing::Message() << (firstMoment ? "first moment, " : "held start, ") << sent
                                                << " x signal " << signalNumber);
                ProgramRun run;
                QString settings;
                if (!firstMoment)
                    run.beforeStart = [&settings](const QDir& dir) {
                        settings = dir.filePath(QStringLiteral("brackenmoor.INI"));
                        QFile::remove(settings);
                        ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
                    };
                ASSERT_TRUE(run.start(firstMoment ? QByteArray("[Http]\r\nPort=none\r\n") : QByteArray(), kIdlePorts));
                const pid_t pid = pid_t(run.p.processId());
                int writer = -1;
                if (firstMoment) {
                    // Looked for without a pause: the signals go as soon as they are held.
                    QElapsedTimer t;
                    t.start();
                    while (!signalInMask(pid, "SigBlk", signalNumber) && t.elapsed() < 20000) {}
                    ASSERT_TRUE(signalInMask(pid, "SigBlk", signalNumber));
                    for (int i = 0; i < sent; ++i) ::kill(pid, kKinds[(kind + i) % 3]);
                } else {
                    // Once the program has opened its settings file, it waits in its read.
                    ASSERT_TRUE(waitUntil([&] {
                        writer = ::open(QFile::encodeName(settings).constData(), O_WRONLY | O_NONBLOCK);
                        return writer >= 0;
                    }, 20000));
                    QThread::msleep(100);
                    for (int i = 0; i < sent; ++i) {
                        ::kill(pid, signalNumber);
                        QThread::msleep(100);
                    }
                    if (sent == 1) {
                        const QByteArray ini = "[Http]\r\nPort=none\r\n";
                        const auto pipeAction = std::signal(SIGPIPE, SIG_IGN);   // a program killed meanwhile reads no more
                        EXPECT_EQ(::write(writer, ini.constData(), size_t(ini.size())), ssize_t(ini.size()));
                        std::signal(SIGPIPE, pipeAction);
                        ::close(writer);   // the whole file: the start goes on
                    }
                }
                // With two signals the start is still held when the program ends.
                const bool ended = run.p.waitForFinished(20000);
                if (!firstMoment && sent == 2) ::close(writer);
                ASSERT_TRUE(ended);
                expectExitedWithZero(run);
                if (sent == 1) run.expectSaved();
                else EXPECT_EQ(run.eventLog(), QByteArray("<missing>"));   // nothing saved
            }
        }
    }
}

// The end's waits for a forced threshold's restore and for a mail serve no
// events: the signals that come meanwhile are logged before the end's last
// save, and the program still exits with 0.
TEST(ShutdownProgram, SignalsDuringAnUnansweredRestoreAreLoggedAndEndWithZero)
{
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    const QByteArray port = QByteArray::number(freeLoopbackPort());
    ProgramRun run;
    ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\nPassword=pw\r\n[Http]\r\nPort=" + port + "\r\n",
                          QStringLiteral("COM1=") + sim.slavePath()));
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QPIGS"); }, 60000));
    EXPECT_EQ(pumpedPost(port.toUShort(), "/ExecCommand", "#ON*pw$").status, 200);
    auto forces = [&] {
        return std::count_if(sim.commands().cbegin(), sim.commands().cend(),
                             [](const QByteArray& c) { return c.startsWith("PBDV"); });
    };
    ASSERT_TRUE(waitUntil([&] { return forces() == 1 && !sim.commands().last().startsWith("PBDV"); }, 30000));
    sim.injectFault(SimDevice::Fault::Silence, 100000);   // the restore gets no answer
    ::kill(pid_t(run.p.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return forces() == 2; }, 30000));
    signalDuringTheWait(run, "WARNING Not able to restore ON TH.  \r\n");
}

TEST(ShutdownProgram, SignalsDuringAMailToASilentServerAreLoggedAndEndWithZero)
{
    QTcpServer silentSmtp;   // the kernel takes the connection, nobody answers it
    ASSERT_TRUE(silentSmtp.listen(QHostAddress::LocalHost, 0));
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    ProgramRun run;
    ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\n[Http]\r\nPort=none\r\n"
                          "[Mail]\r\nSMTP=127.0.0.1\r\nPort=" +
                              QByteArray::number(silentSmtp.serverPort()) +
                              "\r\nAddress=meter@example.test\r\nUseinternal=0\r\n[Trigger]\r\nOut 4=1\r\n",
                          QStringLiteral("COM1=") + sim.slavePath()));
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QMOD"); }, 60000));
    sim.setReply("QMOD", "B");   // from line to battery: the switch's mail
    ASSERT_TRUE(waitUntil([&] { return silentSmtp.hasPendingConnections(); }, 30000));
    ::kill(pid_t(run.p.processId()), SIGTERM);
    // The shutdown save comes before the mails' wait.
    ASSERT_TRUE(waitUntil([&] { return run.eventLog().contains("] Save data due to Windows Shutdown \r\n"); }, 30000));
    signalDuringTheWait(run, "Mail not sent: the program ended first");
}

namespace {

qsizetype commandsStartingWith(const SimInverter& sim, const QByteArray& prefix)
{
    const QList<QByteArray> sent = sim.commands();
    return std::count_if(sent.cbegin(), sent.cend(), [&](const QByteArray& c) { return c.startsWith(prefix); });
}

// Where the lost display comes: on a link in use, after a forced threshold
// (which the end restores without the event loop), or while a signal's end
// waits for a babbled read (which it cuts before its save).
enum class LostWhile { Connected, Forced, InASignalsEnd };

struct LostDisplayRun {
    const char* name;
    LostWhile when;
    bool crash;   // the X server is killed, or told to end
};

const LostDisplayRun kLostDisplayRuns[] = {{"connected, the X server crashes", LostWhile::Connected, true},
                                           {"a forced threshold, the X server ends", LostWhile::Forced, false},
                                           {"inside a signal's end", LostWhile::InASignalsEnd, true}};

} // namespace

// The real program on an X server of its own, which goes away under it:
// Qt ends the process, and the run is saved first, once, with its line and
// exit code 0; the day's lines and energies are on disk.
TEST(ShutdownProgram, ALostDisplaySavesTheRunOnceAndExitsWithZero)
{
    if (!XvfbInstalled()) GTEST_SKIP() << "no Xvfb";
    for (const LostDisplayRun& lost : kLostDisplayRuns) {
        SCOPED_TRACE(lost.name);
        QProcess xvfb;
        const int display = StartXvfb(xvfb, QStringLiteral("800x600x24"));
        ASSERT_GE(display, 0);
        QProcessEnvironment onX;
        onX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        onX.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        SimInverter sim;
        ProgramRun run;
        if (lost.when == LostWhile::InASignalsEnd) {
            ASSERT_NO_FATAL_FAILURE(startInsideABabbledRead(sim, run, onX));
            ::kill(pid_t(run.p.processId()), SIGTERM);
        } else {
            ASSERT_TRUE(sim.ok());
            const QByteArray port = QByteArray::number(freeLoopbackPort());
            ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\nPassword=pw\r\n[Http]\r\nPort=" + port +
                                      "\r\n",
                                  QStringLiteral("COM1=") + sim.slavePath(), QStringLiteral(BRACKENMOOR_PROGRAM), {},
                                  onX));
            // A second status query: the first reply has added its energy.
            ASSERT_TRUE(waitUntil([&] { return commandsStartingWith(sim, "QPIGS") >= 2; }, 60000));
            if (lost.when == LostWhile::Forced) {
                EXPECT_EQ(pumpedPost(port.toUShort(), "/ExecCommand", "#ON*pw$").status, 200);
                ASSERT_TRUE(waitUntil(
                    [&] { return commandsStartingWith(sim, "PBDV") == 1 && !sim.commands().last().startsWith("PBDV"); },
                    30000));
            }
        }
        if (lost.crash)
            xvfb.kill();
        else
            xvfb.terminate();
        ASSERT_TRUE(run.p.waitForFinished(30000));
        xvfb.waitForFinished(10000);
        EXPECT_TRUE(run.p.readAllStandardError().contains("The X11 connection broke"));
        expectExitedWithZero(run);
        run.expectSaved(1, true);
        const QByteArray events = run.eventLog();
        const QByteArray lostLine = "] Display connection lost: the program ends. \r\n";
        EXPECT_EQ(events.count(lostLine), 1) << events.constData();
        // Carried out in the signal's end's place, before that end's save.
        EXPECT_LT(events.indexOf(lostLine), events.indexOf("] Save data due to Windows Shutdown \r\n"));
        const QDate today = QDate::currentDate();
        const QByteArray energy = readAll(run.dir.filePath(datedLogPath(DatedLog::Energy, today).path()));
        EXPECT_EQ(energy.count('\n'), 1) << energy.constData();
        EXPECT_TRUE(events.contains("] Connected to COM1 port and Inverter. \r\n"));   // the day's lines before
        if (lost.when == LostWhile::Forced) {
            EXPECT_EQ(commandsStartingWith(sim, "PBDV"), 2);   // the restore went out
            EXPECT_TRUE(events.contains("] ON TH Restored [")) << events.constData();
        }
    }
}

// Started with a DISPLAY whose X server has gone (a stale one after an
// `ssh -X` session dropped). With no platform chosen the program starts
// headless, says so naming the display, and serves; with the X platform
// chosen it ends with its line and exit status 1. Never by an abort.
TEST(ShutdownProgram, ADisplayWithNoServerStartsHeadlessOrEndsWithItsLine)
{
    const QString display = QStringLiteral(":%1").arg(UnusedDisplay());
    QProcessEnvironment stale;
    stale.insert(QStringLiteral("DISPLAY"), display);
    const QByteArray named = "the display \"" + display.toUtf8() + "\" cannot be opened";
    {
        SCOPED_TRACE("no platform chosen");
        const quint16 port = freeLoopbackPort();
        ProgramRun run;
        run.unset = {QStringLiteral("QT_QPA_PLATFORM")};
        ASSERT_TRUE(run.start("[Http]\r\nPort=" + QByteArray::number(port) + "\r\n", kIdlePorts,
                              QStringLiteral(BRACKENMOOR_PROGRAM), {}, stale));
        QByteArray err;
        ASSERT_TRUE(waitUntil([&] {
            err += run.p.readAllStandardError();
            return err.contains(named) || run.p.state() == QProcess::NotRunning;
        }, 30000)) << err.constData();
        EXPECT_TRUE(err.contains(named + ": running headless")) << err.constData();
        ASSERT_TRUE(waitUntil([&] { return pumpedGet(port, "/").status == 200; }, 30000));
        ::kill(pid_t(run.p.processId()), SIGTERM);
        ASSERT_TRUE(run.p.waitForFinished(20000));
        expectExitedWithZero(run);
        run.expectSaved();
    }
    {
        SCOPED_TRACE("the X platform chosen");
        ProgramRun run;
        stale.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(run.start("[Http]\r\nPort=none\r\n", kIdlePorts, QStringLiteral(BRACKENMOOR_PROGRAM), {}, stale));
        ASSERT_TRUE(run.p.waitForFinished(30000));
        const QByteArray err = run.p.readAllStandardError();
        EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit) << err.constData();
        EXPECT_EQ(run.p.exitCode(), 1) << err.constData();
        EXPECT_TRUE(err.contains(named + " (platform xcb); exit status 1.")) << err.constData();
        EXPECT_EQ(run.eventLog(), QByteArray("<missing>"));   // it never started
    }
}

// A platform asked for that Qt has no plugin for, on a display that works:
// the line names the platform, never the display.
TEST(ShutdownProgram, APlatformWithNoPluginIsNamedNotTheDisplay)
{
    QProcess xvfb;
    const int display = StartXvfb(xvfb, QStringLiteral("800x600x24"));
    ASSERT_GE(display, 0);
    const struct {
        const char* how;
        const char* variable;   // QT_QPA_PLATFORM, or unset
        QStringList args;
    } asks[] = {
        {"QT_QPA_PLATFORM", "nonsense", {}},
        {"-platform", nullptr, {QStringLiteral("-platform"), QStringLiteral("nonsense")}},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.how);
        QProcessEnvironment env;
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        ProgramRun run;
        if (ask.variable)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(ask.variable));
        else
            run.unset = {QStringLiteral("QT_QPA_PLATFORM")};
        ASSERT_TRUE(
            run.start("[Http]\r\nPort=none\r\n", kIdlePorts, QStringLiteral(BRACKENMOOR_PROGRAM), ask.args, env));
        ASSERT_TRUE(run.p.waitForFinished(30000));
        const QByteArray err = run.p.readAllStandardError();
        EXPECT_EQ(run.p.exitStatus(), QProcess::NormalExit) << err.constData();
        EXPECT_EQ(run.p.exitCode(), 1) << err.constData();
        EXPECT_TRUE(err.contains("Brackenmoor: no window can be shown: the platform \"nonsense\" is not available; "
                                 "exit status 1.\n"))
            << err.constData();
        EXPECT_FALSE(err.contains("cannot be opened")) << err.constData();
        EXPECT_EQ(run.eventLog(), QByteArray("<missing>"));   // it never started
    }
}

namespace {
constexpr char kFileCloseChild[] = "ShutdownProgramChild.FileCloseAnsweredYes";
constexpr char kAnswered[] = "File > Close answered Yes";
} // namespace

// The program's own start and end, run as a child of the test below: File >
// Close from the main window's menu, answered Yes; the parent sends the signals.
TEST(ShutdownProgramChild, FileCloseAnsweredYes)
{
    if (!qEnvironmentVariableIsSet("BRACKENMOOR_CLOSE_CHILD"))
        GTEST_SKIP() << "run by ShutdownProgram.FileCloseAnsweredYesThenSignalsUntilItHasGoneEndsWithZero";
    QTimer driver;
    bool chosen = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
            std::printf("%s\n", kAnswered);
            std::fflush(stdout);
            driver.stop();
            return;
        }
        if (chosen) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QMainWindow*>(w);
            if (!window || !window->isVisible()) continue;
            for (QAction* menu : window->menuBar()->actions())
                if (menu->menu() && menu->text() == QLatin1String("File"))
                    for (QAction* item : menu->menu()->actions())
                        if (item->text() == QLatin1String("Close")) {
                            chosen = true;
                            QTimer::singleShot(0, item, &QAction::trigger);
                        }
        }
    });
    driver.start(50);
    FakeRebooter rebooter;
    EXPECT_EQ(runProgram(*qApp, rebooter), 0);
    EXPECT_TRUE(chosen);
}

TEST(ShutdownProgram, FileCloseAnsweredYesThenSignalsUntilItHasGoneEndsWithZero)
{
    ProgramRun run;
    QProcessEnvironment child;
    child.insert(QStringLiteral("BRACKENMOOR_CLOSE_CHILD"), QStringLiteral("1"));
    ASSERT_TRUE(run.start("[Http]\r\nPort=none\r\n", kIdlePorts, QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_filter=") + QLatin1String(kFileCloseChild)}, child));
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += run.p.readAllStandardOutput();
            return out.contains(kAnswered) || run.p.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(signalUntilGone(run.p));
    out += run.p.readAllStandardOutput();
    EXPECT_TRUE(out.contains(kAnswered)) << out.constData();
    expectExitedWithZero(run);
    run.expectSaved(0);
}
