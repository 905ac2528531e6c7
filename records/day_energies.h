#pragma once
#include <QDate>
#include <QStringList>
#include <QVector>

// The six energies of one day, in the order of the energy log's fields 2 to
// 7, and how a day gets them back from its files. Every save of a day writes
// what the day has gathered so far and a day's energies only grow, so of two
// saves of one day the larger value of each field is the later one: a day
// re-entered (a restart, a clock set back and forward again) goes on from
// the larger of its last whole energy-log line and the one-line totals file
// when that holds the same day. Neither file alone is enough: the totals
// file is rewritten for whichever day is recorded, and the energy log is
// written only while its option is on.
struct DayEnergies {
    double solar = 0, lineApparent = 0, lineActive = 0, batteryIn = 0, batteryOut = 0, load = 0;

    // Field by field the larger of the two.
    DayEnergies atLeast(const DayEnergies& other) const;
    bool operator==(const DayEnergies& other) const;

    // The battery and load energies of a totals line (its seven fields) when
    // it was written on `day`; a field that is not a number gives 0.
    static DayEnergies ofTotalsLine(const QStringList& fields, const QDate& day);

    // What the files give back of `day`: the energy log's whole lines
    // (oldest first; a torn last line is no line) and the totals line's
    // fields (empty: none).
    struct Restored;
    static Restored restore(const QVector<QStringList>& energyLines, const QStringList& totalsFields,
                            const QDate& day);
};

struct DayEnergies::Restored {
    DayEnergies energies;
    bool found = false;   // a line of the day gave something
    bool read = true;     // false: the energy-log line looked at does not read (it gives nothing)
};
