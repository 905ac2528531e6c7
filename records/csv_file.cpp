#include "records/csv_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "core/atomic_file.h"
#include "core/line_ends.h"
#include <algorithm>
#include <cmath>
#include <cstring>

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
// characters: a longer line is passed over to its line end in blocks and
// never held whole. The file is read in blocks, not line reads (those go
// byte by byte and know no line end but LF).
class LineReader {
public:
    LineReader(QFile& f, int maxLength) : f_(f), max_(maxLength) {}

    // One line without its line end and the marks at its start (a
    // spreadsheet's "CSV UTF-8" save starts the file with one). False at the
    // end of the file or after a failed read (then failed() is set). ended():
    // the line had its line end; tooLong(): it was over the limit, *line is empty.
    bool next(QByteArray* line)
    {
        line->clear();
        passMarks();
        lineStart_ = pos();
        return take(line);
    }
    // Where the last line read stands in the file: past its marks, up to its
    // line end.
    Span lineSpan() const { return {lineStart_, contentEnd_}; }
    bool ended() const { return ended_; }
    bool tooLong() const { return tooLong_; }
    // Whether the last line read is a record: it has its line end (a torn
    // last line is a write cut short), is within the limit and holds a field
    // (a line of only blanks, commas and NULs, such as a zero-filled tail,
    // holds none).
    bool whole(const QByteArray& line) const
    {
        return ended_ && !tooLong_ && std::any_of(line.cbegin(), line.cend(), [](char c) {
                   return c != ' ' && c != '\t' && c != ',' && c != '\0';
               });
    }
    bool failed() const { return failed_; }
    // The file position of the first byte not read yet.
    qint64 pos() const { return f_.pos() - (buffer_.size() - at_); }

    // Goes on from the file's last `bytes` bytes (nothing when the rest is
    // shorter), at the start of the first line that begins in them. False
    // when it did not move.
    bool jumpToTail(qint64 bytes)
    {
        const qint64 from = f_.size() - bytes;
        if (from <= pos()) return false;
        // The rest of the line that holds the byte before `from` is passed
        // over: when that byte ends a line, only its line end is.
        buffer_.clear();
        at_ = 0;
        if (!f_.seek(from - 1)) return fail();
        take(nullptr);
        return !failed_;
    }

private:
    static constexpr qint64 kBlock = 1 << 16;

    bool fail()
    {
        failed_ = true;
        return false;
    }
    // The next block after what is left unread; false at the end of the file
    // or when the read failed (then failed_ is set).
    bool fill()
    {
        if (f_.atEnd()) return false;
        buffer_.remove(0, at_);
        at_ = 0;
        const qsizetype kept = buffer_.size();
        buffer_.resize(kept + kBlock);
        const qint64 got = f_.read(buffer_.data() + kept, kBlock);
        buffer_.resize(kept + std::max<qint64>(got, 0));
        if (got <= 0 || f_.error() != QFileDevice::NoError) return fail();
        return true;
    }
    // Passes over the marks at the start of a line, read on as far as a mark
    // is long so that none is cut by the end of a block.
    void passMarks()
    {
        for (;;) {
            while (buffer_.size() - at_ < lineends::kUtf8MarkBytes && fill()) {
            }
            const qsizetype past = lineends::pastMarks(buffer_.constData(), buffer_.size(), at_);
            if (past == at_) return;
            at_ = past;
        }
    }
    // Reads on past the next line end, keeping the line in *line (when given)
    // while it is within the limit. False when nothing was left to read or a
    // read failed.
    bool take(QByteArray* line)
    {
        if (at_ == buffer_.size() && !fill()) return false;
        tooLong_ = false;
        for (;;) {
            const char* data = buffer_.constData();
            const qsizetype size = buffer_.size();
            const qsizetype end = lineends::findEnd(data, size, at_);
            if (line && !tooLong_) {
                line->append(data + at_, end - at_);
                if (line->size() > max_) tooLong_ = true, line->clear();
            }
            at_ = end;
            contentEnd_ = pos();
            // A CR last in the block may be the first half of a CR LF.
            if (end < size && (end + 1 < size || data[end] != '\r' || f_.atEnd())) {
                at_ += lineends::endLength(data, size, end);
                ended_ = true;
                return true;
            }
            if (!fill()) {
                ended_ = false;   // the file ends inside the line
                return !failed_;
            }
        }
    }

