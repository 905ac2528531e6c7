// The reboot procedure after an interface hang, through the fake reboot
// interface: no test can restart the machine.
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

#include "app/shutdown_notice.h"

#include "link/comm.h"
#include "link/read_plot.h"
#include "support/link_state_names.h"
#include "support/mail_capture.h"
#include "support/qt_printers.h"

namespace {

// The three FATAL lines the procedure logs: the first two on every hang, the limit line only when
// the count has reached three. Each contains "**FATAL", so fatalLines() counts all three.
const QString kFatal1 = QStringLiteral("**FATAL**: shutdown and reboot in progress...");
const QString kFatal2 = QStringLiteral("**FATAL: USB or serial Interface hang-up, need a reboot.");
const QString kFatalLimit =
    QStringLiteral("**FATAL**: maximum REBOOT attempt has been reached. Use Clear REBOOT button.");

// Each test starts from a connected form at a fixed clock with rebooting and auto-reconnect on, as
// a hang finds it. fp.rebooter records calls, delay and message instead of restarting anything.
class Reboot : public SupervisedFormTest {
protected:
    void SetUp() override
    {
        SupervisedFormTest::SetUp();
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        connectedAsTheHangFindsIt();
    }
    // Every timer but TimerConnect runs and PcmConnected is false. The tests then check whether
    // the procedure stops these timers or leaves them running.
    void connectedAsTheHangFindsIt()
    {
        TForm1& f = *form;
        f.Dati.EnableReboot = true;
        f.Dati.AutoReConnect = true;
        for (TTimer* t : timers()) t->setEnabled(true);
        f.TimerConnect->setEnabled(false);
        f.PcmConnected = false;
    }
    // Seven timers. anyTimerRunning() checks them all, so a timer left out here would escape the
    // "all stopped" checks.
    std::vector<TTimer*> timers() const
    {
        TForm1& f = *form;
        return {f.Timer.get(), f.Timer1.get(), f.Timer3.get(), f.TimerOff.get(), f.TimerConnect.get(), f.TimerForce.get(),
                f.TimerAutoReArm.get()};
    }
    bool anyTimerRunning() const
    {
        for (TTimer* t : timers())
            if (t->enabled()) return true;
        return false;
    }
    // A new hang that finds the procedure in this mode, with these settings and this count.
    TForm1& newHang(bool testMode, bool enabled, bool accept, int reboots)
    {
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        connectedAsTheHangFindsIt();
        form->Test.Checked = testMode;
        form->Dati.EnableReboot = enabled;
        form->Dati.Reboot = reboots;
        fp.rebooter.accept = accept;
        // The call count is reset here, but not by connectedAsTheHangFindsIt(). Loops that do not
        // use newHang therefore compare against a snapshot instead.
        fp.rebooter.calls = 0;
        return *form;
    }
    // Reads the fake platform's settings file as raw bytes; its entries end in "\r\n".
    QByteArray settingsFile() { return readAll(fp.platform().settingsPath); }
    int fatalLines() const { return messages().filter(QStringLiteral("**FATAL")).size(); }
};

} // namespace

