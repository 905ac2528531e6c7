#include "link/serial_backend.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kSerialBatchMs = 40;   // about ten bytes at 2400 baud

// Opens a device path for exclusive use; -1 when it cannot be had, with
// `busy` telling whether another holder has it (otherwise the path names no
// device that can be opened).
int openExclusive(const QString& path, bool& busy)
{
    busy = false;
    if (path.isEmpty()) return -1;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Another holder's TIOCEXCL (root passes it). A port this user may
        // not open (EACCES) is no busy one: nobody needs to let it go.
        busy = errno == EBUSY;
        return -1;
    }
    // flock locks belong to the open file description, so a second open fails
    // even inside this process; TIOCEXCL keeps other programs off the tty.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    // Root opens past another holder's TIOCEXCL, which it can still see.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        busy = true;
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

void releaseExclusive(int fd)
{
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

tcflag_t sizeFor(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

void configure(int fd, int baud, int bits, const std::function<void(const QString&)>& onConfigError)
{
    termios tio{};
    const speed_t speed = speedFor(baud);
    bool built = speed != 0 && ::tcgetattr(fd, &tio) == 0;
    if (built) {
        ::cfmakeraw(&tio);   // no echo, no CR/LF translation, no signals
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= sizeFor(bits) | CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        built = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0;
    }
    if (!built) {
        if (onConfigError) onConfigError(QStringLiteral("Errore BuildCommDCB"));
        return;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (onConfigError) onConfigError(QStringLiteral("Error setcommstate"));
        return;
    }
    // RTS off where the port has the line (a pseudo-terminal has not).
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &rts);
    // The time-outs are kept by Read and Write themselves (poll), so there is
    // nothing more to set on the port.
}

} // namespace

std::unique_ptr<SerialBackend> SerialBackend::Open(const QString& path, int baud, int bits,
                                                   const std::function<void(const QString&)>& onConfigError,
                                                   bool* busy)
{
    bool held = false;
    const int fd = openExclusive(path, held);
    if (busy) *busy = held;
    if (fd < 0) return nullptr;
    std::unique_ptr<SerialBackend> port(new SerialBackend(fd));
    configure(fd, baud, bits, onConfigError);
    return port;
}

bool SerialBackend::CanOpen(const QString& path)
{
    bool busy = false;
    const int fd = openExclusive(path, busy);
    if (fd < 0) return false;
    releaseExclusive(fd);
    return true;
}

SerialBackend::~SerialBackend()
{
    if (fd_ >= 0) releaseExclusive(fd_);
}

void SerialBackend::Purge()
{
    ::tcflush(fd_, TCIOFLUSH);
}

int SerialBackend::Read(char* buffer, int capacity, int quietMs, int deadlineMs, const CommInterrupt& interrupt)
{
    const int wakeFd = interrupt.wakeFd;
    // At 2400 baud a byte comes every 4.2 ms; waking for each one would cost
    // more than the whole reply's processing, so bytes are collected in
    // batches. The reply still ends only after `quietMs` without a byte.
    const int batchMs = std::min(kSerialBatchMs, quietMs / 4);
    QElapsedTimer sinceData, sinceStart;
    sinceData.start();
    sinceStart.start();
    int stored = 0;
    while (!interrupt.requested()) {
        const qint64 left = deadlineMs - sinceStart.elapsed();
        if (left <= 0) return kReadCut;                  // the line never went quiet
        const qint64 quietLeft = std::max<qint64>(0, quietMs - sinceData.elapsed());
        const int wait = int(std::min(quietLeft, left));
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (wait < quietLeft) return kReadCut;      // the deadline came first
            break;                                       // quiet: the reply has ended
        }
        if (wakeFd >= 0 && fds[1].revents) break;       // closing
        if (!(fds[0].revents & POLLIN)) break;          // hang-up or error on the line
        char chunk[512];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        sinceData.restart();
        // Bytes beyond the capacity are read and dropped; the read goes on.
        const int keep = std::min<int>(int(got), capacity - stored);
        if (keep > 0) {
            std::copy(chunk, chunk + keep, buffer + stored);
            stored += keep;
        }
        if (batchMs > 0) {   // let more bytes gather; Close still cuts this short
            pollfd wake{wakeFd, POLLIN, 0};
            ::poll(&wake, wakeFd >= 0 ? 1 : 0, batchMs);
        }
    }
    return stored;
}

int SerialBackend::Write(const char* data, int n, quint32& error)
{
    QElapsedTimer timer;
    timer.start();
    int written = 0;
    while (written < n) {
        const ssize_t k = ::write(fd_, data + written, size_t(n - written));
        if (k > 0) {
            written += int(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno != EAGAIN) {
            error = quint32(errno);
            return -1;
        }
        // The transmit queue is full: wait for room until the write time-out,
        // then report what went out.
        const qint64 left = kWriteTimeoutMs - timer.elapsed();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
    }
    return written;
}
