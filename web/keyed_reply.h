#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// A reply built from a few texts and numbers, built again only when one of
// them changes: a live route is asked for many times between two changes.
class KeyedReply {
public:
    struct Key {
        QList<QString> texts;
        QList<double> numbers;
        bool operator==(const Key& o) const { return texts == o.texts && numbers == o.numbers; }
    };
    // The reply for `key`: the last one when the key is the same (a NaN
    // never is), else what build() returns.
    template <class Build>
    QByteArray get(Key key, Build build)
    {
        if (!valid_ || !(key == key_)) {
            reply_ = build();
            key_ = std::move(key);
            valid_ = true;
        }
        return reply_;
    }

private:
    bool valid_ = false;
    Key key_;
    QByteArray reply_;
};
