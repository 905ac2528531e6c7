/*
 * Checks the form's inverter queries against a scripted simulated device. ReadMode turns the QMOD
 * letter, together with the status bits and currents already read, into mode, source, load and
 * battery-status texts, a switch event and a watchdog count. ReadSerialNumber and ProbeInverter
 * read QID, and DrainLinkInput empties the line. The fixture's sim answers each command as set by
 * setReply, injectFault spoils a given number of the following replies to one command, and
 * commands() records what the form sent.
 */
#include <QThread>
#include <gtest/gtest.h>

#include "support/test_env.h"

#include "link/comm.h"
#include "link/protocol.h"
#include "support/link_fixture.h"

namespace {
using Fault = SimDevice::Fault;
}

class ModeTransaction : public ScriptedLinkFixture {};

TEST_F(ModeTransaction, ModeSourceBatteryStatusAndSwitchEvents)
{
    struct Case {
        const char* what;
        QByteArray letter;    // empty: the inverter refuses ("(NAK")
        QByteArray previous;
        const char* bits;     // b2 b1 b0
        const char *pv, *charge, *discharge;
        QByteArray mode, source, load, battery;
        // event is the SwitchEvent expected after the read: 1 where the rows go from line to
        // battery, 2 from battery to line, otherwise 0.
        int event;
    } cases[] = {
        {"line with solar charge", "L", "Line (bypass)", "110", "12.0", "10.0", "0", "Line (bypass)",
         "Source:Line (UTIL)", "Source:Line", "Solar charge", 0},
        {"N reads as battery, switch from line", "N", "Line (bypass)", "000", "0", "0", "0", "Battery",
         "Source:Line(2) (UTIL)", "Source:Line(2)", "Stand-by", 1},
        {"battery with PV", "B", "Battery", "101", "3.5", "0", "0", "Battery", "Source:Batt./Solar (UTIL)",
         "Source:Batt./Solar", "Line charge", 0},
        {"battery to line", "L", "Battery", "111", "0", "0", "0", "Line (bypass)", "Source:Line (UTIL)",
         "Source:Line", "Line-solar charge", 2},
        {"stand by, solar covers the charge", "S", "Stand By", "010", "5", "2", "0", "Stand By",
         "Source:Solar (UTIL)", "Source:Solar", "Not used", 0},
        {"discharging whatever the letter", "L", "Line (bypass)", "000", "0", "0", "4", "Line (bypass)",
         "Source:Battery (UTIL)", "Source:Battery", "Discharging", 0},
        {"power saving and fault letters", "H", "Fault", "000", "0", "0", "0", "Power Saving",
         "Source:Line(2) (UTIL)", "Source:Line(2)", "Stand-by", 0},
        {"an unknown letter", "X", "Battery", "000", "0", "0", "0", "Unknown", "Source:Line(2) (UTIL)",
         "Source:Line(2)", "Stand-by", 0},
        {"a refusal is no mode", "", "Line (bypass)", "000", "0", "0", "0", "Unknown", "Unknown", "unchanged",
         "Stand-by", 0},
    };
    TForm1& f = *form;
    f.OutputPriorityText = "UTIL";
    for (const Case& c : cases) {
        f.ModeText = c.previous;
        f.SwitchEvent = 0;
        f.LoadText = "unchanged";
        // bits is written b2 b1 b0, so index i takes character 2 - i: 110 sets StatusBits[0] to 0,
        // [1] to 1 and [2] to 1.
        for (int i = 0; i < 3; ++i) f.StatusBits[i] = c.bits[2 - i] - '0';
        f.BasicValues[Basic::PvCurrent] = QString::fromLatin1(c.pv);
        f.BasicValues[Basic::ChargingCurrent] = QString::fromLatin1(c.charge);
        f.BasicValues[Basic::DischargeCurrent] = QString::fromLatin1(c.discharge);
        // An empty letter stands for one refusal of the next QMOD.
        if (c.letter.isEmpty()) sim->injectFault(Fault::Nak, 1, "QMOD");
        else sim->setReply("QMOD", c.letter);
        f.ReadMode();
        EXPECT_EQ(f.ModeText, c.mode) << c.what;
        EXPECT_EQ(f.SourceText, c.source) << c.what;
        EXPECT_EQ(f.LoadText, c.load) << c.what;
        EXPECT_EQ(f.BatteryStatusText, c.battery) << c.what;
        EXPECT_EQ(f.SwitchEvent, c.event) << c.what;
        // ModeValid follows only whether a letter came back: the unknown X is valid, the refusal
        // is not.
        EXPECT_EQ(f.ModeValid, !c.letter.isEmpty()) << c.what;
    }
    // Of the nine cases only the refusal leaves a log line.
    EXPECT_EQ(eventTexts(f.Memo1), QStringList{"Error receiving En. Flow. (7/7)"});

    // After a failed query the next good one compares with "Unknown": no event.
    sim->setReply("QMOD", "B");
    f.SwitchEvent = 0;
    f.ReadMode();
    EXPECT_EQ(f.ModeText, QByteArray("Battery"));
    // Battery after Unknown raises no event, though the mode before the refusal was line.
    EXPECT_EQ(f.SwitchEvent, 0);
}

