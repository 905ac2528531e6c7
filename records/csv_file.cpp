#include "records/csv_file.h"

#include <QFile>
#include <QFileInfo>
#include "core/atomic_file.h"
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

// Reads one line without its line end (LF, with or without CR). Returns false
// at the end of the file; sets *failed when the read itself failed, *ended
// (when given) to whether the line had its line feed.
bool nextLine(QFile& f, QByteArray* line, bool* failed, bool* ended = nullptr)
{
    if (f.atEnd()) return false;
    QByteArray raw = f.readLine();
    if (raw.isEmpty() && !f.atEnd()) {
        *failed = true;
        return false;
    }
    if (f.error() != QFileDevice::NoError) {
        *failed = true;
        return false;
    }
    if (ended) *ended = raw.endsWith('\n');
    while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
    *line = raw;
    return true;
}

} // namespace

ReadResult loadGrid(const QString& path, StringGrid& grid, int columns, int maxLines)
{
    ReadResult r;
    grid.setSize(columns, 1);
    grid.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.status = ReadStatus::Read;

    QVector<QStringList> rows;
    QByteArray raw, last, beforeLast;
    bool failed = false, ended = true, lastEnded = true;
    while (nextLine(f, &raw, &failed, &ended)) {
        if (raw.isEmpty()) continue;
        beforeLast = last;
        last = raw;
        lastEnded = ended;
        if (rows.size() >= maxLines) {
            r.whole = false;   // lines past the limit stay in the file only
            continue;
        }
        bool cut = false;
        rows.append(splitFields(QString::fromLatin1(raw), columns, &cut));
        if (cut) r.whole = false;
    }
    if (failed) {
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

LastLine readLastLine(const QString& path, int maxFields)
{
    LastLine r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.status = ReadStatus::Read;
    QByteArray raw, last;
    bool failed = false;
    while (nextLine(f, &raw, &failed)) {
        if (raw.isEmpty()) continue;
        last = raw;
        ++r.lines;
    }
    if (failed) r.status = ReadStatus::ReadError;
    if (r.lines > 0) r.fields = splitFields(QString::fromLatin1(last), maxFields);
    return r;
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
