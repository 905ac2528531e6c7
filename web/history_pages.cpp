// The history page: one selected day for the whole program, moved a day at a
// time, whose two logs are read back into the hidden history grids.
#include "core/form1.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "core/clock.h"
#include "records/csv_file.h"
#include "records/log_names.h"
#include "web/live_rows.h"
#include "web/web_request.h"

namespace {

// Column counts of the two history grids. SelectHistoryDay empties each grid to this width and the
// loaders are handed the same count, so the two uses must agree.
constexpr int kBasicColumns = 16;
constexpr int kComputedColumns = 9;

// A day text as stored: decimal digits only.
bool dayNumber(const QString& text, int* value)
{
    // Accepts one to four digits with no sign or blank, so toInt cannot overflow and an empty or
    // signed text is refused. The unpadded numbers that showDay writes, such as 3, still pass.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch()) return false;
    *value = text.toInt();
    return true;
}

// The file of a dated log when every folder level of its day exists.
bool findLog(DatedLog log, int day, int month, int year, QString* path)
{
    // Only the folders are checked here, not the file itself; on false, *path is left as it was.
    const DatedLogPath p = datedLogPath(log, QDate(year, month, day));
    for (const QString& folder : p.folders)
        if (!QFileInfo(folder).isDir()) return false;
    *path = p.path();
    return true;
}

// Stores plain decimal texts without leading zeros, the form that dayNumber reads back.
void showDay(TForm1& f, const QDate& date)
{
    f.HistoryYear = QString::number(date.year());
    f.HistoryMonth = QString::number(date.month());
    f.HistoryDay = QString::number(date.day());
}

} // namespace

void TForm1::StoreHistoryDate(const QByteArray& formText)
{
    // The page's date field gives year-month-day. Anything else, or a day the
    // calendar does not have, is refused and the day on show stays.
    const QString text = QString::fromLatin1(formText.mid(formText.indexOf("T2=") + 3, 10));
    // Needs exactly four, two and two digits. Any other length or separator fails the match,
    // QDate() stays invalid, and one throw covers both a malformed field and a day such as 31 in a
    // 30-day month.
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    const QDate date = m.hasMatch()
                           ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                           : QDate();
    if (!date.isValid()) throw WebFailure(QStringLiteral("Invalid date: the history date must be year-month-day"));
    showDay(*this, date);
}

void TForm1::SelectHistoryDay(int step)
{
    // The grids are emptied before any check, so a refused day or a missing log leaves each with
    // one empty row, which BuildHistoryData reports as no data.
    HistoryBasicGrid.setSize(kBasicColumns, 1);
    HistoryBasicGrid.clear();
    HistoryComputedGrid.setSize(kComputedColumns, 1);
    HistoryComputedGrid.clear();

    int year = 0, month = 0, day = 0;
    QDate date;
    if (dayNumber(HistoryYear, &year) && dayNumber(HistoryMonth, &month) && dayNumber(HistoryDay, &day))
        date = QDate(year, month, day);
    if (!date.isValid()) throw WebFailure(QStringLiteral("No valid history day selected"));

    QDate moved = date;
    if (step == 1) {
        // Moves forward only while the day is before the clock's today, so the selection never
        // passes today. Going back has no limit, and any other step reloads the same day.
        if (date < platform().clock->now().date()) moved = date.addDays(1);
    } else if (step == -1) {
        moved = date.addDays(-1);
    }
    if (moved != date) showDay(*this, moved);

    QString path;
    // path is shared by both lookups; each load runs only after its own find succeeded.
    const bool basicFound = FindHistoryBasicLog(moved.day(), moved.month(), moved.year(), &path);
    if (basicFound) LoadHistoryBasicLog(path, HistoryBasicGrid);
    const bool computedFound = FindHistoryComputedLog(moved.day(), moved.month(), moved.year(), &path);
    if (computedFound) LoadHistoryComputedLog(path, HistoryComputedGrid);
    // The History texts here were just updated by showDay, so the title names the moved day.
    HistoryTitle = basicFound && computedFound ? QStringLiteral("Solar data of: ") + HistoryDay + QLatin1Char('/') +
                                                     HistoryMonth + QLatin1Char('/') + HistoryYear
                                               : QStringLiteral("Error");
}

QByteArray TForm1::BuildHistoryData(const StringGrid& basic, const StringGrid& computed) const
{
    // A row count of 1 is only the loader's trailing empty row, so a log without a line gives this
    // message.
    if (basic.RowCount() <= 1 || computed.RowCount() <= 1)
        return ("No data found on server: " + HistoryDay + QLatin1Char(':') + HistoryMonth + QLatin1Char(':') +
                HistoryYear)
            .toLatin1();
    // Sends the whole day from row 0 with no status and no marker, so the live LastRowSent is left
    // untouched.
    return liverows::scan(basic, computed, 0, nullptr, nullptr);
}

bool TForm1::FindHistoryBasicLog(int day, int month, int year, QString* path) const
{
    return findLog(DatedLog::Basic, day, month, year, path);
}

bool TForm1::FindHistoryComputedLog(int day, int month, int year, QString* path) const
{
    return findLog(DatedLog::Computed, day, month, year, path);
}

void TForm1::LoadHistoryBasicLog(const QString& path, StringGrid& grid) const
{
    csv::loadGrid(path, grid, kBasicColumns, csv::kBasicLineLimit);
}

void TForm1::LoadHistoryComputedLog(const QString& path, StringGrid& grid) const
{
    csv::loadGrid(path, grid, kComputedColumns, csv::kComputedLineLimit);
}
