// Mail is not built yet: SendMail sends nothing, logs nothing and reports the
// mail as not sent. Its callers do not look at the result.
#include "app/form1.h"

int TForm1::SendMail(const QString& text, bool interactive, const QString& attachment)
{
    (void)text;
    (void)interactive;
    (void)attachment;
    return 0;
}
