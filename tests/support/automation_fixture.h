#pragma once
#include <QStringList>
#include <memory>
#include <ostream>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/test_env.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// A main form on a fake clock, connected as far as the supervisor can tell,
// with its 1-second supervisor running.
class AutomationTest : public TempDirTest {
protected:
    // Builds the form with the clock at `start` (the form takes its first
    // tick time from it).
    void startAt(const QDateTime& start);
    void SetUp() override;

    // One supervisor tick: the clock moves one second and the timers due fire.
    void tick(int count = 1);
    // The event-log texts without their time stamps, oldest first.
    QStringList messages() const;
    bool logged(const QString& text) const { return messages().contains(text); }
    // Messages logged since the mark.
    QStringList messagesSince(int mark) const { return messages().mid(mark); }
    int mark() const { return int(form->Memo1.lines().size()); }

    FakePlatform fp;
    std::unique_ptr<TForm1> form;
};
