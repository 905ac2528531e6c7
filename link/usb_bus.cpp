/*
 * Lists the vendor and product ids of every HID device through hidapi, and opens a device by those
 * ids in non-blocking mode.
 */
#include "link/usb_bus.h"

#include <hidapi.h>

std::vector<UsbBus::Entry> HidapiBus::list()
{
    std::vector<Entry> out;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) out.push_back({d->vendor_id, d->product_id});
    // The ids are copied out first, so the entries hold nothing that points into the freed list.
    hid_free_enumeration(all);
    return out;
}

hid_device* HidapiBus::open(const Entry& entry)
{
    hid_device* dev = hid_open(entry.vendorId, entry.productId, nullptr);
    if (dev) hid_set_nonblocking(dev, 1);
    return dev;
}
