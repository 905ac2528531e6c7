#pragma once
#include <QtGlobal>
#include <atomic>

// What a read may be cut short by: TComm::Close sets `closing` and signals
// `wakeFd` (an eventfd, or -1) from another thread.
struct CommInterrupt {
    const std::atomic<bool>* closing = nullptr;
    int wakeFd = -1;
    bool requested() const { return closing && closing->load(); }
};

// One open device under TComm: a serial port, a HID device, or a scripted
// device in tests. TComm holds its lock around every call, so a backend sees
// one operation at a time; it is closed by being destroyed.
class CommBackend {
public:
    virtual ~CommBackend() = default;

    virtual bool IsHid() const { return false; }
    // The serial port's descriptor; -1 for any other kind of device.
    virtual int Descriptor() const { return -1; }
    // Returned by Read when the line was still sending at the deadline.
    static constexpr int kReadCut = -1;
    // Stores at most `capacity` bytes (more are read and dropped) until the
    // line has been quiet for `quietMs`; returns the number of bytes stored.
    // A line that keeps sending (noise, another device) never goes quiet: a
    // serial read ends after `deadlineMs` in any case and returns kReadCut.
    // A HID read is bounded by its count of reports instead.
    virtual int Read(char* buffer, int capacity, int quietMs, int deadlineMs, const CommInterrupt& interrupt) = 0;
    // Writes one frame; the byte count written, or -1 with `error` set to the
    // system's error where there is one.
    virtual int Write(const char* data, int n, quint32& error) = 0;
    // Discards what is waiting in both directions, where the device has buffers.
    virtual void Purge() {}
};
