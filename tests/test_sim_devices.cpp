#include <QByteArray>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>

#include "link/comm.h"
#include "link/link_exchange.h"
#include "link/link_heartbeat.h"
#include "link/port_table.h"
#include "link/protocol.h"
#include "support/fakes.h"
#include "support/scripted_device.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

// The transaction suites run on the scripted device and the link's own tests
// on the pseudo-terminal simulator: both must give the program the same bytes
// for every reply and fault, or a suite would pass against a device that does
// not exist.
TEST(SimDevices, ScriptedAndPseudoTerminalRepliesAgree)
{
    using Fault = SimDevice::Fault;
    // The gap ends the first read on both lines, and its second half reaches
    // a second read on the pseudo-terminal with 600 ms to spare either way
    // (a loaded machine may run the simulator that late). The babble's byte
    // ends its read once the line has been quiet for half its period.
    constexpr int kLineQuietMs = 1200;
    constexpr int kGapMs = 1800;
    constexpr int kBabbleQuietMs = SimDevice::kBabbleEveryMs / 2;
    SimInverter pty;
    ASSERT_TRUE(pty.ok());
    port_table::SetTable({{5, pty.slavePath()}});
    TComm line;
    line.SetQuietTimes(kLineQuietMs, kLineQuietMs);
    line.Open(QStringLiteral("COM5"), 2400, 8);
    ASSERT_TRUE(line.IsOpen());

    ScriptedInverter scripted;
    TComm memory;
    memory.SetQuietTimes(5, 5);
    memory.Attach(scripted.backend());
    ASSERT_TRUE(memory.IsOpen());

    const auto exchange = [](TComm& link, const QByteArray& frame, int reads) {
        link.Purge();
        EXPECT_EQ(link.Write(frame), int(frame.size()));
        char buffer[200];
        QByteArray got;
        for (int i = 0; i < reads; ++i) got += QByteArray(buffer, link.Read(buffer, int(sizeof buffer))) + '|';
        return got;
    };
    for (SimDevice* device : {static_cast<SimDevice*>(&pty), static_cast<SimDevice*>(&scripted)})
        device->setGapMs(kGapMs);
    const struct {
        Fault fault;
        const char* command;
    } cases[] = {{Fault::None, "QPIGS"},     {Fault::None, "PBDV24.5"}, {Fault::None, "QXYZ"},
                 {Fault::Silence, "QMOD"},   {Fault::BadCrc, "QID"},    {Fault::UnadjustedCrc, "QPI"},
                 {Fault::Echo, "QPI"},       {Fault::Nak, "POP00"},     {Fault::Short, "QPIRI"},
                 {Fault::Overlong, "QPIGS"}, {Fault::Gap, "QMOD"},
                 // Last: the pseudo-terminal's babble goes on until the next frame.
                 {Fault::Babble, "QPIGS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const QByteArray frame = protocol::buildFrame(c.command);
        pty.injectFault(c.fault);
        scripted.injectFault(c.fault);
        const int reads = c.fault == Fault::Gap ? 2 : 1;
        const int quiet = c.fault == Fault::Babble ? kBabbleQuietMs : kLineQuietMs;
        line.SetQuietTimes(quiet, quiet);
        EXPECT_EQ(exchange(memory, frame, reads), exchange(line, frame, reads)) << int(c.fault);
    }
    EXPECT_EQ(scripted.commands(), pty.commands());
    line.Close();
    port_table::ClearTable();
}

// A device that keeps sending a stray byte in place of a reply never lets the
// line go quiet: at the real pace (1.2 s quiet) the exchange's read ends at
// its deadline on both lines, as a failed read, and the next frame is
// answered as usual (the babble ends when a frame comes).
TEST(SimDevices, ABabblingDeviceHoldsNoReadPastItsExchangesDeadline)
{
    SimInverter pty;
    ASSERT_TRUE(pty.ok());
    pty.setByteDelayUs(SimInverter::kByteUs2400);
    port_table::SetTable({{5, pty.slavePath()}});
    TComm line;
    line.Open(QStringLiteral("COM5"), 2400, 8);   // the real quiet times
    ASSERT_TRUE(line.IsOpen());

    FakeClock clock;
    ScriptedInverter scripted;
    scripted.paceOn(&clock);
    TComm memory;
    memory.Attach(scripted.backend());

    const int deadlineMs = LinkHeartbeat::exchangeDeadlineMs(12, TComm::kSerialQuietMs);
    const auto babbledAt = [&](SimDevice& device, TComm& link, const std::function<qint64()>& ms) {
        device.injectFault(SimDevice::Fault::Babble, 1, "QMOD");
        const qint64 start = ms();
        const LinkReply r = ExchangeFrame(link, "QMOD", 12, 0, true);
        const qint64 took = ms() - start;
        EXPECT_GE(r.written, 1);
        EXPECT_EQ(r.n, 0);   // a failed read
        EXPECT_GE(took, deadlineMs - 50);
        EXPECT_LE(took, deadlineMs + 2000);   // not as long as the babble
        const LinkReply next = ExchangeFrame(link, "QMOD", 12, 0, true);
        EXPECT_EQ(next.bytes, SimDevice::frameReply("L"));
    };
    QElapsedTimer real;
    real.start();
    {
        SCOPED_TRACE("pseudo-terminal, real time");
        babbledAt(pty, line, [&] { return real.elapsed(); });
    }
    {
        SCOPED_TRACE("scripted, line time on the fake clock");
        babbledAt(scripted, memory, [&] { return clock.tickMs(); });
    }
    line.Close();
    port_table::ClearTable();
}
