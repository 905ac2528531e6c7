// The live data of the chart and gauges pages: the day's rows, the rows not
// yet delivered, and the gauge limits.
#include "core/form1.h"

#include "core/clock.h"
#include "web/json_text.h"
#include "web/live_rows.h"

QString TForm1::CellValueText(const QString& cell)
{
    return liverows::cellValue(cell);
}

// Sends the whole day from row 0 without status, and LastRowSent then points past the last row, so
// BuildDataLast sends only later rows. Without both grids only the marker is reset and SeriesJson
// keeps its old text.
void TForm1::BuildDataSeries()
{
    if (!WebBasicRows || !WebComputedRows) {
        LastRowSent = 0;
        return;
    }
    SeriesJson = liverows::scan(*WebBasicRows, *WebComputedRows, 0, nullptr, &LastRowSent);
}

// Nothing asks for it but it answers like the series.
void TForm1::BuildDataBar() { BuildDataSeries(); }

void TForm1::BuildDataLast()
{
    if (!WebBasicRows || !WebComputedRows) {
        LastRowSent = 0;
        return;
    }
    // The text is the cached second's date-time, two blanks, then the inverter status. When there
    // is no new row, scan still answers with one element that holds only this status.
    const QByteArray status = WebTime.current(*platform().clock).dateTime.toLatin1() + "  " + InverterStatusText();
    LastJson = liverows::scan(*WebBasicRows, *WebComputedRows, LastRowSent, &status, &LastRowSent);
}

void TForm1::BuildGaugesExtent()
{
    // Each limit goes out as a quoted text with two decimals, in this order.
    GaugesExtentJson = webjson::Object()
                           .addNumber("BattVoltageMin", Dati.BattVoltageMin)
                           .addNumber("BattVoltageMax", Dati.BattVoltageMax)
                           .addNumber("BattCurrentMin", Dati.BattCurrentMin)
                           .addNumber("BattCurrentMax", Dati.BattCurrentMax)
                           .addNumber("PvCurrentMax", Dati.PvCurrentMax)
                           .addNumber("InverterTMin", Dati.InverterTMin)
                           .addNumber("InverterTMax", Dati.InverterTMax)
                           .addNumber("PvVoltageMax", Dati.PvVoltageMax)
                           .addNumber("SolarPowMax", Dati.SolarPowMax)
                           .addNumber("OutPowMax", Dati.OutPowMax)
                           .text();
}
