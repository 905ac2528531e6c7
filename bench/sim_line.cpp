// A simulated inverter (and, with --charger, a PCM60X charger) on
// pseudo-terminals at the 2400-baud pace, for running the real program by hand
// as a user would. It prints the BRACKENMOOR_PORTS value to use, then one line
// per command received, with the time since start.
//
// Usage: sim_line [--charger] [--reply CMD=PAYLOAD]... [--bad-crc CMD:COUNT]... [--silent CMD:COUNT]...
//                 [--babble CMD:COUNT]...
//   --reply POP02=NAK      the inverter refuses output priority "SBU"
//   --bad-crc QPIGS:30     the next 30 QPIGS replies fail their CRC
//   --silent QMOD:1000     the next 1000 QMOD commands get no reply at all
//   --babble QPIGS:1000    the next 1000 QPIGS commands get, in place of a reply,
//                          a stray byte every 0.8 s until the next command
//                          (CMD "*": every command)
// Ends on SIGINT/SIGTERM.
#include <QByteArray>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "support/sim_charger.h"
#include "support/sim_inverter.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void prepare(SimInverter& sim)
{
    sim.setByteDelayUs(SimInverter::kByteUs2400);
    sim.setResponseDelayMs(50);
}

void printNew(const char* who, SimInverter& sim, int& seen, const QElapsedTimer& t)
{
    const QList<QByteArray> got = sim.commands();
    for (; seen < got.size(); ++seen)
        std::printf("%9.1f %s %s\n", t.elapsed() / 1000.0, who, got[seen].constData());
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    bool withCharger = false;
    SimInverter inverter;
    prepare(inverter);
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (arg == "--charger") {
            withCharger = true;
        } else if (arg == "--reply" && value.contains('=')) {
            inverter.setReply(value.left(value.indexOf('=')), value.mid(value.indexOf('=') + 1));
            ++i;
        } else if ((arg == "--bad-crc" || arg == "--silent" || arg == "--babble") && value.contains(':')) {
            const SimDevice::Fault fault = arg == "--silent"   ? SimDevice::Fault::Silence
                                           : arg == "--babble" ? SimDevice::Fault::Babble
                                                               : SimDevice::Fault::BadCrc;
            const QByteArray command = value.left(value.indexOf(':'));
            inverter.injectFault(fault, value.mid(value.indexOf(':') + 1).toInt(),
                                 command == "*" ? QByteArray() : command);
            ++i;
        } else {
            std::fprintf(stderr, "usage: sim_line [--charger] [--reply CMD=PAYLOAD]... [--bad-crc CMD:COUNT]... "
                                 "[--silent CMD:COUNT]... [--babble CMD:COUNT]...\n");
            return 2;
        }
    }
    std::unique_ptr<SimCharger> charger;
    if (withCharger) {
        charger = std::make_unique<SimCharger>();
        prepare(*charger);
    }
    if (!inverter.ok() || (charger && !charger->ok())) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("BRACKENMOOR_PORTS=COM3=%s", qPrintable(inverter.slavePath()));
    if (charger) std::printf(",COM4=%s", qPrintable(charger->slavePath()));
    std::printf("\n");
    std::fflush(stdout);

    QElapsedTimer t;
    t.start();
    int seenInverter = 0, seenCharger = 0;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        printNew("INV", inverter, seenInverter, t);
        if (charger) printNew("PCM", *charger, seenCharger, t);
    }
    return 0;
}
