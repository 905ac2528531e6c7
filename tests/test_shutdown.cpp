// The save when the system ends the program: a termination signal reaches the
// event loop, the logs and totals are saved at every end, and the program
// ends with 0 within a bound, whatever the line does.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

#include "app/qt_prompt.h"
#include "app/shutdown_notice.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "support/mail_capture.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"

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

// /proc tells when the program handles the signal itself (it is then past its start).
bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}

} // namespace

TEST_F(Shutdown, EveryEndSavesAlsoAfterALogoutThatWasCancelled)
{
    form->SaveOnEndSession();   // the desktop's notice: saved, asking nothing
    expectSavedOnce();
    EXPECT_TRUE(fp.prompt.boxes.empty());

    // The user cancelled the logout and the program went on: a later end
    // saves again, with what was logged since.
    const struct {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"termination signal", [&] { form->SaveOnEndSession(); }},
        {"File > Close",
         [&] {
             form->ReallyClose = true;
             ASSERT_TRUE(form->FormClose());
         }},
    };
    int lines = 1;
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        const QString later = QStringLiteral("A line after the logout: ") + QLatin1String(e.name);
        form->LogEvent(later);
        e.end();
        EXPECT_TRUE(readAll(form->EventLogName).contains(later.toUtf8()));
        EXPECT_EQ(readAll(form->EnergyLogName).count('\n'), ++lines);
    }
    EXPECT_EQ(fp.prompt.boxes.size(), 1u);   // only the close's own question
}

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

namespace {

// The program, copied into a temporary folder with its settings file beside
// it, started with these ports and stopped by its process id.
struct ProgramRun {
    QTemporaryDir dir;
    QProcess p;

    bool start(const QByteArray& ini, const QString& ports)
    {
        if (!dir.isValid()) return false;
        const QString program = dir.filePath(QStringLiteral("brackenmoor"));
        if (!QFile::copy(QStringLiteral(BRACKENMOOR_PROGRAM), program)) return false;
        writeFile(dir.filePath(QStringLiteral("brackenmoor.INI")), ini);
        QDir(dir.path()).mkpath(QStringLiteral("Log"));
        writeFile(dir.filePath(QStringLiteral("Log/EnergyTotalSolar.csv")),
                  "01/01/2020,01/01/2020,1234.500,7.001,0.000,0.000,0.000\r\n");
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BRACKENMOOR_NO_REBOOT"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("BRACKENMOOR_PORTS"), ports);
        p.setProcessEnvironment(env);
        p.start(program, {});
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
    void expectSaved()
    {
        const QByteArray events = eventLog();
        EXPECT_TRUE(events.contains("] Save data due to Windows Shutdown \r\n")) << events.constData();
        EXPECT_TRUE(events.endsWith("\r\n"));
        const QByteArray totals = readAll(dir.filePath(QStringLiteral("Log/EnergyTotalSolar.csv")));
        EXPECT_TRUE(totals.startsWith("01/01/2020,")) << totals.constData();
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

// The program connected to an inverter whose line babbles in place of the
// status reply (a stray byte every 0.8 s, at the real pace): the signal that
// comes during that read ends the program, saved, within the read's deadline.
TEST(ShutdownProgram, ASignalDuringABabblingReplySavesAndEndsWithinTheReadsDeadline)
{
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    sim.setByteDelayUs(SimInverter::kByteUs2400);
    sim.setResponseDelayMs(50);
    sim.injectFault(SimDevice::Fault::Babble, 1000, "QPIGS");
    ProgramRun run;
    ASSERT_TRUE(run.start("[Main]\r\nAutoConnect=1\r\nAutoSearch=1\r\n[Http]\r\nPort=none\r\n",
                          QStringLiteral("COM1=") + sim.slavePath()));
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QPIGS"); }, 60000));
    QThread::msleep(300);   // inside the babbled read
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
