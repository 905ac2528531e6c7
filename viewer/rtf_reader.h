#pragma once
#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>
#include <vector>

// A small reader of rich text (RTF) for the help window: paragraphs of text
// runs with bold, italic, underline, colour and size. Destinations it does
// not show (font and style tables, pictures, document info, "\*" groups)
// are skipped. Input size and group nesting are capped; "\binN" data is
// stepped over; a file cut short gives what was read before the cut.
inline constexpr qsizetype kMaxRtfBytes = 4 * 1024 * 1024;
inline constexpr int kMaxRtfDepth = 256;

struct RtfRun {
    QString text;   // '\n' is a line break within the paragraph, '\t' a tab
    bool bold = false, italic = false, underline = false;
    QColor colour;        // invalid: the default colour
    int halfPoints = 24;  // font size in half points

    bool sameFormat(const RtfRun& o) const
    {
        return bold == o.bold && italic == o.italic && underline == o.underline && colour == o.colour &&
               halfPoints == o.halfPoints;
    }
};

struct RtfParagraph {
    std::vector<RtfRun> runs;
    QString text() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    std::vector<QColor> colours;   // the colour table; an invalid entry is "auto"
    bool truncated = false;        // the file ended inside a group
    QString plainText() const;     // paragraphs joined by '\n'
};

struct RtfRead {
    std::optional<RtfDocument> document;
    QString error;
};

RtfRead readRtf(const QByteArray& bytes);
