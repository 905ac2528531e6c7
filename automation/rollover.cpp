// The supervisor's hourly save, day change and totals date. The log writers
// and name builders belong to the records; this file only decides when they
// run and in which order.
#include "app/form1.h"

#include "app/clock.h"

void TForm1::HourChange()
{
    if (dt::toTime(TickTime).hour() == dt::toTime(LastHourSave).hour()) return;
    if (Dati.LogEnergy) AppendEnergyLog();
    if (Dati.LogBasic) SaveBasicLog();
    if (Dati.LogEvent) SaveEventLog();
    if (Dati.LogComputed) SaveComputedLog();
    SaveTotalEnergy();
    LastHourSave = TickTime;
    if (VerboseLog) LogEvent(QStringLiteral("Change hour, data saved."));
}

void TForm1::DayChange()
{
    const QDate ended = dt::toDate(LastDay);
    const QDate today = dt::toDate(Today);
    if (ended.day() == today.day()) return;

    if (Dati.LogEnergy) {
        AppendEnergyLog();
        if (ended.month() != today.month()) MonthText = MakeEnergyLogName();
    }
    SolarEnergy24h = LineEnergyApp = LineEnergyAct = BatteryInEnergy24h = BatteryOutEnergy24h = LoadEnergy24h = 0;
    MAXINBatCurr = MAXOUTBatCurr = MAXPower = MAXOUTPower = MAXPVcurrent = MAXPVvoltage = MAXBattVoltage =
        MAXInvTemp = 0;

    if (Dati.LogEnergy) {
        ListEnergy.Clear();
        ListEnergy.setCaption(QStringLiteral("Month = ") + MonthText + QStringLiteral(" (updated at midnight)"));
    }
    const QString date = dt::dateText(ended);
    if (Dati.LogBasic) {
        SaveBasicLog();
        if (Dati.Out1)
            SendMail(QStringLiteral("Basic variables of day ") + date + QStringLiteral(" in attach."), false, BasicLogName);
        MakeBasicLogName();
        VariablesList.Clear();
    }
    if (Dati.LogComputed) {
        SaveComputedLog();
        if (Dati.Out2)
            SendMail(QStringLiteral("Computed variables of day ") + date + QStringLiteral(" in attach."), false,
                     ComputedLogName);
        MakeComputedLogName();
        ComputedList.Clear();
    }
    SaveTotalEnergy();
    if (Dati.Out3)
        SendMail(QStringLiteral("Daily Energy production (") + date + QStringLiteral("): ") + Panel16.Caption +
                     QStringLiteral(" kWh. \r\nTotal production from ") + TotalsStartDate + QStringLiteral(" is: ") +
                     Panel20.Caption + QStringLiteral("kWh"),
                 false, QString());
    LastRowSent = 0;
    if (Dati.LogEvent) {
        SaveEventLog();
        MakeEventLogName();
        Memo1.clear();
    }
    LastDay = Today;
    LastReadTicks = double(platform().clock->tickMs());
}

void TForm1::TotalsHistoryDate()
{
    // The totals history line is not built yet: it needs the history writer
    // and the dialog's next-date rule. Nothing is appended until then.
}