TEST_F(ModeTransaction, HangWatchdogCountsPollsWithoutAValidMode)
{
    TForm1& f = *form;
    f.Dati.MeasTime = 2;   // 300 s / 3 s = 100 polls
    f.Dati.Reboot = 3;     // at the limit the reboot procedure only reports: the link stays up
    f.ModeText = "Unknown";
    // MeasTime 2 makes the limit 100 polls, so 99 misses leave the count one short.
    for (int i = 1; i <= 99; ++i) f.CountModeWatchdog(false);
    EXPECT_EQ(f.ModeUnknownCount, 99);
    f.CountModeWatchdog(false);   // the 100th: the reboot procedure runs and the count starts again
    EXPECT_EQ(f.ModeUnknownCount, 0);

    // Silence and a wrong shape count, a valid mode resets; so does a letter
    // the table does not list: the inverter answers, the mode shows "Unknown".
    sim->injectFault(Fault::Silence, 2, "QMOD");
    f.ReadMode();
    f.ReadMode();
    sim->setReply("QMOD", "CC");
    f.ReadMode();
    // Two silent polls and the two-letter CC count as three misses.
    EXPECT_EQ(f.ModeUnknownCount, 3);
    sim->setReply("QMOD", "C");
    f.ReadMode();
    EXPECT_EQ(f.ModeText, QByteArray("Unknown"));
    EXPECT_EQ(f.ModeUnknownCount, 0);
    sim->injectFault(Fault::BadCrc, 1, "QMOD");
    f.ReadMode();
    // A bad CRC counts as a miss; L then resets.
    EXPECT_EQ(f.ModeUnknownCount, 1);
    sim->setReply("QMOD", "L");
    f.ReadMode();
    EXPECT_EQ(f.ModeUnknownCount, 0);

    // A failed write neither counts nor resets.
    f.ModeUnknownCount = 5;
    f.InverterLink->Close();
    f.ReadMode();
    // With the link closed the query is never written: the count keeps its 5 and the log notes the
    // failed send.
    EXPECT_EQ(f.ModeUnknownCount, 5);
    EXPECT_EQ(eventTexts(f.Memo1).last(), QStringLiteral("Error send data energy flow."));
    f.InverterLink->Attach(sim->backend());

    // Charger only: no query, the mode stays unknown and nothing is counted.
    sim->clearCommands();
    f.SetLinkState(TForm1::LinkState::ChargerOnly);
    f.ModeUnknownCount = 5;
    f.ReadMode();
    EXPECT_EQ(f.ModeText, QByteArray("Unknown"));
    // With the charger only, the count is set back to 0 and no command is sent.
    EXPECT_EQ(f.ModeUnknownCount, 0);
    EXPECT_TRUE(sim->commands().isEmpty());

    // Test mode: the simulated mode, a limit of 10 / (MeasTime + 1) and the count logged.
    f.Test.Checked = true;
    f.Memo1.clear();
    f.PreviousMode = "Line (bypass)";
    f.ModeText = "Battery";
    f.ReadMode();
    // Test mode queries nothing: ModeText is compared with PreviousMode, battery after line,
    // giving event 1.
    EXPECT_EQ(f.SwitchEvent, 1);
    EXPECT_TRUE(f.ModeValid);
    f.ModeText = "Unknown";
    for (int i = 0; i < 3; ++i) f.ReadMode();
    // Each miss logs the running count; the limit is 10 / 3 = 3 by integer division, so the third
    // miss reaches the reboot procedure, which reports and leaves the count at 0.
    EXPECT_EQ(eventTexts(f.Memo1).mid(0, 3), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(eventTexts(f.Memo1).last(),
              QStringLiteral("**FATAL**: maximum REBOOT attempt has been reached. Use Clear REBOOT button."));
    EXPECT_EQ(f.ModeUnknownCount, 0);   // 10 / 3 = 3 polls
}

TEST_F(ModeTransaction, SerialNumberQuery)
{
    struct Case {
        const char* what;
        Fault fault;
        QByteArray payload;
        bool ok;
        QString serial;
    } cases[] = {
        {"good", Fault::None, "92932004102453", true, "92932004102453"},
        {"short reply keeps fourteen characters", Fault::None, "12345", true, "12345000000000"},
        {"fourteen zeros count as no answer", Fault::None, "00000000000000", false, "00000000000000"},
        {"echo with a right CRC", Fault::Echo, "92932004102453", false, QString()},
        {"refusal", Fault::Nak, "92932004102453", false, QString()},
        {"wrong CRC", Fault::BadCrc, "92932004102453", false, QString()},
    };
    for (const Case& c : cases) {
        form->SerialNumber.clear();
        form->Memo1.clear();
        form->Caption.clear();
        sim->setReply("QID", c.payload);
        sim->injectFault(c.fault, 1, "QID");
        // Short replies are padded with zeros to fourteen characters; fourteen zeros are kept as
        // the serial yet return false, while an echo, a NAK or a bad CRC leave the serial empty.
        EXPECT_EQ(form->ReadSerialNumber(true), c.ok) << c.what;
        EXPECT_EQ(form->SerialNumber, c.serial) << c.what;
        if (c.ok) {
            // Only a good answer logs the serial and puts it in the window caption.
            EXPECT_EQ(eventTexts(form->Memo1), QStringList{"Serial Number = " + c.serial}) << c.what;
            EXPECT_EQ(form->Caption, "Brackenmoor 32 3.4.2 - by Dravonel Software - Inverter Serial number: " + c.serial)
                << c.what;
        } else {
            EXPECT_TRUE(eventTexts(form->Memo1).isEmpty()) << c.what;
        }
    }
    // Without log: no line, no caption.
    form->Caption.clear();
    sim->setReply("QID", "92932004102453");
    EXPECT_TRUE(form->ReadSerialNumber(false));
    EXPECT_TRUE(form->Caption.isEmpty());
}

TEST_F(ModeTransaction, ProbeTriesSixTimesAndDrainLogsWhatItDropped)
{
    sim->injectFault(Fault::Silence, 6, "QID");
    // Six silent queries: the probe gives up after its sixth and logs attempts 2 to 6, not the
    // first.
    EXPECT_FALSE(form->ProbeInverter());
    EXPECT_EQ(sim->commands().size(), 6);
    EXPECT_EQ(eventTexts(form->Memo1),
              (QStringList{"Attempt n. 2/6", "Attempt n. 3/6", "Attempt n. 4/6", "Attempt n. 5/6", "Attempt n. 6/6"}));

    form->Memo1.clear();
    sim->injectFault(Fault::Nak, 1, "QID");
    // One NAK, then the default reply: the second attempt reads the serial.
    EXPECT_TRUE(form->ProbeInverter());
    EXPECT_EQ(eventTexts(form->Memo1), (QStringList{"Attempt n. 2/6", "Serial Number = 92932004102453"}));

    // Leftover bytes on the line are read and dropped.
    form->Memo1.clear();
    form->InverterLink->Write(protocol::buildFrame("QPI"));
    // Six plus two QID queries and this QPI make nine commands; waiting for the ninth and 20 ms
    // more lets the reply arrive before the drain.
    sim->waitForCommands(9, 1000);
    QThread::msleep(20);
    form->DrainLinkInput();
    EXPECT_EQ(eventTexts(form->Memo1), QStringList{"Purge buffer: 8"});

    form->SetLinkState(TForm1::LinkState::Idle);
    sim->clearCommands();
    // Once Idle, ReadSerialNumber fails without sending anything.
    EXPECT_FALSE(form->ReadSerialNumber(true));
    EXPECT_TRUE(sim->commands().isEmpty());
}