TEST_F(Reboot, CountsZeroOneAndTwoRestartAndThreeStops)
{
    for (int count = 0; count <= 3; ++count) {
        SCOPED_TRACE(count);
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        connectedAsTheHangFindsIt();
        form->Dati.Reboot = count;
        form->LogEvent(QStringLiteral("before the hang"));
        // fp.rebooter.calls accumulates across loop rounds, so only its growth in this round is
        // checked.
        const int calls = fp.rebooter.calls;
        form->RebootAfterHang();

        // Always: the mail, the saves (the event log before the FATAL lines) and two FATAL lines.
        EXPECT_EQ(form->mailTexts(), QStringList{QStringLiteral("Reboot... ")});
        EXPECT_TRUE(form->mails[0].attachment.isEmpty());
        // The procedure saves the event log before it logs its FATAL lines. The file holds the
        // earlier event but no FATAL text.
        const QByteArray events = readAll(form->EventLogName);
        EXPECT_TRUE(events.contains("before the hang"));
        EXPECT_FALSE(events.contains("**FATAL"));
        EXPECT_TRUE(QFile::exists(form->BasicLogName));
        EXPECT_TRUE(QFile::exists(QStringLiteral("Log/EnergyTotalSolar.csv")));
        const QStringList log = messages();
        ASSERT_GE(log.size(), 3);
        // The first logged line is skipped; the two FATAL lines follow it, in this order.
        EXPECT_EQ(log.mid(1, 2), (QStringList{kFatal1, kFatal2}));

        // Counts 0, 1 and 2 restart: the count goes up by one and is saved (for example 2 becomes
        // "Reboot=3"). A count of 3 is the limit.
        if (count < 3) {
            EXPECT_EQ(fp.rebooter.calls, calls + 1);
            EXPECT_EQ(fp.rebooter.lastDelay, 30);
            EXPECT_EQ(fp.rebooter.lastMessage, QStringLiteral("** Shutdown and Reboot in progress **"));
            EXPECT_EQ(form->Dati.Reboot, count + 1);
            EXPECT_TRUE(settingsFile().contains("Reboot=" + QByteArray::number(count + 1) + "\r\n"));
            // Before a restart, everything is stopped: all seven timers, the polling thread and
            // the inverter link.
            EXPECT_FALSE(anyTimerRunning());
            EXPECT_EQ(form->PollThread, nullptr);
            EXPECT_FALSE(form->InverterLink->IsOpen());
            // Three lines only: no limit line below the limit.
            EXPECT_EQ(log.size(), 3);
        } else {
            // The limit: only reported, everything keeps running.
            EXPECT_EQ(fp.rebooter.calls, calls);
            // At the limit, the limit line follows the two FATAL lines, and the count stays at 3
            // instead of growing.
            EXPECT_EQ(log.mid(1), (QStringList{kFatal1, kFatal2, kFatalLimit}));
            EXPECT_EQ(form->Dati.Reboot, 3);
            EXPECT_TRUE(form->Timer->enabled());
            EXPECT_TRUE(form->Timer1->enabled());
            EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
        }
    }
}

TEST_F(Reboot, AtTheLimitTheHangIsReportedOncePerHang)
{
    TForm1& f = *form;
    f.Dati.Reboot = 3;
    f.Dati.MeasTime = 9;   // 300 s / 10 s = 30 polls without a valid mode
    f.ModeText = "Unknown";
    // 150 calls without a mode make five full watchdog rounds of the same hang. Only the first
    // round reports.
    for (int i = 0; i < 30 * 5; ++i) f.CountModeWatchdog(false);   // five watchdog rounds of one hang
    // One report gives three lines: kFatal1, kFatal2 and kFatalLimit.
    EXPECT_EQ(fatalLines(), 3);
    EXPECT_EQ(form->mails.size(), 1u);

    // An answer ends the hang; the next one is reported again.
    f.ModeText = "Line (bypass)";
    // A valid mode ends the hang. 60 more empty polls are a new hang and give a second report,
    // making 6 lines and 2 mails.
    f.CountModeWatchdog(true);
    f.ModeText = "Unknown";
    for (int i = 0; i < 30 * 2; ++i) f.CountModeWatchdog(false);
    EXPECT_EQ(fatalLines(), 6);
    EXPECT_EQ(form->mails.size(), 2u);
    // At the limit, the rebooter is never called, whatever the number of hangs.
    EXPECT_EQ(fp.rebooter.calls, 0);
}

