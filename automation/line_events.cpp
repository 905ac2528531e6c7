// Switch events and line faults as the status and mode transactions count
// them: one event-log line each, an optional mail, and the warning in the
// main web page's energy-flow heading.
#include "core/form1.h"

#include "web/main_page.h"

namespace {
QString stamp(TDateTime when) { return dt::dateTimeText(dt::toDateTime(when)); }
} // namespace

void TForm1::ReportSwitchEvent()
{
    QString text;
    if (SwitchEvent == 1)
        text = QStringLiteral("Inverter switched from Line-bypass to Battery: ") + stamp(Today);
    else if (SwitchEvent == 2)
        text = QStringLiteral("Inverter switched from Battery To Line-Bypass: ") + stamp(Today);
    else
        return;
    // The mail goes first; the log line follows whatever the mail did.
    if (Dati.Out4) SendMail(text, false, QString());
    LogEvent(text);
    const bool backOnLine = SwitchEvent == 2;
    SwitchEvent = 0;
    if (backOnLine && Dati.AutoreArm) StartAutoReArm();
}

void TForm1::CheckLineFault()
{
    const QString when = stamp(Today);
    switch (TakeLineEvent(Line)) {
    case LineEvent::Fault:
        LogEvent(QStringLiteral("Line Fault: ") + when);
        if (Dati.Out5) SendMail(QStringLiteral("Line fault: ") + when, false, QString());
        ShowLineWarning(true);
        break;
    case LineEvent::Restored:
        LogEvent(QStringLiteral("Line restored: ") + when);
        if (Dati.Out5) SendMail(QStringLiteral("Line restored: ") + when, false, QString());
        ShowLineWarning(false);
        break;
    case LineEvent::None:
        break;
    }
}

void TForm1::ShowLineWarning(bool lineDown)
{
    Web.MainPage.setLine(Web.FlowColorLine, MainPageText::flowColor(lineDown));
    Web.MainPage.setLine(Web.FlowTitleLine, MainPageText::flowTitle(lineDown));
}
