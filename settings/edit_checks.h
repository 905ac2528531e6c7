#pragma once
#include <QChar>
#include <QString>

class Prompt;

// Checks shared by the numeric edit fields. The key filters turn a key that a
// number cannot contain into the null character, so the edit ignores it. The
// parsers accept any text (a pasted one passes no filter): an empty text or a
// lone "-" gives the low end of the range, a text that is no number gives the
// default, a number outside the range is clamped. With warn set, each
// rejection or clamp shows a warning box through the prompt first.

// Lets through '0'..'9', backspace, carriage return and '-'.
void FilterIntegerKey(QChar& key);
// The same and the decimal separator '.'.
void FilterFloatKey(QChar& key);
// Whether a text typed into a number field (what a key would insert, whatever
// key is held with it, or what an input method commits) may go in: only when
// the field's key filter lets every character of it through; otherwise none
// of it goes in. A pasted text passes no filter.
bool NumberTextAllowed(const QString& text, void (*filter)(QChar&));

double ParseFloatInRange(const QString& text, double defaultValue, double minimum, double maximum, bool warn,
                         Prompt& prompt);
int ParseIntInRange(const QString& text, int defaultValue, int minimum, int maximum, bool warn, Prompt& prompt);

// An edit's text held to `count` characters (a character beyond the basic
// plane, two UTF-16 units, counting as one) after a change that left the
// cursor at `cursor`: what is over the limit is taken out just before the
// cursor, where a key, a paste or the program's text went in, whole
// characters only; `cursor` moves back by what was taken out.
QString FitToChars(const QString& text, int count, int& cursor);
