/*
 * Copies ready-made display texts onto the web tables' main page. writeValueLines writes the
 * changing readings: heading, date, summed basic values, nine computed values and mode, load and
 * battery status. writeSettingsLines writes the texts that follow the settings: headings, welcome,
 * title, value names and refresh meta line. Line numbers come from WebTables.
 */
#include "core/display_text.h"
#include "web/web_tables.h"

namespace display {

void writeValueLines(WebTables& web, const ValueLines& lines)
{
    TWebLineTable& page = web.MainPage;
    page.setLine(web.BasicHeadingLine, lines.basicHeading);
    page.setLine(web.DateLine, lines.date);
    for (int i = 0; i < Basic::SummedCount; ++i) page.setLine(web.BasicValueLines[i], lines.basic[i]);
    // Nine entries each: lines.computed and web.ComputedValueLines must both hold at least nine.
    for (int i = 0; i < 9; ++i) page.setLine(web.ComputedValueLines[i], lines.computed[i]);
    page.setLine(web.ModeStatusLine, lines.mode);
    page.setLine(web.LoadStatusLine, lines.load);
    page.setLine(web.BatteryStatusLine, lines.battery);
}

void writeSettingsLines(WebTables& web, const SettingsLines& lines)
{
    TWebLineTable& page = web.MainPage;
    page.setLine(web.ComputedHeadingLine, lines.computedHeading);
    page.setLine(web.WelcomeLine, lines.welcome);
    page.setLine(web.TitleLine, lines.title);
    for (int i = 0; i < 9; ++i) page.setLine(web.ComputedNameLines[i], lines.computedNames[i]);
    for (int i = 0; i < Basic::SummedCount; ++i) page.setLine(web.BasicNameLines[i], lines.basicNames[i]);
    page.setLine(web.RefreshMetaLine, lines.refreshMeta);
}

} // namespace display
