// The live display: the window's value panels and the value lines of the web
// main page, copied from the texts and energies the transactions wrote.
#include "core/form1.h"

#include "core/display_text.h"
#include "web/main_page.h"

namespace {

// The panels of the fifteen basic values, in BasicValues order.
TPanel TForm1::*const kBasicPanels[Basic::SummedCount] = {
    &TForm1::Label4,  &TForm1::Label5,  &TForm1::Panel6,  &TForm1::Panel25, &TForm1::Panel7,
    &TForm1::Panel1,  &TForm1::Panel5,  &TForm1::Panel8,  &TForm1::Panel13, &TForm1::Panel15,
    &TForm1::Panel12, &TForm1::Panel11, &TForm1::Panel10, &TForm1::Panel9,  &TForm1::Panel14};

// The panels of the nine computed values, in the order of the page's value lines.
TPanel TForm1::*const kComputedPanels[9] = {&TForm1::Panel16, &TForm1::Panel17, &TForm1::Panel18,
                                            &TForm1::Panel19, &TForm1::Panel20, &TForm1::Panel21,
                                            &TForm1::Panel26, &TForm1::Panel27, &TForm1::Panel28};

// Sets the panels and returns the page lines that follow them.
display::ValueLines setValuePanels(TForm1& f)
{
    display::ValueLines lines;
    lines.basicHeading = MainPageText::basicHeading(f.PcmConnected);
    lines.date = display::pageText(f.LastReadingText);

    for (int i = 0; i < Basic::SummedCount; ++i) (f.*kBasicPanels[i]).Caption = f.BasicValues[i];
    f.Panel6.Caption = MainPageText::withChargerValue(f.BasicValues[Basic::PvVoltage], f.PcmValues[Pcm::PvVoltage]);
    f.Panel7.Caption =
        MainPageText::withChargerValue(f.BasicValues[Basic::BatteryVoltage], f.PcmValues[Pcm::BatteryVoltage]);
    f.Panel9.Caption =
        MainPageText::withChargerValue(f.BasicValues[Basic::HeatSinkTemperature], f.PcmValues[Pcm::Temperature]);
    f.Panel33.Caption = f.PcmValues[Pcm::PvVoltage];
    f.Panel29.Caption = f.PcmValues[Pcm::BatteryVoltage];
    f.Panel32.Caption = f.PcmValues[Pcm::ChargingCurrent];
    f.Panel31.Caption = f.PcmValues[Pcm::ChargingPower];
    f.Panel30.Caption = f.PcmValues[Pcm::Temperature];
    for (int i = 0; i < Basic::SummedCount; ++i) lines.basic[i] = display::pageText((f.*kBasicPanels[i]).Caption);
    // The web line of the PV current also carries the charger's charging current.
    lines.basic[Basic::PvCurrent] =
        display::pageText(MainPageText::withChargerValue(f.Panel25.Caption, f.PcmValues[Pcm::ChargingCurrent]));

    f.Panel16.Caption = display::fixedText(f.SolarEnergy24h, 2);
    f.Panel17.Caption = display::fixedText(f.SolarPower, 1);
    f.Panel18.Caption = display::fixedText(f.LineEnergyApp, 3);
    f.Panel19.Caption = display::fixedText(f.LineEnergyAct, 3);
    f.Panel20.Caption = display::fixedText(f.TotalSolarEnergy, 3);
    f.Panel21.Caption = display::fixedText(f.TotalLineEnergy, 3);
    f.Panel26.Caption = display::fixedText(f.BatteryInEnergy24h, 3);
    f.Panel27.Caption = display::fixedText(f.BatteryOutEnergy24h, 3);
    f.Panel28.Caption = display::fixedText(f.LoadEnergy24h, 3);
    for (int i = 0; i < 9; ++i) lines.computed[i] = display::pageText((f.*kComputedPanels[i]).Caption);

    lines.mode = f.ModeText;
    lines.load = f.SourceText;
    lines.battery = f.BatteryStatusText;

    f.Panel22.Caption = QString::fromLatin1(f.ModeText);
    f.Panel23.Caption = QString::fromLatin1(f.BatteryStatusText);
    f.Panel24.Caption = QString::fromLatin1(f.LoadText);
    f.Panel4.Caption = QString::fromLatin1(f.OutputPriorityText);
    return lines;
}

} // namespace

void TForm1::RefreshDisplay()
{
    display::writeValueLines(Web, setValuePanels(*this));
    NotifyDisplay();
}
