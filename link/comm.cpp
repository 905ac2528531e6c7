/*
 * Implements TComm as the owner of one CommBackend. Open and the attach methods close any previous
 * device under the io_ lock, then attachLocked stores the backend and copies its kind, descriptor
 * and open state into atomics that other threads read without the lock. Reads and writes take the
 * same lock, so only one operation runs at a time. Close raises closing_ and signals the eventfd
 * before it takes the lock, so a read that holds the lock is told to stop.
 */
#include "link/comm.h"

#include <algorithm>
#include <hidapi/hidapi.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/hid_backend.h"
#include "link/link_heartbeat.h"
#include "link/port_table.h"
#include "link/serial_backend.h"

namespace {

// Gives the length of one reply: up to and including the first carriage return at index 1 or
// later, otherwise everything stored. For example, "\rAB\rC" with 5 bytes stored gives 4.
int replyLength(const char* buffer, int stored)
{
    for (int p = 1; p < stored; ++p)
        if (buffer[p] == '\r') return p + 1;
    return stored;
}

} // namespace

TComm::TComm()
{
    // If eventfd fails, wakeFd_ stays negative and Close skips the wake-up, setting only closing_.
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
    return SerialBackend::CanOpen(port_table::devicePath(name));
}

void TComm::Open(const QString& name, int baud, int bits)
{
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    errorCode_ = 0;
    bool busy = false;
    std::unique_ptr<SerialBackend> port =
        SerialBackend::Open(port_table::devicePath(name), baud, bits, OnConfigError, &busy);
    busy_ = busy;
    if (!port) {
        errorCode_ = 1;
        return;
    }
    attachLocked(std::move(port));
}

bool TComm::Holds(const QString& name) const
{
    const int fd = descriptor_;
    const QByteArray path = port_table::devicePath(name).toLocal8Bit();
    struct stat held {}, named {};
    // Compares device numbers rather than paths, so two paths to the same character device count
    // as the same port. An empty path or a failed stat gives false.
    return fd >= 0 && !path.isEmpty() && ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
           S_ISCHR(held.st_mode) && held.st_rdev == named.st_rdev;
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
    auto hid = std::make_unique<HidBackend>(device);
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    attachLocked(std::move(hid));
    // A HID link counts as open once a device is attached, even one that
    // cannot be used (no report length): reads then return nothing.
    open_ = device != nullptr;
}

void TComm::Attach(std::unique_ptr<CommBackend> backend)
{
    std::lock_guard<std::mutex> lock(io_);
    closeLocked();
    attachLocked(std::move(backend));
}

void TComm::attachLocked(std::unique_ptr<CommBackend> backend)
{
    errorCode_ = 0;
    hid_ = backend && backend->IsHid();
    descriptor_ = backend ? backend->Descriptor() : -1;
    open_ = backend != nullptr;
    backend_ = std::move(backend);
}

bool TComm::IsOpen() const
{
    // A failed write sets errorCode_, so the link reads as not open while its backend stays
    // attached, until the next Open or attach clears the error.
    return errorCode_ == 0 && open_;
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
    // Draining the eventfd counter after the device is gone keeps a stale wake-up from cutting the
    // next read on this link.
    if (wakeFd_ >= 0) {
        quint64 drained = 0;
        [[maybe_unused]] ssize_t r = ::read(wakeFd_, &drained, sizeof drained);
    }
    closing_ = false;
}

void TComm::closeLocked()
{
    open_ = false;
    hid_ = false;
    descriptor_ = -1;
    backend_.reset();
}

void TComm::Purge()
{
    std::lock_guard<std::mutex> lock(io_);
    if (backend_) backend_->Purge();
}

int TComm::Read(char* buffer, int capacity)
{
    return Read(buffer, capacity, LinkHeartbeat::exchangeDeadlineMs(capacity, QuietMs()));
}

int TComm::Read(char* buffer, int capacity, int deadlineMs)
{
    std::lock_guard<std::mutex> lock(io_);
    if (!backend_) return 0;
    const int stored = backend_->Read(buffer, capacity, QuietMs(), deadlineMs, CommInterrupt{&closing_, wakeFd_});
    // A cut read becomes 0, the same as reading nothing; replyLength runs only on bytes actually
    // stored.
    if (stored == CommBackend::kReadCut) return 0;
    return replyLength(buffer, stored);
}

int TComm::Write(const char* data, int n)
{
    std::lock_guard<std::mutex> lock(io_);
    if (!backend_) return -1;
    quint32 error = 0;
    const int written = backend_->Write(data, n, error);
    // Only a nonzero error is recorded, and a later successful write does not clear it.
    if (error != 0) errorCode_ = error;
    return written;
}
