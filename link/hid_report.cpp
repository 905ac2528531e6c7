/*
 * Helpers behind the HID link that take their data or I/O as arguments. They parse a report
 * descriptor into the input report length, read that descriptor from sysfs, and cut a frame into
 * zero-padded reports with report id 0. They also count and drain the reports around a write.
 * HidBackend calls readSysfsDescriptor, then inputReportLength, once; on each write it calls
 * reportsForReply, dropWaitingReports, reportsForFrame and writeReports.
 */
#include "link/hid_report.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace hid_report {

int inputReportLength(const QByteArray& d)
{
    struct Globals {
        quint32 size = 0, count = 0, id = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    QMap<quint32, quint64> bitsById;
    int i = 0;
    while (i < d.size()) {
        const quint8 prefix = quint8(d[i]);
        // Long items are skipped whole: the prefix, the size byte, the tag byte and the data.
        if (prefix == 0xFE) {   // long item: data size, tag, data
            if (i + 1 >= d.size()) break;
            i += 3 + quint8(d[i + 1]);
            continue;
        }
        // A short item's prefix, as the HID standard lays it out: bits 0-1 give the data size
        // (code 3 means 4 bytes), bits 2-3 the type and bits 4-7 the tag; the data that follows is
        // little-endian.
        const int sizeCode = prefix & 0x03;
        const int size = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x03;
        const int tag = prefix >> 4;
        // A truncated item ends the parse; what was counted up to it still counts.
        if (i + 1 + size > d.size()) break;
        quint32 value = 0;
        for (int b = 0; b < size; ++b) value |= quint32(quint8(d[i + 1 + b])) << (8 * b);
        if (type == 1) {   // global
            if (tag == 7) g.size = value;
            else if (tag == 8) g.id = value;
            else if (tag == 9) g.count = value;
            else if (tag == 10) stack.push_back(g);
            else if (tag == 11 && !stack.empty()) {
                g = stack.back();
                stack.pop_back();
            }
        } else if (type == 0 && tag == 8) {   // main: Input
            // Bits add up per report id, e.g. Report Size 8 with Report Count 8, given twice under
            // id 1, makes 128 bits, 16 bytes, and a result of 17.
            bitsById[g.id] += quint64(g.size) * g.count;
        }
        i += 1 + size;
    }
    quint64 longest = 0;
    for (auto it = bitsById.cbegin(); it != bitsById.cend(); ++it) longest = std::max(longest, (it.value() + 7) / 8);
    return longest == 0 ? 0 : int(longest) + 1;
}

QByteArray readSysfsDescriptor(const QString& hidrawPath)
{
    const QString node = QFileInfo(hidrawPath).fileName();
    if (!node.startsWith(QLatin1String("hidraw"))) return QByteArray();
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

std::vector<QByteArray> reportsForFrame(const QByteArray& frame, int L)
{
    std::vector<QByteArray> reports;
    const int per = L - 1;
    // With L = 9 a 12-byte frame gives report 1 with frame bytes 0-7 and report 2 with bytes 8-11
    // followed by four zeros; an empty frame still gives one all-zero report.
    if (L < 2 || frame.size() > 2 * per) return reports;   // never more than two reports
    int offset = 0;
    do {
        QByteArray report(L, '\0');
        const int take = std::min(per, int(frame.size()) - offset);
        for (int b = 0; b < take; ++b) report[1 + b] = frame[offset + b];
        offset += take;
        reports.push_back(report);
    } while (offset < frame.size() && reports.size() < 2);
    return reports;
}

int writeReports(const std::vector<QByteArray>& reports, const std::function<int(const QByteArray&)>& writeOne)
{
    int sum = 0;
    for (const QByteArray& r : reports) {
        const int k = writeOne(r);
        // Reports written before a failure stay sent; a 0 from writeOne counts as success.
        if (k < 0) return -1;
        sum += k;
    }
    return sum;
}

int reportsForReply(int replyBytes, int L)
{
    if (L < 2 || replyBytes <= 0) return 0;
    const int per = L - 1;
    return (replyBytes + per - 1) / per;
}

int dropWaitingReports(int limit, const std::function<int()>& readWaiting)
{
    int dropped = 0;
    while (dropped < limit && readWaiting() > 0) ++dropped;
    return dropped;
}

} // namespace hid_report
