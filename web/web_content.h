#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// Splits page or script content into table lines: bytes pass unchanged (tabs
// and 8-bit characters kept), a CR before a line feed is dropped, and the
// final line feed does not start an extra line.
QVector<QByteArray> splitContentLines(const QByteArray& content);

// The lines of an embedded content file, e.g. ":/web/main_page.html".
// Throws std::runtime_error when the resource is missing.
QVector<QByteArray> readContentLines(const QString& resource);
