// Latency of "/DataGauges" with 50 clients sending 1,000 requests on
// loopback while the GUI thread serves them. Run by hand:
//   build/bench/bench_web [rounds] [keepalive|fresh|both|polling|idle]
// "polling": keep-alive clients while the polling thread reads a simulated
// inverter on a pseudo-terminal at the pace of a 2400-baud line, so the GUI
// thread also runs the cycles' synchronised calls.
// "idle": 16 keep-alive clients (50 requests each) right after 100
// connections that send nothing have been opened from the same host.
// "ratio": while polling as above, "/DataGauges", "/Main" and "/chart.js",
// each against a bare QHttpServer that returns a body of the same size on the
// same thread, in closely alternating short turns of 16 keep-alive clients
// ("3 ratio": three rounds of 20 pairs); prints the median round trip of one
// keep-alive client to either, each round's request rates, the GUI thread's
// CPU time per request, the median of its pairs' ratios and their middle
// half, and the median over all pairs. The program reads the system clock
// there, as it does when it runs.
// "burst": 20,000 pipelined requests in one write on one connection, with
// the worst wait of a second client asking meanwhile.
// "busy": 80, then 200 keep-alive clients in a loop (200: more than the 50
// places and the 130 waiting together): every request gets an answer, none
// is cut.
// "memo": the day's event log filled by 100,000 "/Gauges" requests through
// the request handler, then the GUI thread's work for "/Main": an address
// whose line stands at the top of the log, then 2,000 addresses new to it.
#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/form1.h"
#include "core/platform.h"
#include "support/fakes.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/http_test_client.h"
#include "support/sim_inverter.h"
#include "web/web_request.h"
#include "web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Figures {
    double median, p99, max, seconds;
    int failures;
};

