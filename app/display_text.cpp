/*
 * Formats the live display's numbers and page lines: fixed-decimal values, a value with the
 * charger's value in brackets, the computed-values caption, the basic heading paragraph, and the
 * web page's refresh meta tag and note chosen by a refresh index.
 */
#include "app/display_text.h"

#include <cmath>

namespace display {

QString fixedText(double value, int decimals)
{
    if (!std::isfinite(value)) value = 0;
    // Round to 15 significant digits, as the window has always shown them.
    const double rounded = QString::number(value, 'g', 15).toDouble();
    // From 1e15 on, fixed notation would print digits beyond the 15 kept, so such values keep the
    // 'g' form; 2e15, for example, stays "2e+15".
    if (std::fabs(rounded) >= 1e15) return QString::number(rounded, 'g', 15);
    QString text = QString::number(rounded, 'f', decimals);
    // A tiny negative value must not show as "-0.00".
    if (text.startsWith(QLatin1Char('-'))) {
        // For example, -0.001 with 2 decimals gives "-0.00": every character after the sign is '0'
        // or '.', so the sign goes, while "-0.01" keeps it.
        bool allZero = true;
        for (int i = 1; i < text.size() && allZero; ++i)
            allZero = text[i] == QLatin1Char('0') || text[i] == QLatin1Char('.');
        if (allZero) text.remove(0, 1);
    }
    return text;
}

QString withCharger(const QString& value, const QString& charger)
{
    return value + QLatin1Char('[') + charger + QLatin1Char(']');
}

QString computedHeading(const QString& totalsStartDate)
{
    return QStringLiteral("Computed values ( [A]..[B] from ") + totalsStartDate + QStringLiteral(" )");
}

QByteArray basicHeadingLine(bool pcmConnected)
{
    return pcmConnected
               ? QByteArray("<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information [PCM60X connected]</font></p>")
               : QByteArray("<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information</font></p>");
}

namespace {
// Index 6 means a manual refresh; any value outside 0..6 falls back to index 0, which is one
// second.
int refreshIndex(int refreshWeb) { return refreshWeb >= 0 && refreshWeb <= 6 ? refreshWeb : 0; }
const char* const kRefreshSeconds[] = {"1", "2", "3", "5", "10", "60"};
} // namespace

QByteArray refreshMetaLine(int refreshWeb)
{
    const int i = refreshIndex(refreshWeb);
    QByteArray line("<meta http-equiv=\"Content-Language\" content=\"en-gb\">");
    if (i == 6) return line;
    return line + " <meta http-equiv=\"refresh\" content=\"" + kRefreshSeconds[i] + "\">";
}

QString refreshNote(int refreshWeb)
{
    const int i = refreshIndex(refreshWeb);
    if (i == 6) return QStringLiteral(" (Refresh = manually)");
    return QStringLiteral(" (Refresh = ") + QLatin1String(kRefreshSeconds[i]) + QStringLiteral(" sec.)");
}

} // namespace display
