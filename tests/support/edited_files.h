#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// A file of lines as editors save it, for the readers that decide a file's
// encoding (the settings file, the event log).
struct EditedFile {
    const char* name;
    QByteArray bytes;
    QStringList lines;   // what a reader must take, without line ends
    QByteArray eol;      // the line end of the first line
};

// `lines` in UTF-8, the same with its line `stray` (Windows-1252 characters
// only, some beyond ASCII; stray > 0) in Windows-1252, after two byte-order
// marks, with marks at the start of lines within (as joined files hold them:
// before every line, and two before the stray line and the one before it),
// in UTF-16 LE and BE (by their marks) and with every kind of line end; and
// `latin` (Windows-1252 characters only) saved whole in Windows-1252, with
// and without a mark. Every line ends with its line end unless said.
std::vector<EditedFile> editedFiles(const QStringList& lines, int stray, const QStringList& latin);

// A text in Windows-1252, as a Windows editor saves it: the control
// characters U+0081, U+008D, U+008F, U+0090 and U+009D are the bytes of their
// numbers, which Windows-1252 leaves undefined.
QByteArray windows1252(const QString& text);
