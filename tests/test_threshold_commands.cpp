#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "support/test_env.h"

#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/link_fixture.h"
#include "support/poll_requests.h"

namespace {

using Fault = SimDevice::Fault;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

// The frames on the wire, byte for byte, against CRCs worked out apart from
// the program.
class ThresholdFrames : public TempDirTest {};

TEST_F(ThresholdFrames, ElevenBytesWithTheAdjustedCrc)
{
    struct Case {
        bool redischarge;
        const char* value;
        QByteArray frame;
    } cases[] = {
        {true, "24.5", hex("5042445632342E3559960D")},    // PBDV24.5
        {false, "25.5", hex("5042435632352E35A6E70D")},   // PBCV25.5
        {false, "46.0", hex("5042435634362E30888B0D")},   // PBCV46.0
        {true, "54.0", hex("5042445635342E30581E0D")},    // PBDV54.0
        {true, "48.05", hex("5042445634382E305BCB0D")},   // only four characters of the value go out
    };
    {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        port_table::SetTable({{5, pty.slavePath()}});
        FakePlatform fp;
        TForm1 form(fp.platform());
        form.InverterLink->SetQuietTimes(60, 60);
        form.InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
        form.SetLinkState(TForm1::LinkState::Inverter);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            // Nobody answers: the command is refused, and what went out is on the master side.
            const QString value = QString::fromLatin1(c.value);
            EXPECT_FALSE(c.redischarge ? form.SendRedischargeVoltage(value) : form.SendRechargeVoltage(value));
            EXPECT_EQ(pty.receive(100), c.frame);
        }
        // Fewer than four characters: nothing is sent.
        EXPECT_FALSE(form.SendRechargeVoltage(QStringLiteral("46.")));
        EXPECT_EQ(pty.receive(100), QByteArray());
    }
    port_table::ClearTable();
}

class ThresholdCommands : public ScriptedLinkFixture {
protected:
    void SetUp() override
    {
        ScriptedLinkFixture::SetUp();
        form->BatteryRatingVoltage = QStringLiteral("24.0");
    }
    // What the polling thread does with the switching flags at its next cycle.
    void serve()
    {
        ServeRequests(*form, {&form->RequestForceOn, &form->RequestForceOff, &form->RequestRestoreOn,
                              &form->RequestRestoreOff});
    }
    QStringList lines() const
    {
        QStringList out;
        for (const QString& l : form->Memo1.lines()) out << l.mid(l.indexOf(QStringLiteral("] ")) + 2).chopped(1);
        return out;
    }
};

TEST_F(ThresholdCommands, ForceOffThenOnWithinEightSecondsRestoresOnce)
{
    form->Button10Click();
    serve();
    fp.clock.advance(3000);
    form->Button9Click();
    serve();
    fp.clock.advance(4999);
    serve();
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBCV25.5", "PBDV24.5"}));
    fp.clock.advance(1);   // 8 s after the first force
    serve();
    fp.clock.advance(30000);
    serve();
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBCV25.5", "PBDV24.5", "PBDV54.0"}));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Accepted TH OFF voltage."),
                                    QStringLiteral("Force OFF executed. [try OFF TH = 25.5]"),
                                    QStringLiteral("Accepted TH ON voltage."),
                                    QStringLiteral("Force ON executed. [try ON TH = 24.5]"),
                                    QStringLiteral("Accepted TH ON voltage."), QStringLiteral("ON TH Restored [54.0]")}));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("54.0"));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("46.0"));
}

TEST_F(ThresholdCommands, RefusalsLeaveTheThresholdsAndTheRestoreStillRuns)
{
    // Force OFF goes through; the Force ON that follows meets a bad reply; the
    // restore of the OFF threshold still comes 8 s after the first force.
    const struct {
        const char* what;
        Fault fault;
        QByteArray payload;   // the reply payload when no fault
    } cases[] = {
        {"refusal", Fault::Nak, "ACK"},       {"bad CRC", Fault::BadCrc, "ACK"},
        {"silence", Fault::Silence, "ACK"},   {"three bytes", Fault::Short, "ACK"},
        {"echo", Fault::Echo, "ACK"},         {"shorter than (ACK", Fault::None, "AC"},
        {"empty", Fault::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->Memo1.clear();
        sim->clearCommands();
        form->SavedOnThreshold = form->SavedOffThreshold = QStringLiteral("0");
        form->FromWeb = false;
        sim->setReply("PBCV", "ACK");
        form->Button10Click();
        serve();
        sim->setReply("PBDV", c.payload);
        if (c.fault != Fault::None) sim->injectFault(c.fault, 1, "PBDV24.5");
        form->BasicValues[Basic::BatteryVoltage] = QStringLiteral("23.1");
        form->FromWeb = true;
        form->Button9Click();
        serve();
        EXPECT_EQ(lines().mid(2), (QStringList{QStringLiteral("Refused TH ON voltage."),
                                               QStringLiteral("Not able to force ON")}));
        EXPECT_EQ(form->WebMessage, QStringLiteral("Not able to force ON (voltage too low?).[23.1]"));
        EXPECT_EQ(form->OnThreshold, QStringLiteral("54.0"));
        EXPECT_EQ(form->SavedOnThreshold, QStringLiteral("54.0"));
        fp.clock.advance(8000);
        serve();
        EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBCV25.5", "PBDV24.5", "PBCV46.0"}));
        EXPECT_EQ(lines().last(), QStringLiteral("OFF TH Restored [46.0]"));
    }
}

TEST_F(ThresholdCommands, AFailedRestoreIsAWarningAndChangesNothing)
{
    form->ForceOn();
    sim->injectFault(Fault::Nak, 1, "PBDV54.0");
    form->OnThreshold = QStringLiteral("53.0");   // a rating read in between
    form->FromWeb = true;
    fp.clock.advance(8000);
    serve();
    EXPECT_EQ(lines().last(), QStringLiteral("WARNING Not able to restore ON TH. "));
    EXPECT_EQ(form->WebMessage, QStringLiteral("WARNING Not able to restore ON TH. "));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("53.0"));
}

TEST_F(ThresholdCommands, ThePollingThreadCarriesOutTheForceAndTheRestore)
{
    // The rating read at connect gives thresholds unlike the form's first
    // values; the restore writes back the one read.
    sim->setReply("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 53.0 2 02 030 0 2 3 9 01 0 0 "
                           "52.5 0 1");
    form->Timer1->setInterval(50);
    form->RequestStatus = true;
    form->StartPollThread();
    form->FromWeb = true;
    form->Button9Click();
    ASSERT_TRUE(waitUntil([&] { return form->WebMessage == QStringLiteral("Force ON executed. [try ON TH = 48.0]"); }));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("44.5"));
    EXPECT_EQ(form->SavedOnThreshold, QStringLiteral("52.5"));
    EXPECT_TRUE(sim->commands().contains("PBDV48.0"));
    EXPECT_TRUE(form->TimerForce->enabled());
    fp.clock.advance(8000);
    ASSERT_TRUE(waitUntil([&] { return lines().contains(QStringLiteral("ON TH Restored [52.5]")); }));
    EXPECT_TRUE(sim->commands().contains("PBDV52.5"));
}
