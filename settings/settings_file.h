#pragma once
#include <QTime>
#include <initializer_list>
#include <optional>

#include "settings/dati.h"

// The text a field takes when the settings file lacks its key.
QString SettingsTextDefault(QString TDati::*field);

// Sets each of these text fields to the default the settings file gives its
// key when the key is missing.
void SetTextDefaults(TDati& d, std::initializer_list<QString TDati::*> fields);

// An integer as the settings file holds it: decimal, or hexadecimal after
// "0x". Nothing for any other text or a number that does not fit 32 bits.
std::optional<int> ReadSettingsInteger(const QString& text);

// A time of day as the settings file holds it: "HH:mm:ss" as written here, or
// as another system wrote it, with one-digit hours and an AM/PM suffix
// ("9:05:00 PM"; 12 AM is midnight, 12 PM noon). Nothing for any other text.
std::optional<QTime> ReadSettingsTime(const QString& text);

// The longest password, in UTF-8 bytes, that the settings file keeps whole
// (its protected form has to fit one value). A longer one is stored cut to
// its whole characters that fit.
int StoredPasswordBytes();
// The most characters a password edit takes, counted as textcodec::charCount
// counts them: at four bytes a character at worst, every such password is
// stored whole.
int PasswordEditChars();
