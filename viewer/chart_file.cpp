/*
 * Turns a ChartModel into a line-based text and back. Writing emits a header line with the magic
 * word and version, the chart's settings, three axis lines in the order bottom, left, right, then
 * each of the four series followed by one line per point, and a closing end line. Reading walks
 * the same lines in the same order through Lines, and every field reader throws Refused at the
 * first bad token. readChartFile catches that once, so a caller gets either a whole model or only
 * the reason.
 */
#include "viewer/chart_file.h"

#include "core/line_ends.h"

#include <QList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

const QByteArray kMagic = "BrackenmoorChart";
constexpr int kVersion = 1;

// Seventeen significant digits are enough for any double to read back as the same value, so a
// saved chart reloads its numbers exactly.
QByteArray num(double v) { return QByteArray::number(v, 'g', 17); }
// Example: with 4,097 UTF-16 units where the 4,096th is a high surrogate, n drops to 4,095 so the
// pair is not split. Percent encoding turns blanks into %20, so the line still splits into its
// fixed field count, and the leading quote keeps even an empty text a non-empty field.
QByteArray text(const QString& s)
{
    qsizetype n = std::min<qsizetype>(s.size(), kMaxChartTextLength);
    if (n < s.size() && n > 0 && s.at(n - 1).isHighSurrogate()) --n;   // never half a character
    return '\'' + QUrl::toPercentEncoding(s.left(n));
}
// HexRgb gives the seven-character #rrggbb form without alpha, which is what readColour insists
// on.
QByteArray colour(const QColor& c) { return c.name(QColor::HexRgb).toLatin1(); }
QByteArray flag(bool b) { return b ? "1" : "0"; }

QByteArray axisLine(const char* name, const ChartAxis& a)
{
    return QByteArray("axis ") + name + ' ' + flag(a.automatic) + ' ' + num(a.minimum) + ' ' + num(a.maximum) + ' ' +
           flag(a.titleVisible) + ' ' + text(a.title) + '\n';
}

// Reading: each check failing throws this text, caught once at the top.
struct Refused {
    QString why;
};

[[noreturn]] void refuse(const QString& why) { throw Refused{why}; }

// A token that parses to an infinity or NaN is refused the same as one that does not parse, so
// axes and points only ever receive finite values.
double readNumber(const QByteArray& token)
{
    bool ok = false;
    const double v = token.toDouble(&ok);
    if (!ok || !std::isfinite(v)) refuse(QStringLiteral("a number is not a finite number"));
    return v;
}

int readInt(const QByteArray& token, int lo, int hi)
{
    bool ok = false;
    const int v = token.toInt(&ok);
    if (!ok || v < lo || v > hi) refuse(QStringLiteral("a count or setting is out of range"));
    return v;
}

bool readFlag(const QByteArray& token)
{
    if (token != "0" && token != "1") refuse(QStringLiteral("a setting is not 0 or 1"));
    return token == "1";
}

QString readText(const QByteArray& token)
{
    if (!token.startsWith('\'')) refuse(QStringLiteral("a text is malformed"));
    const QString s = QString::fromUtf8(QByteArray::fromPercentEncoding(token.mid(1)));
    if (s.size() > kMaxChartTextLength)
        refuse(QStringLiteral("a text is longer than %1 characters").arg(kMaxChartTextLength));
    return s;
}

QColor readColour(const QByteArray& token)
{
    const QColor c(QString::fromLatin1(token));
    // QColor alone would also take colour names and other lengths; the size and '#' checks hold
    // the token to the exact form the writer emits.
    if (token.size() != 7 || !token.startsWith('#') || !c.isValid()) refuse(QStringLiteral("a colour is malformed"));
    return c;
}

std::uint32_t readPointColour(const QByteArray& token)
{
    bool ok = false;
    const uint v = token.toUInt(&ok, 16);
    // Exactly eight hex digits, as the writer pads them, so every 32-bit point colour,
    // kSeriesColour included, reads back unchanged.
    if (!ok || token.size() != 8) refuse(QStringLiteral("a point colour is malformed"));
    return v;
}

// Reads the file one line at a time from a cursor. It keeps a reference to the bytes, so the
// buffer must outlive it, as it does inside readChartFile.
class Lines {
public:
    explicit Lines(const QByteArray& bytes) : bytes_(bytes) {}
    // The next line split at single blanks, checked for its word count.
    QList<QByteArray> next(const char* keyword, int fields)
    {
        if (pos_ >= bytes_.size()) refuse(QStringLiteral("the file ends early"));
        // A file edited elsewhere may end its lines in CR LF or a CR alone.
        const qsizetype end = lineends::findEnd(bytes_.constData(), bytes_.size(), pos_);
        // An end position equal to the buffer's size is refused, the same as running out of bytes.
        if (end == bytes_.size()) refuse(QStringLiteral("the file ends early"));
        const QByteArray line = bytes_.mid(pos_, end - pos_);
        pos_ = end + lineends::endLength(bytes_.constData(), bytes_.size(), end);
        QList<QByteArray> parts = line.split(' ');
        // value(0) cannot read out of range, and the exact field count catches missing or extra
        // fields, including the empty field a doubled blank would add.
        if (parts.value(0) != keyword || parts.size() != fields)
            refuse(QStringLiteral("a line is not what the format has there (\"%1\")").arg(QLatin1String(keyword)));
        return parts;
    }
    bool atEnd() const { return pos_ >= bytes_.size(); }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

void readAxis(Lines& lines, const char* name, ChartAxis& a)
{
    // The fields are: axis, name, automatic, minimum, maximum, title shown, title. Equal limits
    // pass; only a minimum above the maximum is refused.
    const QList<QByteArray> p = lines.next("axis", 7);
    if (p[1] != name) refuse(QStringLiteral("the axes are not in their order"));
    a.automatic = readFlag(p[2]);
    const double lo = readNumber(p[3]), hi = readNumber(p[4]);
    if (lo > hi) refuse(QStringLiteral("an axis minimum is above its maximum"));
    a.minimum = lo;
    a.maximum = hi;
    a.titleVisible = readFlag(p[5]);
    a.title = readText(p[6]);
}

} // namespace

