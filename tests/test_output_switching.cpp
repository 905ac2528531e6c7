/*
 * Tests forcing the inverter output on or off by moving its thresholds. The forcing tables map a
 * battery rating to target thresholds and settings indexes to re-arm parameters. On the form,
 * Button9Click and Button10Click only queue RequestForceOn or RequestForceOff, and serve() hands
 * the flags to ServeRequests the way the polling thread would. A force saves the original
 * thresholds in Forced and starts TimerForce, whose expiry after 8 s raises restore requests for
 * serve() to carry out. The ReArm fixture starts auto re-arm and steps the fake clock fp.clock one
 * interval at a time.
 */
#include <gtest/gtest.h>

#include "support/link_state_names.h"

#include "automation/force_targets.h"
#include "automation/forced_thresholds.h"
#include "support/automation_fixture.h"
#include "support/poll_requests.h"

// A 48.0 rating forces on at 48.0 and off at 51.0; an unlisted 46.0, or no rating, gives empty
// targets.
TEST(ForceTables, TargetsByRatingAndReArmSettingsByIndex)
{
    const struct {
        const char* rating;
        const char* on;
        const char* off;
    } targets[] = {{"48.0", "48.0", "51.0"}, {"24.0", "24.5", "25.5"}, {"12.0", "12.5", "12.8"}, {"46.0", "", ""}, {"", "", ""}};
    for (const auto& t : targets) {
        EXPECT_EQ(forcing::forceOnTarget(QString::fromLatin1(t.rating)), QString::fromLatin1(t.on)) << t.rating;
        EXPECT_EQ(forcing::forceOffTarget(QString::fromLatin1(t.rating)), QString::fromLatin1(t.off)) << t.rating;
    }
    // Attempt indexes 0 and 9 give one attempt more than the index; 12 and -1 both give 2.
    EXPECT_EQ(forcing::reArmAttempts(0), 1);
    EXPECT_EQ(forcing::reArmAttempts(9), 10);
    EXPECT_EQ(forcing::reArmAttempts(12), 2);
    EXPECT_EQ(forcing::reArmAttempts(-1), 2);
    // Interval index 9 gives 10 minutes and 7 gives 120; power index 3 gives 300 W, 6 gives 1000 W
    // and 7 again 300 W.
    EXPECT_EQ(forcing::reArmIntervalMinutes(7), 120);
    EXPECT_EQ(forcing::reArmIntervalMinutes(9), 10);
    EXPECT_EQ(forcing::reArmPowerThreshold(3), 300);
    EXPECT_EQ(forcing::reArmPowerThreshold(6), 1000);
    EXPECT_EQ(forcing::reArmPowerThreshold(7), 300);
}

class OutputSwitching : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        // With the main timer off, advancing the fake clock fires only the switching timers.
        form->Timer->setEnabled(false);   // only the switching timers run here
        form->BatteryRatingVoltage = QStringLiteral("48.0");
    }
    // What the polling thread does with the switching flags at its next cycle.
    void serve()
    {
        ServeRequests(*form, {&form->RequestForceOn, &form->RequestForceOff, &form->RequestRestoreOn,
                              &form->RequestRestoreOff});
    }
};

