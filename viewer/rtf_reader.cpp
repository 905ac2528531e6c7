/*
 * Reads RTF bytes in one pass into paragraphs of formatted runs. Braces push and pop a formatting
 * State, so a group's changes end with the group. Backslashes go through control(), word() and
 * apply(), which change the state or emit characters. character() appends each visible character
 * to the last run of the last paragraph. Colour-table entries gather red, green and blue until a
 * ';' or the table's closing brace commits them. readRtf is the entry point, and the text() and
 * plainText() methods flatten the result.
 */
#include "viewer/rtf_reader.h"

#include <QSet>
#include <QStringList>
#include <cctype>
#include <algorithm>

namespace {

// Windows-1252 for 0x80..0x9F; the rest is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes 0x80..0x9F are looked up in the table; every other byte maps to the same code point.
QChar fromCp1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? QChar(kCp1252High[c - 0x80]) : QChar(c); }

// Text keeps characters, Skip drops characters and paragraph breaks, and ColourTable collects
// colour entries.
enum class Dest { Text, Skip, ColourTable };

// Saved on '{' and restored on '}'. The default of 24 half points is 12 points.
struct State {
    Dest dest = Dest::Text;
    bool bold = false, italic = false, underline = false;
    int colourIndex = 0;
    int halfPoints = 24;
    int ucSkip = 1;
};

// A group that starts with one of these words is dropped whole. The set is a function-local
// static, built on the first call.
const QSet<QByteArray>& skippedDestinations()
{
    static const QSet<QByteArray> words = {
        "fonttbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping", "datastore",
        "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "mmathPr", "filetbl",
        "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "nonshppict", "shppict", "shp", "template", "title", "author",
        "operator", "company", "doccomm", "keywords", "subject", "comment", "xe", "tc", "private", "userprops",
        "wgrffmtfilter", "pnseclvl", "listtext", "fcharset"};
    return words;
}

class Reader {
public:
    explicit Reader(const QByteArray& in) : in_(in) {}

    RtfRead run()
    {
        RtfRead result;
        // Checked here too, because readRtf accepts any bytes, not only those read by the help
        // window.
        if (in_.size() > kMaxRtfBytes) {
            result.error = QStringLiteral("the file is too large");
            return result;
        }
        if (!in_.startsWith("{\\rtf")) {
            result.error = QStringLiteral("the file is not rich text");
            return result;
        }
        // Starts with one empty paragraph, so character() always has a back() to append to.
        doc_.paragraphs.emplace_back();
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            // The fallback characters of "\u" never reach past a group's edge.
            if (c == '{' || c == '}') skip_ = 0;
            if (c == '{') {
                if (int(stack_.size()) >= kMaxRtfDepth) {
                    result.error = QStringLiteral("the groups are nested too deeply");
                    return result;
                }
                stack_.push_back(state_);
            } else if (c == '}') {
                if (stack_.empty()) break;   // a stray closing brace ends the text
                const bool leavingTable = state_.dest == Dest::ColourTable;
                state_ = stack_.back();
                stack_.pop_back();
                // Commits an entry whose closing ';' is missing. For example,
                // "{\colortbl;\red255\green0\blue0}" gives an "auto" entry from the ';' and then
                // red from this line.
                if (leavingTable && state_.dest != Dest::ColourTable && pendingColour_) commitColour();
                // The brace that closes the outermost group ends reading; any bytes after it are
                // ignored.
                if (stack_.empty()) {
                    closed_ = true;
                    break;
                }
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                continue;
            } else {
                character(fromCp1252((unsigned char)c), true);
            }
        }
        doc_.truncated = !closed_;
        // Drops the empty paragraph left by a final \par, but always keeps at least one paragraph.
        if (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty()) doc_.paragraphs.pop_back();
        result.document = std::move(doc_);
        return result;
    }

