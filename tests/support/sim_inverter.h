#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <thread>

#include "support/sim_device.h"

// A pseudo-terminal pair: the test (or the simulator) holds the master, the
// program opens the slave by its path. The slave is kept open here too (raw),
// so the master never sees a hang-up between the program's opens.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    int master() const { return master_; }
    QString slavePath() const { return slavePath_; }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    // Writes to the master side (what the device sends).
    void send(const QByteArray& bytes);
    // Reads what arrived on the master side within ms (what the program sent),
    // or until `until` bytes have come when it is given.
    QByteArray receive(int ms, qsizetype until = -1);

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

// A simulated inverter on a pseudo-terminal. It answers QPIGS, QPIGS2, QMOD,
// QPIRI, QID, QPI, POP0x, PBCV/PBDV with framed replies (from SimDevice, with
// its faults) at the pace of a 2400-baud line (or at once in fast mode), in a
// thread of its own.
class SimInverter : public SimDevice {
public:
    static constexpr int kByteUs2400 = 4167;   // 10 bits per byte at 2400 baud

    SimInverter();
    ~SimInverter() override;

    QString slavePath() const { return pty_.slavePath(); }
    bool ok() const { return pty_.ok(); }

    // CPU time the simulator's thread used (so a benchmark can leave it out).
    qint64 threadCpuNs();

private:
    void loop();
    void sendPaced(const QByteArray& bytes);

    PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
