#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "link/comm_backend.h"

// A serial port at `baud` 8N1, raw, no flow control, RTS off where the port
// allows it, held exclusively (TIOCEXCL plus flock, so a second open fails,
// also inside this process). Purge is tcflush.
class SerialBackend : public CommBackend {
public:
    static constexpr int kWriteTimeoutMs = 1200;

    // Opens and configures a device path; null when it cannot be opened, and
    // then `busy` (when given) tells whether another holder has it: an open
    // refused by its TIOCEXCL or its flock. A holder that takes neither
    // cannot be seen. Configuration failures are handed to `onConfigError`
    // and leave the port open.
    static std::unique_ptr<SerialBackend> Open(const QString& path, int baud, int bits,
                                               const std::function<void(const QString&)>& onConfigError,
                                               bool* busy = nullptr);
    // True when the path can be opened for reading and writing with exclusive
    // access; the trial handle is closed again at once.
    static bool CanOpen(const QString& path);

    ~SerialBackend() override;

    int Descriptor() const override { return fd_; }
    int Read(char* buffer, int capacity, int quietMs, int deadlineMs, const CommInterrupt& interrupt) override;
    int Write(const char* data, int n, quint32& error) override;
    void Purge() override;

private:
    explicit SerialBackend(int fd) : fd_(fd) {}
    int fd_;
};
