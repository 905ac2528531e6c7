/*
 * Wraps an open hidapi device as a link backend. The constructor sizes reports from the device's
 * sysfs descriptor. Write discards input reports still queued, then sends the frame as at most two
 * output reports. Read gathers input-report data until none arrives within the quiet time. A
 * report length of 0 (no path, an unreadable descriptor, or no input declared) makes Read and
 * Write return 0 without touching the device.
 */
#include "link/hid_backend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <hidapi/hidapi.h>
#include <vector>

#include "link/hid_report.h"

namespace {

// Caps the reports one Read collects, so a device that keeps sending cannot hold the read forever.
constexpr int kMaxHidReads = 1001;
constexpr int kHidSliceMs = 50;   // a HID wait is cut in slices so that Close is seen soon
constexpr int kLongestReply = 200;   // the status and rating replies' buffer

} // namespace

HidBackend::HidBackend(hid_device* device) : device_(device)
{
    if (device_) {
        if (const hid_device_info* info = hid_get_device_info(device_); info && info->path)
            reportLength_ = hid_report::inputReportLength(
                hid_report::readSysfsDescriptor(QString::fromLocal8Bit(info->path)));
    }
}

HidBackend::~HidBackend()
{
    if (device_) hid_close(device_);
}

int HidBackend::readReport(unsigned char* buf, int quietMs, const CommInterrupt& interrupt)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Each wait is the smaller of 50 ms and the quiet time left; e.g. quietMs 120 waits 50, 50
        // and 20 ms, then returns 0, and quietMs 0 makes one read that does not wait.
        const int slice = int(std::min<qint64>(kHidSliceMs, std::max<qint64>(0, quietMs - waited.elapsed())));
        const int got = hid_read_timeout(device_, buf, size_t(reportLength_), slice);
        // Data or a hidapi error (negative) ends the wait at once; Read treats both as the end of
        // the reply.
        if (got != 0) return got;
        if (interrupt.requested() || waited.elapsed() >= quietMs) return 0;
    }
}

int HidBackend::Read(char* buffer, int capacity, int quietMs, int /*deadlineMs*/, const CommInterrupt& interrupt)
{
    const int L = reportLength_;
    if (!device_ || L == 0) return 0;
    QByteArray report(L, '\0');
    int stored = 0;
    for (int reads = 0; reads < kMaxHidReads && !interrupt.requested(); ++reads) {
        const int got = readReport(reinterpret_cast<unsigned char*>(report.data()), quietMs, interrupt);
        if (got <= 0) break;
        // hidapi hands over the data bytes without a zero report id.
        const int keep = std::min(got, capacity - stored);
        if (keep > 0) {
            std::copy(report.constData(), report.constData() + keep, buffer + stored);
            stored += keep;
        }
    }
    return stored;
}

int HidBackend::Write(const char* data, int n, quint32& /*error*/)
{
    const int L = reportLength_;
    if (!device_ || L == 0) return 0;
    const std::vector<QByteArray> reports = hid_report::reportsForFrame(QByteArray(data, n), L);
    // No reports means L < 2 or a frame longer than two reports' data.
    if (reports.empty()) return -1;
    hid_device* dev = device_;
    // Nothing purges a HID device: what is still waiting is a late reply to
    // an earlier frame.
    QByteArray stale(L, '\0');
    // At most as many stale reports are read as a 200-byte reply would fill, e.g. 25 for L = 9.
    hid_report::dropWaitingReports(hid_report::reportsForReply(kLongestReply, L), [dev, &stale] {
        return hid_read_timeout(dev, reinterpret_cast<unsigned char*>(stale.data()), size_t(stale.size()), 0);
    });
    return hid_report::writeReports(reports, [dev](const QByteArray& r) {
        return hid_write(dev, reinterpret_cast<const unsigned char*>(r.constData()), size_t(r.size()));
    });
}
