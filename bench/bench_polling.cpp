// Polls the simulated inverter at 2400-baud pace through the real polling
// thread and reports, per polling cycle:
//   * the GUI thread's longest stall (a 5 ms heartbeat timer on the GUI thread);
//   * the whole process's CPU time (the simulator's thread left out), measured
//     in a second run without the heartbeat: it includes every thread wake-up
//     and the kernel's side of the serial I/O;
//   * the program's own work (framing, CRC, parsing, state update) of one
//     cycle, measured directly;
// the longest GUI stall of a connect (click to the first good cycle), and
// with the cost of one synchronise call and of an idle event-loop wake-up on
// this machine for reference. Then, on the real clock with the supervisor and
// "AutoReConnect" on: a web "SBU" that the inverter refuses at the default
// period (six attempts, no reconnect), and the energy integrated over
// `energy-s` seconds at "1 sec" against power x time.
//
// Usage: bench_polling [cycles] [quiet-ms] [energy-s]   (defaults: 4 cycles, the real 1200 ms, 150 s)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <cstdio>
#include <pthread.h>
#include <time.h>

#include "core/clock.h"
#include "core/form1.h"
#include "core/timers.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/protocol.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "support/connect_fixture.h"
#include "support/fakes.h"
#include "support/sim_inverter.h"

namespace {

qint64 processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Run {
    std::vector<qint64> stallsMs;
    double cpuPerCycleMs = 0;
    double guiCpuPerCycleMs = 0;
    double secondsPerCycle = 0;
};

// The simulator at the line's pace and a device's reply delay, as COM5.
void answerAsOnTheLine(SimInverter& sim)
{
    sim.setByteDelayUs(SimInverter::kByteUs2400);
    sim.setResponseDelayMs(30);
    port_table::SetTable({{5, sim.slavePath()}});
}

Run poll(QApplication& app, int cycles, int quietMs, bool heartbeat)
{
    SimInverter sim;
    answerAsOnTheLine(sim);
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.InverterLink->SetQuietTimes(quietMs, quietMs * 600 / 1200);
    form.InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
    form.SetLinkState(TForm1::LinkState::Inverter);
    form.DisconnectRequested = false;
    form.Timer1->setInterval(1000);

    Run run;
    QElapsedTimer clock;
    qint64 lastBeat = 0, worst = 0;
    int seenRound = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - lastBeat - 5);   // beyond the heartbeat's own interval
        lastBeat = now;
        const int round = form.PollThread ? int(form.PollThread->RoundCount) : 0;
        if (round != seenRound) {
            if (seenRound > 0) run.stallsMs.push_back(worst);   // the first cycle includes start-up
            seenRound = round;
            worst = 0;
        }
    });
    // The real polling plan with one extra step at the end of the transactions
    // that takes the measurements from the polling thread itself, so that no
    // timer of the benchmark wakes the GUI thread. Counting starts at the end
    // of the first cycle, so that start-up is left out.
    clockid_t guiClock;
    pthread_getcpuclockid(pthread_self(), &guiClock);
    auto guiCpuNs = [&] {
        timespec t{};
        clock_gettime(guiClock, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    qint64 cpu0 = 0, gui0 = 0, wall0 = 0;
    int counted = 0;
    PollPlan plan = form.MakePollPlan();
    plan.cycle.push_back([&] {
        ++counted;
        if (counted == 1) {
            cpu0 = processCpuNs() - sim.threadCpuNs();
            gui0 = guiCpuNs();
            wall0 = clock.elapsed();
        } else if (counted == cycles + 1) {
            const int done = counted - 1;
            run.cpuPerCycleMs = (processCpuNs() - sim.threadCpuNs() - cpu0) / 1e6 / done;
            run.guiCpuPerCycleMs = (guiCpuNs() - gui0) / 1e6 / done;
            run.secondsPerCycle = (clock.elapsed() - wall0) / 1000.0 / done;
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });

    clock.start();
    beat.setTimerType(Qt::PreciseTimer);
    if (heartbeat) beat.start();
    form.LastReadTicks = double(fp.clock.tickMs());
    form.PollThread = std::make_unique<ReadPlot>(std::move(plan), form.MainThreadCalls, false);
    app.exec();
    beat.stop();
    form.StopPollThread();
    if (!form.MainValuesValid || !form.ModeValid) std::fprintf(stderr, "warning: the last cycle had no valid reply\n");
    return run;
}

// The longest GUI stall from a Connect click to the first good cycle of the
// new polling thread, with the old thread of an earlier connect parked (the
// usual case: a reconnect). The search and the hand-over between the threads
// must leave the GUI thread free throughout.
qint64 connectStall(QApplication& app, int quietMs, qint64* clickToFirstCycleMs)
{
    SimInverter sim;
    answerAsOnTheLine(sim);
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.InverterLink->SetQuietTimes(quietMs, quietMs * 600 / 1200);
    form.PcmLink->SetQuietTimes(quietMs, quietMs * 600 / 1200);
    form.UsbDevices = std::make_shared<NoUsbBus>();
    form.Dati.AutoSearch = false;
    form.Dati.ComPortIndex = QStringLiteral("5");
    form.Dati.EnablePCM = false;
    form.Dati.ConditionArmed = false;
    form.Timer1->setInterval(1000);

    QElapsedTimer clock;
    clock.start();
    auto runUntil = [&](const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer check;
        check.setInterval(2);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        check.start();
        loop.exec();
    };
    // A first connect and a disconnect: the old thread parks.
    form.Connect1Click();
    runUntil([&] { return form.IsInverterConnected() && form.PollThread && form.PollThread->RoundCount >= 1; });
    form.Connect1Click();
    runUntil([&] { return form.PollThread && form.PollThread->Suspended(); });

    qint64 lastBeat = clock.elapsed(), worst = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // BENCH_TRACE=1: every stall above 10 ms with its time, to tell the
        // connect's own work from a loaded machine's scheduling.
        if (now - lastBeat - 5 > 10 && getenv("BENCH_TRACE"))
            std::fprintf(stderr, "stall %lld ms at %lld ms\n", static_cast<long long>(now - lastBeat - 5),
                         static_cast<long long>(now));
        worst = std::max(worst, now - lastBeat - 5);
        lastBeat = now;
    });
    beat.start();
    QTimer::singleShot(50, [&] {
        lastBeat = clock.elapsed();
        worst = 0;
        const qint64 click = clock.elapsed();
        if (getenv("BENCH_TRACE")) std::fprintf(stderr, "click at %lld ms\n", static_cast<long long>(click));
        form.Connect1Click();
        runUntil([&] {
            return form.IsInverterConnected() && form.PollThread && form.PollThread->Started() &&
                   form.PollThread->RoundCount >= 1 && form.MainValuesValid && form.ModeValid;
        });
        *clickToFirstCycleMs = clock.elapsed() - click;
        app.quit();
    });
    app.exec();
    beat.stop();
    form.Connect1Click();   // disconnect before the form goes
    return worst;
}