    QFile& f_;
    int max_;
    QByteArray buffer_;
    qsizetype at_ = 0;   // the first unread byte of buffer_
    qint64 lineStart_ = 0, contentEnd_ = 0;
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
    QByteArray raw, last, lastWhole;
    bool lastEnded = true, jumped = false;
    LineReader in(f, maxLength);
    while (in.next(&raw)) {
        if (in.tooLong()) {
            ++r.refused;
            r.whole = false;
            r.unread.append(in.lineSpan());
            continue;
        }
        if (raw.isEmpty()) continue;
        last = raw;
        lastEnded = in.ended();
        if (in.whole(raw)) lastWhole = raw;
        if (rows.size() >= maxLines) {
            // Lines past the limit stay in the file only; the last ones are
            // still wanted, and only they are read. They are no unread part
            // of their own: pastLineLimit says they were left out, and only a
            // rewrite from the list loses them.
            r.whole = false;
            r.pastLineLimit = true;
            if (!jumped) jumped = true, in.jumpToTail(tailBytes(maxLength));
            continue;
        }
        bool cut = false;
        rows.append(splitFields(QString::fromLatin1(raw), columns, &cut));
        if (cut) r.whole = false, r.unread.append(in.lineSpan());
    }
    if (in.failed()) {
        r.status = ReadStatus::ReadError;
        r.whole = false;
        r.unread = {{0, f.size()}};
    }
    grid.setSize(columns, int(rows.size()) + 1);
    for (int i = 0; i < rows.size(); ++i) grid.setRow(i, rows[i]);
    r.lines = int(rows.size());
    if (!last.isEmpty()) r.lastLine = splitFields(QString::fromLatin1(last), columns);
    r.lastLineTorn = !last.isEmpty() && !lastEnded;
    if (!lastWhole.isEmpty()) r.lastWholeLine = splitFields(QString::fromLatin1(lastWhole), columns);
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

bool readBoundedLines(const QString& path, qint64 maxBytes, int maxLength, QList<QByteArray>* lines, bool* whole,
                      QList<Span>* unread)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LineReader in(f, maxLength);
    QList<Span> left;
    if (in.jumpToTail(maxBytes)) left.append({0, in.pos()});
    QByteArray raw;
    while (in.next(&raw)) {
        if (in.tooLong())
            left.append(in.lineSpan());
        else
            lines->append(raw);
    }
    if (in.failed()) left = {{0, f.size()}};
    if (whole) *whole = left.isEmpty();
    if (unread) *unread = left;
    return true;
}

FoundLine findLastWholeLine(const QString& path, qint64 maxBytes, int maxLength, int maxFields,
                            const std::function<bool(const QString&)>& match)
{
    FoundLine r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.status = ReadStatus::Read;
    // Tails that grow from a few lines to the bound: the line sought is
    // mostly among the last few, and a larger tail is read only when it is
    // not, each up to where the one before began.
    qint64 searchedFrom = f.size();
    for (qint64 window = std::min(tailBytes(maxLength), maxBytes);; window = std::min(window * 8, maxBytes)) {
        if (!f.seek(0)) {
            r.status = ReadStatus::ReadError;
            return r;
        }
        LineReader in(f, maxLength);
        const bool cut = in.jumpToTail(window);
        const qint64 from = in.pos();
        // The lines that hold anything, each with whether it is a record.
        QList<std::pair<QByteArray, bool>> lines;
        QByteArray raw;
        while (in.pos() < searchedFrom && in.next(&raw))
            if (!raw.isEmpty() || in.tooLong()) lines.append({raw, in.whole(raw)});
        searchedFrom = from;
        if (in.failed()) {
            r.status = ReadStatus::ReadError;
            return r;
        }
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QString line = QString::fromLatin1(it->first);
            if (!it->second || !match(line)) {
                r.passedOver = true;
                continue;
            }
            r.found = true;
            r.fields = splitFields(line, maxFields);
            return r;
        }
        if (!cut) return r;   // the whole file was searched
        if (window >= maxBytes) {
            r.pastBound = true;
            return r;
        }
    }
}

bool hasWholeLine(const QString& path, int maxLength, const std::function<bool(const QString&)>& match)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LineReader in(f, maxLength);
    QByteArray raw;
    while (in.next(&raw))
        if (in.whole(raw) && match(QString::fromLatin1(raw))) return true;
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

