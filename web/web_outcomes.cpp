// The web message: what the commands page fetches once a second through
// "/DataLogCommands", and how the outcome of a request that a web command
// queued finds its way there.
#include "core/form1.h"

void TForm1::PostWebMessage(const QString& text, bool keep)
{
    // A text that must reach the page (an outcome, the event log) is kept
    // until a browser has fetched it: what comes after it is added on a line
    // of its own instead of replacing it.
    const bool add = WebMessageKept && !WebMessage.isEmpty();
    if (!add) {
        WebMessage = text;
        WebLogAt = -1;
    }
    else if (WebMessage.endsWith(QLatin1Char('\n')))   // the event log ends its last line
        WebMessage += text;
    else
        WebMessage += QLatin1Char('\n') + text;
    WebMessageKept = add || keep;
}

void TForm1::PostEventLogToWeb()
{
    // The whole event log, one line after another; the JSON reply escapes
    // each line and writes its line end as \n.
    QString log;
    for (const QString& line : Memo1.lines()) log += line + QLatin1Char('\n');
    // The page gets the log as it is at the last "LOG": one not fetched yet
    // goes, so LOGs that come faster than a page fetches cost one log, not
    // one each (a day's log runs to megabytes). What came beside it stays.
    if (WebLogAt >= 0) WebMessage.remove(WebLogAt, WebLogLength);
    PostWebMessage(log, true);
    WebLogAt = WebMessage.size() - log.size();
    WebLogLength = log.size();
}

bool TForm1::TellWebOutcome(PendingRequest& request, const QString& text)
{
    // The request carries its own mark, so a LOG, a PCM or another command
    // given in between cannot take the outcome away, and two requests served
    // in one cycle both reach the page.
    const bool queuedByWeb = request.takeWebMark();
    if (!queuedByWeb && !FromWeb) return false;
    FromWeb = false;
    PostWebMessage(text, queuedByWeb);
    return true;
}

QString TForm1::TakeWebMessage()
{
    QString text;
    text.swap(WebMessage);
    WebMessageKept = false;
    WebLogAt = -1;
    return text;
}
