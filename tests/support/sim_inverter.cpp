/*
 * Runs a simulated inverter on a pseudo-terminal. PtyPair opens a raw master and slave pair;
 * SimInverter's thread reads the master, cuts the bytes into CR-ended frames, asks answer for the
 * reply pieces and sends each when due, byte by byte at the configured pace. The thread starts in
 * the constructor only when both ends opened, and the destructor stops and joins it before the
 * pair is closed.
 */
#include "support/sim_inverter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <deque>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>


PtyPair::PtyPair()
{
    // Each failed step returns early with slave_ or master_ still -1, so ok() reports false and
    // SimInverter starts no thread.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    // Raw mode on the slave lets CR and every other byte pass unchanged, with no echo or line
    // editing.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void PtyPair::send(const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        // Writes to the nonblocking master may be partial; on EAGAIN or EINTR it waits up to 10 ms
        // for room and retries, while any other error drops the rest.
        const ssize_t k = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (k > 0) {
            done += int(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return;
        }
    }
}

QByteArray PtyPair::receive(int ms, qsizetype until)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Stops at the time limit or once `until` bytes are in; one read takes up to 512 bytes, so the
    // result can pass `until`.
    while (t.elapsed() < ms && (until < 0 || got.size() < until)) {
        pollfd p{master_, POLLIN, 0};
        // The poll timeout is the time still left, at least 1 ms; a timeout or error just rechecks
        // the loop condition.
        if (::poll(&p, 1, int(std::max<qint64>(1, ms - t.elapsed()))) <= 0) continue;
        char buf[512];
        const ssize_t k = ::read(master_, buf, sizeof buf);
        if (k > 0) got.append(buf, int(k));
    }
    return got;
}

SimInverter::SimInverter()
{
    if (pty_.ok()) thread_ = std::thread([this] { loop(); });
}

SimInverter::~SimInverter()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

qint64 SimInverter::threadCpuNs()
{
    clockid_t id;
    timespec cpu{};
    // Gives 0 when there is no thread (the pair failed to open) or its CPU clock cannot be had.
    if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &id) != 0) return 0;
    ::clock_gettime(id, &cpu);
    return qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
}

void SimInverter::loop()
{
    pthread_setname_np(pthread_self(), "sim-inverter");
    using Clock = std::chrono::steady_clock;
    QByteArray pending;
    std::deque<Piece> out;   // what is still to be sent, the first piece due at `due`
    Clock::time_point due;
    while (!stop_) {
        // With nothing to send it polls every 20 ms so that stop_ is seen; with output queued it
        // waits no longer than until the first piece is due.
        int waitMs = 20;
        if (!out.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            waitMs = int(std::clamp<qint64>(left, 0, 20));
        }
        pollfd p{pty_.master(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t k = ::read(pty_.master(), buf, sizeof buf);
            // A failed or empty read is followed by a 5 ms sleep, so the loop does not spin on it.
            if (k <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pending.append(buf, int(k));
            int cr;
            while ((cr = pending.indexOf('\r')) >= 0) {
                const QByteArray frame = pending.left(cr + 1);
                pending.remove(0, cr + 1);
                // A frame ends what the device kept sending.
                while (!out.empty() && out.back().repeatMs > 0) out.pop_back();
                // The due time is set only when the queue was empty; otherwise the piece in front
                // keeps its schedule and the new pieces wait behind it.
                const bool idle = out.empty();
                for (Piece& piece : answer(frame)) out.push_back(std::move(piece));
                if (idle && !out.empty()) due = Clock::now() + std::chrono::milliseconds(out.front().delayMs);
            }
        }
        if (out.empty() || Clock::now() < due) continue;
        Piece& piece = out.front();
        sendPaced(piece.bytes);
        if (piece.repeatMs > 0) {   // at its own pace, however late this thread ran
            // Stepping from the previous due time keeps the repeat rhythm; when the thread fell
            // behind, the max with now sends the next copy at once instead of a burst of catch-up
            // copies.
            due = std::max(due + std::chrono::milliseconds(piece.repeatMs), Clock::now());
            continue;
        }
        out.pop_front();
        // A following piece, e.g. the second half of a Gap reply, is timed from the end of this
        // send plus its own delay.
        if (!out.empty()) due = Clock::now() + std::chrono::milliseconds(out.front().delayMs);
    }
}

void SimInverter::sendPaced(const QByteArray& bytes)
{
    // Read once per call, so a change during a reply does not alter its pace; 0 sends all the
    // bytes in one write.
    const int delay = byteDelayUs_;
    if (delay <= 0) {
        pty_.send(bytes);
        return;
    }
    // Whole bytes at the line's pace, measured against a clock so that sleep
    // overshoot does not add up.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < bytes.size(); ++i) {
        // Byte i is due at start + (i+1) × delay, so with 4167 µs the tenth byte goes at about
        // 41.7 ms, however late the earlier sleeps woke.
        std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(delay) * (i + 1)));
        pty_.send(bytes.mid(i, 1));
    }
}
