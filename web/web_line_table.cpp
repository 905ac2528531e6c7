/*
 * Each table keeps its lines and a cached joined text under one mutex. fill and setLine change the
 * lines and mark the cache stale, and served rebuilds the text only on the next call after a
 * change.
 */
#include "web/web_line_table.h"
#include <QMutexLocker>

TWebLineTable::TWebLineTable(const char* name, int capacity, EndKind kind)
    : name_(name), capacity_(capacity), kind_(kind), lines_(capacity)
{
}

int TWebLineTable::endIndex() const
{
    QMutexLocker lock(&mutex_);
    return end_;
}

bool TWebLineTable::fill(const QVector<QByteArray>& lines)
{
    QMutexLocker lock(&mutex_);
    // A count table keeps one slot free for its empty end line: with capacity 10, a LastIndex
    // table takes 10 lines and a Count table 9.
    const int room = kind_ == EndKind::LastIndex ? capacity_ : capacity_ - 1;
    int index = -1;
    for (const QByteArray& l : lines) {
        if (index + 1 >= room) break;
        lines_[++index] = l;
    }
    for (int i = index + 1; i < capacity_; ++i) lines_[i].clear();
    // Three lines give end 2 for LastIndex and 3 for Count, whose slot 3 was just cleared; no
    // lines give -1 (nothing served) or 0 (one "\n").
    end_ = kind_ == EndKind::LastIndex ? index : index + 1;
    servedValid_ = false;
    return lines.size() <= room;
}

void TWebLineTable::setLine(int index, const QByteArray& text)
{
    QMutexLocker lock(&mutex_);
    if (index < 0 || index >= capacity_ || lines_[index] == text) return;
    lines_[index] = text;
    servedValid_ = false;
}

QByteArray TWebLineTable::line(int index) const
{
    QMutexLocker lock(&mutex_);
    return index >= 0 && index < capacity_ ? lines_[index] : QByteArray();
}

QByteArray TWebLineTable::served() const
{
    QMutexLocker lock(&mutex_);
    if (servedValid_) return served_;
    QByteArray out;
    // qMin keeps a count end from reading past the table.
    const int last = qMin(end_, capacity_ - 1);
    qsizetype size = 0;
    for (int i = 0; i <= last; ++i) size += lines_[i].size() + 1;
    out.reserve(size);
    for (int i = 0; i <= last; ++i) {
        out += lines_[i];
        out += '\n';
    }
    served_ = out;
    servedValid_ = true;
    return out;
}