TEST_F(OutputSwitching, ButtonsQueueOnlyWhileConnected)
{
    const struct {
        const char* connect;
        bool fromWeb;
        bool queued;
        const char* box;
        const char* web;    // "%1": "ON" or "OFF"
        const char* line;   // the event log's last line, if the click gives one
    } cases[] = {
        {"Disconnect", false, true, nullptr, "", nullptr},
        // The charger alone: nothing queued, and the line says why.
        {"PCM dis.", false, false, nullptr, "", "Force %1 not sent: only the PCM60X charger is connected."},
        {"PCM dis.", true, false, nullptr, "Force %1 not sent: only the PCM60X charger is connected.",
         "Force %1 not sent: only the PCM60X charger is connected."},
        {"Connect", false, false, "Inverter not connected.", "", nullptr},
        {"Connect", true, false, nullptr, "Inverter not connected.", nullptr},
    };
    // Only the state named Disconnect queues a force; a click from the web never opens a box, its
    // answer going to WebMessage, and the charger-only state logs why in both of its cases.
    for (const auto& c : cases) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.connect) + (on ? " ON" : " OFF") + (c.fromWeb ? " web" : ""));
            const QString name = on ? QStringLiteral("ON") : QStringLiteral("OFF");
            fp.prompt.boxes.clear();
            form->Memo1.clear();
            // Flags, buttons and messages are reset per click so that nothing carries over between
            // cases.
            form->RequestForceOn = form->RequestForceOff = false;
            form->Button9.Enabled = form->Button10.Enabled = true;
            form->WebMessage.clear();
            form->SetLinkState(linkStateNamed(QString::fromLatin1(c.connect)));
            form->FromWeb = c.fromWeb;
            on ? form->Button9Click() : form->Button10Click();
            EXPECT_EQ(bool(on ? form->RequestForceOn : form->RequestForceOff), c.queued);
            EXPECT_FALSE(on ? form->RequestForceOff : form->RequestForceOn);
            EXPECT_EQ(form->WebMessage, QString::fromLatin1(c.web).arg(name));
            EXPECT_EQ(messages(), c.line ? QStringList{QString::fromLatin1(c.line).arg(name)} : QStringList());
            // A queued force holds its button until it is served or dropped.
            EXPECT_EQ(form->Button9.Enabled, !(on && c.queued));
            EXPECT_EQ(form->Button10.Enabled, !(!on && c.queued));
            if (c.box) {
                ASSERT_EQ(fp.prompt.boxes.size(), 1u);
                EXPECT_EQ(fp.prompt.boxes[0].text, QString::fromLatin1(c.box));
                EXPECT_EQ(fp.prompt.boxes[0].caption, QStringLiteral("Brackenmoor"));
                EXPECT_EQ(fp.prompt.boxes[0].icon, PromptIcon::Warning);
            } else {
                EXPECT_TRUE(fp.prompt.boxes.empty());
            }
            // Every answer given at once takes the web flag along.
            EXPECT_EQ(form->FromWeb, c.fromWeb && c.queued);
        }
    }
}

TEST_F(OutputSwitching, TestModeForceOnIsSimulatedAndRestoredAfterEightSeconds)
{
    form->Test.Checked = true;
    form->ReadRating();   // test mode's rating: the thresholds as they stand
    form->ModeText = "Line (bypass)";
    form->FromWeb = true;
    form->Button9Click();
    // In test mode, serving the force simulates the inverter: it goes to battery, keeps line as
    // PreviousMode and logs the target 48.0; answering the web clears FromWeb.
    serve();
    EXPECT_EQ(form->ModeText, QByteArray("Battery"));
    EXPECT_EQ(form->PreviousMode, QByteArray("Line (bypass)"));
    EXPECT_EQ(form->SourceText, QByteArray("Source:Batt./Solar (SBU)"));
    EXPECT_EQ(form->LoadText, form->SourceText);
    EXPECT_EQ(form->BatteryStatusText, QByteArray("Solar charge"));
    EXPECT_EQ(messages().last(), QStringLiteral("Force ON executed. [try ON TH = 48.0]"));
    EXPECT_EQ(form->WebMessage, QStringLiteral("Force ON executed. [try ON TH = 48.0]"));
    EXPECT_FALSE(form->FromWeb);
    // The thresholds as they stood before the force, 54.0 and 46.0, are saved for the restore.
    EXPECT_EQ(form->Forced.original(ForcedThresholds::On), QStringLiteral("54.0"));
    EXPECT_EQ(form->Forced.original(ForcedThresholds::Off), QStringLiteral("46.0"));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("54.0"));   // a force leaves the shown threshold alone

    // 7999 ms leave no request; one more makes 8000 ms, which sets RequestRestoreOn and stops
    // TimerForce.
    fp.clock.advance(7999);
    EXPECT_FALSE(form->RequestRestoreOn);
    fp.clock.advance(1);
    EXPECT_TRUE(form->RequestRestoreOn);
    EXPECT_FALSE(form->TimerForce->enabled());
    serve();
    // Serving the request puts the saved 54.0 back.
    EXPECT_EQ(messages().last(), QStringLiteral("ON TH Restored [54.0]"));
}

