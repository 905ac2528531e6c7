#pragma once
#include <QtGlobal>
#include <atomic>

class Clock;

// What the polling thread tells the supervisor about its own progress, so
// that the watchdogs judge the thread and not the seconds: a cycle at 2400
// baud takes longer than the fastest polling period, and one request may
// hold several exchanges of a quiet time each.
//
// The thread (and whatever talks on a link that carries this heartbeat) marks
// each exchange, each request it serves and each park; any thread may take a
// sample. It also keeps the time the thread spent in exchanges and served
// requests, which the energy step takes at each good reading.
class LinkHeartbeat {
public:
    enum class State {
        Working,    // between exchanges: the next one is due within the polling period
        Exchange,   // an exchange is under way, due to end within its deadline
        Parked,     // waiting for a wake: never a stall
    };
    struct Sample {
        quint32 beats = 0;   // moves whenever the thread makes a step
        State state = State::Working;
        int deadlineMs = 0;  // of the exchange under way
    };

    explicit LinkHeartbeat(const Clock& clock) : clock_(clock) {}
    LinkHeartbeat(const LinkHeartbeat&) = delete;
    LinkHeartbeat& operator=(const LinkHeartbeat&) = delete;

    // How long a well-behaved exchange may last: the write time-out, the
    // reply buffer filled at 2400 baud, and the quiet time that ends it.
    static int exchangeDeadlineMs(int capacity, int quietMs);

    // The talking thread.
    void exchangeStarted(int deadlineMs);
    void exchangeEnded();
    void requestStarted();
    void requestEnded();
    void parked(bool parked);
    // A step of the thread that involves no device (a cycle's end).
    void beat() { ++beats_; }

    Sample sample() const;

    // The time spent in exchanges and served requests since the last take
    // (an exchange inside a request counts once, with its request).
    qint64 takeBusyMs() { return busyMs_.exchange(0); }
    // A new polling thread starts from nothing.
    void restart();

private:
    const Clock& clock_;
    std::atomic<quint32> beats_{0};
    std::atomic<int> state_{int(State::Working)};
    std::atomic<int> deadlineMs_{0};
    std::atomic<qint64> busyMs_{0};
    // Kept by the talking thread alone.
    int requestDepth_ = 0;
    qint64 exchangeStart_ = 0;
    qint64 requestStart_ = 0;
};
