#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

class Prompt;

// The logs kept in the dated folder tree under "Log/".
enum class DatedLog { Energy, Basic, Computed, Event };

// Where a dated log of a given day lives. Built from the date's numbers only
// (no leading zeros), never from outside text.
struct DatedLogPath {
    QStringList folders;   // level by level, e.g. "Log/LogEvent", "Log/LogEvent/2021", ...
    QString fileName;      // e.g. "EventLog5-3-2021.txt"
    QString fallback;      // file in the working folder when a level cannot be made
    QString path() const { return folders.last() + QLatin1Char('/') + fileName; }
};

DatedLogPath datedLogPath(DatedLog log, const QDate& date);

// Makes the folders of `p` level by level and returns the log's path, or its
// fallback when a level cannot be made. Only a failure at the first level is
// told to the user (through `prompt`, with the log's own message).
QString makeDatedLogFolders(DatedLog log, const DatedLogPath& p, Prompt& prompt);

// The running-total files; they sit in "Log/" itself and never fall back.
QString totalEnergyPath();
QString totalEnergyHistoryPath();
