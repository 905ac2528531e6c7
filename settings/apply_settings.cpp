// Carrying the live settings into the running program: totals, web server,
// timer periods, captions and the settings' lines of the web main page.
#include "core/form1.h"
#include "core/poll_period.h"

#include <climits>

#include "core/display_text.h"
#include "settings/read_on_request_rule.h"
#include "web/main_page.h"

namespace {

struct BasicCaption {
    QString TDati::*name;
    TPanel TForm1::*label;
    TPanel TForm1::*unit;
};

// The fifteen basic values in BasicValues order.
const BasicCaption kBasicCaptions[Basic::SummedCount] = {
    {&TDati::AcVoltage, &TForm1::Label2, &TForm1::Label24},
    {&TDati::AcFrequency, &TForm1::Label3, &TForm1::Label26},
    {&TDati::PvInputVoltage, &TForm1::Label6, &TForm1::Label27},
    {&TDati::PvInputCorrent, &TForm1::Label47, &TForm1::Label48},
    {&TDati::BatteryVoltage, &TForm1::Label7, &TForm1::Label25},
    {&TDati::BatteryCapacity, &TForm1::Label8, &TForm1::Label28},
    {&TDati::ChargingCurrent, &TForm1::Label9, &TForm1::Label29},
    {&TDati::DischargeCurrent, &TForm1::Label10, &TForm1::Label30},
    {&TDati::OutputFrequency, &TForm1::Label12, &TForm1::Label36},
    {&TDati::OutputVoltage, &TForm1::Label11, &TForm1::Label37},
    {&TDati::OutputApparentPower, &TForm1::Label13, &TForm1::Label35},
    {&TDati::OutputActivePower, &TForm1::Label14, &TForm1::Label34},
    {&TDati::LoadPercent, &TForm1::Label15, &TForm1::Label33},
    {&TDati::InverterHeatSinkTemperature, &TForm1::Label16, &TForm1::Label32},
    {&TDati::BusVoltage, &TForm1::Label17, &TForm1::Label31},
};

struct ComputedCaption {
    QString TDati::*name;
    QString TDati::*unitName;
    TPanel TForm1::*label;
    TPanel TForm1::*unit;
};

// The nine computed values, value n at entry n-1.
const ComputedCaption kComputedCaptions[9] = {
    {&TDati::Aux1, &TDati::UnitAux1, &TForm1::Label18, &TForm1::Label38},
    {&TDati::Aux2, &TDati::UnitAux2, &TForm1::Label19, &TForm1::Label39},
    {&TDati::Aux3, &TDati::UnitAux3, &TForm1::Label20, &TForm1::Label40},
    {&TDati::Aux4, &TDati::UnitAux4, &TForm1::Label21, &TForm1::Label41},
    {&TDati::Aux5, &TDati::UnitAux5, &TForm1::Label22, &TForm1::Label42},
    {&TDati::Aux6, &TDati::UnitAux6, &TForm1::Label23, &TForm1::Label43},
    {&TDati::Aux7, &TDati::UnitAux7, &TForm1::Label53, &TForm1::Label54},
    {&TDati::Aux8, &TDati::UnitAux8, &TForm1::Label55, &TForm1::Label56},
    {&TDati::Aux9, &TDati::UnitAux9, &TForm1::Label49, &TForm1::Label50},
};


void applyTimer1(TForm1& f)
{
    const int ms = PollSeconds(f.Dati.MeasTime) * 1000;
    const bool wasEnabled = f.Timer1->enabled();
    f.Timer1->setEnabled(false);
    f.Timer1->setInterval(ms);
    if (wasEnabled) f.Timer1->setEnabled(true);
}

void applyTimer3(TForm1& f)
{
    const bool wasEnabled = f.Timer3->enabled();
    f.Timer3->setEnabled(false);
    f.SetRecordPeriod();
    if (wasEnabled) f.Timer3->setEnabled(true);
}

void applyHoldTimer(TForm1& f)
{
    f.TimerOff->setEnabled(false);
    int seconds = f.Dati.ConditionTime;
    if (seconds < 0 || seconds > INT_MAX / 1000) {
        f.LogEvent(QStringLiteral("Hold time ") + QString::number(seconds) +
                   QStringLiteral(" s out of range: hold timer not used."));
        seconds = 0;
    }
    f.TimerOff->setInterval(seconds * 1000);
    if (seconds != 0) {
        f.Dati.ConditionArmed = !f.Dati.ForceON;
        if (f.InverterOrSearch()) f.TimerOff->setEnabled(true);
    } else {
        f.Dati.ConditionArmed = false;
    }
}

} // namespace