// A form polling the simulator on the real clock and timers, its supervisor
// running with "AutoReConnect" on, as the program runs.
struct PacedForm {
    SimInverter sim;
    FakePlatform fp;
    SystemClock clock;
    QtTimerFactory timers;
    std::unique_ptr<TForm1> form;

    PacedForm(int quietMs, int measTime)
    {
        answerAsOnTheLine(sim);
        Platform p = fp.platform();
        p.clock = &clock;
        p.timers = &timers;
        form = std::make_unique<TForm1>(p);
        form->FormCreate();
        form->InverterLink->SetQuietTimes(quietMs, quietMs * 600 / 1200);
        form->InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
        form->SetLinkState(TForm1::LinkState::Inverter);
        form->DisconnectRequested = false;
        form->Dati.AutoReConnect = true;
        form->Dati.MeasTime = measTime;
        form->Timer1->setInterval(measTime * 1000 + 1000);
        form->Timer->setEnabled(true);
        form->StartPollThread();
    }
    ~PacedForm()
    {
        form->EndPollThreads();
        form.reset();
    }
    bool reconnected() const
    {
        return form->TimerConnect->enabled() || form->Watch.stallReconnectPending() ||
               form->Watch.badDataReconnectPending();
    }
    int logged(const QString& text) const
    {
        int n = 0;
        for (const QString& line : form->Memo1.lines()) n += line.contains(text) ? 1 : 0;
        return n;
    }
    // Runs the event loop until `done` or `ms` have passed.
    void run(qint64 ms, const std::function<bool()>& done = nullptr)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !(done && done())) {
            form->MainThreadCalls.serveFor(5);
            QCoreApplication::processEvents();
        }
    }
};

void refusedCommand(int quietMs)
{
    PacedForm p(quietMs, 2);   // the default "3 sec"
    p.run(20000, [&] { return p.form->MainValuesValid; });
    p.sim.clearCommands();
    p.sim.injectFault(SimInverter::Fault::Nak, 6, "POP02");
    p.form->FromWeb = true;
    p.form->Button5Click();
    QElapsedTimer t;
    t.start();
    p.run(60000, [&] { return p.logged(QStringLiteral("SBU source priority set failed.")) > 0 || p.reconnected(); });
    const qint64 tookMs = t.elapsed();
    p.run(10000);   // and a while after it
    std::printf("refused web SBU at \"3 sec\": %d POP02 frames in %.1f s (6 expected), %s\n",
                int(p.sim.commands().count("POP02")), tookMs / 1000.0,
                p.reconnected() ? "RECONNECT" : "no reconnect");
}

