/*
 * Loads embedded web content from the Qt resource system and splits it into lines for the line
 * tables. readContentLines registers the resource, reads the file whole and passes its bytes to
 * splitContentLines.
 */
#include "web/web_content.h"

#include <QFile>
#include <stdexcept>

// The resource lives in a static library: register it explicitly so the
// linker keeps it.
static void initWebContent() { Q_INIT_RESOURCE(web_content); }

QVector<QByteArray> splitContentLines(const QByteArray& content)
{
    QVector<QByteArray> lines;
    if (content.isEmpty()) return lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) end = content.size();
        QByteArray line = content.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        lines.append(line);
        // Stepping past the last LF reaches the content's size, so "a\r\nb\n" gives ["a", "b"] and
        // no third empty line.
        start = end + 1;
    }
    return lines;
}

QVector<QByteArray> readContentLines(const QString& resource)
{
    initWebContent();
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("Missing web content " + resource.toStdString());
    return splitContentLines(f.readAll());
}