TEST_F(Reboot, WithoutARestartTheProgramEndsTrulyDisconnectedAndOnlyARestartCounts)
{
    const QString refused = QStringLiteral("The system refused to restart the PC.");
    const struct {
        const char* name;
        bool testMode, enabled, accept, failLater, autoReConnect;
        const char* line;   // the last line before the disconnect's own
        int counted;
    } cases[] = {
        {"setting off", false, false, true, false, true, "Reboot PC not enabled: the PC is not restarted.", 0},
        {"setting off, no reconnect", false, false, true, false, false,
         "Reboot PC not enabled: the PC is not restarted.", 0},
        {"test mode", true, true, true, false, true, "** Shutdown and Reboot in progress **", 1},
        {"refused", false, true, false, false, true, "The system refused to restart the PC.", 0},
        {"accepted, then the restart fails", false, true, true, true, true, "The system refused to restart the PC.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = newHang(c.testMode, c.enabled, c.accept, 2);
        f.Dati.AutoReConnect = c.autoReConnect;
        f.RebootAfterHang();
        // With failLater, the count is 3 and saved while the restart is pending. The reconnect
        // timer stays off. When the failure arrives, the refusal is logged once and the saved
        // count goes back to 2.
        if (c.failLater) {
            // Until the restart fails, the program waits for it as it left itself.
            EXPECT_EQ(f.Dati.Reboot, 3);
            EXPECT_TRUE(settingsFile().contains("Reboot=3\r\n"));
            EXPECT_FALSE(f.TimerConnect->enabled());
            fp.rebooter.failLater();
            EXPECT_EQ(messages().count(refused), 1);
            EXPECT_TRUE(settingsFile().contains("Reboot=2\r\n"));
        }

        // The rebooter is called only outside test mode and with rebooting enabled. The refused
        // and fail-later cases still call it once.
        EXPECT_EQ(fp.rebooter.calls, c.testMode || !c.enabled ? 0 : 1);
        EXPECT_TRUE(messages().contains(QLatin1String(c.line)));
        // Only test mode counts: 2 becomes 3. A refused, failed or disabled restart leaves the
        // count at 2, in memory and in the file.
        EXPECT_EQ(f.Dati.Reboot, 2 + c.counted);
        EXPECT_EQ(settingsFile().contains("Reboot=3\r\n"), c.counted == 1);
        // In every case the program ends disconnected: the button offers Connect, the PCM link is
        // closed and the polling thread is gone. The reconnect timer follows the auto-reconnect
        // setting.
        EXPECT_EQ(f.Connect1.Caption, QStringLiteral("Connect"));
        EXPECT_TRUE(f.Connect1.Enabled);
        EXPECT_FALSE(f.PcmLink->IsOpen());
        EXPECT_FALSE(f.PcmConnected);
        EXPECT_EQ(f.PollThread, nullptr);
        EXPECT_EQ(f.TimerConnect->enabled(), c.autoReConnect);
        EXPECT_FALSE(f.Timer->enabled());

        // A hang that did not count leaves the procedure its full work next
        // time: no limit line, and the reconnect timer again.
        if (c.counted == 0) {
            // A second hang at a count of 2 must not reach the limit line. If the first hang had
            // counted (making 3), this would show the limit.
            f.SetLinkState(TForm1::LinkState::Inverter);
            f.TimerConnect->setEnabled(false);
            fp.rebooter.accept = false;
            f.RebootAfterHang();
            EXPECT_FALSE(messages().contains(kFatalLimit));
            EXPECT_EQ(f.TimerConnect->enabled(), c.autoReConnect);
        }
    }
}

// The procedure is over when it returns, whatever its outcome: a later end
// (the system's own shutdown after an accepted restart among them) is an
// end of its own, and its save writes the procedure's "**FATAL" lines.
TEST_F(Reboot, AnEndAfterTheProcedureReturnedSavesItsFatalLines)
{
    const struct {
        const char* name;
        bool testMode, enabled, accept, failLater;
        int count;
    } cases[] = {
        {"restart accepted", false, true, true, false, 0},
        {"restart refused", false, true, false, false, 0},
        {"reboot not enabled", false, false, true, false, 0},
        {"accepted, then the restart fails", false, true, true, true, 0},
        {"limit reached", false, true, true, false, 3},
        {"test mode", true, true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = newHang(c.testMode, c.enabled, c.accept, c.count);
        // Replaced by a no-op, so the procedure's mail does not hold the test up.
        f.WaitForQueuedMail = [](int) {};
        f.RebootAfterHang();
        if (c.failLater) fp.rebooter.failLater();
        // At the limit there is a third FATAL line; otherwise there are two.
        ASSERT_EQ(fatalLines(), c.count >= 3 ? 3 : 2);
        ASSERT_FALSE(readAll(f.EventLogName).contains("**FATAL"));

        // A real SIGTERM is raised inside the event loop. The notice must pass it to the form's
        // shutdown save as a new end, not as an ignored request.
        ShutdownNotice notice;
        ASSERT_TRUE(notice.active());
        wireShutdownSave(notice, f);
        EXPECT_EQ(raiseInsideEventLoop(SIGTERM), 0);

        EXPECT_EQ(messages().count(QStringLiteral("Save data due to Windows Shutdown")), 1);
        EXPECT_EQ(messages().filter(QStringLiteral("End request ignored")), QStringList());
        const QByteArray events = readAll(f.EventLogName);
        // The save line carries a "] " prefix and a trailing " \r\n". The FATAL lines written
        // after the procedure's own save now reach the event log.
        EXPECT_TRUE(events.contains("] Save data due to Windows Shutdown \r\n")) << events.constData();
        EXPECT_TRUE(events.contains(kFatal1.toUtf8()));
        EXPECT_TRUE(events.contains(kFatal2.toUtf8()));
    }
}

// A polling thread in test mode meets an unknown mode during its own round. The procedure releases
// it (PollThread becomes null), and closing the form must still wait for it.
TEST_F(Reboot, AThreadLetGoInsideItsOwnModeTransactionIsWaitedForAtClose)
{
    TForm1& f = *form;
    f.SetLinkState(linkStateNamed(QStringLiteral("Connect")));
    f.Timer->setEnabled(false);
    f.SetTestChecked(true);
    f.Connect1Click();
    ASSERT_EQ(f.Connect1.Caption, QStringLiteral("Disconnect"));
    f.Timer1->setInterval(1000);
    f.Dati.MeasTime = 9;   // test mode: 10 / 10 = one poll without a mode
    // Waits up to 20 s of real time for a first poll round before the mode goes bad.
    ASSERT_TRUE(waitUntil([&] { return f.PollThread && f.PollThread->RoundCount >= 1; }, 20000));
    f.ModeText = "Unknown";
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("** Shutdown and Reboot in progress **")); },
                          20000));
    // Test mode counts the reboot (1) and leaves the form disconnected.
    EXPECT_EQ(f.PollThread, nullptr);
    EXPECT_EQ(f.Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_EQ(f.Dati.Reboot, 1);

    // ReallyClose makes FormClose succeed. An empty RetiredPollThreads shows the released thread
    // was joined.
    f.ReallyClose = true;
    ASSERT_TRUE(f.FormClose());
    EXPECT_TRUE(f.RetiredPollThreads.empty());
    EXPECT_EQ(f.InverterLink, nullptr);
}

