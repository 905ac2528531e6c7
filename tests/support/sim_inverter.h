#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
    // Reads what arrived on the master side within ms (what the program sent).
    QByteArray receive(int ms);

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

// A simulated inverter on a pseudo-terminal. It answers QPIGS, QPIGS2, QMOD,
// QPIRI, QID, QPI, POP0x, PBCV/PBDV with framed replies at the pace of a
// 2400-baud line (or at once in fast mode), in a thread of its own, and can
// be told to misbehave for the next replies.
class SimInverter {
public:
    enum class Fault { None, Silence, BadCrc, UnadjustedCrc, Echo, Nak, Short, Overlong, Gap };
    static constexpr int kByteUs2400 = 4167;   // 10 bits per byte at 2400 baud

    SimInverter();
    ~SimInverter();

    QString slavePath() const { return pty_.slavePath(); }
    bool ok() const { return pty_.ok(); }

    // Microseconds per byte sent: 0 for fast tests, kByteUs2400 for a real line.
    void setByteDelayUs(int us) { byteDelayUs_ = us; }
    // The time between the end of a command and the first reply byte.
    void setResponseDelayMs(int ms) { responseDelayMs_ = ms; }
    // The pause inside a reply for Fault::Gap.
    void setGapMs(int ms) { gapMs_ = ms; }
    // The reply payload (what follows "(") for a command; "PBCV" and "PBDV"
    // match any value after them.
    void setReply(const QByteArray& command, const QByteArray& payload);
    // The next `count` replies (to `command` only, when given) misbehave.
    void injectFault(Fault fault, int count = 1, const QByteArray& command = QByteArray());

    // The commands received so far, in order (without CRC and CR).
    QList<QByteArray> commands() const;
    void clearCommands();
    bool waitForCommands(int count, int timeoutMs) const;

    // CPU time the simulator's thread used (so a benchmark can leave it out).
    qint64 threadCpuNs();

    // The framed reply as it would be sent (no fault).
    static QByteArray frameReply(const QByteArray& payload);

private:
    struct PendingFault {
        Fault fault;
        int count;
        QByteArray command;
    };
    void loop();
    void answer(const QByteArray& frame);
    QByteArray payloadFor(const QByteArray& command) const;
    Fault takeFault(const QByteArray& command);
    void sendPaced(const QByteArray& bytes);

    PtyPair pty_;
    std::atomic<int> byteDelayUs_{0};
    std::atomic<int> responseDelayMs_{0};
    std::atomic<int> gapMs_{0};
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    QMap<QByteArray, QByteArray> replies_;
    std::deque<PendingFault> faults_;
    QList<QByteArray> commands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
