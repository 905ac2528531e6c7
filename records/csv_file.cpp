#include "records/csv_file.h"

#include <QFile>
#include <QFileInfo>
#include "core/atomic_file.h"
#include <algorithm>
#include <cmath>

namespace csv {

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

bool toNumber(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);   // C locale: '.' only, no grouping
    if (!ok || !std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

QStringList splitFields(const QString& line, int maxFields, bool* cut)
{
    QStringList out;
    if (cut) *cut = false;
    int start = 0;
    while (out.size() < maxFields) {
        const int comma = line.indexOf(QLatin1Char(','), start);
        if (comma < 0) {
            out.append(line.mid(start));
            return out;
        }
        out.append(line.mid(start, comma - start));
        start = comma + 1;
    }
    // Every column is used: whatever follows is dropped.
    if (cut) *cut = true;
    return out;
}

QByteArray joinLine(const QStringList& fields)
{
    QByteArray out = fields.join(QLatin1Char(',')).toLatin1();
    out += "\r\n";
    return out;
}

namespace {

// Reads the lines of a file one at a time, each of at most maxLength
// characters: a longer line is passed over to its line end in chunks and
// never held whole.
class LineReader {
public:
    LineReader(QFile& f, int maxLength) : f_(f), max_(maxLength) {}

    // One line without its line end (LF, with or without CR). False at the
    // end of the file or after a failed read (then failed() is set). ended():
    // the line had its line feed; tooLong(): it was over the limit, *line is empty.
    bool next(QByteArray* line)
    {
        if (f_.atEnd()) return false;
        QByteArray raw = f_.readLine(qint64(max_) + 3);
        if (raw.isEmpty() || f_.error() != QFileDevice::NoError) return fail();
        tooLong_ = false;
        ended_ = raw.endsWith('\n');
        if (!ended_ && !f_.atEnd()) {
            tooLong_ = true;
            if (!skipRestOfLine()) return fail();
        }
        while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
        if (raw.size() > max_) tooLong_ = true;
        if (tooLong_) raw.clear();
        *line = raw;
        return true;
    }
    bool ended() const { return ended_; }
    bool tooLong() const { return tooLong_; }
    bool failed() const { return failed_; }

    // Goes on from the file's last `bytes` bytes (nothing when the rest is
    // shorter), at the start of the first line that begins in them. False
    // when it did not move.
    bool jumpToTail(qint64 bytes)
    {
        const qint64 from = f_.size() - bytes;
        if (from <= f_.pos()) return false;
        char before = 0;
        if (!f_.seek(from - 1) || !f_.getChar(&before)) return fail();
        if (before != '\n' && !skipRestOfLine()) return fail();
        return true;
    }

private:
    bool fail()
    {
        failed_ = f_.error() != QFileDevice::NoError || !f_.atEnd();
        return false;
    }
    // In blocks, not line reads: a line read goes byte by byte.
    bool skipRestOfLine()
    {
        while (!f_.atEnd()) {
            const qint64 at = f_.pos();
            const QByteArray block = f_.read(1 << 16);
            if (block.isEmpty() || f_.error() != QFileDevice::NoError) return false;
            const qsizetype lf = block.indexOf('\n');
            if (lf >= 0) {
                ended_ = true;
                return f_.seek(at + lf + 1);
            }
        }
        ended_ = false;
        return true;
    }

    QFile& f_;
    int max_;
    bool ended_ = true, tooLong_ = false, failed_ = false;
};

// The part of a file's end read for its last lines: room for a few lines at the limit.
qint64 tailBytes(int maxLength) { return std::max<qint64>(4096, 8 * (qint64(maxLength) + 2)); }

} // namespace

ReadResult loadGrid(const QString& path, StringGrid& grid, int columns, int maxLength, int maxLines)
{
    ReadResult r;
    grid.setSize(columns, 1);
    grid.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.status = ReadStatus::Read;

    QVector<QStringList> rows;
    QByteArray raw, last, beforeLast;
    bool lastEnded = true, jumped = false;
    LineReader in(f, maxLength);
    while (in.next(&raw)) {
        if (in.tooLong()) {
            ++r.refused;
            r.whole = false;
            continue;
        }
        if (raw.isEmpty()) continue;
        beforeLast = last;
        last = raw;
        lastEnded = in.ended();
        if (rows.size() >= maxLines) {
            // Lines past the limit stay in the file only; the last ones are
            // still wanted, and only they are read.
            r.whole = false;
            r.pastLineLimit = true;
            if (!jumped) jumped = true, in.jumpToTail(tailBytes(maxLength));
            continue;
        }
        bool cut = false;
        rows.append(splitFields(QString::fromLatin1(raw), columns, &cut));
        if (cut) r.whole = false;
    }
    if (in.failed()) {
        r.status = ReadStatus::ReadError;
        r.whole = false;
    }
    grid.setSize(columns, int(rows.size()) + 1);
    for (int i = 0; i < rows.size(); ++i) grid.setRow(i, rows[i]);
    r.lines = int(rows.size());
    if (!last.isEmpty()) r.lastLine = splitFields(QString::fromLatin1(last), columns);
    r.lastLineTorn = !last.isEmpty() && !lastEnded;
    const QByteArray& whole = r.lastLineTorn ? beforeLast : last;
    if (!whole.isEmpty()) r.lastWholeLine = splitFields(QString::fromLatin1(whole), columns);
    return r;
}

LastLine readLastLine(const QString& path, int maxFields, int maxLength)
{
    LastLine r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.status = ReadStatus::Read;
    LineReader in(f, maxLength);
    in.jumpToTail(tailBytes(maxLength));
    QByteArray raw, last;
    while (in.next(&raw)) {
        if (raw.isEmpty() && !in.tooLong()) continue;
        last = raw;
        r.tooLong = in.tooLong();
        r.torn = !in.ended();
        ++r.lines;
    }
    if (in.failed()) r.status = ReadStatus::ReadError;
    if (r.lines > 0 && !r.tooLong) r.fields = splitFields(QString::fromLatin1(last), maxFields);
    return r;
}

bool readBoundedLines(const QString& path, qint64 maxBytes, int maxLength, QList<QByteArray>* lines, bool* whole)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LineReader in(f, maxLength);
    bool all = !in.jumpToTail(maxBytes);
    QByteArray raw;
    while (in.next(&raw)) {
        if (in.tooLong())
            all = false;
        else
            lines->append(raw);
    }
    if (in.failed()) all = false;
    if (whole) *whole = all;
    return true;
}

bool hasWholeLine(const QString& path, int maxLength, const std::function<bool(const QString&)>& match)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LineReader in(f, maxLength);
    QByteArray raw;
    while (in.next(&raw))
        if (in.ended() && !in.tooLong() && !raw.isEmpty() && match(QString::fromLatin1(raw))) return true;
    return false;
}