TEST_F(Reboot, TheSaveKeepsTheUsersAutoReconnectThroughReadOnRequestAndARestartFromItsFile)
{
    const QString warning = QStringLiteral(
        "**Warning** by selecting the option *requested by web* the option *AutoReconnect* has been disabled.");
    const struct {
        const char* name;
        bool timerA;          // Timer A switches the mode on, else the main window's box
        bool autoReconnect;   // the user's choice
    } cases[] = {
        {"main window box, reconnect on", false, true},
        {"Timer A, reconnect on", true, true},
        {"Timer A, reconnect off", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts one second before Timer A's ON time. tick() then crosses 12:00:00 and
        // switches read-on-request on, which forces auto-reconnect off.
        startAt(QDateTime(QDate(2026, 3, 14), QTime(11, 59, 59)),
                QByteArray("[Main]\r\nAutoReConnect=") + (c.autoReconnect ? "1" : "0") +
                    "\r\n[Timer]\r\nA=1\r\nTime A ON=12:00:00\r\nTime A OFF=18:00:00\r\n");
        TForm1& f = *form;
        f.Dati.AutoReConnect = c.autoReconnect;   // the fixture turns it off
        if (c.timerA)
            tick();
        else
            f.SetReqByWebChecked(true);
        ASSERT_TRUE(f.ReqByWeb.Checked);
        EXPECT_FALSE(f.Dati.AutoReConnect);

        // The reboot save writes the mode and the user's choice, not the forced off.
        f.Test.Checked = true;
        // Test mode avoids the rebooter but still runs the save.
        f.RebootAfterHang();
        EXPECT_TRUE(settingsFile().contains("ReqByWeb=1\r\n"));
        EXPECT_TRUE(settingsFile().contains(c.autoReconnect ? "AutoReConnect=1\r\n" : "AutoReConnect=0\r\n"));

        // The restart from that file takes the mode up with reconnect off,
        // and leaving the mode gives the user's choice back.
        form.reset();
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->FormCreate();
        EXPECT_TRUE(form->ReqByWeb.Checked);
        EXPECT_FALSE(form->Dati.AutoReConnect);
        // The warning about auto-reconnect appears only when the user's saved choice was on.
        EXPECT_EQ(messages().contains(warning), c.autoReconnect);
        form->SetReqByWebChecked(false);
        // Leaving the mode restores the choice read from the file, and SaveSettings writes it back
        // unchanged.
        EXPECT_EQ(form->Dati.AutoReConnect, c.autoReconnect);
        form->SaveSettings();
        EXPECT_TRUE(settingsFile().contains("ReqByWeb=0\r\n"));
        EXPECT_TRUE(settingsFile().contains(c.autoReconnect ? "AutoReConnect=1\r\n" : "AutoReConnect=0\r\n"));
    }
}
