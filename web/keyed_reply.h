#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <initializer_list>

// A reply built from a few texts and numbers, built again only when one of
// them changes: a live route is asked for many times between two changes.
class KeyedReply {
public:
    // The reply for the texts and numbers: the last one when they are the
    // same (a NaN never is), else what build() returns. The check copies
    // nothing: it runs for every request.
    template <class Build>
    QByteArray get(std::initializer_list<QString> texts, std::initializer_list<double> numbers, Build build)
    {
        if (!valid_ || !same(texts, numbers)) {
            reply_ = build();
            texts_ = QList<QString>(texts);
            numbers_ = QList<double>(numbers);
            valid_ = true;
        }
        return reply_;
    }

private:
    bool same(std::initializer_list<QString> texts, std::initializer_list<double> numbers) const
    {
        if (qsizetype(texts.size()) != texts_.size() || qsizetype(numbers.size()) != numbers_.size()) return false;
        qsizetype i = 0;
        for (const QString& t : texts)
            if (t != texts_[i++]) return false;
        i = 0;
        for (const double n : numbers)
            if (!(n == numbers_[i++])) return false;
        return true;
    }

    bool valid_ = false;
    QList<QString> texts_;
    QList<double> numbers_;
    QByteArray reply_;
};
