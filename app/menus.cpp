// The menu entries that only answer with a box.
#include "core/form1.h"
#include "core/prompt.h"

void TForm1::Graphics1Click()
{
    platform_.prompt->notify(QString(), QStringLiteral("Graphics not yet implemented."), PromptIcon::None);
}

void TForm1::Help1Click()
{
    platform_.prompt->notify(QStringLiteral("Brackenmoor"), QStringLiteral("Not yet available."), PromptIcon::Warning);
}
