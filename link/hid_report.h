#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// USB HID details of the link: the input report length from the device's report
// descriptor, and the report layout of a frame (report id 0 in byte 0, frame
// bytes from byte 1, spare bytes 0).
namespace hid_report {

// The input report length as the link uses it: the longest input report in
// bytes plus the report id byte; 0 when the descriptor declares no input.
int inputReportLength(const QByteArray& descriptor);

// The descriptor of a hidraw node ("/dev/hidraw3") from sysfs; empty when unreadable.
QByteArray readSysfsDescriptor(const QString& hidrawPath);

// The reports of length L that carry a frame: one when it fits in L-1 bytes,
// otherwise two (the second carries the rest). Empty when L < 2 or the frame
// needs more than two reports.
std::vector<QByteArray> reportsForFrame(const QByteArray& frame, int L);

// Writes the reports in order; the sum of the write results, or -1 as soon as
// one write fails (a failed second report is a failed frame).
int writeReports(const std::vector<QByteArray>& reports, const std::function<int(const QByteArray&)>& writeOne);

// How many input reports of length L one reply of `replyBytes` takes (hidapi
// hands over L - 1 data bytes a report); 0 when L < 2.
int reportsForReply(int replyBytes, int L);

// Drops the input reports already waiting before a frame goes out, so that a
// late reply to an earlier frame is never read as the answer to this one.
// `readWaiting` reads one report without waiting (> 0: one was dropped). At
// most `limit` are read, so a device that streams cannot hold the write up.
// Returns the number dropped.
int dropWaitingReports(int limit, const std::function<int()>& readWaiting);

} // namespace hid_report
