#pragma once
#include <QDate>
#include <QString>

// The dialog's "Next reset" text for the next totals date and its period
// (the date itself comes from TForm1::NextTotalsDate).
QString NextResetText(int period, const QDate& next);