private:
    void control()
    {
        // A backslash as the last byte yields nothing.
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        // A letter starts a control word; anything else is a one-character control symbol,
        // consumed below.
        if (std::isalpha((unsigned char)c)) {
            word();
            return;
        }
        ++pos_;
        switch (c) {
        case '\\':
        case '{':
        case '}': character(QChar(c), true); break;
        case '\'': {
            // \'hh: both characters are consumed, but a character is emitted only when exactly two
            // hex digits parse.
            const QByteArray hex = in_.mid(pos_, 2);
            bool ok = false;
            const int v = hex.toInt(&ok, 16);
            pos_ += hex.size();
            if (ok && hex.size() == 2) character(fromCp1252((unsigned char)v), true);
            break;
        }
        // Marks the current group as ignorable, so its contents are dropped until it closes.
        case '*': state_.dest = Dest::Skip; break;
        case '~': character(QChar(0x00A0), true); break;
        case '_': character(QChar('-'), true); break;
        case '-': break;
        case '\n':
        // A backslash before a line end is a paragraph break.
        case '\r': paragraph(); break;
        default: break;
        }
    }

    void word()
    {
        const qsizetype start = pos_;
        while (pos_ < in_.size() && std::isalpha((unsigned char)in_[pos_]) && pos_ - start < 32) ++pos_;
        const QByteArray name = in_.mid(start, pos_ - start);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && std::isdigit((unsigned char)in_[pos_])) {
            // Only the first ten digits accumulate, so the long long cannot overflow. Later digits
            // are still consumed. "\fs99999999999" gives 9999999999, which is clamped to
            // 2147483647 and then capped at 400 by "fs".
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        hasParam = digits > 0;
        if (negative) param = -param;
        // One space after a control word is its delimiter, not text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        apply(name, hasParam, int(std::clamp<long long>(param, -2147483647, 2147483647)));
    }

    void apply(const QByteArray& w, bool hasParam, int p)
    {
        if (w == "bin") {
            // Raw bytes follow: step over them, never past the end.
            const qsizetype n = hasParam && p > 0 ? p : 0;
            // \binN steps over N raw bytes. A missing or non-positive N skips nothing.
            pos_ = std::min(in_.size(), pos_ + n);
            return;
        }
        if (w == "colortbl") {
            state_.dest = Dest::ColourTable;
            // A new table drops any half-built colour.
            pendingColour_ = false;
            return;
        }
        if (skippedDestinations().contains(w)) {
            state_.dest = Dest::Skip;
            return;
        }
        if (state_.dest == Dest::ColourTable) {
            // Components are clamped to 0..255.
            const int v = std::clamp(p, 0, 255);
            if (w == "red") red_ = v, pendingColour_ = true;
            else if (w == "green") green_ = v, pendingColour_ = true;
            else if (w == "blue") blue_ = v, pendingColour_ = true;
            return;
        }
        // A toggle with no parameter, or a nonzero one, turns on; "\b0" turns off.
        const bool on = !hasParam || p != 0;
        if (w == "par" || w == "sect" || w == "page") paragraph();
        else if (w == "line") character(QChar('\n'), false);
        else if (w == "tab") character(QChar('\t'), false);
        else if (w == "b") state_.bold = on;
        else if (w == "i") state_.italic = on;
        else if (w == "ul") state_.underline = on;
        else if (w == "ulnone") state_.underline = false;
        else if (w == "cf") state_.colourIndex = std::max(0, p);
        else if (w == "fs") state_.halfPoints = hasParam && p > 0 ? std::min(p, 400) : 24;
        else if (w == "plain") {
            state_.bold = state_.italic = state_.underline = false;
            state_.colourIndex = 0;
            state_.halfPoints = 24;
        } else if (w == "uc") state_.ucSkip = std::clamp(p, 0, 16);
        else if (w == "u") {
            const int code = p < 0 ? p + 65536 : p;
            character(QChar(char16_t(std::clamp(code, 0, 0xFFFF))), false);
            skip_ = state_.ucSkip;
        } else if (w == "emdash") character(QChar(0x2014), false);
        else if (w == "endash") character(QChar(0x2013), false);
        else if (w == "bullet") character(QChar(0x2022), false);
        else if (w == "lquote") character(QChar(0x2018), false);
        else if (w == "rquote") character(QChar(0x2019), false);
        else if (w == "ldblquote") character(QChar(0x201C), false);
        else if (w == "rdblquote") character(QChar(0x201D), false);
    }

    void commitColour()
    {
        doc_.colours.push_back(QColor(red_, green_, blue_));
        red_ = green_ = blue_ = 0;
        pendingColour_ = false;
    }

    // countsForSkip: the character may be the fallback that follows "\u".
    void character(QChar ch, bool countsForSkip)
    {
        // Only plain bytes, escaped braces and backslashes, and \'hh count as fallback; output
        // from control words resets the count instead.
        if (countsForSkip && skip_ > 0) {
            --skip_;
            return;
        }
        skip_ = 0;
        if (state_.dest == Dest::ColourTable) {
            if (ch == QLatin1Char(';')) {
                if (pendingColour_) commitColour();
                else doc_.colours.push_back(QColor());   // "auto"
            }
            return;
        }
        if (state_.dest != Dest::Text) return;
        RtfRun fmt;
        fmt.bold = state_.bold;
        fmt.italic = state_.italic;
        fmt.underline = state_.underline;
        fmt.halfPoints = state_.halfPoints;
        // Index 0, or an index past the entries read so far, leaves the colour invalid, which
        // means the default colour.
        if (state_.colourIndex > 0 && state_.colourIndex < int(doc_.colours.size()))
            fmt.colour = doc_.colours[size_t(state_.colourIndex)];
        auto& runs = doc_.paragraphs.back().runs;
        // Consecutive characters with the same format share one run.
        if (runs.empty() || !runs.back().sameFormat(fmt)) runs.push_back(fmt);
        runs.back().text += ch;
    }

    void paragraph()
    {
        skip_ = 0;
        // Breaks inside skipped groups or the colour table add no paragraph.
        if (state_.dest != Dest::Text) return;
        doc_.paragraphs.emplace_back();
    }

    // A reference: the bytes must outlive the Reader. readRtf keeps the Reader a temporary within
    // one expression.
    const QByteArray& in_;
    qsizetype pos_ = 0;
    State state_;
    std::vector<State> stack_;
    RtfDocument doc_;
    bool closed_ = false;
    int skip_ = 0;
    int red_ = 0, green_ = 0, blue_ = 0;
    // True once a red, green or blue word has been seen since the last commit.
    bool pendingColour_ = false;
};

} // namespace

QString RtfParagraph::text() const
{
    QString t;
    for (const RtfRun& r : runs) t += r.text;
    return t;
}

QString RtfDocument::plainText() const
{
    QStringList lines;
    for (const RtfParagraph& p : paragraphs) lines << p.text();
    // The paragraphs are joined by '\n' with no trailing newline. Line breaks inside a paragraph
    // are already '\n' in the run text.
    return lines.join(QLatin1Char('\n'));
}

// Returns an error and no document for oversized or non-RTF input or nesting that is too deep.
// Otherwise it returns a document, possibly marked truncated.
RtfRead readRtf(const QByteArray& bytes) { return Reader(bytes).run(); }
