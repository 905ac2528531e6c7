#include "link/comm.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/hid_report.h"
#include "link/port_table.h"

namespace {

constexpr int kMaxHidReads = 1001;
constexpr int kHidSliceMs = 50;      // a HID wait is cut in slices so that Close is seen soon
constexpr int kSerialBatchMs = 40;   // about ten bytes at 2400 baud

// Opens a device path for exclusive use; -1 when it cannot be had.
int openExclusive(const QString& path)
{
    if (path.isEmpty()) return -1;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // flock locks belong to the open file description, so a second open fails
    // even inside this process; TIOCEXCL keeps other programs off the tty.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

int replyLength(const char* buffer, int stored)
{
    for (int p = 1; p < stored; ++p)
        if (buffer[p] == '\r') return p + 1;
    return stored;
}

} // namespace

TComm::TComm()
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TComm::~TComm()
{
    Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TComm::SetQuietTimes(int serialMs, int hidMs)
{
    serialQuietMs_ = std::max(0, serialMs);
    hidQuietMs_ = std::max(0, hidMs);
}

bool TComm::PortExists(const QString& name)
{
    const int fd = openExclusive(port_table::devicePath(name));
    if (fd < 0) return false;
    releaseExclusive(fd);
    return true;
}

void TComm::Open(const QString& name, int baud, int bits)
{
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    ErrorCode = 0;
    const int fd = openExclusive(port_table::devicePath(name));
    if (fd < 0) {
        ErrorCode = 1;
        return;
    }
    Handle = fd;
    configure(fd, baud, bits);
}

void TComm::configure(int fd, int baud, int bits)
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
        if (OnConfigError) OnConfigError(QStringLiteral("Errore BuildCommDCB"));
        return;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (OnConfigError) OnConfigError(QStringLiteral("Error setcommstate"));
        return;
    }
    // RTS off where the port has the line (a pseudo-terminal has not).
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &rts);
    // The time-outs are kept by Read and Write themselves (poll), so there is
    // nothing more to set on the port.
}

bool TComm::OpenHid(unsigned short vendorId, unsigned short productId)
{
    hid_device* dev = hid_open(vendorId, productId, nullptr);
    if (!dev) return false;
    hid_set_nonblocking(dev, 1);
    AttachHid(dev);
    return true;
}

void TComm::AttachHid(hid_device* device)
{
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    int length = 0;
    if (device) {
        if (const hid_device_info* info = hid_get_device_info(device); info && info->path)
            length = hid_report::inputReportLength(hid_report::readSysfsDescriptor(QString::fromLocal8Bit(info->path)));
    }
    reportLength_ = length;
    Device = device;
    IsHid = true;
    ErrorCode = 0;
}

bool TComm::IsOpen() const
{
    if (ErrorCode != 0) return false;
    return IsHid ? Device.load() != nullptr : Handle >= 0;
}

void TComm::Close()
{
    // Interrupt a read in progress, then take the device.
    closing_ = true;
    if (wakeFd_ >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
    }
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    if (wakeFd_ >= 0) {
        quint64 drained = 0;
        [[maybe_unused]] ssize_t r = ::read(wakeFd_, &drained, sizeof drained);
    }
    closing_ = false;
}

void TComm::closeLocked()
{
    if (IsHid) {
        if (hid_device* dev = Device.exchange(nullptr)) hid_close(dev);
        IsHid = false;
        reportLength_ = 0;
    } else {
        const int fd = Handle.exchange(-1);
        if (fd >= 0) releaseExclusive(fd);
    }
}

void TComm::Purge()
{
    std::lock_guard<std::mutex> lock(io_);
    if (IsHid) return;
    const int fd = Handle;
    if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
}

int TComm::Read(char* buffer, int capacity)
{
    std::lock_guard<std::mutex> lock(io_);
    return IsHid ? readHid(buffer, capacity) : readSerial(buffer, capacity);
}

int TComm::readSerial(char* buffer, int capacity)
{
    const int fd = Handle;
    if (fd < 0) return 0;
    const int quiet = serialQuietMs_;
    // At 2400 baud a byte comes every 4.2 ms; waking for each one would cost
    // more than the whole reply's processing, so bytes are collected in
    // batches. The reply still ends only after `quiet` ms without a byte.
    const int batchMs = std::min(kSerialBatchMs, quiet / 4);
    QElapsedTimer sinceData;
    sinceData.start();
    int stored = 0;
    while (!closing_) {
        const int wait = int(std::max<qint64>(0, quiet - sinceData.elapsed()));
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;                          // quiet: the reply has ended
        if (wakeFd_ >= 0 && fds[1].revents) break;      // closing
        if (!(fds[0].revents & POLLIN)) break;          // hang-up or error on the line
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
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
            pollfd wake{wakeFd_, POLLIN, 0};
            ::poll(&wake, wakeFd_ >= 0 ? 1 : 0, batchMs);
        }
    }
    return replyLength(buffer, stored);
}

int TComm::readHidReport(hid_device* dev, unsigned char* buf, int length)
{
    const int quiet = hidQuietMs_;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int slice = int(std::min<qint64>(kHidSliceMs, std::max<qint64>(0, quiet - waited.elapsed())));
        const int got = hid_read_timeout(dev, buf, size_t(length), slice);
        if (got != 0) return got;
        if (closing_ || waited.elapsed() >= quiet) return 0;
    }
}

int TComm::readHid(char* buffer, int capacity)
{
    hid_device* dev = Device;
    const int L = reportLength_;
    if (!dev || L == 0) return 0;
    QByteArray report(L, '\0');
    int stored = 0;
    for (int reads = 0; reads < kMaxHidReads && !closing_; ++reads) {
        const int got = readHidReport(dev, reinterpret_cast<unsigned char*>(report.data()), L);
        if (got <= 0) break;
        // hidapi hands over the data bytes without a zero report id.
        const int keep = std::min(got, capacity - stored);
        if (keep > 0) {
            std::copy(report.constData(), report.constData() + keep, buffer + stored);
            stored += keep;
        }
    }
    return replyLength(buffer, stored);
}

int TComm::Write(const char* data, int n)
{
    std::lock_guard<std::mutex> lock(io_);
    return IsHid ? writeHid(data, n) : writeSerial(data, n);
}

int TComm::writeSerial(const char* data, int n)
{
    const int fd = Handle;
    if (fd < 0) return -1;
    QElapsedTimer timer;
    timer.start();
    int written = 0;
    while (written < n) {
        const ssize_t k = ::write(fd, data + written, size_t(n - written));
        if (k > 0) {
            written += int(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno != EAGAIN) {
            ErrorCode = quint32(errno);
            return -1;
        }
        // The transmit queue is full: wait for room until the write time-out,
        // then report what went out.
        const qint64 left = kWriteTimeoutMs - timer.elapsed();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
    }
    return written;
}

int TComm::writeHid(const char* data, int n)
{
    hid_device* dev = Device;
    const int L = reportLength_;
    if (!dev || L == 0) return 0;
    const std::vector<QByteArray> reports = hid_report::reportsForFrame(QByteArray(data, n), L);
    if (reports.empty()) return -1;
    return hid_report::writeReports(reports, [dev](const QByteArray& r) {
        return hid_write(dev, reinterpret_cast<const unsigned char*>(r.constData()), size_t(r.size()));
    });
}
