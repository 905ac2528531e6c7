#include "core/display_text.h"

#include <cmath>

namespace display {

QString fixedText(double value, int decimals)
{
    if (!std::isfinite(value)) value = 0;
    // Round to 15 significant digits, as the window has always shown them.
    const double rounded = QString::number(value, 'g', 15).toDouble();
    if (std::fabs(rounded) >= 1e15) return QString::number(rounded, 'g', 15);
    QString text = QString::number(rounded, 'f', decimals);
    // A tiny negative value must not show as "-0.00".
    if (text.startsWith(QLatin1Char('-'))) {
        bool allZero = true;
        for (int i = 1; i < text.size() && allZero; ++i)
            allZero = text[i] == QLatin1Char('0') || text[i] == QLatin1Char('.');
        if (allZero) text.remove(0, 1);
    }
    return text;
}

} // namespace display
