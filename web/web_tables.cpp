#include "web/web_tables.h"

#include <algorithm>
#include <stdexcept>

#include "web/main_page.h"
#include "web/web_content.h"

WebTables::WebTables()
{
    RefreshMetaLine = TitleLine = WelcomeLine = DateLine = FlowColorLine = FlowTitleLine = -1;
    ModeStatusLine = BatteryStatusLine = LoadStatusLine = BasicHeadingLine = -1;
    ComputedHeadingLine = FooterLine = -1;
    std::fill(std::begin(BasicNameLines), std::end(BasicNameLines), -1);
    std::fill(std::begin(BasicValueLines), std::end(BasicValueLines), -1);
    std::fill(std::begin(ComputedNameLines), std::end(ComputedNameLines), -1);
    std::fill(std::begin(ComputedValueLines), std::end(ComputedValueLines), -1);
}

namespace {
// The exception message names the table that the lines did not fit.
void fillOrThrow(TWebLineTable& table, const QVector<QByteArray>& lines)
{
    if (!table.fill(lines))
        throw std::runtime_error(std::string("Web content does not fit table ") + table.name());
}
} // namespace

void WebTables::build()
{
    // The markers are set and checked only after MainPage holds its lines. All the problems found
    // are joined with "; " into one message.
    fillOrThrow(MainPage, readContentLines(QStringLiteral(":/web/main_page.html")));
    setMainPageMarkers(*this);
    const QStringList problems = checkMainPage(*this);
    if (!problems.isEmpty())
        throw std::runtime_error("Main page content is broken: " + problems.join(QStringLiteral("; ")).toStdString());

    // These tables are filled in array order. The first file that does not fit throws and stops
    // the build, so the tables after it stay unfilled.
    const struct {
        TWebLineTable* table;
        const char* file;
    } others[] = {
        {&GraphicsPage, "graphics_page.html"},
        {&ChartScript, "chart.js"},
        {&CanvasTextScript, "canvas.text.js"},
        {&ExCanvasScript, "excanvas_text.js"},
        {&ChartGaugesScript, "chart-gauges.js"},
        {&ChartExtrasScript, "chart-extras.js"},
        {&GaugeTemplatesScript, "chart-gauge-templates.js"},
        {&GaugesPage, "gauges_page.html"},
        {&DateFormatScript, "tee_date.js"},
        {&HistoricalPage, "history_page.html"},
        {&CommandsPage, "commands_page.html"},
    };
    for (const auto& o : others)
        fillOrThrow(*o.table, readContentLines(QStringLiteral(":/web/") + QLatin1String(o.file)));
}