namespace {

// The position just past the file's last line end of any kind, 0 when it
// holds none; what follows is a torn line (into *torn when given). Read back
// from the end in blocks: a torn line may be long. -1 when a read failed.
qint64 pastLastLineEnd(QFile& f, QByteArray* torn)
{
    constexpr qint64 kBlock = 1 << 16;
    const qint64 size = f.size();
    qint64 end = size, past = 0;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kBlock);
        if (!f.seek(from)) return -1;
        const QByteArray block = f.read(end - from);
        if (block.size() != end - from) return -1;
        const qsizetype at = lineends::pastLastEnd(block.constData(), block.size());
        if (at > 0) {
            past = from + at;
            break;
        }
        end = from;
    }
    if (torn) {
        if (!f.seek(past)) return -1;
        *torn = f.read(size - past);
        if (torn->size() != size - past) return -1;
    }
    return past;
}

} // namespace

bool appendLine(const QString& path, const QByteArray& line)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    qint64 at = f.size();   // where the line goes
    QByteArray bytes;
    if (at > 0) {
        char lastByte = 0;
        if (!f.seek(at - 1) || f.read(&lastByte, 1) != 1) return false;
        // A lone CR at the end takes the LF that makes it CR LF; any other
        // last byte but LF ends a torn line, which the new line never completes.
        if (lastByte == '\r') {
            bytes = "\n";
        } else if (!lineends::isEnd(lastByte)) {
            at = pastLastLineEnd(f, nullptr);
            if (at < 0 || !f.resize(at)) return false;
        }
    }
    bytes += line;
    if (!f.seek(at)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.resize(at);   // no half line stays behind
        return false;
    }
    return true;
}

bool dropTornLastLine(const QString& path, QByteArray* torn)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    const qint64 past = pastLastLineEnd(f, torn);
    if (past < 0) return false;
    return past == f.size() || f.resize(past);
}

bool insertLine(const QString& path, const QByteArray& line, const std::function<bool(const QString&)>& later)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray read = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    f.close();
    // Rewritten without the marks its lines start with, as the readers take it.
    const QByteArray text = lineends::withoutMarks(read);
    QList<QByteArray> lines = lineends::split(text);
    if (!text.isEmpty() && !lineends::isEnd(text.back())) lines.removeLast();   // torn: never completed
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty() && !later(splitFields(QString::fromLatin1(lines[i]), 1).value(0))) at = i + 1;
    QByteArray out;
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        if (i == at) out += line;
        if (i < lines.size()) out += lines[i] + "\r\n";
    }
    return writeWhole(path, out);
}

namespace {

// How a copy of a file is named: base name + "_" + what tells it apart + extension.
struct CopyName {
    QString dir, base, ext;
    explicit CopyName(const QFileInfo& info)
        : dir(info.path()),
          base(info.completeBaseName() + QLatin1Char('_')),
          ext(info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix())
    {
    }
    QString path(const QString& middle) const { return dir + QLatin1Char('/') + base + middle + ext; }
};

} // namespace

QString keepCopy(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    if (!info.exists()) return QString();
    const CopyName name(info);
    QString target = name.path(suffix);
    for (int n = 2; QFileInfo::exists(target); ++n) target = name.path(suffix + QLatin1Char('_') + QString::number(n));
    return QFile::copy(path, target) ? target : QString();
}

namespace {

// A file read through one block at a time, so that a search through a copy
// of any size holds a bounded part of it.
class FileWindow {
public:
    explicit FileWindow(QFile& f) : f_(f), size_(f.size()) {}
    qint64 size() const { return size_; }
    bool failed() const { return failed_; }
    // The bytes from `pos` on, at least `n` of them (fewer only where the
    // file ends), more when the block read holds more; none after a failed read.
    QByteArrayView from(qint64 pos, qint64 n)
    {
        n = std::clamp<qint64>(size_ - pos, 0, n);
        if (pos < start_ || pos + n > start_ + buffer_.size()) {
            if (failed_ || !f_.seek(pos)) return fail();
            buffer_ = f_.read(std::max(n, kBlock));
            start_ = pos;
            if (buffer_.size() < n) return fail();
        }
        return QByteArrayView(buffer_).sliced(pos - start_);
    }
    // Whether the byte at `pos` ends a line.
    bool endAt(qint64 pos)
    {
        const QByteArrayView b = from(pos, 1);
        return !b.isEmpty() && lineends::isEnd(b[0]);
    }
    // The position of the first line end at or after `pos`, size() when there is none.
    qint64 nextEnd(qint64 pos)
    {
        while (pos < size_) {
            const QByteArrayView b = from(pos, 1);
            if (b.isEmpty()) return size_;
            const qsizetype at = lineends::findEnd(b.data(), b.size(), 0);
            if (at < b.size()) return pos + at;
            pos += b.size();
        }
        return size_;
    }
    // Whether a mark starts at `pos`.
    bool markAt(qint64 pos)
    {
        const QByteArrayView b = from(pos, lineends::kUtf8MarkBytes);
        return b.size() >= lineends::kUtf8MarkBytes &&
               std::memcmp(b.data(), lineends::kUtf8Mark, lineends::kUtf8MarkBytes) == 0;
    }
    // Whether `at` starts a line: nothing but marks stands between it and the
    // file's start or a line end.
    bool startsLine(qint64 at)
    {
        while (at >= lineends::kUtf8MarkBytes && markAt(at - lineends::kUtf8MarkBytes)) at -= lineends::kUtf8MarkBytes;
        return at == 0 || endAt(at - 1);
    }

private:
    static constexpr qint64 kBlock = 1 << 16;

