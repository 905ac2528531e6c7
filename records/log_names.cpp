/*
 * Builds each dated log's folder chain and file names from a date, then creates those folders
 * before the log is written. A table row per log kind supplies the folder, the prefixes and the
 * extension, and says whether the folder tree and the file's date stamp go down to the day.
 * datedLogPath only computes names; makeDatedLogFolders turns them into a usable path or the
 * fallback name.
 */
#include "records/log_names.h"

#include <QDir>
#include <QFileInfo>

#include "core/prompt.h"

namespace {

// One row per DatedLog value: daily adds a day folder and the day to the stamp, and message is
// shown only when the top folder cannot be made.
struct DatedLogKind {
    const char* folder;
    const char* prefix;
    const char* fallbackPrefix;
    const char* extension;
    bool daily;
    const char* message;
};

const DatedLogKind& kind(DatedLog log)
{
    // The energy log is appended to all month, so its fallback is a file of
    // its own per month, apart from the basic log's (rewritten whole).
    static const DatedLogKind kinds[] = {
        {"Log/LogEnergy", "EnergyLog_", "EmergencyNameEnergy", ".csv", false,
         "Cannot create Directory for Energy log file. Current directory will be used."},
        {"Log/LogVariables", "BasicLog_", "EmergencyNameVariables", ".csv", true,
         "Cannot create Directory for Variables log file. Current directory will be used."},
        {"Log/LogComputed", "ComputedLog_", "EmergencyComputedNameVariables", ".csv", true,
         "Cannot create Directory for Computed Variables log file. Current directory will be used."},
        {"Log/LogEvent", "EventLog", "EmergencyNameEvent", ".txt", true,
         "Cannot create Directory for Event log file. Current directory will be used."},
    };
    // Indexed by the enum's value, so the rows must stay in DatedLog order.
    return kinds[int(log)];
}

bool ensureFolder(const QString& folder)
{
    // An existing folder counts as made, so repeated calls on the same day create nothing.
    if (QFileInfo(folder).isDir()) return true;
    return QDir().mkdir(folder);   // one level: its parent must exist
}

} // namespace

DatedLogPath datedLogPath(DatedLog log, const QDate& date)
{
    const DatedLogKind& k = kind(log);
    const QString year = QString::number(date.year());
    const QString month = QString::number(date.month());
    const QString day = QString::number(date.day());
    // For 5 March 2021 a daily kind gets "5-3-2021" and the energy log "3-2021"; the numbers carry
    // no leading zeros.
    const QString stamp = k.daily ? day + QLatin1Char('-') + month + QLatin1Char('-') + year
                                  : month + QLatin1Char('-') + year;

    DatedLogPath p;
    QString folder = QString::fromLatin1(k.folder);
    p.folders << folder;
    folder += QLatin1Char('/') + year;
    p.folders << folder;
    folder += QLatin1Char('/') + month;
    p.folders << folder;
    if (k.daily) {
        folder += QLatin1Char('/') + day;
        p.folders << folder;
    }
    const QString extension = QString::fromLatin1(k.extension);
    p.fileName = QString::fromLatin1(k.prefix) + stamp + extension;
    p.fallback = QString::fromLatin1(k.fallbackPrefix) + stamp + extension;
    return p;
}

QString makeDatedLogFolders(DatedLog log, const DatedLogPath& p, Prompt& prompt)
{
    // Levels go top down because each mkdir makes only one level; the first failure skips the rest
    // and returns the fallback, a bare file name with no folder.
    for (int level = 0; level < p.folders.size(); ++level) {
        if (ensureFolder(p.folders[level])) continue;
        if (level == 0) prompt.notify(QString(), QString::fromLatin1(kind(log).message), PromptIcon::None);
        return p.fallback;
    }
    return p.path();
}

QString totalEnergyPath() { return QStringLiteral("Log/EnergyTotalSolar.csv"); }

QString totalEnergyHistoryPath() { return QStringLiteral("Log/EnergyTotalSolarHistory.csv"); }
