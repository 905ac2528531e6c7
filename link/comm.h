#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "link/comm_backend.h"

class LinkHeartbeat;
struct hid_device_;
typedef struct hid_device_ hid_device;

// One byte-stream link to one device: a serial port ("COMn", mapped to a device
// path by the port table), a USB HID device, or whatever backend a test
// attaches. It knows nothing of the protocol.
//
// Reads and writes run on the thread that talks to the device (the polling
// thread or a connect search), never on the GUI thread. Close may come from
// another thread at any time: it interrupts a read in progress, so it never
// waits long. IsOpen, IsHid and LastError can be asked from any thread.
class TComm {
public:
    static constexpr int kSerialQuietMs = 1200;   // a serial reply ends after this much silence
    static constexpr int kHidQuietMs = 600;       // a HID reply ends when no report came for this long

    TComm();
    ~TComm();
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // True when the port can be opened for reading and writing with exclusive
    // access; the trial handle is closed again at once.
    bool PortExists(const QString& name);
    // Opens and configures a serial port: raw, `baud` 8N1, no flow control, RTS
    // off where the port allows it, exclusive (TIOCEXCL plus flock). Outcome in
    // LastError(): 0 or 1 (the port could not be opened; PortBusy() tells why).
    void Open(const QString& name, int baud, int bits);
    // The last Open failed because another holder has the port (its TIOCEXCL
    // or flock, also another link of this process); false when the port is
    // not there or cannot be opened at all.
    bool PortBusy() const { return busy_; }
    // The open serial port is the device of this COM name.
    bool Holds(const QString& name) const;
    // Opens the first HID device with these ids and makes this a HID link.
    bool OpenHid(unsigned short vendorId, unsigned short productId);
    // Makes an already opened HID device this link's device (taking ownership);
    // the input report length comes from its report descriptor in sysfs.
    void AttachHid(hid_device* device);
    // Makes an already opened device of any kind this link's device.
    void Attach(std::unique_ptr<CommBackend> backend);

    // Collects one reply: stores at most `capacity` bytes (more are read and
    // dropped) until the line has been quiet for the quiet time; returns the
    // length up to and including the first carriage return at position 1 or
    // later, otherwise the number of bytes stored. A serial line still
    // sending after `deadlineMs` (by default the deadline of an exchange of
    // this capacity) cuts the read: it returns 0, a failed read.
    int Read(char* buffer, int capacity, int deadlineMs);
    int Read(char* buffer, int capacity);
    // Writes one frame; the byte count written, or -1.
    int Write(const char* data, int n);
    int Write(const QByteArray& frame) { return Write(frame.constData(), int(frame.size())); }
    // Discards both directions of a serial port's buffers; nothing on HID or closed links.
    void Purge();

    // 0 none; 1 opening the port failed; otherwise the system error of a failed write.
    quint32 LastError() const { return errorCode_; }
    bool IsOpen() const;
    // True while a HID device is this link's device.
    bool IsHid() const { return hid_; }
    // The open serial port's descriptor, -1 otherwise (tests check that a link
    // kept its port).
    int Descriptor() const { return descriptor_; }
    void Close();

    // Quiet times (tests shorten them; the program keeps the defaults).
    void SetQuietTimes(int serialMs, int hidMs);
    int SerialQuietMs() const { return serialQuietMs_; }
    int HidQuietMs() const { return hidQuietMs_; }

    // The polling thread's heartbeat that exchanges on this link mark (none
    // by default); it outlives the link's use.
    void SetHeartbeat(LinkHeartbeat* heartbeat) { heartbeat_ = heartbeat; }
    LinkHeartbeat* Heartbeat() const { return heartbeat_; }
    // The quiet time that ends a reply on the device now attached.
    int QuietMs() const { return hid_ ? hidQuietMs_.load() : serialQuietMs_.load(); }

    // Configuration failures of Open ("Errore BuildCommDCB", "Error setcommstate");
    // the port stays open. The owner decides how to show them.
    std::function<void(const QString&)> OnConfigError;

private:
    void attachLocked(std::unique_ptr<CommBackend> backend);
    void closeLocked();

    std::mutex io_;                          // one operation at a time on the device
    std::unique_ptr<CommBackend> backend_;   // the open device; null when closed (guarded by io_)
    std::atomic<bool> closing_{false};
    int wakeFd_ = -1;                        // eventfd that interrupts a serial read for Close
    // What other threads may ask without the lock, kept in step with backend_.
    std::atomic<quint32> errorCode_{0};
    std::atomic<bool> busy_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> hid_{false};
    std::atomic<int> descriptor_{-1};
    std::atomic<int> serialQuietMs_{kSerialQuietMs};
    std::atomic<int> hidQuietMs_{kHidQuietMs};
    std::atomic<LinkHeartbeat*> heartbeat_{nullptr};
};