QByteArray writeChartFile(const ChartModel& chart)
{
    QByteArray out;
    out += kMagic + ' ' + QByteArray::number(kVersion) + '\n';
    out += "title " + text(chart.title) + '\n';
    out += "foot " + text(chart.foot) + '\n';
    out += "colours " + colour(chart.background) + ' ' + colour(chart.gridColour) + '\n';
    out += "legend " + flag(chart.legendVisible) + '\n';
    out += "page " + QByteArray::number(chart.maxPointsPerPage) + '\n';
    out += axisLine("bottom", chart.bottom);
    out += axisLine("left", chart.left);
    out += axisLine("right", chart.right);
    // Series are written at positions 0 to 3 in order, each with its point count, so the reader
    // knows how many p lines follow each series line.
    for (int i = 0; i < 4; ++i) {
        const ChartSeries& s = chart.series[size_t(i)];
        out += "series " + QByteArray::number(i) + ' ' + (s.kind == ChartSeries::Kind::Bar ? "bar" : "line") + ' ' +
               flag(s.active) + ' ' + flag(s.marksVisible) + ' ' + QByteArray::number(s.barWidth) + ' ' +
               colour(s.colour) + ' ' + QByteArray::number(s.count()) + ' ' + text(s.title) + '\n';
        for (const ChartPoint& p : s.points())
            out += "p " + num(p.x) + ' ' + num(p.y) + ' ' + QByteArray::number(p.colour, 16).rightJustified(8, '0') +
                   ' ' + text(p.label) + '\n';
    }
    out += "end\n";
    return out;
}

ChartFileRead readChartFile(const QByteArray& bytes)
{
    ChartFileRead result;
    try {
        // The size cap is checked before any parsing, so an oversized buffer is turned away
        // without being read.
        if (bytes.size() > kMaxChartFileBytes) refuse(QStringLiteral("the file is too large"));
        Lines lines(bytes);
        const QList<QByteArray> head = lines.next(kMagic.constData(), 2);
        if (head[1] != QByteArray::number(kVersion)) refuse(QStringLiteral("the file's version is not known"));
        ChartModel m;
        m.title = readText(lines.next("title", 2)[1]);
        m.foot = readText(lines.next("foot", 2)[1]);
        const QList<QByteArray> colours = lines.next("colours", 3);
        m.background = readColour(colours[1]);
        m.gridColour = readColour(colours[2]);
        m.legendVisible = readFlag(lines.next("legend", 2)[1]);
        m.maxPointsPerPage = readInt(lines.next("page", 2)[1], 0, kMaxSeriesPoints);
        readAxis(lines, "bottom", m.bottom);
        readAxis(lines, "left", m.left);
        readAxis(lines, "right", m.right);
        for (int i = 0; i < 4; ++i) {
            const QList<QByteArray> p = lines.next("series", 9);
            if (readInt(p[1], 0, 3) != i) refuse(QStringLiteral("the series are not in their order"));
            // Positions 1 and 3 must say bar and positions 0 and 2 must say line, the kinds that
            // ChartModel's constructor gives them.
            const bool bar = i == ChartModel::FirstPoints || i == ChartModel::SecondPoints;
            if (p[2] != (bar ? "bar" : "line")) refuse(QStringLiteral("a series is not of the kind its place needs"));
            ChartSeries& s = m.series[size_t(i)];
            s.active = readFlag(p[3]);
            s.marksVisible = readFlag(p[4]);
            s.barWidth = readInt(p[5], 1, 200);
            s.colour = readColour(p[6]);
            const int count = readInt(p[7], 0, kMaxSeriesPoints);
            s.title = readText(p[8]);
            std::vector<ChartPoint> points;
            points.reserve(size_t(count));
            for (int k = 0; k < count; ++k) {
                const QList<QByteArray> q = lines.next("p", 5);
                ChartPoint pt{readNumber(q[1]), readNumber(q[2]), readText(q[4]), readPointColour(q[3])};
                // Equal X is allowed and only a step backwards is refused, which keeps the
                // ascending order that assign expects.
                if (!points.empty() && pt.x < points.back().x) refuse(QStringLiteral("the points are not in X order"));
                points.push_back(std::move(pt));
            }
            s.assign(std::move(points));
        }
        lines.next("end", 1);
        // Anything after the end line, even one extra line end, is refused.
        if (!lines.atEnd()) refuse(QStringLiteral("there is more after the end"));
        // chart is set only here, after every check has passed; after a throw it stays empty and
        // error holds the first reason.
        result.chart = std::move(m);
    } catch (const Refused& r) {
        result.error = r.why;
    }
    return result;
}
