#include "support/automation_fixture.h"

void AutomationTest::SetUp()
{
    TempDirTest::SetUp();
    startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
}

void AutomationTest::startAt(const QDateTime& start)
{
    form.reset();
    fp.clock.setNow(start);
    form = std::make_unique<TForm1>(fp.platform());
    form->FormCreate();   // the log names, as at start
    form->Memo1.clear();  // not the day's log reloaded from an earlier case
    // No watchdog reconnect unless a case asks for it: the form's first
    // polling thread never runs, and a reconnect would disconnect.
    form->Dati.AutoReConnect = false;
    form->SetLinkState(TForm1::LinkState::Inverter);
    form->Timer1->setInterval(1000);
    form->Timer->setEnabled(true);
}

void AutomationTest::tick(int count)
{
    for (int i = 0; i < count; ++i) fp.clock.advance(1000);
}

QStringList AutomationTest::messages() const
{
    // A line reads "[" + date and time + "] " + text + " ".
    QStringList out;
    for (const QString& line : form->Memo1.lines()) {
        const int close = line.indexOf(QStringLiteral("] "));
        if (line.startsWith(QLatin1Char('[')) && close > 0 && line.endsWith(QLatin1Char(' ')))
            out << line.mid(close + 2).chopped(1);
        else
            out << line;
    }
    return out;
}
