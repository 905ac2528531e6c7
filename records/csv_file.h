#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "records/string_grid.h"

// The CSV files of the logs: Latin-1 text, fields joined by "," without
// quoting, every line ended by CR LF, numbers with '.' whatever the locale.
// The readers take any line end that core/line_ends.h knows and pass over
// the byte-order marks at a line's start that it names.
namespace csv {

inline constexpr int kMaxReadLines = 1500;   // the list readers' limit
// The longest line a reader takes (without its line end); a longer one is not
// a valid line of that file and is skipped, so one huge line never holds up
// the start or a history page.
inline constexpr int kBasicLineLimit = 199;
inline constexpr int kComputedLineLimit = 99;
inline constexpr int kEnergyLineLimit = 199;
inline constexpr int kTotalsLineLimit = 199;

// Fixed notation with the given decimals, '.' separator, no grouping.
QString fixed(double value, int decimals);
// A finite number written with '.' (blanks around it allowed); false otherwise.
bool toNumber(const QString& text, double* value);

// Splits a line into at most maxFields cells: each "," ends a cell; what is
// left after the last cell is dropped (then *cut is set).
QStringList splitFields(const QString& line, int maxFields, bool* cut = nullptr);
// The fields joined by "," with the CR LF line end, as Latin-1 bytes.
QByteArray joinLine(const QStringList& fields);

// A part of a file, bytes [from, to).
struct Span {
    qint64 from = 0, to = 0;
    qint64 size() const { return to - from; }
};

enum class ReadStatus {
    Missing,     // the file could not be opened
    Read,        // read to its end or to the line limit
    ReadError,   // the file opened but a read failed
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    int lines = 0;          // lines taken (empty lines are skipped and not counted)
    int refused = 0;        // lines over the length limit, skipped
    bool pastLineLimit = false;   // lines past maxLines were left out
    bool whole = true;      // false when lines past the limits or fields past the columns were left out
    // What was not taken: each line refused or cut short, from its start
    // (past its marks) to its line end; after a failed read, the whole file.
    // Lines past maxLines are none of it (pastLineLimit tells of them): they
    // stay in the file, and only a rewrite from the list would lose them.
    QList<Span> unread;
    // The fields of the file's last non-empty line, past the line limit too
    // (lines past it are not read: the file's end is read on from a bounded
    // tail); a line over the length limit never counts.
    QStringList lastLine;
    // The last line lacks its line end: a write cut short (a power cut) left
    // it torn. lastWholeLine holds the fields of the last line that is a
    // record (with its line end, holding a field: not only blanks, commas and
    // NULs), past the limit too.
    bool lastLineTorn = false;
    QStringList lastWholeLine;
};

// Loads a CSV file into a grid: the grid first becomes one empty row of the
// given columns; then each non-empty line of at most maxLength characters (at
// most maxLines of them) fills the empty last row and a new empty row follows.
// Used for today's and other days' logs.
ReadResult loadGrid(const QString& path, StringGrid& grid, int columns, int maxLength, int maxLines = kMaxReadLines);

// The last non-empty line of a file, read from the file's end only; status as above.
struct LastLine {
    ReadStatus status = ReadStatus::Missing;
    int lines = 0;          // non-empty lines in the part read (0: the file holds none)
    bool torn = false;      // the last line lacks its line end
    bool tooLong = false;   // the last line is over maxLength: fields stay empty
    QStringList fields;     // of the last non-empty line, at most maxFields
};
LastLine readLastLine(const QString& path, int maxFields, int maxLength);

// The lines of a text file without their line ends, read from at most its
// last maxBytes; a line over maxLength characters is skipped. *whole (when
// given) is false when anything was left out; *unread (when given) then holds
// what was, as in ReadResult: the head before the bound (its whole lines) and
// each line skipped. False when it cannot be opened.
bool readBoundedLines(const QString& path, qint64 maxBytes, int maxLength, QList<QByteArray>* lines,
                      bool* whole = nullptr, QList<Span>* unread = nullptr);

// The last whole line (with its line end, of at most maxLength characters,
// holding a field: not only blanks, commas and NULs) that `match` takes,
// searched back from the file's end through at most its last maxBytes, as at
// most maxFields fields.
struct FoundLine {
    ReadStatus status = ReadStatus::Missing;
    bool found = false;
    bool pastBound = false;   // not found, and the file holds more than maxBytes
    bool passedOver = false;   // lines after it (or, not found, any) held something
    QStringList fields;
};
FoundLine findLastWholeLine(const QString& path, qint64 maxBytes, int maxLength, int maxFields,
                            const std::function<bool(const QString&)>& match);

// Whether a whole line of the file (as findLastWholeLine takes them)
// matches; a torn last line never does.
bool hasWholeLine(const QString& path, int maxLength, const std::function<bool(const QString&)>& match);

// The filled rows of a grid (all rows but the empty last one), every column,
// as the text of a CSV file.
QByteArray gridText(const StringGrid& grid);

// Rewrites a file whole through a temporary file and a rename, so that a
// failure at any point leaves the previous file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes);
// Appends one line in one write, creating the file when missing. A last line
// without its line end (a write cut short) is never completed into a line:
// it is cut off first (a caller that wants it keeps it before). A CR alone at
// the end gets only the LF that makes it CR LF. A write that fails halfway is
// cut back, so no partial line is left.
bool appendLine(const QString& path, const QByteArray& line);

// Cuts a last line that lacks its line end (a write cut short) off the file,
// so that no later line makes it a whole one: only the bytes after the last
// line end of any kind go, into *torn when given. False when it could not.
bool dropTornLastLine(const QString& path, QByteArray* torn = nullptr);

// Puts one line into a file in order: after the last line whose first field
// `later` does not call later, before the lines that follow it. The file is
// rewritten whole through writeWhole; a last line without its line end is
// left out, as appendLine leaves it.
bool insertLine(const QString& path, const QByteArray& line, const std::function<bool(const QString&)>& later);

// Copies a file that could not be read whole beside itself, before a later
// rewrite replaces it: base name + "_" + suffix + extension, never over an
// existing file. Returns the copy's path, empty when nothing was copied.
QString keepCopy(const QString& path, const QString& suffix);

// An earlier copy (base name + "_" + a suffix that starts with suffixStart +
// extension) that holds the parts of the file that were not read (the whole
// file when none is given): each part's bytes as lines of the copy (from a
// line's start, past its marks, to a line's end), in the file's order,
// anywhere in it. What was not read is judged by itself, not by what stands
// around it: lines inserted or removed before or between the parts since the
// copy was made (a line put in before later days', a log written back
// without the head it did not read) need no new copy. Its path, empty when
// none holds them.
QString copyHolding(const QString& path, const QString& suffixStart, const QList<Span>& unread);

} // namespace csv
