#pragma once
#include <vector>

struct hid_device_;
typedef struct hid_device_ hid_device;

// The USB HID devices the connect search may try. The program uses hidapi;
// tests give a bus of their own, so they never touch the machine's devices.
class UsbBus {
public:
    struct Entry {
        unsigned short vendorId = 0;
        unsigned short productId = 0;
    };
    virtual ~UsbBus() = default;
    // Every HID device, in the platform's order.
    virtual std::vector<Entry> list() = 0;
    // Opens the first device with these ids, non-blocking; null when it cannot be opened.
    virtual hid_device* open(const Entry& entry) = 0;
};

class HidapiBus : public UsbBus {
public:
    std::vector<Entry> list() override;
    hid_device* open(const Entry& entry) override;
};
