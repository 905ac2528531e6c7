#include "settings/ini_file.h"

#include <QFile>
#include "core/atomic_file.h"
#include "core/line_ends.h"
#include "core/text_codec.h"

namespace {

// Blanks as private-profile files know them: the ASCII ones only, so a
// no-break or ideographic space at a value's end stays part of the value.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || (c.unicode() >= '\t' && c.unicode() <= '\r'); }

QString trimmed(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text.at(start))) ++start;
    while (end > start && isBlank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

} // namespace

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

    // Line ends are found in the text: in UTF-16 they are two bytes.
    const QString text = textcodec::decodeFile(content);
    // Keep the file's own line ends (those of its first line); a new file gets CR LF.
    const char16_t* units = QStringView(text).utf16();
    const qsizetype end = lineends::findEnd(units, text.size(), 0);
    eol_ = end < text.size() ? text.mid(end, lineends::endLength(units, text.size(), end)) : QStringLiteral("\r\n");

    for (const QString& line : lineends::split(text)) {
        const QString bare = trimmed(line);
        if (bare.startsWith(QLatin1Char('['))) {
            Section s;
            int close = bare.indexOf(QLatin1Char(']'));
            if (close < 0) close = bare.size();
            s.name = trimmed(bare.mid(1, close - 1));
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
    const QString& line = s.lines.at(index);
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) return;
    const QString key = trimmed(line.left(eq));
    if (key.isEmpty() || key.startsWith(QLatin1Char(';'))) return;
    const QString folded = fold(key);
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
    const QString& line = s->lines.at(*it);
    QString value = trimmed(line.mid(line.indexOf(QLatin1Char('=')) + 1));
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return textcodec::leftChars(value, kMaxValueLength);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QString text = value;
    // A value is one line: anything after a line break would become lines of its own.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r')) {
            text.truncate(i);
            break;
        }
    }
    // Readers drop surrounding blanks and one pair of quotes: protect a value
    // that would otherwise come back changed.
    const QLatin1Char quote('"');
    if (text != trimmed(text) || (text.size() >= 2 && text.startsWith(quote) && text.endsWith(quote)))
        text = quote + text + quote;
    const QString line = key + QLatin1Char('=') + text;

    auto sit = sectionIndex_.constFind(fold(section));
    if (sit == sectionIndex_.constEnd()) {
        Section s;
        s.name = section;
        s.header = QLatin1Char('[') + section + QLatin1Char(']');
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
    while (at > 0 && trimmed(s.lines.at(at - 1)).isEmpty()) --at;
    s.lines.insert(at, line);
    s.keys.insert(fold(key), at);
}

QByteArray IniFile::content() const
{
    QString out;
    for (const Section& s : sections_) {
        if (&s != &sections_.front()) out += s.header + eol_;
        for (const QString& line : s.lines) out += line + eol_;
    }
    return textcodec::encodeFile(out);
}

bool IniFile::save() { return writeFileAtomicallyOrInPlace(path_, content(), &error_); }
