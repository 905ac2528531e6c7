#pragma once
#include <QByteArray>
#include <QString>
#include "core/text_codec.h"
#include "core/value_index.h"

// Number and line texts of the live display, kept apart from the form so that
// the formats can be checked on their own.
struct WebTables;

namespace display {

// The texts of the main page's value lines after a display refresh.
struct ValueLines {
    QByteArray basicHeading, date;
    QByteArray basic[Basic::SummedCount];
    QByteArray computed[9];
    QByteArray mode, load, battery;
};

// The texts of the main page's lines that follow the settings.
struct SettingsLines {
    QByteArray refreshMeta, title, welcome, computedHeading;
    QByteArray basicNames[Basic::SummedCount];
    QByteArray computedNames[9];
};

// Each line replaced whole at its marker.
void writeValueLines(WebTables& web, const ValueLines& lines);
void writeSettingsLines(WebTables& web, const SettingsLines& lines);

// Fixed notation with the given number of decimals, rounded to 15 significant
// digits first, '.' as decimal separator, no thousands separator. A value that
// is not a number (or infinite) shows as 0, never as "nan".
QString fixedText(double value, int decimals);

// 8-bit form of a text for a web page line: ISO-8859-1, with character
// references for the rest.
inline QByteArray pageText(const QString& text) { return textcodec::pageBytes(text); }

} // namespace display
