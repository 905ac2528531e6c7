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

// A time of day as the settings file holds it: "HH:mm:ss" as written here, or
// as another system wrote it, with one-digit hours and an AM/PM suffix
// ("9:05:00 PM"; 12 AM is midnight, 12 PM noon). Nothing for any other text.
std::optional<QTime> ReadSettingsTime(const QString& text);
