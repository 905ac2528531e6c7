// Latency of "/DataGauges" with 50 clients sending 1,000 requests on
// loopback while the GUI thread serves them. Run by hand:
//   build/bench/bench_web [rounds] [keepalive|fresh|both|polling|idle]
// "polling": keep-alive clients while the polling thread reads a simulated
// inverter on a pseudo-terminal at the pace of a 2400-baud line, so the GUI
// thread also runs the cycles' synchronised calls.
// "idle": 16 keep-alive clients (50 requests each) after 100 connections
// that send nothing have been opened from the same host.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/form1.h"
#include "support/fakes.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/http_test_client.h"
#include "support/sim_inverter.h"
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("both");
    const bool polling = mode == "polling";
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
    TForm1 form(fp.platform());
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
