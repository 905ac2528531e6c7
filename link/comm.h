#pragma once

// One link to a device (serial port or USB HID). Filled in by the link layer.
class TComm {
public:
    virtual ~TComm() = default;
    bool IsOpen() const { return false; }
    void Close() {}
};
