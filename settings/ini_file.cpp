#include "settings/ini_file.h"

#include <QFile>
#include "core/atomic_file.h"


IniFile::IniFile(const QString& path) : path_(path)
{
    parse(QByteArray());
}

bool IniFile::load()
{
    QFile file(path_);
    if (!file.exists()) {
        parse(QByteArray());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = file.errorString();
        parse(QByteArray());
        return false;
    }
    parse(file.readAll());
    return true;
}

void IniFile::parse(const QByteArray& content)
{
    sections_.clear();
    sectionIndex_.clear();
    sections_.push_back(Section());

    // Keep the file's own line ends; a new file gets CR LF.
    const int firstLf = content.indexOf('\n');
    eol_ = (firstLf > 0 && content.at(firstLf - 1) == '\r') || firstLf < 0 ? QByteArray("\r\n") : QByteArray("\n");

    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();   // the end of the last line
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            Section s;
            int close = trimmed.indexOf(']');
            if (close < 0) close = trimmed.size();
            s.name = QString::fromLatin1(trimmed.mid(1, close - 1).trimmed());
            s.header = line;
            sections_.push_back(std::move(s));
            const QString folded = fold(sections_.back().name);
            if (!sectionIndex_.contains(folded)) sectionIndex_.insert(folded, int(sections_.size()) - 1);
            continue;
        }
        Section& s = sections_.back();
        s.lines.append(line);
        if (sections_.size() > 1) indexLine(s, s.lines.size() - 1);
    }
}

void IniFile::indexLine(Section& s, int index)
{
    const QByteArray& line = s.lines.at(index);
    const int eq = line.indexOf('=');
    if (eq <= 0) return;
    const QByteArray key = line.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(';')) return;
    const QString folded = fold(QString::fromLatin1(key));
    if (!s.keys.contains(folded)) s.keys.insert(folded, index);
}

const IniFile::Section* IniFile::findSection(const QString& section) const
{
    const auto it = sectionIndex_.constFind(fold(section));
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s && s->keys.contains(fold(key));
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const Section* s = findSection(section);
    if (!s) return fallback;
    const auto it = s->keys.constFind(fold(key));
    if (it == s->keys.constEnd()) return fallback;
    const QByteArray& line = s->lines.at(*it);
    QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    return QString::fromLatin1(value.left(kMaxValueLength));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QByteArray text = value.toLatin1();
    // A value is one line: anything after a line break would become lines of its own.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\n' || text.at(i) == '\r') {
            text.truncate(i);
            break;
        }
    }
    // Readers drop surrounding blanks and one pair of quotes: protect a value
    // that would otherwise come back changed.
    if (text != text.trimmed() || (text.size() >= 2 && text.startsWith('"') && text.endsWith('"')))
        text = '"' + text + '"';
    const QByteArray line = key.toLatin1() + '=' + text;

    auto sit = sectionIndex_.constFind(fold(section));
    if (sit == sectionIndex_.constEnd()) {
        Section s;
        s.name = section;
        s.header = '[' + section.toLatin1() + ']';
        sections_.push_back(std::move(s));
        sit = sectionIndex_.insert(fold(section), int(sections_.size()) - 1);
    }
    Section& s = sections_[size_t(*sit)];
    const auto kit = s.keys.constFind(fold(key));
    if (kit != s.keys.constEnd()) {
        s.lines[*kit] = line;
        return;
    }
    // After the last line that is not blank, so blank separators stay last.
    int at = s.lines.size();
    while (at > 0 && s.lines.at(at - 1).trimmed().isEmpty()) --at;
    s.lines.insert(at, line);
    s.keys.insert(fold(key), at);
}

QByteArray IniFile::content() const
{
    QByteArray out;
    for (const Section& s : sections_) {
        if (&s != &sections_.front()) out += s.header + eol_;
        for (const QByteArray& line : s.lines) out += line + eol_;
    }
    return out;
}

bool IniFile::save() { return writeFileAtomically(path_, content(), &error_); }
