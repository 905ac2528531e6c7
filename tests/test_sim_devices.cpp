#include <QByteArray>
#include <gtest/gtest.h>

#include "link/comm.h"
#include "link/port_table.h"
#include "link/protocol.h"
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
    // a second read on the pseudo-terminal with 100 ms to spare either way.
    constexpr int kLineQuietMs = 200;
    constexpr int kGapMs = 300;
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
                 {Fault::Overlong, "QPIGS"}, {Fault::Gap, "QMOD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const QByteArray frame = protocol::buildFrame(c.command);
        pty.injectFault(c.fault);
        scripted.injectFault(c.fault);
        const int reads = c.fault == Fault::Gap ? 2 : 1;
        EXPECT_EQ(exchange(memory, frame, reads), exchange(line, frame, reads)) << int(c.fault);
    }
    EXPECT_EQ(scripted.commands(), pty.commands());
    line.Close();
    port_table::ClearTable();
}
