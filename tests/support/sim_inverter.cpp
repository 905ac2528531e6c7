#include "support/sim_inverter.h"

#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "link/protocol.h"

PtyPair::PtyPair()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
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

QByteArray PtyPair::receive(int ms)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, ms - t.elapsed()))) <= 0) continue;
        char buf[512];
        const ssize_t k = ::read(master_, buf, sizeof buf);
        if (k > 0) got.append(buf, int(k));
    }
    return got;
}

SimInverter::SimInverter()
{
    replies_.insert("QPIGS", "230.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                             "00010110 00 00 00000 110");
    replies_.insert("QPIGS2", "02.1 118.0 00250");
    replies_.insert("QMOD", "L");
    replies_.insert("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 030 0 2 3 9 01 0 0 "
                             "54.0 0 1");
    replies_.insert("QID", "92932004102453");
    replies_.insert("QPI", "PI30");
    replies_.insert("POP00", "ACK");
    replies_.insert("POP01", "ACK");
    replies_.insert("POP02", "ACK");
    replies_.insert("PBCV", "ACK");
    replies_.insert("PBDV", "ACK");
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
    if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &id) != 0) return 0;
    ::clock_gettime(id, &cpu);
    return qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
}

void SimInverter::setReply(const QByteArray& command, const QByteArray& payload)
{
    std::lock_guard<std::mutex> lock(m_);
    replies_.insert(command, payload);
}

void SimInverter::injectFault(Fault fault, int count, const QByteArray& command)
{
    std::lock_guard<std::mutex> lock(m_);
    faults_.push_back({fault, count, command});
}

QList<QByteArray> SimInverter::commands() const
{
    std::lock_guard<std::mutex> lock(m_);
    return commands_;
}

void SimInverter::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_);
    commands_.clear();
}

bool SimInverter::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= count; });
}

QByteArray SimInverter::frameReply(const QByteArray& payload)
{
    return protocol::buildFrame("(" + payload);
}

QByteArray SimInverter::payloadFor(const QByteArray& command) const
{
    std::lock_guard<std::mutex> lock(m_);
    if (replies_.contains(command)) return replies_.value(command);
    const QByteArray head = command.left(4);
    if ((head == "PBCV" || head == "PBDV") && replies_.contains(head)) return replies_.value(head);
    return QByteArrayLiteral("NAK");
}

SimInverter::Fault SimInverter::takeFault(const QByteArray& command)
{
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->command.isEmpty() && it->command != command) continue;
        const Fault f = it->fault;
        if (--it->count <= 0) faults_.erase(it);
        return f;
    }
    return Fault::None;
}

void SimInverter::loop()
{
    pthread_setname_np(pthread_self(), "sim-inverter");
    QByteArray pending;
    while (!stop_) {
        pollfd p{pty_.master(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        const ssize_t k = ::read(pty_.master(), buf, sizeof buf);
        if (k <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pending.append(buf, int(k));
        int cr;
        while ((cr = pending.indexOf('\r')) >= 0) {
            const QByteArray frame = pending.left(cr + 1);
            pending.remove(0, cr + 1);
            answer(frame);
        }
    }
}

void SimInverter::answer(const QByteArray& frame)
{
    const QByteArray command = frame.size() >= 3 ? frame.left(frame.size() - 3) : QByteArray();
    {
        std::lock_guard<std::mutex> lock(m_);
        commands_.append(command);
        cv_.notify_all();
    }
    const Fault fault = takeFault(command);
    QByteArray payload = payloadFor(command);
    if (responseDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(responseDelayMs_.load()));
    QByteArray reply;
    switch (fault) {
    case Fault::None:
        reply = frameReply(payload);
        break;
    case Fault::Silence:
        return;
    case Fault::BadCrc: {
        reply = frameReply(payload);
        char& low = reply[reply.size() - 2];
        low = char(quint8(low) ^ 0x01);
        if (low == '\r' || low == '\n' || low == '(') low = char(quint8(low) ^ 0x03);
        break;
    }
    case Fault::UnadjustedCrc: {
        const QByteArray body = "(" + payload;
        const quint16 crc = protocol::rawCrc(body.constData(), int(body.size()));
        reply = body + char(crc >> 8) + char(crc & 0xFF) + '\r';
        break;
    }
    case Fault::Echo:
        reply = frame;
        break;
    case Fault::Nak:
        reply = frameReply("NAK");
        break;
    case Fault::Short:
        reply = frameReply(payload).left(3);
        break;
    case Fault::Overlong:
        reply = frameReply(payload + " " + QByteArray(300, '1'));
        break;
    case Fault::Gap: {
        const QByteArray whole = frameReply(payload);
        const int half = int(whole.size()) / 2;
        sendPaced(whole.left(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs_.load()));
        reply = whole.mid(half);
        break;
    }
    }
    sendPaced(reply);
}

void SimInverter::sendPaced(const QByteArray& bytes)
{
    const int delay = byteDelayUs_;
    if (delay <= 0) {
        pty_.send(bytes);
        return;
    }
    // Whole bytes at the line's pace, measured against a clock so that sleep
    // overshoot does not add up.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(delay) * (i + 1)));
        pty_.send(bytes.mid(i, 1));
    }
}
