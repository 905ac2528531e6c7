#include "settings/edit_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/prompt.h"
#include "core/text_codec.h"

namespace {

void warnBox(Prompt& prompt, const QString& text)
{
    prompt.ask(QStringLiteral("Tessariscope"), text, PromptIcon::Warning, PromptButtons::Ok);
}

bool passesIntegerFilter(ushort c) { return (c >= '0' && c <= '9') || c == 8 || c == 13 || c == '-'; }

// The side of a decimal integer as toInt takes it apart from its range
// (blanks around, a sign, digits): -1 or 1; 0 for any other text.
int decimalIntegerSign(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative || digits.startsWith(QLatin1Char('+'))) digits = digits.mid(1);
    const bool decimal =
        !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return !decimal ? 0 : negative ? -1 : 1;
}

} // namespace

void FilterIntegerKey(QChar& key)
{
    if (!passesIntegerFilter(key.unicode())) key = QChar(0);
}

void FilterFloatKey(QChar& key)
{
    if (!passesIntegerFilter(key.unicode()) && key != QLatin1Char('.')) key = QChar(0);
}

bool NumberTextAllowed(const QString& text, void (*filter)(QChar&))
{
    return std::all_of(text.begin(), text.end(), [filter](QChar c) {
        filter(c);
        return !c.isNull();
    });
}

double ParseFloatInRange(const QString& text, double defaultValue, double minimum, double maximum, bool warn,
                         Prompt& prompt)
{
    if (text.isEmpty() || text == QLatin1String("-")) return minimum <= 0 && 0 <= maximum ? 0.0 : minimum;
    bool ok = false;
    const double value = text.toDouble(&ok);   // '.' only, no group separators
    // A number beyond a double ("1e999") comes back as an infinity of its
    // sign and is clamped below; the text "inf" is no number.
    const bool beyond = !ok && std::isinf(value);
    if (!beyond && (!ok || !std::isfinite(value))) {
        if (warn) warnBox(prompt, QStringLiteral("Wrong floating point."));
        return defaultValue;
    }
    if (value < minimum) {
        if (warn)
            warnBox(prompt, QStringLiteral("Value out of range; minimum value allowed = ") +
                                QString::number(minimum, 'f', 4) + QLatin1Char('.'));
        return minimum;
    }
    if (value > maximum) {
        if (warn)
            warnBox(prompt, QStringLiteral("Value out range; maximum value allowed= ") +
                                QString::number(maximum, 'f', 4) + QLatin1Char('.'));
        return maximum;
    }
    return value;
}

int ParseIntInRange(const QString& text, int defaultValue, int minimum, int maximum, bool warn, Prompt& prompt)
{
    if (text.isEmpty() || text == QLatin1String("-")) return minimum;
    bool ok = false;
    qlonglong value = text.toInt(&ok, 10);   // fails on overflow and on anything but a decimal number
    if (!ok) {
        const int sign = decimalIntegerSign(text);
        if (sign == 0) {
            if (warn) warnBox(prompt, QStringLiteral("Wrong integer"));
            return defaultValue;
        }
        // Beyond 32 bits: past the limit on the side of its sign.
        value = sign < 0 ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
    }
    if (value < minimum) {
        if (warn)
            warnBox(prompt, QStringLiteral("Value out of range; minimum value allowed = ") + QString::number(minimum) +
                                QLatin1Char('.'));
        return minimum;
    }
    if (value > maximum) {
        if (warn)
            warnBox(prompt, QStringLiteral("Value out of range; maximum value allowed= ") + QString::number(maximum) +
                                QLatin1Char('.'));
        return maximum;
    }
    return int(value);
}

QString FitToChars(const QString& text, int count, int& cursor)
{
    int over = textcodec::charCount(text) - count;
    if (over <= 0) return text;
    // Whole characters back from `from` while some are over; each span goes
    // in one cut, so a paste of any length costs one pass.
    auto back = [&over](const QString& in, qsizetype from) {
        for (; over > 0 && from > 0; --over) from -= textcodec::unitsBefore(in, from);
        return from;
    };
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    const qsizetype from = back(text, at);
    cursor = int(from);
    QString out = text;
    out.remove(from, at - from);
    // The cursor reached the start: the rest goes from the end.
    out.truncate(back(out, out.size()));
    return out;
}
