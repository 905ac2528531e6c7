#include <QElapsedTimer>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "link/comm.h"
#include "link/hid_report.h"
#include "link/link_heartbeat.h"
#include "link/port_table.h"
#include "link/protocol.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"

namespace {

// Shortened quiet time for the line tests; the pseudo-terminal's bytes may
// reach the other end over half a second late on a loaded machine.
constexpr int kQuiet = 1000;

// A pseudo-terminal known to the program as COM3.
struct Line {
    PtyPair pty;
    TComm link;
    Line()
    {
        port_table::SetTable(port_table::parse("COM3=" + pty.slavePath()));
        link.SetQuietTimes(kQuiet, kQuiet);
        link.Open(QStringLiteral("COM3"), 2400, 8);
    }
};

} // namespace

TEST(PortTable, DefaultTableAndEnvironmentOverride)
{
    port_table::ClearTable();
    qunsetenv("BRACKENMOOR_PORTS");
    struct Case {
        const char* name;
        const char* path;
    } defaults[] = {{"COM1", "/dev/ttyUSB0"},  {"COM10", "/dev/ttyUSB9"}, {"\\\\.\\COM11", "/dev/ttyACM0"},
                    {"COM20", "/dev/ttyACM9"}, {"COM21", "/dev/ttyS0"},   {"COM29", "/dev/ttyS8"},
                    {"COM30", ""},             {"COM0", ""},              {"LPT1", ""}};
    for (const Case& c : defaults)
        EXPECT_EQ(port_table::devicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;

    qputenv("BRACKENMOOR_PORTS", "COM3=/dev/pts/7, COM12=/dev/ttyUSB0,bogus,COMx=/dev/null,COM5=");
    EXPECT_EQ(port_table::devicePath(QStringLiteral("COM3")), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(port_table::devicePath(QStringLiteral("\\\\.\\COM12")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(port_table::devicePath(QStringLiteral("COM1")), QString());   // only listed ports exist
    EXPECT_EQ(port_table::current().size(), 2);

    // A table set through the API comes before the environment, until cleared.
    port_table::SetTable(port_table::parse(QStringLiteral("COM4=/dev/pts/9")));
    EXPECT_EQ(port_table::devicePath(QStringLiteral("COM4")), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(port_table::devicePath(QStringLiteral("COM3")), QString());
    port_table::ClearTable();
    EXPECT_EQ(port_table::devicePath(QStringLiteral("COM3")), QStringLiteral("/dev/pts/7"));
    qunsetenv("BRACKENMOOR_PORTS");
}

TEST(SerialLink, QuietTimesOfTheRealProgram)
{
    TComm link;
    EXPECT_EQ(link.SerialQuietMs(), 1200);
    EXPECT_EQ(link.HidQuietMs(), 600);
    EXPECT_FALSE(link.IsOpen());
    link.Close();   // never opened: nothing happens
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LastError(), 0u);
}

TEST(SerialLink, ReadsUntilTheLineIsQuiet)
{
    const QByteArray ack = protocol::buildFrame("(ACK");
    struct Case {
        const char* what;
        QByteArray sent;
        int capacity;
        int result;
        QByteArray stored;
    } cases[] = {
        {"reply then trailing bytes", ack + "xyz", 50, 7, ack + "xyz"},
        {"no carriage return", "(12345", 50, 6, "(12345"},
        {"longer than the capacity", QByteArray(60, '7') + '\r', 20, 20, QByteArray(20, '7')},
        {"a CR at position 0 does not count", "\r(1\r", 50, 4, "\r(1\r"},
        {"silence", QByteArray(), 50, 0, QByteArray()},
    };
    Line line;
    ASSERT_TRUE(line.link.IsOpen());
    for (const Case& c : cases) {
        line.pty.send(c.sent);
        QByteArray buffer(c.capacity + 8, '\x55');
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(line.link.Read(buffer.data(), c.capacity), c.result) << c.what;
        EXPECT_GE(t.elapsed(), kQuiet - 5) << c.what;   // ends only after the quiet time
        EXPECT_EQ(buffer.left(c.stored.size()), c.stored) << c.what;
        EXPECT_EQ(buffer.at(c.capacity), '\x55') << c.what;   // never past the capacity
    }
    // The bytes beyond the capacity were read and dropped, not left for the next reply.
    char rest[8];
    EXPECT_EQ(line.link.Read(rest, 8), 0);
}

TEST(SerialLink, AGapShorterThanTheQuietTimeKeepsTheReplyWhole)
{
    Line line;
    const QByteArray reply = protocol::buildFrame("(230.0 50.0");
    for (int gap : {kQuiet / 3, kQuiet * 3}) {
        std::thread device([&] {
            line.pty.send(reply.left(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
            line.pty.send(reply.mid(5));
        });
        char buffer[64];
        const int n = line.link.Read(buffer, 64);
        device.join();
        if (gap < kQuiet) {
            EXPECT_EQ(QByteArray(buffer, n), reply);
        } else {
            EXPECT_EQ(n, 5);
            char rest[64];
            EXPECT_EQ(line.link.Read(rest, 64), int(reply.size()) - 5);
        }
    }
}

TEST(SerialLink, WritesFramesAndPurges)
{
    Line line;
    const QByteArray frame = protocol::buildFrame("QPIGS");
    EXPECT_EQ(line.link.Write(frame), 8);
    EXPECT_EQ(line.pty.receive(30000, frame.size()), frame);
    line.pty.send("stale");
    pollfd arrived{line.link.Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 30000), 1);   // on the line, waiting to be read
    line.link.Purge();
    char buffer[16];
    EXPECT_EQ(line.link.Read(buffer, 16), 0);
    line.link.Close();
    EXPECT_EQ(line.link.Write(frame), -1);
    EXPECT_FALSE(line.link.IsOpen());
}

TEST(SerialLink, ExclusiveOpenAlsoInsideTheProcess)
{
    Line line;
    ASSERT_EQ(line.link.LastError(), 0u);
    EXPECT_FALSE(line.link.PortExists(QStringLiteral("COM3")));
    TComm second;
    second.Open(QStringLiteral("COM3"), 2400, 8);
    EXPECT_EQ(second.LastError(), 1u);
    EXPECT_FALSE(second.IsOpen());
    line.link.Close();
    EXPECT_TRUE(second.PortExists(QStringLiteral("COM3")));
    second.Open(QStringLiteral("COM3"), 2400, 8);
    EXPECT_EQ(second.LastError(), 0u);
    EXPECT_TRUE(second.IsOpen());

    // A device that is no serial port opens, but its configuration fails.
    port_table::SetTable(port_table::parse("COM3=" + line.pty.slavePath() + ",COM6=/dev/null"));
    QStringList boxes;
    TComm odd;
    odd.OnConfigError = [&](const QString& text) { boxes << text; };
    odd.Open(QStringLiteral("COM6"), 2400, 8);
    EXPECT_EQ(odd.LastError(), 0u);
    EXPECT_TRUE(odd.IsOpen());
    EXPECT_EQ(boxes, QStringList{"Errore BuildCommDCB"});

    second.Open(QStringLiteral("COM4"), 2400, 8);   // not in the table
    EXPECT_EQ(second.LastError(), 1u);
    EXPECT_FALSE(second.PortExists(QStringLiteral("COM4")));
}

// A port that another holder has is busy, whether it took a flock (another
// link, here in this process) or only TIOCEXCL (which root opens past, so it
// is read back); a port that is not there is not. The program's own link is
// told apart by its device.
TEST(SerialLink, APortHeldElsewhereIsBusyAndOneNotThereIsNot)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray slave = pty.slavePath().toLocal8Bit();
    port_table::SetTable(port_table::parse("COM3=" + pty.slavePath() + ",COM4=/nonexistent/tty,COM8=" +
                                           pty.slavePath()));
    TComm holder;
    int excl = -1;
    const struct {
        const char* name;
        std::function<void()> hold, release;
        const char* port;
        bool busy;
    } rows[] = {
        {"another link's flock", [&] { holder.Open(QStringLiteral("COM3"), 2400, 8); }, [&] { holder.Close(); },
         "COM3", true},
        {"another holder's TIOCEXCL only",
         [&] {
             excl = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             ::ioctl(excl, TIOCEXCL);
         },
         [&] {
             ::ioctl(excl, TIOCNXCL);
             ::close(excl);
         },
         "COM3", true},
        {"no such device", [] {}, [] {}, "COM4", false},
        {"not in the table", [] {}, [] {}, "COM5", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        r.hold();
        TComm link;
        link.Open(QString::fromLatin1(r.port), 2400, 8);
        EXPECT_EQ(link.LastError(), 1u);
        EXPECT_EQ(link.PortBusy(), r.busy);
        EXPECT_FALSE(link.PortExists(QString::fromLatin1(r.port)));
        r.release();
        if (!r.busy) continue;
        link.Open(QString::fromLatin1(r.port), 2400, 8);   // let go: free again
        EXPECT_EQ(link.LastError(), 0u);
        EXPECT_FALSE(link.PortBusy());
    }

    holder.Open(QStringLiteral("COM3"), 2400, 8);
    EXPECT_TRUE(holder.Holds(QStringLiteral("COM3")));
    EXPECT_TRUE(holder.Holds(QStringLiteral("COM8")));   // another name of the same device
    EXPECT_FALSE(holder.Holds(QStringLiteral("COM4")));
    holder.Close();
    EXPECT_FALSE(holder.Holds(QStringLiteral("COM3")));
}

// A line that never goes quiet (a stray byte every 0.4 s, here after a whole
// reply) cannot hold a read at the real quiet time: it ends at the deadline of
// an exchange of its capacity and counts as a failed read, reply and all.
TEST(SerialLink, ALineThatNeverGoesQuietEndsTheReadAtItsDeadline)
{
    Line line;
    line.link.SetQuietTimes(TComm::kSerialQuietMs, TComm::kHidQuietMs);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // On a schedule of its own, so that late wake-ups on a loaded machine
        // do not add up to a quiet time.
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        line.pty.send(protocol::buildFrame("(ACK"));
        while (!stop) {
            next += std::chrono::milliseconds(400);
            while (!stop && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            line.pty.send("\xFE");
        }
    });
    const int deadlineMs = LinkHeartbeat::exchangeDeadlineMs(20, TComm::kSerialQuietMs);
    QElapsedTimer t;
    t.start();
    char buffer[20];
    EXPECT_EQ(line.link.Read(buffer, 20), 0);
    EXPECT_GE(t.elapsed(), deadlineMs - 5);
    // Without the deadline the read would last as long as the babble.
    EXPECT_LT(t.elapsed(), deadlineMs + 2000);
    stop = true;
    device.join();
}

TEST(SerialLink, CloseCutsAReadShort)
{
    Line line;
    line.link.SetQuietTimes(20000, 20000);
    int n = -1;
    QElapsedTimer t;
    t.start();
    std::thread reader([&] {
        char buffer[16];
        n = line.link.Read(buffer, 16);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line.link.Close();
    reader.join();
    EXPECT_EQ(n, 0);
    EXPECT_LT(t.elapsed(), 10000);   // a quiet time would be 20 s
}

TEST(HidLink, ReportLayoutAndWriteResult)
{
    struct Case {
        QByteArray frame;
        std::vector<QByteArray> reports;
    } cases[] = {
        {protocol::buildFrame("QPIGS"), {QByteArray(1, '\0') + protocol::buildFrame("QPIGS")}},
        {protocol::buildFrame("QPIGS2"),
         {QByteArray(1, '\0') + protocol::buildFrame("QPIGS2").left(8), QByteArray(1, '\0') + "\r" + QByteArray(7, '\0')}},
        {protocol::buildFrame("PBCV48.0"),
         {QByteArray(1, '\0') + protocol::buildFrame("PBCV48.0").left(8),
          QByteArray(1, '\0') + protocol::buildFrame("PBCV48.0").mid(8) + QByteArray(5, '\0')}},
        {protocol::buildFrame("QID"), {QByteArray(1, '\0') + protocol::buildFrame("QID") + QByteArray(2, '\0')}},
        {QByteArray(17, 'x'), {}},   // would need a third report: refused
    };
    for (const Case& c : cases) EXPECT_EQ(hid_report::reportsForFrame(c.frame, 9), c.reports) << c.frame.toHex().constData();

    const auto reports = hid_report::reportsForFrame(protocol::buildFrame("QPIGS2"), 9);
    int calls = 0;
    EXPECT_EQ(hid_report::writeReports(reports, [&](const QByteArray& r) { return ++calls, int(r.size()); }), 18);
    calls = 0;
    EXPECT_EQ(hid_report::writeReports(reports, [&](const QByteArray& r) { return ++calls == 2 ? -1 : int(r.size()); }), -1);
    EXPECT_EQ(hid_report::writeReports(reports, [&](const QByteArray&) { return -1; }), -1);
}

TEST(HidLink, WaitingReportsAreDroppedBeforeAWriteUpToOneReply)
{
    // 200 bytes in reports of 8 data bytes: 25 reports; a partial last one counts.
    EXPECT_EQ(hid_report::reportsForReply(200, 9), 25);
    EXPECT_EQ(hid_report::reportsForReply(201, 9), 26);
    EXPECT_EQ(hid_report::reportsForReply(200, 65), 4);
    EXPECT_EQ(hid_report::reportsForReply(200, 1), 0);

    struct Case {
        const char* what;
        int waiting;   // reports waiting; -1: the device streams without end
        bool fails;    // the read fails once the waiting ones are gone
        int dropped;
        int reads;
    } cases[] = {
        {"nothing waiting", 0, false, 0, 1},
        {"a late reply of three reports", 3, false, 3, 4},
        {"a device that streams", -1, false, 25, 25},
        {"a read error ends the drop", 2, true, 2, 3},
    };
    for (const Case& c : cases) {
        int reads = 0;
        const int dropped = hid_report::dropWaitingReports(hid_report::reportsForReply(200, 9), [&] {
            ++reads;
            if (c.waiting < 0 || reads <= c.waiting) return 8;
            return c.fails ? -1 : 0;
        });
        EXPECT_EQ(dropped, c.dropped) << c.what;
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST(HidLink, InputReportLengthFromTheDescriptor)
{
    // Vendor page, 8-byte input and output reports, no report ids (the usual inverter adapter).
    const QByteArray plain = QByteArray::fromHex("0600FF0901A101" "0901150026FF00750895088102" "09019102" "C0");
    // Two numbered input reports of 4 and 16 bytes.
    const QByteArray numbered = QByteArray::fromHex("0600FF0901A101" "8501750895048102" "8502750895108102" "C0");
    // A long item and a push/pop around a larger size.
    const QByteArray pushPop = QByteArray::fromHex("FE0201AABB" "750895028102" "A4" "751095048102" "B4" "750895018102");
    struct Case {
        const char* what;
        QByteArray descriptor;
        int length;
    } cases[] = {{"plain 8 bytes", plain, 9}, {"numbered", numbered, 17}, {"push and pop", pushPop, 12},
                 {"no input", QByteArray::fromHex("0600FF0901A101750895089102C0"), 0}, {"empty", QByteArray(), 0},
                 {"cut short", QByteArray::fromHex("7508950881"), 0}};
    for (const Case& c : cases) EXPECT_EQ(hid_report::inputReportLength(c.descriptor), c.length) << c.what;
}
