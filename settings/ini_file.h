#pragma once
#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QString>
#include <vector>

// An INI file kept in memory with the rules of Windows private-profile files:
// "[section]" lines open sections, settings are "key=value" lines, section and
// key names compare without regard to case, the first of duplicate names wins.
// A written key replaces its line in place, or is added after the last line of
// its section (the section itself added at the end of the file when missing).
// Lines the program does not know (comments, foreign keys and sections) stay
// as they were. The file is read as textcodec decodes it (each line UTF-8 or
// Windows-1252, UTF-16 by its mark), its lines ended by CR LF, LF or a CR
// alone, and written whole in UTF-8 with the line end its first line had,
// the lines we do not know included.
//
// Load once, read and write in memory, save once: save() rewrites the whole
// file atomically, so a failed save leaves the previous file untouched, except
// in a folder that takes no new file, where it is written in place.
class IniFile {
public:
    // Longest value text handed out by readString().
    static constexpr int kMaxValueLength = 2047;

    explicit IniFile(const QString& path);

    // Reads the file. A missing or unreadable file reads as empty; returns
    // false only when the file exists but could not be read.
    bool load();
    // Parses bytes as file content (replaces what was loaded).
    void parse(const QByteArray& content);

    bool hasKey(const QString& section, const QString& key) const;
    // The value of the key, or fallback when the section or key is missing.
    // Blanks around the value are dropped, and one pair of enclosing double
    // quotes, as private-profile readers do; the result is cut at
    // kMaxValueLength characters (not bytes).
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // Sets the value. The value is cut at its first line break (a value is one
    // line); a value that would lose blanks or quotes on reading is quoted.
    void writeString(const QString& section, const QString& key, const QString& value);

    // The whole file as it would be saved.
    QByteArray content() const;
    // Writes the file through a temporary and a rename; on failure the old
    // file is left as it was. Where its folder takes no temporary (a program
    // in a system folder, its file given to the user), the file is written in
    // place, so that it is saved at all: not power-cut safe, and a failure
    // there may leave it cut. errorString() says why it failed, and whether
    // the file may be cut.
    bool save();
    QString errorString() const { return error_; }
    const QString& path() const { return path_; }

private:
    struct Section {
        QString name;                  // as in the file; empty for the lines before the first section
        QString header;                // the "[name]" line as it stands; empty for the leading lines
        QStringList lines;             // lines of the section as they stand, without line ends
        QHash<QString, int> keys;      // folded key name -> index in lines (first occurrence)
    };
    static QString fold(const QString& name) { return name.toCaseFolded(); }
    const Section* findSection(const QString& section) const;
    void indexLine(Section& s, int index);

    QString path_;
    QString error_;
    QString eol_ = QStringLiteral("\r\n");
    std::vector<Section> sections_;    // sections_[0] holds the lines before the first section
    QHash<QString, int> sectionIndex_; // folded section name -> index in sections_ (first occurrence)
};
