#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// The simulated inverter's answers, apart from any line: the reply table, the
// faults to inject, the commands received. The pseudo-terminal simulator and
// the in-memory scripted device both answer through it, so a test sees the
// same replies and the same faults whichever it talks to.
class SimDevice {
public:
    // Babble: in place of a reply, a stray byte every kBabbleEveryMs until
    // the next frame comes (a loose cable, a noisy adapter, another device):
    // the line never stays quiet for a quiet time.
    enum class Fault { None, Silence, BadCrc, UnadjustedCrc, Echo, Nak, Short, Overlong, Gap, Babble };
    static constexpr int kBabbleEveryMs = 800;

    // A stretch of a reply: `bytes` follow `delayMs` of silence on the line;
    // with `repeatMs`, they come again after every `repeatMs` until the next
    // frame is written.
    struct Piece {
        int delayMs = 0;
        QByteArray bytes;
        int repeatMs = 0;
    };

    SimDevice();
    virtual ~SimDevice() = default;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Microseconds per byte sent: 0 for fast tests, kByteUs2400 for a real
    // line (only a pseudo-terminal paces bytes).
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
    // The faults still to come are dropped: the device answers again.
    void clearFaults();

    // The commands received so far, in order (without CRC and CR).
    QList<QByteArray> commands() const;
    void clearCommands();
    bool waitForCommands(int count, int timeoutMs) const;

    // The framed reply as it would be sent (no fault).
    static QByteArray frameReply(const QByteArray& payload);

    // Records one received frame (up to and including its CR) and returns the
    // reply to it, with the injected fault applied; empty for silence.
    QList<Piece> answer(const QByteArray& frame);

protected:
    std::atomic<int> byteDelayUs_{0};

private:
    struct PendingFault {
        Fault fault;
        int count;
        QByteArray command;
    };
    QByteArray payloadFor(const QByteArray& command) const;
    Fault takeFault(const QByteArray& command);

    std::atomic<int> responseDelayMs_{0};
    std::atomic<int> gapMs_{0};
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    QMap<QByteArray, QByteArray> replies_;
    std::deque<PendingFault> faults_;
    QList<QByteArray> commands_;
};
