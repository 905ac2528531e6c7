// The web site's request handler: one routing chain on the method and the
// document. Everything it sends is read from the form at the moment of the
// request; it runs on the GUI thread, so it sees the form's state whole.
#include "core/form1.h"

#include "core/clock.h"
#include "web/json_text.h"
#include "web/live_time.h"
#include "web/web_request.h"

// Fills reply only for a known method and document pair; any other pair, or a method such as HEAD,
// leaves reply as the caller passed it in. Only the main page, gauges, commands and historical
// pages are counted in the access log.
void TForm1::IdHTTPServer1CommandGet(const WebRequest& request, QByteArray& reply)
{
    const QString& doc = request.document;

    if (request.method == "GET") {
        if (doc == QLatin1String("/Graphics")) {
            reply = Web.GraphicsPage.served();
        } else if (doc == QLatin1String("/Gauges")) {
            LogWebAccess(WebAccessLines::GaugesPage);
            reply = Web.GaugesPage.served();
        } else if (doc == QLatin1String("/DataLogCommands")) {
            const LiveTime::Texts& now = WebTime.current(*platform().clock);
            // Building this reply takes the web message out, so a second fetch right after gets an
            // empty "Data" field.
            reply = DataLogCommandsJson(now.time, now.date);
        } else if (doc == QLatin1String("/SetPage")) {
            LogWebAccess(WebAccessLines::CommandsPage);
            reply = Web.CommandsPage.served();
        } else if (doc == QLatin1String("/teeDate")) {
            reply = Web.DateFormatScript.served();
        } else if (doc == QLatin1String("/DataGauges")) {
            const LiveTime::Texts& now = WebTime.current(*platform().clock);
            reply = DataGaugesJson(now.time, now.date);
        } else if (doc == QLatin1String("/DataSeries")) {
            BuildDataSeries();
            // BuildDataSeries and BuildDataBar both leave their text in SeriesJson, so the two
            // documents share one buffer.
            reply = SeriesJson;
        } else if (doc == QLatin1String("/DataBar")) {
            BuildDataBar();
            reply = SeriesJson;
        } else if (doc == QLatin1String("/GaugesExtent")) {
            BuildGaugesExtent();
            // Each Build call refreshes its member text just before it is sent.
            reply = GaugesExtentJson;
        } else if (doc == QLatin1String("/DataLast")) {
            BuildDataLast();
            reply = LastJson;
        } else if (doc == QLatin1String("/DataLog")) {
            LogWebAccess(WebAccessLines::HistoricalPage);
            reply = Web.HistoricalPage.served();
        } else if (doc == QLatin1String("/Extract")) {
            reply = BuildHistoryData(HistoryBasicGrid, HistoryComputedGrid);
        } else if (doc == QLatin1String("/Advance")) {
            // "/Advance" and "/Back" move the selected history day by one, then send the same
            // extract as "/Extract".
            SelectHistoryDay(1);
            reply = BuildHistoryData(HistoryBasicGrid, HistoryComputedGrid);
        } else if (doc == QLatin1String("/Back")) {
            SelectHistoryDay(-1);
            reply = BuildHistoryData(HistoryBasicGrid, HistoryComputedGrid);
        } else if (doc == QLatin1String("/GetDataHistorical")) {
            reply = HistoryTitle.toLatin1();
        } else if (doc == QLatin1String("/MessageLog")) {
            // answered empty
        } else if (doc == QLatin1String("/chart.js")) {
            reply = Web.ChartScript.served();
        } else if (doc == QLatin1String("/excanvas_text.js")) {
            reply = Web.ExCanvasScript.served();
        } else if (doc == QLatin1String("/canvas.text.js")) {
            reply = Web.CanvasTextScript.served();
        } else if (doc == QLatin1String("/chart-gauges.js")) {
            reply = Web.ChartGaugesScript.served();
        } else if (doc == QLatin1String("/chart-extras.js")) {
            reply = Web.ChartExtrasScript.served();
        } else if (doc == QLatin1String("/chart-gauge-templates.js")) {
            reply = Web.GaugeTemplatesScript.served();
        } else if (doc.isEmpty() || doc == QLatin1String("/Main") || doc == QLatin1String("/")) {
            // An empty document, "/" and "/Main" all serve the main page. Only this route notes
            // the client, which also wakes the polling thread when read-on-request is checked.
            NoteWebClient(request.peer);
            reply = Web.MainPage.served();
        }
    } else if (request.method == "POST") {
        // The history page's date form posts to a relative document of its
        // own, so only the form text tells it apart.
        if (request.formText.contains("T2=")) {
            // The posted date is stored first, then SelectHistoryDay(0) selects it without moving,
            // and the history page itself is sent back.
            StoreHistoryDate(request.formText);
            SelectHistoryDay(0);
            reply = Web.HistoricalPage.served();
        } else if (request.formText.contains("T1=exe")) {
            // "T2=" is tested first, so a form holding both texts is taken as a date form. A form
            // holding "T1=exe" anywhere gets the EXE refusal, whatever document it was posted to.
            AnswerExeRequest(reply);
        } else if (doc == QLatin1String("/ExecCommand")) {
            // Only "/ExecCommand" runs a command, stamped with the clock's current time. While the
            // commands are locked, the reply is empty unless the unlock password is given.
            reply = RunWebCommand(request.formText, platform().clock->now());
        }
    }
}

