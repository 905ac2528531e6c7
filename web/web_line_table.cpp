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

void TWebLineTable::fill(const QVector<QByteArray>& lines)
{
    QMutexLocker lock(&mutex_);
    int index = -1;
    for (const QByteArray& l : lines) {
        if (index + 1 >= capacity_) break;
        lines_[++index] = l;
    }
    end_ = kind_ == EndKind::LastIndex ? index : index + 1;
}

void TWebLineTable::setLine(int index, const QByteArray& text)
{
    QMutexLocker lock(&mutex_);
    if (index >= 0 && index < capacity_) lines_[index] = text;
}

QByteArray TWebLineTable::line(int index) const
{
    QMutexLocker lock(&mutex_);
    return index >= 0 && index < capacity_ ? lines_[index] : QByteArray();
}

QByteArray TWebLineTable::served() const
{
    QMutexLocker lock(&mutex_);
    QByteArray out;
    const int last = qMin(end_, capacity_ - 1);
    for (int i = 0; i <= last; ++i) {
        out += lines_[i];
        out += '\n';
    }
    return out;
}
