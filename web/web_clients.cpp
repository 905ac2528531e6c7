// The event-log lines of web requests: one line per main-page client address
// with its count of requests, the pages' access lines, and a polling cycle
// per main-page request in read-on-request mode.
#include "core/form1.h"

#include "core/clock.h"

void TForm1::NoteWebClient(const QString& address)
{
    const QString time = WebTime.current(*platform().clock).dateTime;
    if (ReqByWeb.Checked) WakePollThreadForWeb();
    if (WebAccess.renewClient(address, time) || WebAccess.counted(WebAccessLines::UnlistedClient, time)) return;
    LogEvent(WebAccessLines::clientLine(time, address, 1));
    WebAccess.clientLogged(address);
}

void TForm1::LogWebAccess(WebAccessLines::Kind kind)
{
    if (!WebAccess.counted(kind, WebTime.current(*platform().clock).dateTime)) LogEvent(WebAccessLines::text(kind));
}