QByteArray TForm1::InverterStatusText() const
{
    // Only the caption "Battery" counts as on; any other caption, empty included, gives OFF.
    return Panel22.Caption == QLatin1String("Battery") ? QByteArrayLiteral("[Inverter ON]")
                                                        : QByteArrayLiteral("[Inverter OFF]");
}

QByteArray TForm1::DataLogCommandsJson(const QString& timeText, const QString& dateText)
{
    // TakeWebMessage swaps the message out and clears its kept flag and log position, so the next
    // PostWebMessage starts a fresh message. "Spare" is always sent empty.
    const QByteArray text = webjson::Object()
                                .add("Data", TakeWebMessage())
                                .add("Time", timeText)
                                .add("Date", dateText)
                                .add("InverterStatus", InverterStatusText())
                                .add("Spare", QByteArray())
                                .text();
    // Each outcome goes to the first browser that asks after it was written.
    return text;
}

QByteArray TForm1::DataGaugesJson(const QDateTime& now) const
{
    // Formats the moment with dt::timeText and dt::dateText and hands the texts to the overload
    // below.
    return DataGaugesJson(dt::timeText(now.time()), dt::dateText(now.date()));
}

QByteArray TForm1::DataGaugesJson(const QString& timeText, const QString& dateText) const
{
    // The eleven texts and eight maxima are the values BuildDataGaugesJson writes, in its order,
    // with Panel22.Caption standing for the inverter status. The builder lambda captures the time
    // and date texts by reference.
    return GaugesReply.get({Panel8.Caption, BasicValues[Basic::ChargingCurrent], BasicValues[Basic::BatteryVoltage],
                            Panel25.Caption, BasicValues[Basic::HeatSinkTemperature], BasicValues[Basic::PvVoltage],
                            Panel17.Caption, timeText, dateText, Panel22.Caption, Panel11.Caption},
                           {Maxima.MAXPower, Maxima.MAXOUTBatCurr, Maxima.MAXINBatCurr, Maxima.MAXOUTPower,
                            Maxima.MAXPVcurrent, Maxima.MAXPVvoltage, Maxima.MAXBattVoltage, Maxima.MAXInvTemp},
                           [&] { return BuildDataGaugesJson(timeText, dateText); });
}

QByteArray TForm1::BuildDataGaugesJson(const QString& timeText, const QString& dateText) const
{
    // Captions and basic values go out as JSON strings and the maxima as JSON numbers.
    // "InverterStatus" is the bracketed ON/OFF text, not the caption itself.
    return webjson::Object()
        .add("discharge", Panel8.Caption)
        .add("charge", BasicValues[Basic::ChargingCurrent])
        .add("battvolt", BasicValues[Basic::BatteryVoltage])
        .add("pvcurr", Panel25.Caption)
        .add("invtemp", BasicValues[Basic::HeatSinkTemperature])
        .add("pvvolt", BasicValues[Basic::PvVoltage])
        .add("solarwatt", Panel17.Caption)
        .addNumber("MaxPower", Maxima.MAXPower)
        .addNumber("MaxOutCurr", Maxima.MAXOUTBatCurr)
        .addNumber("MaxInCurr", Maxima.MAXINBatCurr)
        .addNumber("MAXOUTPower", Maxima.MAXOUTPower)
        .addNumber("MAXPVcurrent", Maxima.MAXPVcurrent)
        .addNumber("MAXPVvoltage", Maxima.MAXPVvoltage)
        .addNumber("MAXBattVoltage", Maxima.MAXBattVoltage)
        .addNumber("MAXInvTemp", Maxima.MAXInvTemp)
        .add("Time", timeText)
        .add("Date", dateText)
        .add("InverterStatus", InverterStatusText())
        .add("actpow", Panel11.Caption)
        .text();
}