// Each client holds its connection open (as a browser does) or, with
// freshConnections, opens one per request. A keep-alive client settles its
// connection with a first request before the timing starts, unless
// timeFirst: then its connection and first request are timed too.
Figures runRound(quint16 port, bool freshConnections, int kClients = 50, int kEach = 20, bool timeFirst = false)
{
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> ready{0}, finished{0}, failures{0};
    std::atomic<bool> go{false};
    QEventLoop loop;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::unique_ptr<BlockingHttpClient> client;
            if (!freshConnections && !timeFirst) {
                // A first request settles the connection before timing starts.
                client = std::make_unique<BlockingHttpClient>(port);
                client->exchange(getRequest("/DataGauges"));
            }
            ++ready;
            while (!go) std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int i = 0; i < kEach; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (freshConnections || !client) {
                    client.reset();
                    client = std::make_unique<BlockingHttpClient>(port);
                }
                const HttpReply r = client->exchange(getRequest("/DataGauges", !freshConnections));
                const auto t1 = std::chrono::steady_clock::now();
                if (!r.complete || r.status != 200) ++failures;
                latencies[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            if (++finished == kClients) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    // The GUI thread waits in its event loop as the program's does.
    QTimer readyCheck;
    QObject::connect(&readyCheck, &QTimer::timeout, &loop, [&] {
        if (ready == kClients) loop.quit();
    });
    readyCheck.start(1);
    loop.exec();
    readyCheck.stop();
    QElapsedTimer timer;
    timer.start();
    go = true;
    if (finished < kClients) loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (std::thread& t : clients) t.join();
    std::vector<double> all;
    for (const auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    return {all[all.size() / 2], all[size_t(all.size() * 0.99)], all.back(), seconds, failures.load()};
}

// Connections that send nothing, opened a few at a time while the server
// accepts them; closed when the result goes.
struct IdleConnections {
    std::vector<int> fds;
    ~IdleConnections()
    {
        for (int fd : fds) ::close(fd);
    }
    void open(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                fds.push_back(fd);
            else
                ::close(fd);
            if (i % 10 == 9) {
                QEventLoop pause;
                QTimer::singleShot(20, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
    }
};

// A QHttpServer with nothing of ours: one route that returns a fixed body,
// as the yardstick of what the live routes could cost.
struct BareServer {
    QHttpServer server;
    quint16 port = 0;
    BareServer(const QString& path, const QByteArray& body)
    {
        server.route(path, [body] {
            return QHttpServerResponse(QByteArrayLiteral("text/html; charset=ISO-8859-1"), body);
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
};

// CPU time of the calling thread, in microseconds (the scheduler's own
// count, not the coarser tick-based rusage).
double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Keep-alive clients, each with its own connection to both servers, that ask
// in turns: in a turn every client sends `each` requests to one server, one
// after the other. The threads and connections last the whole run, so short
// turns of the two servers can alternate closely and both see the same load
// of the machine.
class TurnClients {
public:
    TurnClients(const std::vector<quint16>& ports, int clients, const QByteArray& path) : count_(clients)
    {
        const QByteArray request = getRequest(path);
        for (int c = 0; c < clients; ++c) threads_.emplace_back([this, ports, request] { serve(ports, request); });
    }
    ~TurnClients()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            ++generation_;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    struct Turn {
        double seconds, cpuUs;   // wall time, and the GUI thread's CPU time per request
    };
    // One turn against the server of ports[side], while this (the GUI) thread serves.
    Turn run(int side, int each)
    {
        QEventLoop loop;
        loop_ = &loop;
        finished_ = 0;
        const double cpu0 = threadCpuUs();
        QElapsedTimer timer;
        timer.start();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            side_ = side;
            each_ = each;
            ++generation_;
        }
        wake_.notify_all();
        if (finished_ < count_) loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        loop_ = nullptr;
        return {seconds, (threadCpuUs() - cpu0) / (double(count_) * each)};
    }
    int failures() const { return failures_; }

private:
    void serve(const std::vector<quint16>& ports, const QByteArray& request)
    {
        std::vector<std::unique_ptr<BlockingHttpClient>> clients;
        for (quint16 port : ports) clients.push_back(std::make_unique<BlockingHttpClient>(port));
        int seen = 0;
        for (;;) {
            int side, each;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stop_) return;
                side = side_;
                each = each_;
            }
            for (int i = 0; i < each; ++i) {
                const HttpReply r = clients[size_t(side)]->exchange(request);
                if (!r.complete || r.status != 200) ++failures_;
            }
            if (++finished_ == count_) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }

    const int count_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int generation_ = 0, side_ = 0, each_ = 0;
    bool stop_ = false;
    std::atomic<int> finished_{0}, failures_{0};
    QEventLoop* loop_ = nullptr;
};

// The median of 20 round trips of one keep-alive client, after two that
// settle its connection, while this (the GUI) thread serves.
double medianRoundTripMs(quint16 port, const QByteArray& path)
{
    std::vector<double> ms;
    QEventLoop loop;
    std::thread client([&] {
        BlockingHttpClient c(port);
        for (int i = 0; i < 22; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            c.exchange(getRequest(path));
            if (i >= 2) ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    client.join();
    return median(ms);
}

// The program's answer to `path` against the bare server: 16 keep-alive clients,
// in pairs of short turns (16 x 100 requests each, about 50 ms), the order
// swapped every pair, 20 pairs a round. A change in the machine's load lasts
// longer than a pair, so it weighs on both sides of it alike; the median of the
// pairs' ratios leaves out the pairs a burst of load hit in one turn only.
// side "program" or "bare" (BENCH_SIDE) runs that server alone, for a profiler;
// "twin" puts a second bare server in the program's place (the ratio should read 1).
void compareWithBareServer(quint16 programPort, int rounds, const QByteArray& side, const QByteArray& path)
{
    constexpr int kClients = 16, kEach = 100, kPairs = 20;
    const HttpReply sample = pumpedGet(programPort, path);
    BareServer bare(QString::fromLatin1(path), sample.body);
    if (!sample.complete || bare.port == 0) {
        fprintf(stderr, "cannot start the bare server\n");
        return;
    }
    printf("\"%s\" (%lld bytes), %d keep-alive clients, rounds of %d pairs of turns of %d requests each "
           "client: program / bare QHttpServer\n",
           path.constData(), qlonglong(sample.body.size()), kClients, kPairs, kEach);
    // "twin": a second bare server in the program's place, to read the method's own spread and bias.
    BareServer twin(QString::fromLatin1(path), sample.body);
    if (side == "twin") printf("  (a second bare server in the program's place)\n");
    const quint16 programSide = side == "twin" ? twin.port : programPort;
    printf("  one keep-alive client, median of 20 round trips: program %.2f ms, bare %.2f ms\n",
           medianRoundTripMs(programSide, path), medianRoundTripMs(bare.port, path));
    TurnClients clients({programSide, bare.port}, kClients, path);
    // Untimed turns first: the first requests of a connection cost more.
    for (int s : {0, 1, 0, 1}) clients.run(s, kEach);
    std::vector<double> allRatios, allCpuRatios;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> ratios, cpuRatios, programRates, bareRates, programCpu, bareCpu;
        for (int p = 0; p < kPairs; ++p) {
            TurnClients::Turn turns[2] = {};
            const bool programFirst = (r * kPairs + p) % 2 == 0;
            for (int s : {programFirst ? 0 : 1, programFirst ? 1 : 0}) {
                if ((s == 0 && side == "bare") || (s == 1 && side == "program")) continue;
                turns[s] = clients.run(s, kEach);
            }
            if (turns[0].seconds > 0) {
                programRates.push_back(kClients * kEach / turns[0].seconds);
                programCpu.push_back(turns[0].cpuUs);
            }
            if (turns[1].seconds > 0) {
                bareRates.push_back(kClients * kEach / turns[1].seconds);
                bareCpu.push_back(turns[1].cpuUs);
            }
            if (turns[0].seconds > 0 && turns[1].seconds > 0) {
                ratios.push_back(turns[1].seconds / turns[0].seconds);
                cpuRatios.push_back(turns[1].cpuUs / turns[0].cpuUs);
            }
        }
        if (ratios.empty()) {   // one side alone, for a profiler
            printf("  round %d: %.0f req/s (%.1f us CPU each)\n", r + 1, median(programRates) + median(bareRates),
                   median(programCpu) + median(bareCpu));
            continue;
        }
        allRatios.insert(allRatios.end(), ratios.begin(), ratios.end());
        allCpuRatios.insert(allCpuRatios.end(), cpuRatios.begin(), cpuRatios.end());
        std::sort(ratios.begin(), ratios.end());
        printf("  round %d: program %.0f req/s (%.1f us CPU each)  bare %.0f req/s (%.1f us)  ratio %.2f "
               "(pairs %.2f-%.2f)  CPU ratio %.2f\n",
               r + 1, median(programRates), median(programCpu), median(bareRates), median(bareCpu), median(ratios),
               ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4], median(cpuRatios));
    }
    if (allRatios.empty()) return;
    printf("  median ratio of %zu pairs: %.2f (rate), %.2f (GUI thread's CPU time per request)  (failures %d)\n",
           allRatios.size(), median(allRatios), median(allCpuRatios), clients.failures());
}

// A plain blocking socket to 127.0.0.1:port, or -1.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Runs the GUI thread's event loop until done() holds or the time is up.
void serveUntil(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(2);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct BurstFigures {
    int answered;
    double seconds, secondWorstMs, secondMedianMs;
    int secondRequests;
};

// One connection sends `count` requests for "/MessageLog" in a single write
// and reads the answers as they come; meanwhile a second client asks one
// request at a time on its own connection.
BurstFigures runBurst(quint16 port, int count)
{
    const QByteArray request = getRequest("/MessageLog");
    std::atomic<bool> burstDone{false}, secondDone{false};
    std::atomic<int> answered{0};
    std::vector<double> waits;
    std::chrono::steady_clock::time_point t0, t1;
    std::thread burst([&] {
        const int fd = connectLoopback(port);
        if (fd < 0) {
            burstDone = true;
            return;
        }
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::thread reader([&] {
            // Every answer ends with an empty body: count the ends of heads.
            QByteArray tail;
            char buffer[65536];
            while (answered < count) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                tail.append(buffer, n);
                const qsizetype last = tail.lastIndexOf("\r\n\r\n");
                if (last < 0) continue;
                answered += int(tail.left(last + 4).count("\r\n\r\n"));
                tail.remove(0, last + 4);
            }
            t1 = std::chrono::steady_clock::now();
        });
        QByteArray all;
        all.reserve(request.size() * count);
        for (int i = 0; i < count; ++i) all += request;
        t0 = std::chrono::steady_clock::now();
        for (qsizetype at = 0; at < all.size();) {
            const ssize_t n = ::send(fd, all.constData() + at, size_t(all.size() - at), MSG_NOSIGNAL);
            if (n <= 0) break;
            at += n;
        }
        reader.join();
        ::close(fd);
        burstDone = true;
    });
    std::thread second([&] {
        BlockingHttpClient client(port);
        while (!burstDone) {
            const auto a = std::chrono::steady_clock::now();
            client.exchange(request);
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        secondDone = true;
    });
    serveUntil([&] { return burstDone && secondDone; }, 120000);
    burst.join();
    second.join();
    std::sort(waits.begin(), waits.end());
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    return {answered.load(), seconds, waits.empty() ? 0 : waits.back(), waits.empty() ? 0 : waits[waits.size() / 2],
            int(waits.size())};
}

// `clients` keep-alive clients ask "/DataGauges" one request after the
// other for the given time, reconnecting whenever the server closes. Every
// request sent must get a whole HTTP answer (200, or 503 when the waiting
// line is full); "cut" counts those the connection ended without one.
void runBusy(quint16 port, int clients, int ms, AnswerTally* tally)
{
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            BlockingHttpClient client(port, 15000);
            while (!stop) tally->exchange(client, getRequest("/DataGauges"));
            ++finished;
        });
    }
    QTimer::singleShot(ms, [&] { stop = true; });
    serveUntil([&] { return finished == clients; }, ms + 30000);
    for (std::thread& t : threads) t.join();
}
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void runMemo(TForm1& form, int round)
{
    const auto ask = [&](const char* document, const QString& peer) {
        const WebRequest request{"GET", QString::fromLatin1(document), QByteArray(), peer};
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        form.IdHTTPServer1CommandGet(request, reply);
        return t.nsecsElapsed() / 1e3;
    };
    const auto held = [&] {
        qint64 bytes = 0;
        for (const QString& line : form.Memo1.lines()) bytes += line.toUtf8().size() + 2;
        return QStringLiteral("%1 lines, %2 MiB").arg(form.Memo1.lines().size()).arg(bytes / 1048576.0, 0, 'f', 2);
    };
    form.Memo1.clear();
    const QString person = QStringLiteral("192.168.1.10");
    ask("/Main", person);   // a browser that came before the flood
    const long rss0 = residentKiB();
    std::vector<double> fill;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 100000; ++i) fill.push_back(ask("/Gauges", QStringLiteral("192.168.1.66")));
    const double fillSeconds = total.nsecsElapsed() / 1e9;
    printf("  round %d: 100,000 \"/Gauges\" in %.2f s, the last 1,000 median %.1f us; the log: %s; resident +%ld MB\n",
           round, fillSeconds, median({fill.end() - 1000, fill.end()}), qPrintable(held()),
           (residentKiB() - rss0) / 1024);
    const double first = ask("/Main", person);
    std::vector<double> again;
    for (int i = 0; i < 20; ++i) again.push_back(ask("/Main", person));
    std::vector<double> fresh;
    for (int i = 0; i < 2000; ++i) fresh.push_back(ask("/Main", QStringLiteral("2001:db8::%1").arg(i, 0, 16)));
    printf("    \"/Main\": the address's line at the top %.0f us, then median %.1f us; 2,000 new addresses median "
           "%.1f us, max %.0f us; the log: %s\n",
           first, median(again), median(fresh), *std::max_element(fresh.begin(), fresh.end()), qPrintable(held()));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("both");
    const bool ratio = mode == "ratio";
    const bool polling = mode == "polling" || ratio;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::unique_ptr<SimInverter> sim;
    if (polling) {
        sim = std::make_unique<SimInverter>();
        if (!sim->ok()) {
            fprintf(stderr, "cannot open a pseudo-terminal\n");
            return 1;
        }
        sim->setByteDelayUs(SimInverter::kByteUs2400);
        port_table::SetTable({{5, sim->slavePath()}});
    }
    FakePlatform fp;
    Platform platform = fp.platform();
    SystemClock systemClock;   // the ratio reads the time as the program does
    if (ratio) platform.clock = &systemClock;
    TForm1 form(platform);
    QString error;
    if (!form.StartWebServer(0, &error, true)) {
        fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }
    form.Panel22.Caption = QStringLiteral("Battery");
    if (polling) {
        // Short quiet times and no rest between cycles: as many synchronised
        // calls on the GUI thread as the line's pace allows.
        form.InverterLink->SetQuietTimes(150, 150);
        form.InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
        if (form.InverterLink->LastError() != 0) {
            fprintf(stderr, "cannot open the simulated inverter\n");
            return 1;
        }
        form.SetLinkState(TForm1::LinkState::Inverter);
        form.DisconnectRequested = false;
        form.Timer1->setInterval(10);
        form.StartPollThread();
        printf("keep-alive connections while polling the simulated inverter (2400 baud)\n");
    }
    if (mode == "burst") {
        printf("20,000 pipelined \"/MessageLog\" requests in one write on one connection, a second client beside it\n");
        for (int r = 0; r < rounds; ++r) {
            const BurstFigures f = runBurst(form.WebServerPort(), 20000);
            printf("  round %d: %d answered in %.2f s (%.0f req/s); second client: %d requests, median %.1f ms, "
                   "worst %.1f ms\n",
                   r + 1, f.answered, f.seconds, f.answered / f.seconds, f.secondRequests, f.secondMedianMs,
                   f.secondWorstMs);
        }
        return 0;
    }
    if (mode == "memo") {
        printf("the day's event log filled through the request handler, then \"/Main\" on the GUI thread\n");
        for (int r = 0; r < rounds; ++r) runMemo(form, r + 1);
        return 0;
    }
    if (mode == "busy") {
        printf("keep-alive clients asking \"/DataGauges\" in a loop for 5 s (50 open, 130 waiting, then 503)\n");
        for (int r = 0; r < rounds; ++r) {
            for (int clients : {80, 200}) {
                AnswerTally f;
                runBusy(form.WebServerPort(), clients, 5000, &f);
                printf("  round %d, %d clients: %ld requests, %ld answered 200, %ld answered 503, %ld cut "
                       "(%ld answers closed the connection; no connection: %ld)\n",
                       r + 1, clients, f.sent(), f.ok.load(), f.unavailable.load(), f.cut.load(),
                       f.toldToClose.load(), f.noConnection.load());
                QEventLoop pause;
                QTimer::singleShot(1500, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
        return 0;
    }
    if (mode == "idle") {
        GuardedTcpServer* listener = form.IdHTTPServer1->listener();
        printf("16 keep-alive clients x 50 requests (connecting and the first request timed too), right after 100 idle "
               "connections from the same host\n");
        for (int r = 0; r < rounds; ++r) {
            // The clients come right after the idle connections: they must
            // not wait for them to time out or give way one by one.
            IdleConnections idle;
            idle.open(form.WebServerPort(), 100);
            const int heldIdle = listener->openConnections() + listener->waitingConnections();
            const Figures f = runRound(form.WebServerPort(), false, 16, 50, true);
            printf("  round %d: median %.3f ms  p99 %.3f ms  max %.3f ms  %.0f req/s  failures %d  "
                   "(idle connections opened %zu, held by the server at the start %d)\n",
                   r + 1, f.median, f.p99, f.max, 800 / f.seconds, f.failures, idle.fds.size(), heldIdle);
        }
        return 0;
    }
    if (ratio) {
        for (const QByteArray path : {"/DataGauges", "/Main", "/chart.js"})
            compareWithBareServer(form.WebServerPort(), rounds, qgetenv("BENCH_SIDE"), path);
        form.StopPollThread();
        return 0;
    }
    for (bool fresh : {false, true}) {
        if (polling && fresh) continue;
        if ((fresh && mode == "keepalive") || (!fresh && mode == "fresh")) continue;
        if (!polling) printf("%s\n", fresh ? "new connection per request" : "keep-alive connections");
        for (int r = 0; r < rounds; ++r) {
            // Let the server see the last round's clients leave.
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
            const Figures f = runRound(form.WebServerPort(), fresh);
            printf("  round %d: median %.3f ms  p99 %.3f ms  max %.3f ms  %.0f req/s  failures %d\n", r + 1, f.median,
                   f.p99, f.max, 1000 / f.seconds, f.failures);
        }
    }
    if (polling) {
        printf("  polling cycles completed: %d, status values valid: %s\n", int(form.PollThread->RoundCount),
               form.MainValuesValid ? "yes" : "no");
        form.StopPollThread();
    }
    return 0;
}
