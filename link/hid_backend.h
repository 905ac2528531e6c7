#pragma once
#include "link/comm_backend.h"

struct hid_device_;
typedef struct hid_device_ hid_device;

// An open USB HID device (hidapi). Frames go out cut into output reports; a
// reply is the data of the input reports until none came for the quiet time.
// The input report length comes from the device's report descriptor in sysfs.
class HidBackend : public CommBackend {
public:
    // Takes ownership of the device.
    explicit HidBackend(hid_device* device);
    ~HidBackend() override;

    bool IsHid() const override { return true; }
    int ReportLength() const { return reportLength_; }
    int Read(char* buffer, int capacity, int quietMs, int deadlineMs, const CommInterrupt& interrupt) override;
    int Write(const char* data, int n, quint32& error) override;

private:
    int readReport(unsigned char* buf, int quietMs, const CommInterrupt& interrupt);
    hid_device* device_;
    int reportLength_ = 0;
};