    QByteArrayView fail()
    {
        failed_ = true;
        buffer_.clear();
        start_ = 0;
        return {};
    }

    QFile& f_;
    qint64 size_;
    QByteArray buffer_;
    qint64 start_ = 0;
    bool failed_ = false;
};

// Whether copy[at, at + part's size) holds the same bytes as the part of
// `file`: a few first, as most places differ at once, then block by block.
bool sameBytes(FileWindow& copy, qint64 at, FileWindow& file, const Span& part)
{
    for (qint64 done = 0, n = 256; done < part.size(); done += n, n = 1 << 16) {
        n = std::min(n, part.size() - done);
        const QByteArrayView a = file.from(part.from + done, n), b = copy.from(at + done, n);
        if (a.size() < n || b.size() < n || a.first(n) != b.first(n)) return false;
    }
    return true;
}

// Whether the copy holds every part of `file`, each from a line's start to a
// line's end (its own last byte, or one after it), in order. Both are read a
// block at a time, never whole. Each part is sought from the end of the one
// before; with `guess`, first where it stands in the file, moved as the part
// before was (a copy of the file as it still is, or with lines added after
// the parts, holds them there, and a large copy is then not searched through).
// *guessed: a part was taken there, so that a search without guesses, which
// takes each part at its first place, may still find what this one missed.
bool holdsAsLines(FileWindow& copy, FileWindow& file, const QList<Span>& parts, bool guess, bool* guessed)
{
    qint64 from = 0, moved = 0;
    for (const Span& part : parts) {
        if (part.size() <= 0) continue;
        const bool endsItself = file.endAt(part.to - 1);
        const auto standsAt = [&](qint64 at) {
            const qint64 end = at + part.size();
            return sameBytes(copy, at, file, part) && (endsItself || end == copy.size() || copy.endAt(end));
        };
        qint64 at = part.from + moved;
        if (guess && at >= from && at + part.size() <= copy.size() && copy.startsLine(at) && standsAt(at)) {
            *guessed = true;
        } else {
            at = from;
            bool lineStart = copy.startsLine(at);
            for (;;) {
                if (at + part.size() > copy.size() || copy.failed() || file.failed()) return false;
                if (lineStart && standsAt(at)) break;
                // The next place it may stand: past a mark at a line's start,
                // else the next line's start.
                if (lineStart && copy.markAt(at)) {
                    at += lineends::kUtf8MarkBytes;
                } else {
                    at = copy.nextEnd(at) + 1;
                    lineStart = true;
                }
            }
        }
        moved = at - part.from;
        from = at + part.size();
    }
    return true;
}

} // namespace

QString copyHolding(const QString& path, const QString& suffixStart, const QList<Span>& unread)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QList<Span> spans = unread.isEmpty() ? QList<Span>{{0, f.size()}} : unread;
    qint64 total = 0;
    for (const Span& s : spans) total += s.size();
    const CopyName name{QFileInfo(path)};
    const QString first = name.base + suffixStart;
    for (const QString& entry : QDir(name.dir).entryList(QDir::Files, QDir::Name)) {
        if (!entry.startsWith(first) || !entry.endsWith(name.ext)) continue;
        QFile copy(name.dir + QLatin1Char('/') + entry);
        if (copy.size() < total || !copy.open(QIODevice::ReadOnly)) continue;
        FileWindow file(f), held(copy);
        bool guessed = false;
        if (holdsAsLines(held, file, spans, true, &guessed) ||
            (guessed && holdsAsLines(held, file, spans, false, &guessed)))
            return copy.fileName();
        if (file.failed()) return QString();
    }
    return QString();
}

} // namespace csv
