#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "records/string_grid.h"

// The CSV files of the logs: Latin-1 text, fields joined by "," without
// quoting, every line ended by CR LF, numbers with '.' whatever the locale.
namespace csv {

inline constexpr int kMaxReadLines = 1500;   // the list readers' limit

// Fixed notation with the given decimals, '.' separator, no grouping.
QString fixed(double value, int decimals);
// A finite number written with '.' (blanks around it allowed); false otherwise.
bool toNumber(const QString& text, double* value);

// Splits a line into at most maxFields cells: each "," ends a cell; what is
// left after the last cell is dropped (then *cut is set).
QStringList splitFields(const QString& line, int maxFields, bool* cut = nullptr);
// The fields joined by "," with the CR LF line end, as Latin-1 bytes.
QByteArray joinLine(const QStringList& fields);

enum class ReadStatus {
    Missing,     // the file could not be opened
    Read,        // read to its end or to the line limit
    ReadError,   // the file opened but a read failed
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    int lines = 0;          // lines taken (empty lines are skipped and not counted)
    bool whole = true;      // false when lines past the limit or fields past the columns were left out
    QStringList lastLine;   // the fields of the file's last non-empty line, past the limit too
    // The last line lacks its line end: a write cut short (a power cut) left
    // it torn. lastWholeLine then holds the fields of the non-empty line
    // before it (else of the last line), past the limit too.
    bool lastLineTorn = false;
    QStringList lastWholeLine;
};

// Loads a CSV file into a grid: the grid first becomes one empty row of the
// given columns; then each non-empty line (at most maxLines) fills the empty
// last row and a new empty row follows. Used for today's and other days' logs.
ReadResult loadGrid(const QString& path, StringGrid& grid, int columns, int maxLines = kMaxReadLines);

// The fields of every non-empty line of a file, the last one too; status as above.
struct LastLine {
    ReadStatus status = ReadStatus::Missing;
    int lines = 0;
    QStringList fields;   // of the last non-empty line, at most maxFields
};
LastLine readLastLine(const QString& path, int maxFields);

// The filled rows of a grid (all rows but the empty last one), every column,
// as the text of a CSV file.
QByteArray gridText(const StringGrid& grid);

// Rewrites a file whole through a temporary file and a rename, so that a
// failure at any point leaves the previous file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes);
// Appends one line in one write, creating the file when missing. A file whose
// last line lacks its line end gets one first, so the new line stands alone; a
// write that fails halfway is cut back, so no partial line is left.
bool appendLine(const QString& path, const QByteArray& line);

// Copies a file that could not be read whole beside itself, before a later
// rewrite replaces it: base name + "_" + suffix + extension, never over an
// existing file. Returns the copy's path, empty when nothing was copied.
QString keepCopy(const QString& path, const QString& suffix);

} // namespace csv
