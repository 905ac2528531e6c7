#pragma once
#include <QByteArray>
#include <QMutex>
#include <QVector>

// A fixed table of 8-bit text lines, one per web page or script. The end index
// holds either the last filled line's index or the number of lines filled
// (then the served text ends with one extra empty line).
class TWebLineTable {
public:
    enum class EndKind { LastIndex, Count };

    TWebLineTable(const char* name, int capacity, EndKind kind);

    const char* name() const { return name_; }
    int capacity() const { return capacity_; }
    EndKind endKind() const { return kind_; }
    int endIndex() const;

    // Fill from the start: each line in turn; the end index follows the kind.
    // False when the content does not fit (a count table also needs room for
    // its empty end line); the lines that fit are kept.
    bool fill(const QVector<QByteArray>& lines);
    // Replace one whole line (a reader never sees half of it).
    void setLine(int index, const QByteArray& text);
    QByteArray line(int index) const;
    // Lines 0 .. end index inclusive, each followed by "\n".
    QByteArray served() const;

private:
    const char* name_;
    int capacity_;
    EndKind kind_;
    int end_ = -1;
    QVector<QByteArray> lines_;
    // The served text, joined again only after a change: a page is asked
    // for far more often than its lines change.
    mutable QByteArray served_;
    mutable bool servedValid_ = false;
    mutable QMutex mutex_;
};