QByteArray gridText(const StringGrid& grid)
{
    QByteArray out;
    const int filled = grid.RowCount() - 1;
    out.reserve(filled * grid.ColCount() * 8);
    for (int row = 0; row < filled; ++row) out += joinLine(grid.row(row));
    return out;
}

bool writeWhole(const QString& path, const QByteArray& bytes) { return writeFileAtomically(path, bytes); }

bool appendLine(const QString& path, const QByteArray& line)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    const qint64 oldSize = f.size();
    QByteArray bytes;
    if (oldSize > 0) {
        char lastByte = 0;
        if (!f.seek(oldSize - 1) || f.read(&lastByte, 1) != 1) return false;
        if (lastByte != '\n') bytes = "\r\n";
    }
    bytes += line;
    if (!f.seek(oldSize)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.resize(oldSize);   // no half line stays behind
        return false;
    }
    return true;
}

bool dropTornLastLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    // Back from the end in blocks to the last line end: a torn line may be long.
    constexpr qint64 kBlock = 1 << 16;
    qint64 end = f.size();
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kBlock);
        if (!f.seek(from)) return false;
        const QByteArray block = f.read(end - from);
        if (block.size() != end - from) return false;
        const qsizetype lf = block.lastIndexOf('\n');
        if (lf >= 0) return from + lf + 1 == f.size() || f.resize(from + lf + 1);
        end = from;
    }
    return f.resize(0);
}

bool insertLine(const QString& path, const QByteArray& line, const std::function<bool(const QString&)>& later)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    if (f.error() != QFileDevice::NoError) return false;
    f.close();
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();   // after the last line end
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray text = lines[i];
        if (text.endsWith('\r')) text.chop(1);
        if (!text.isEmpty() && !later(splitFields(QString::fromLatin1(text), 1).value(0))) at = i + 1;
    }
    QByteArray out;
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        if (i == at) out += line;
        if (i == lines.size()) break;
        out += lines[i];
        if (!lines[i].endsWith('\r')) out += '\r';
        out += '\n';
    }
    return writeWhole(path, out);
}

QString keepCopy(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    if (!info.exists()) return QString();
    const QString dir = info.path();
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString target = dir + QLatin1Char('/') + base + QLatin1Char('_') + suffix + ext;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir + QLatin1Char('/') + base + QLatin1Char('_') + suffix + QLatin1Char('_') + QString::number(n) + ext;
    return QFile::copy(path, target) ? target : QString();
}

} // namespace csv
