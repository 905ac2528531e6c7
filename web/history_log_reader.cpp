#include "web/history_log_reader.h"

#include <QFile>
#include <QVector>

#include "records/string_grid.h"

namespace {
// Far above any line the log writer makes; a longer run is cut here.
constexpr int kMaxLineLength = 4096;
}

bool loadHistoryLog(const QString& path, StringGrid& grid, int columns, int maxLines)
{
    grid.setSize(columns, 1);
    grid.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;

    // The log writer puts no blank in a line, so each run of non-blank
    // characters is one line; empty lines give no row.
    QVector<QByteArray> lines;
    QByteArray token;
    char buffer[8192];
    qint64 n;
    while (lines.size() < maxLines && (n = file.read(buffer, sizeof buffer)) > 0) {
        for (qint64 i = 0; i < n && lines.size() < maxLines; ++i) {
            const char c = buffer[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                if (!token.isEmpty()) lines.append(token);
                token.clear();
            } else if (token.size() < kMaxLineLength) {
                token += c;
            }
        }
    }
    if (!token.isEmpty() && lines.size() < maxLines) lines.append(token);

    grid.setSize(columns, int(lines.size()) + 1);
    for (int r = 0; r < lines.size(); ++r) grid.setRow(r, QString::fromLatin1(lines[r]).split(QLatin1Char(',')));
    return true;
}
