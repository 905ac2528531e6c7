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

} // namespace hid_report
