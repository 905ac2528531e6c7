#include "viewer/data_text.h"

#include <QBuffer>
#include <QIODevice>
#include <cmath>

QByteArray fixed6(double value) { return QByteArray::number(value, 'f', 6); }

int emptySetOf(int count1, int count2)
{
    if ((count1 == 0) == (count2 == 0)) return 0;
    return count1 == 0 ? 1 : 2;
}

DataTextWrite formatDataText(const ChartSeries& first, const ChartSeries& second)
{
    DataTextWrite out;
    const int n1 = first.count(), n2 = second.count();
    out.emptySet = emptySetOf(n1, n2);
    if (out.emptySet != 0) return out;
    const int lines = std::max(n1, n2);
    out.text.reserve(lines * 64);
    for (int i = 0; i < lines; ++i) {
        const int a = std::min(i, n1 - 1), b = std::min(i, n2 - 1);
        out.text += fixed6(first.x(a)) + ' ' + fixed6(first.y(a)) + ' ' + fixed6(second.x(b)) + ' ' +
                    fixed6(second.y(b)) + "\r\n";
    }
    return out;
}

QString emptySetMessage(int set, const QString& name)
{
    const QString which = set == 1 ? QStringLiteral("first") : QStringLiteral("second");
    const QString named = name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name);
    return QStringLiteral("The %1 data set%2 has no point. A text file holds a point of each data set on every "
                          "line, so nothing was written.")
        .arg(which, named);
}

namespace {

// The longest number "%f" writes (-DBL_MAX) is 317 characters; a longer token is no number.
constexpr int kMaxToken = 400;

// Tokens separated by white space, read in chunks so that a large input is
// never held whole.
class Tokens {
public:
    explicit Tokens(QIODevice& in) : in_(in) {}
    // The next token, or false at the end. A token past kMaxToken comes back
    // cut (and then is no number).
    bool next(QByteArray& token)
    {
        token.clear();
        for (;;) {
            if (pos_ >= buf_.size() && !refill()) return !token.isEmpty();
            const char c = buf_[pos_];
            const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
            if (blank) {
                ++pos_;
                if (!token.isEmpty()) return true;
                continue;
            }
            if (token.size() > kMaxToken) return true;
            token += c;
            ++pos_;
        }
    }

private:
    bool refill()
    {
        buf_ = in_.read(64 * 1024);
        pos_ = 0;
        return !buf_.isEmpty();
    }
    QIODevice& in_;
    QByteArray buf_;
    qsizetype pos_ = 0;
};

// Lines at the end over which a set's pair stays the same.
template <typename Same>
size_t trailingRun(const std::vector<DataGroup>& g, Same same)
{
    if (g.empty()) return 0;
    size_t run = 1;
    while (run < g.size() && same(g[g.size() - 1 - run], g.back())) ++run;
    return run;
}

} // namespace

DataTextRead parseDataText(QIODevice& in)
{
    DataTextRead result;
    Tokens tokens(in);
    QByteArray token;
    double values[4];
    int have = 0;
    while (tokens.next(token)) {
        if (have == 0 && int(result.groups.size()) >= kMaxSeriesPoints) {
            result.stoppedEarly = true;
            break;
        }
        bool ok = false;
        const double v = token.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            result.stoppedEarly = true;
            have = 0;
            break;
        }
        values[have++] = v;
        if (have < 4) continue;
        have = 0;
        result.groups.push_back(DataGroup{true, true, values[0], values[1], values[2], values[3]});
    }
    if (have != 0) result.stoppedEarly = true;

    // The filler of the shorter set: only the set whose pair stays the same
    // over the longer run of last lines has one.
    auto& g = result.groups;
    const size_t run1 = trailingRun(g, [](const DataGroup& a, const DataGroup& b) { return a.x1 == b.x1 && a.y1 == b.y1; });
    const size_t run2 = trailingRun(g, [](const DataGroup& a, const DataGroup& b) { return a.x2 == b.x2 && a.y2 == b.y2; });
    if (run1 != run2) {
        const bool first = run1 > run2;
        const size_t run = std::max(run1, run2);
        for (size_t i = g.size() - run + 1; i < g.size(); ++i) (first ? g[i].has1 : g[i].has2) = false;
    }
    return result;
}

DataTextRead parseDataText(const QByteArray& text)
{
    QByteArray copy = text;   // shares the data
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return parseDataText(buffer);
}

QByteArray formatClipboardText(const std::vector<double>& x1, const std::vector<double>& y1,
                               const std::vector<double>& x2, const std::vector<double>& y2)
{
    QByteArray out;
    const size_t n = x1.size();
    for (size_t i = 0; i < n; ++i) {
        out += fixed6(x1[i]) + '\t' + fixed6(y1[i]) + '\n';
        double bx = 0, by = 0;
        if (i < x2.size()) bx = x2[i], by = y2[i];
        else if (!x2.empty()) bx = x2.back(), by = y2.back();
        out += fixed6(bx) + '\t' + fixed6(by) + '\n';
    }
    return out;
}
