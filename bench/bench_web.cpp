// Latency of "/DataGauges" with 50 clients sending 1,000 requests on
// loopback while the GUI thread serves them. Run by hand:
//   build/bench/bench_web [rounds] [keepalive|fresh|both|polling|idle]
// "polling": keep-alive clients while the polling thread reads a simulated
// inverter on a pseudo-terminal at the pace of a 2400-baud line, so the GUI
// thread also runs the cycles' synchronised calls.
// "idle": 16 keep-alive clients (50 requests each) after 100 connections
// that send nothing have been opened from the same host.
// "ratio": while polling as above, "/DataGauges" against a bare QHttpServer
// that returns a body of the same size on the same thread, round by round
// ("3 ratio": the median of three), 16 keep-alive clients x 1000 requests each;
// prints each round's request rates, the GUI thread's CPU time per request,
// and the median of the rounds' ratios. The program reads the system clock
// there, as it does when it runs.
// "burst": 20,000 pipelined requests in one write on one connection, with
// the worst wait of a second client asking meanwhile.
// "busy": 80, then 200 keep-alive clients in a loop (more than the 50 places
// and the 30 waiting): every request gets an answer, none is cut.
#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Figures {
    double median, p99, max, seconds;
    int failures;
};

// Each client holds its connection open (as a browser does) or, with
// freshConnections, opens one per request.
Figures runRound(quint16 port, bool freshConnections, int kClients = 50, int kEach = 20)
{
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> ready{0}, finished{0}, failures{0};
    std::atomic<bool> go{false};
    QEventLoop loop;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::unique_ptr<BlockingHttpClient> client;
            if (!freshConnections) {
                // A first request settles the connection before timing starts.
                client = std::make_unique<BlockingHttpClient>(port);
                client->exchange(getRequest("/DataGauges"));
            }
            ++ready;
            while (!go) std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int i = 0; i < kEach; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (freshConnections) {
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
    explicit BareServer(const QByteArray& body)
    {
        server.route(QStringLiteral("/DataGauges"), [body] {
            return QHttpServerResponse(QByteArrayLiteral("text/html; charset=ISO-8859-1"), body);
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
};

// CPU time of the calling thread, in microseconds.
double threadCpuUs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// Requests per second of 16 keep-alive clients x `each` requests, and the
// GUI thread's CPU time per request (user and system).
double requestRate(quint16 port, int each, int* failures, double* cpuUs)
{
    QEventLoop pause;   // the last round's clients leave first
    QTimer::singleShot(200, &pause, &QEventLoop::quit);
    pause.exec();
    const double cpu0 = threadCpuUs();
    const Figures f = runRound(port, false, 16, each);
    *cpuUs = (threadCpuUs() - cpu0) / (16.0 * each);
    *failures += f.failures;
    return 16.0 * each / f.seconds;
}

// The program's "/DataGauges" against the bare server, in alternating rounds
// (the order swapped every round), so both see the same load of the machine.
// side "program" or "bare" (BENCH_SIDE) runs that server alone, for a profiler.
void compareWithBareServer(quint16 programPort, int rounds, const QByteArray& side)
{
    const HttpReply sample = pumpedGet(programPort, "/DataGauges");
    BareServer bare(sample.body);
    if (!sample.complete || bare.port == 0) {
        fprintf(stderr, "cannot start the bare server\n");
        return;
    }
    printf("\"/DataGauges\" (%lld bytes), 16 keep-alive clients x 1000 requests: program / bare QHttpServer\n",
           qlonglong(sample.body.size()));
    std::vector<double> ratios;
    int failures = 0;
    double unused;
    // One untimed round each first: the first connections and buffers of a run cost more.
    requestRate(programPort, 1000, &failures, &unused);
    requestRate(bare.port, 1000, &failures, &unused);
    for (int r = 0; r < rounds; ++r) {
        double program = 0, plain = 0, programCpu = 0, plainCpu = 0;
        const bool programFirst = r % 2 == 0;
        for (bool programTurn : {programFirst, !programFirst}) {
            if (programTurn && side != "bare") program = requestRate(programPort, 1000, &failures, &programCpu);
            if (!programTurn && side != "program") plain = requestRate(bare.port, 1000, &failures, &plainCpu);
        }
        if (program == 0 || plain == 0) {   // one side alone, for a profiler
            printf("  round %d: %.0f req/s (%.1f us CPU each)\n", r + 1, program + plain, programCpu + plainCpu);
            continue;
        }
        ratios.push_back(program / plain);
        printf("  round %d: program %.0f req/s (%.1f us CPU each)  bare %.0f req/s (%.1f us)  ratio %.2f\n", r + 1,
               program, programCpu, plain, plainCpu, program / plain);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    printf("  median ratio of %d rounds: %.2f  (failures %d)\n", rounds, ratios[ratios.size() / 2], failures);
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
    if (mode == "busy") {
        printf("keep-alive clients asking \"/DataGauges\" in a loop for 5 s (50 open, 30 waiting, then 503)\n");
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
        printf("16 keep-alive clients x 50 requests, after 100 idle connections from the same host\n");
        for (int r = 0; r < rounds; ++r) {
            IdleConnections idle;
            idle.open(form.WebServerPort(), 100);
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
            const int heldIdle = listener->openConnections();
            const Figures f = runRound(form.WebServerPort(), false, 16, 50);
            printf("  round %d: median %.3f ms  p99 %.3f ms  max %.3f ms  %.0f req/s  failures %d  "
                   "(idle connections opened %zu, held by the server at the start %d)\n",
                   r + 1, f.median, f.p99, f.max, 800 / f.seconds, f.failures, idle.fds.size(), heldIdle);
        }
        return 0;
    }
    if (ratio) {
        compareWithBareServer(form.WebServerPort(), rounds, qgetenv("BENCH_SIDE"));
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