TEST_F(OutputSwitching, ForceOffThenOnWithinEightSecondsRestoresBothOnce)
{
    form->Test.Checked = true;
    form->ReadRating();
    form->Button10Click();
    serve();
    EXPECT_EQ(form->ModeText, QByteArray("Line (bypass)"));
    EXPECT_EQ(form->BatteryStatusText, QByteArray("Stand-by"));
    // Force OFF in test mode leaves the inverter on line with the battery in stand-by.
    EXPECT_EQ(messages().last(), QStringLiteral("Force OFF executed. [try OFF TH = 51.0]"));
    fp.clock.advance(3000);
    form->Button9Click();
    serve();
    // 3000 + 4999 = 7999 ms since the first force: no restore yet.
    fp.clock.advance(4999);   // the timer of the first force was not restarted
    EXPECT_FALSE(form->RequestRestoreOn || form->RequestRestoreOff);
    fp.clock.advance(1);
    // Every threshold forced since the last restore goes back.
    EXPECT_TRUE(form->RequestRestoreOn);
    EXPECT_TRUE(form->RequestRestoreOff);
    serve();
    fp.clock.advance(60000);
    // Once both restores are served, a further minute brings no new request.
    EXPECT_FALSE(form->RequestRestoreOn || form->RequestRestoreOff);
}

TEST_F(OutputSwitching, ThresholdsAreSavedOnceForTheWholeRun)
{
    form->Test.Checked = true;
    form->ReadRating();
    form->ForceOff();
    // The thresholds change between the two forces, as a later rating read would show.
    form->OnThreshold = QStringLiteral("50.0");   // a later rating read
    form->OffThreshold = QStringLiteral("44.0");
    form->ReadRating();
    form->ForceOn();
    // The second force keeps what the first saved: 54.0 and 46.0, not 50.0 and 44.0.
    EXPECT_EQ(form->Forced.original(ForcedThresholds::On), QStringLiteral("54.0"));
    EXPECT_EQ(form->Forced.original(ForcedThresholds::Off), QStringLiteral("46.0"));
    fp.clock.advance(8000);   // no restore within a force's 8 s
    form->RestoreOffThreshold();
    // Called directly, without serving, the restore brings back 46.0 rather than the later 44.0.
    EXPECT_EQ(form->OffThreshold, QStringLiteral("46.0"));
    EXPECT_EQ(messages().last(), QStringLiteral("OFF TH Restored [46.0]"));
}

TEST_F(OutputSwitching, UnknownRatingOrNoLinkIsNotAbleToForce)
{
    form->BasicValues[Basic::BatteryVoltage] = QStringLiteral("47.2");
    const struct {
        const char* rating;
        bool test;
    } cases[] = {{"46.0", true}, {"48.0", false}};   // no target; no answer from a link
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rating);
        form->Test.Checked = c.test;
        form->BatteryRatingVoltage = QString::fromLatin1(c.rating);
        form->FromWeb = true;
        // The ON refusal to the web adds the battery voltage, 47.2 here; the OFF refusal adds
        // nothing.
        form->ForceOn();
        EXPECT_EQ(messages().last(), QStringLiteral("Not able to force ON"));
        EXPECT_EQ(form->WebMessage, QStringLiteral("Not able to force ON (voltage too low?).[47.2]"));
        form->FromWeb = true;
        form->ForceOff();
        EXPECT_EQ(messages().last(), QStringLiteral("Not able to force OFF."));
        EXPECT_EQ(form->WebMessage, QStringLiteral("Not able to force OFF."));
        EXPECT_FALSE(form->FromWeb);
        // A refused force starts no timer.
        EXPECT_FALSE(form->TimerForce->enabled());
        form->RestoreOnThreshold();
        // Outside test mode the restore gets no link answer either, and warns.
        if (!c.test) {
            EXPECT_EQ(messages().last(), QStringLiteral("WARNING Not able to restore ON TH. "));
        }
    }
}