void energyAtOneSecond(int quietMs, int seconds)
{
    PacedForm p(quietMs, 0);   // "1 sec"
    p.run(20000, [&] { return p.form->MainValuesValid; });
    p.run(6000);
    const double e0 = p.form->TotalSolarEnergy, t0 = p.form->LastReadTicks;
    p.run(qint64(seconds) * 1000);
    const double hours = (p.form->LastReadTicks - t0) / 3600000.0;
    const double expected = p.form->SolarPower * hours / 1000.0;
    const double got = p.form->TotalSolarEnergy - e0;
    std::printf("energy at \"1 sec\" over %.0f s at %.0f W: [A] grew %.4f kWh, power x time %.4f kWh (%.1f %%); "
                "\"exceed\" lines: %d; %s\n",
                hours * 3600, p.form->SolarPower, got, expected, expected > 0 ? 100.0 * got / expected : 0.0,
                p.logged(QStringLiteral("exceed estimated time")), p.reconnected() ? "RECONNECT" : "no reconnect");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BRACKENMOOR_NO_REBOOT", "1");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int quietMs = argc > 2 ? std::max(10, atoi(argv[2])) : TComm::kSerialQuietMs;
    const int energySeconds = argc > 3 ? std::max(10, atoi(argv[3])) : 150;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    std::printf("polling the simulator at 2400 baud, %d cycles, quiet time %d ms\n", cycles, quietMs);
    const Run withBeat = poll(app, cycles, quietMs, true);
    qint64 worst = 0;
    std::printf("GUI stall per cycle (ms):");
    for (qint64 s : withBeat.stallsMs) {
        std::printf(" %lld", static_cast<long long>(s));
        worst = std::max(worst, s);
    }
    std::printf("\nlongest GUI stall: %lld ms (heartbeat 5 ms; limit 20 ms)\n", static_cast<long long>(worst));

    qint64 toFirstCycle = 0;
    const qint64 connectWorst = connectStall(app, quietMs, &toFirstCycle);
    std::printf("connect with the old thread parked: longest GUI stall from the click to the first good cycle "
                "%lld ms (limit 20 ms); the first good cycle came %lld ms after the click\n",
                static_cast<long long>(connectWorst), static_cast<long long>(toFirstCycle));

    const Run quiet = poll(app, cycles, quietMs, false);
    std::printf("cycle length: %.2f s\n", quiet.secondsPerCycle);
    std::printf("whole process CPU per polling cycle, thread wake-ups and kernel I/O included: %.3f ms, "
                "of which the GUI thread %.3f ms\n",
                quiet.cpuPerCycleMs, quiet.guiCpuPerCycleMs);

    // The cost of one hand-over to the GUI thread (the synchronise call), as a
    // polling cycle makes about a dozen of them.
    FakePlatform fp;
    TForm1 form(fp.platform());
    {
        const int calls = 2000;
        int ran = 0;
        QThread* worker = QThread::create([&] {
            for (int i = 0; i < calls; ++i) form.Synchronize([&] { ++ran; });
        });
        QObject::connect(worker, &QThread::finished, &app, &QCoreApplication::quit);
        const qint64 cpu0 = processCpuNs();
        QElapsedTimer wall;
        wall.start();
        worker->start();
        app.exec();
        worker->wait();
        std::printf("synchronise call: %.1f us CPU, %.1f us round trip (%d calls)\n",
                    (processCpuNs() - cpu0) / 1000.0 / calls, wall.nsecsElapsed() / 1000.0 / calls, ran);
        delete worker;
    }

    // The program's own work in one polling cycle: the three frames, the CRC
    // checks, the parsing and the state updates of QPIGS, QPIGS2 and QMOD.
    form.SetLinkState(TForm1::LinkState::Inverter);
    auto reply = [](const QByteArray& payload, int written) {
        LinkReply r;
        r.written = written;
        r.bytes = SimInverter::frameReply(payload);
        r.n = int(r.bytes.size());
        return r;
    };
    const LinkReply status = reply("230.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 "
                                   "00000 00010110 00 00 00000 110", 8);
    const LinkReply second = reply("02.1 118.0 00250", 9);
    const LinkReply mode = reply("L", 7);
    const int rounds = 20000;
    QElapsedTimer t;
    t.start();
    const qint64 work0 = threadCpuNs();
    for (int i = 0; i < rounds; ++i) {
        if (protocol::buildFrame("QPIGS").size() + protocol::buildFrame("QPIGS2").size() +
                protocol::buildFrame("QMOD").size() != 24)
            return 1;
        form.FinishGeneralStatus(status);
        form.FinishSecondPv(second);
        form.UpdateLineCounters();
        form.FinishMode(mode, 2.0, 1.0);
    }
    std::printf("own work per polling cycle (frames, CRC, parsing, state): %.1f us CPU, %.1f us wall (limit 1 ms)\n",
                (threadCpuNs() - work0) / 1000.0 / rounds, t.nsecsElapsed() / 1000.0 / rounds);

    // What one wake-up of an idle Qt event loop costs on this machine, for
    // reading the whole-process figure above.
    {
        int ticks = 0;
        qint64 idle0 = 0;
        QTimer idle;
        idle.setInterval(100);
        QObject::connect(&idle, &QTimer::timeout, [&] {
            if (++ticks == 3) idle0 = threadCpuNs();
            if (ticks == 23) app.quit();
        });
        idle.start();
        app.exec();
        std::printf("baseline: an idle event-loop wake-up costs %.1f us CPU here\n", (threadCpuNs() - idle0) / 1000.0 / 20);
    }

    refusedCommand(quietMs);
    energyAtOneSecond(quietMs, energySeconds);
    return 0;
}
