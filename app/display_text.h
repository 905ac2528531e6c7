#pragma once
#include <QByteArray>
#include <QString>

// Number and line texts of the live display, kept apart from the form so that
// the formats can be checked on their own.
struct WebTables;

namespace display {

// The texts of the main page's value lines after a display refresh.
struct ValueLines {
    QByteArray basicHeading, date;
    QByteArray basic[15];
    QByteArray computed[9];
    QByteArray mode, load, battery;
};

// The texts of the main page's lines that follow the settings.
struct SettingsLines {
    QByteArray refreshMeta, title, welcome, computedHeading;
    QByteArray basicNames[15];
    QByteArray computedNames[9];
};

// Each line replaced whole at its marker.
void writeValueLines(WebTables& web, const ValueLines& lines);
void writeSettingsLines(WebTables& web, const SettingsLines& lines);

// Fixed notation with the given number of decimals, rounded to 15 significant
// digits first, '.' as decimal separator, no thousands separator. A value that
// is not a number (or infinite) shows as 0, never as "nan".
QString fixedText(double value, int decimals);

// A value with the charger's value beside it in brackets: "120.5[0]".
QString withCharger(const QString& value, const QString& charger);

// The caption of the computed values, with the date the totals run from.
QString computedHeading(const QString& totalsStartDate);

// The heading paragraph of the basic values on the web main page.
QByteArray basicHeadingLine(bool pcmConnected);

// 8-bit form of a text for a web page line.
inline QByteArray pageText(const QString& text) { return text.toLatin1(); }

// The refresh meta line of the web main page and the refresh note of the date
// line, by the "RefreshWeb" setting (values outside 0..6 act as 0).
QByteArray refreshMetaLine(int refreshWeb);
QString refreshNote(int refreshWeb);

} // namespace display