// Starts auto re-arm in test mode from settings indexes, with the shown caption Line, then steps
// it one 10-minute interval at a time, serving what each interval asked.
class ReArm : public OutputSwitching {
protected:
    void start(int attemptsIndex, int powerIndex, const char* power)
    {
        form->Test.Checked = true;
        form->ReadRating();
        // NumOfAttempt and PowerThreshold are indexes: 1 gives 2 attempts, 0 gives 1, 2 gives 3,
        // and power index 3 a 300 W limit.
        form->Dati.NumOfAttempt = attemptsIndex;
        form->Dati.Interval = 0;   // 10 minutes
        form->Dati.PowerThreshold = powerIndex;
        form->BasicValues[Basic::ActivePower] = QString::fromLatin1(power);
        form->Panel22.Caption = QStringLiteral("Line");
        form->StartAutoReArm();
    }
    // One re-arm interval; the polling thread then serves what it asked.
    QStringList interval()
    {
        const int from = mark();
        fp.clock.advance(10 * 60000);
        serve();
        // A restore after an accepted force is not part of the re-arm.
        QStringList got = messagesSince(from);
        got.removeIf([](const QString& l) { return l.contains(QStringLiteral("TH Restored")); });
        return got;
    }
};

TEST_F(ReArm, TwoAttemptsAcceptedButStillOnLine)
{
    start(1, 3, "120");
    // Two attempts: the interval's attempt uses one and the accepted force one more, leaving 0.
    EXPECT_EQ(interval(), (QStringList{QStringLiteral("Attempt executed (1/2)."),
                                       QStringLiteral("Force ON executed. [try ON TH = 48.0]"),
                                       QStringLiteral("Auto Re Arm attempt executed 0")}));
    EXPECT_EQ(form->WebMessage, QStringLiteral("Force ON executed. [try ON TH = 48.0]"));
    form->Panel22.Caption = QStringLiteral("Line");   // the simulated force said "Battery"; the inverter did not go
    // The caption still reads Line, so the second interval fails, ends re-arm and takes the count
    // to -1.
    EXPECT_EQ(interval(), (QStringList{QStringLiteral("Failed to execute auto re-arm (battery voltage too low?)."),
                                       QStringLiteral("Ending auto re-arm mode.")}));
    EXPECT_FALSE(form->ReArmActive);
    EXPECT_FALSE(form->TimerAutoReArm->enabled());
    EXPECT_EQ(form->ReArmAttemptsLeft, -1);
}

TEST_F(ReArm, PowerExactlyAtTheThresholdIsRefusedAndUsesAnAttempt)
{
    start(2, 3, "300");
    // 300 W is not below the 300 W limit: the force is refused but the attempt is used, 3 down to
    // 2.
    EXPECT_EQ(interval(),
              QStringList{QStringLiteral("Impossible to execute auto re-arm because POWER ABOVE THRESHOLD (300 watt)")});
    EXPECT_EQ(form->ReArmAttemptsLeft, 2);
    EXPECT_FALSE(form->RequestForceOn);
    form->BasicValues[Basic::ActivePower] = QStringLiteral("299");
    // 299 W passes, and the log shows the second of three attempts.
    EXPECT_EQ(interval().first(), QStringLiteral("Attempt executed (2/3)."));
}

TEST_F(ReArm, EndsWhenTheInverterIsBackOnBatteryOrTheCountRunsBelowZero)
{
    start(0, 3, "100");
    // One attempt: 1, minus 1 for the attempt and 1 for the accepted force, gives -1.
    EXPECT_EQ(interval().first(), QStringLiteral("Attempt executed (1/1)."));
    EXPECT_EQ(form->ReArmAttemptsLeft, -1);   // the accepted force used one more
    form->Panel22.Caption = QStringLiteral("Line");
    EXPECT_EQ(interval(), (QStringList{QStringLiteral("Failed to execute auto re-arm."),
                                       QStringLiteral("Ending auto re-arm mode.")}));
    // The failed interval takes the count to -2 and ends re-arm.
    EXPECT_EQ(form->ReArmAttemptsLeft, -2);
    EXPECT_FALSE(form->ReArmActive);

    start(4, 3, "100");
    form->Panel22.Caption = QStringLiteral("Battery");
    // A Battery caption means the inverter is back on battery, so the first interval only ends
    // re-arm; the count then reads -1 though five attempts were set.
    EXPECT_EQ(interval(), QStringList{QStringLiteral("Ending auto re-arm mode.")});
    EXPECT_EQ(form->ReArmAttemptsLeft, -1);
    EXPECT_FALSE(form->TimerAutoReArm->enabled());
}