void TForm1::ApplySettings()
{
    display::SettingsLines lines;

    TotalSolarEnergy = Dati.FullSolarEnergy;
    TotalLineEnergy = Dati.FullLineEnergy;
    Panel20.Caption = display::fixedText(TotalSolarEnergy, 3);
    Panel21.Caption = display::fixedText(TotalLineEnergy, 3);

    TotalsStartDate = Dati.TotalEnergyStartDate;
    const QString heading = MainPageText::computedHeading(TotalsStartDate);
    lines.computedHeading = display::pageText(heading);
    GroupBox2.Caption = heading;

    RestartWebServer();
    applyTimer1(*this);
    applyTimer3(*this);
    applyHoldTimer(*this);

    lines.welcome = display::pageText(Dati.Title);
    lines.title = MainPageText::title();

    for (int n = 0; n < 9; ++n) {
        const ComputedCaption& c = kComputedCaptions[n];
        (this->*c.label).Caption = Dati.*c.name;
        (this->*c.unit).Caption = Dati.*c.unitName;
        lines.computedNames[n] = display::pageText(MainPageText::nameWithUnit(Dati.*c.name, Dati.*c.unitName));
    }
    for (int i = 0; i < Basic::SummedCount; ++i) {
        const BasicCaption& b = kBasicCaptions[i];
        lines.basicNames[i] = display::pageText(MainPageText::nameWithUnit(Dati.*b.name, (this->*b.unit).Caption));
        (this->*b.label).Caption = Dati.*b.name;
    }

    lines.refreshMeta = MainPageText::refreshMeta(Dati.RefreshWeb);
    RefreshText = MainPageText::refreshSuffix(Dati.RefreshWeb);
    display::writeSettingsLines(Web, lines);

    // The read-on-request mode follows the live record, so the mode stored in
    // the settings file is taken up at start too.
    SetReqByWebChecked(Dati.ReqByWeb);
    // After the box, whose handler warns when it switches "Auto Reconnect"
    // off: the user's own choice is remembered, never the forced off.
    ReadOnRequestRule::settle(Dati, SavedAutoReConnect);
    NotifyDisplay();
}

void TForm1::ApplySettingsFromThread()
{
    Synchronize([this] {
        // Served once: by the polling thread, or on this thread when the
        // thread will not come to it (a disconnect, the close, the shutdown
        // save), whichever comes first. Cleared before the dialog hears of
        // it: an Apply clicked as soon as the dialog opens again must wait
        // for the next round, not be lost.
        if (!RequestApplySettings.exchange(false)) return;
        ApplySettings();
        SaveSettings();
        emit settingsAppliedFromThread();
        LogEvent(QStringLiteral("Data from settings ok."));
    });
}

void TForm1::RestartWebServer()
{
    StopWebServer();
    bool isNumber = false;
    const int port = Dati.HttpPort.trimmed().toInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535) {
        LogEvent(QStringLiteral("WEB server not started: port \"") + QuotedSetting(Dati.HttpPort) +
                 QStringLiteral("\" is not a number from 1 to 65535."));
        return;
    }
    // Applying always starts the server, also after "Disable HTTP" stopped it
    // (on the addresses of its last start).
    HttpDisabled = false;
    HttpPortWanted = quint16(port);
    QString reason;
    if (!StartWebServer(quint16(port), &reason, HttpLoopbackOnly)) {
        LogEvent(QStringLiteral("Failed to activate WEB server."));
        LogEvent(QStringLiteral("WEB server port ") + QString::number(port) + QStringLiteral(": ") + reason);
    }
}
