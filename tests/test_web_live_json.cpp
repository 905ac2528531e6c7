// The JSON replies of the live data routes, pinned whole, over real HTTP.
#include <gtest/gtest.h>
#include <tuple>

#include "records/string_grid.h"
#include "support/web_form_test.h"
#include "web/json_text.h"
#include "web/live_time.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace {

using LiveJson = WebRowsTest;

TEST(JsonText, EscapesOnlyWhatWouldBreakTheParser)
{
    struct {
        QByteArray in, out;
    } cases[] = {
        {"52.10", "52.10"},
        {"Line (bypass) 230.0V [x]", "Line (bypass) 230.0V [x]"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"l1\nl2\r\t", "l1\\nl2\\r\\t"},
        {QByteArray("\x01\x1f", 2), "\\u0001\\u001f"},
        {"caf\xe9 \xb0" "C", "caf\xe9 \xb0" "C"},   // Latin-1 letters go out as they are
    };
    // Latin-1 bytes such as \xe9 and \xb0 pass through unchanged in byte input.
    for (const auto& c : cases) EXPECT_EQ(webjson::escaped(c.in), c.out) << c.in.toStdString();
    // Texts: what ISO-8859-1 lacks as \uXXXX (a pair beyond the basic plane);
    // C1 controls too, which a browser would read as Windows-1252 letters.
    struct {
        QString in;
        QByteArray out;
    } texts[] = {
        {QStringLiteral("Солнце €5"), "\\u0421\\u043e\\u043b\\u043d\\u0446\\u0435 \\u20ac5"},
        {QStringLiteral("太陽 😀"), "\\u592a\\u967d \\ud83d\\ude00"},
        {QStringLiteral("café \"°C\""), "caf\xe9 \\\"\xb0" "C\\\""},
        {QStringLiteral("\u0080\u009f\u00a0"), "\\u0080\\u009f\xa0"},
    };
    for (const auto& t : texts) EXPECT_EQ(webjson::escaped(t.in), t.out) << t.out.toStdString();
    // fixed2 writes two decimals. -0.001 rounds to "0.00" with no minus sign, while -80 keeps its
    // sign.
    EXPECT_EQ(webjson::fixed2(1234.5), "1234.50");
    EXPECT_EQ(webjson::fixed2(0), "0.00");
    EXPECT_EQ(webjson::fixed2(-0.001), "0.00");
    EXPECT_EQ(webjson::fixed2(-80), "-80.00");
}

// Pins the whole /DataGauges reply: members in a fixed order, panel captions and basic values as
// their text, maxima through fixed2.
TEST_F(LiveJson, GaugesCarryPanelsValuesAndMaximaInOrder)
{
    form->Panel8.Caption = QStringLiteral("3.0");
    form->BasicValues[Basic::ChargingCurrent] = QStringLiteral("12");
    form->BasicValues[Basic::BatteryVoltage] = QStringLiteral("52.10");
    form->Panel25.Caption = QStringLiteral("4.5");
    form->BasicValues[Basic::HeatSinkTemperature] = QStringLiteral("038");
    form->BasicValues[Basic::PvVoltage] = QStringLiteral("120.5");
    form->Panel17.Caption = QStringLiteral("542.3");
    form->Maxima.MAXPower = 1234.5;
    form->Maxima.MAXOUTBatCurr = 0;
    form->Maxima.MAXINBatCurr = 20.126;
    form->Maxima.MAXOUTPower = 3000;
    form->Maxima.MAXPVcurrent = 9.5;
    form->Maxima.MAXPVvoltage = 140.25;
    form->Maxima.MAXBattVoltage = 56.4;
    form->Maxima.MAXInvTemp = 45;
    form->Panel11.Caption = QStringLiteral("850");
    form->Panel22.Caption = QStringLiteral("Battery");
    // The maxima are rounded to two places (20.126 becomes "20.13", 0 becomes "0.00"). Time and
    // Date come from the fixture clock in dd/MM/yyyy with zero padding, and the mode "Battery"
    // reads as [Inverter ON].
    EXPECT_EQ(get("/DataGauges").body,
              QByteArray("{\"discharge\":\"3.0\",\"charge\":\"12\",\"battvolt\":\"52.10\",\"pvcurr\":\"4.5\","
                         "\"invtemp\":\"038\",\"pvvolt\":\"120.5\",\"solarwatt\":\"542.3\",\"MaxPower\":\"1234.50\","
                         "\"MaxOutCurr\":\"0.00\",\"MaxInCurr\":\"20.13\",\"MAXOUTPower\":\"3000.00\","
                         "\"MAXPVcurrent\":\"9.50\",\"MAXPVvoltage\":\"140.25\",\"MAXBattVoltage\":\"56.40\","
                         "\"MAXInvTemp\":\"45.00\",\"Time\":\"12:00:00\",\"Date\":\"14/03/2026\","
                         "\"InverterStatus\":\"[Inverter ON]\",\"actpow\":\"850\"}"));
    // Any other mode is OFF, and a text that holds a quote stays valid JSON.
    form->Panel22.Caption = QStringLiteral("Line (bypass)");
    // A caption holding a quote and a backslash comes out escaped as webjson::escaped does it, so
    // the body stays parseable.
    form->Panel11.Caption = QStringLiteral("8\"5\\0");
    const QByteArray body = get("/DataGauges").body;
    EXPECT_TRUE(body.endsWith("\"InverterStatus\":\"[Inverter OFF]\",\"actpow\":\"8\\\"5\\\\0\"}")) << body.toStdString();
}

// The reply is kept between changes: every value that goes into it, and the
// time at each new second (also backwards), still shows at the next request.
TEST_F(LiveJson, GaugesFollowEveryChangeAndTheClockOnceASecond)
{
    // Each call makes a fresh request and parses it, so the loop below checks values regardless of
    // member order.
    auto member = [&](const char* name) {
        return QJsonDocument::fromJson(get("/DataGauges").body).object()[QLatin1String(name)].toString();
    };
    EXPECT_EQ(member("Time"), QStringLiteral("12:00:00"));
    const struct {
        const char* name;
        std::function<void(TForm1&)> change;
        QString shown;
    } changes[] = {
        {"discharge", [](TForm1& f) { f.Panel8.Caption = QStringLiteral("7.5"); }, QStringLiteral("7.5")},
        {"charge", [](TForm1& f) { f.BasicValues[Basic::ChargingCurrent] = QStringLiteral("31"); }, QStringLiteral("31")},
        {"MAXInvTemp", [](TForm1& f) { f.Maxima.MAXInvTemp = 61.5; }, QStringLiteral("61.50")},
        {"InverterStatus", [](TForm1& f) { f.Panel22.Caption = QStringLiteral("Battery"); }, QStringLiteral("[Inverter ON]")},
        {"actpow", [](TForm1& f) { f.Panel11.Caption = QString(3000, QLatin1Char('9')); }, QString(3000, QLatin1Char('9'))},
    };
    // Each change is followed at once by a request. A reply kept from before the change would fail
    // here, including the 3000-character caption, which must come back whole.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change(*form);
        EXPECT_EQ(member(c.name), c.shown);
    }
    // The clock advances in milliseconds. 999 ms stays inside 12:00:00, and the 1000th ms crosses
    // into 12:00:01.
    fp.clock.advance(999);
    EXPECT_EQ(member("Time"), QStringLiteral("12:00:00"));
    fp.clock.advance(1);
    EXPECT_EQ(member("Time"), QStringLiteral("12:00:01"));
    // Setting the clock back a day still renews both Time and Date, since any change of second
    // counts.
    fp.clock.setNow(QDateTime(QDate(2026, 3, 13), QTime(23, 59, 59)));
    EXPECT_EQ(member("Time"), QStringLiteral("23:59:59"));
    EXPECT_EQ(member("Date"), QStringLiteral("13/03/2026"));
}

// The live routes read the local time (a look at the zone file) once a second, not per request.
TEST(LiveTimeTexts, TheClockIsReadOncePerSecond)
{
    // Counts calls of now() only. epochMs reads the time without counting, so the check per
    // request is free and only the full local-time reads show in reads.
    struct CountingClock : FakeClock {
        using FakeClock::FakeClock;
        mutable int reads = 0;
        QDateTime now() const override
        {
            ++reads;
            return FakeClock::now();
        }
        qint64 epochMs() const override { return FakeClock::now().toMSecsSinceEpoch(); }
    } clock(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0, 400)));
    LiveTime live;
    // A thousand requests within the second that starts at 12:00:00.400 cost one read.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(live.current(clock).dateTime, QStringLiteral("14/03/2026 12:00:00"));
    EXPECT_EQ(clock.reads, 1);
    // 400 + 600 ms reaches 12:00:01.000, a new second, so the second read happens here.
    clock.advance(600);
    EXPECT_EQ(live.current(clock).time, QStringLiteral("12:00:01"));
    EXPECT_EQ(clock.reads, 2);
}

// Before the first reading the gauges get the "---" the window's panels show,
// which the page reads as no number (no hand), not an empty text.
TEST_F(LiveJson, GaugesBeforeTheFirstReadingServeThePanelsDashes)
{
    const QByteArray body = get("/DataGauges").body;
    // "---" is served as a string, not an empty text, so the page's gauges get NaN and draw no
    // hand.
    for (const char* member : {"discharge", "pvcurr", "solarwatt", "actpow"})
        EXPECT_TRUE(body.contains(QByteArray("\"") + member + "\":\"---\"")) << member << " in " << body.toStdString();
    for (const TPanel* panel : {&form->Panel8, &form->Panel25, &form->Panel17, &form->Panel11})
        EXPECT_EQ(panel->Caption, QStringLiteral("---"));
}

TEST_F(LiveJson, WebMessageIsHandedOutOnce)
{
    // Data carries WebMessage on the first request only; the request after it gets an empty Data.
    // With the fixture's default mode the status is [Inverter OFF].
    form->WebMessage = QStringLiteral("Solar source priority successfully set.");
    EXPECT_EQ(get("/DataLogCommands").body,
              QByteArray("{\"Data\":\"Solar source priority successfully set.\",\"Time\":\"12:00:00\","
                         "\"Date\":\"14/03/2026\",\"InverterStatus\":\"[Inverter OFF]\",\"Spare\":\"\"}"));
    // One second later, and with the mode now "Battery", the same route shows 12:00:01 and
    // [Inverter ON].
    fp.clock.advance(1000);
    form->Panel22.Caption = QStringLiteral("Battery");
    EXPECT_EQ(get("/DataLogCommands").body,
              QByteArray("{\"Data\":\"\",\"Time\":\"12:00:01\",\"Date\":\"14/03/2026\","
                         "\"InverterStatus\":\"[Inverter ON]\",\"Spare\":\"\"}"));
}

TEST_F(LiveJson, GaugeLimitsInFixedNotation)
{
    // Every limit goes through fixed2, including the negative BattCurrentMin and the fractional
    // InverterTMax (90.5 becomes "90.50").
    TDati& d = form->Dati;
    d.BattVoltageMin = 40;
    d.BattVoltageMax = 60;
    d.BattCurrentMin = -80;
    d.BattCurrentMax = 80;
    d.PvCurrentMax = 18;
    d.InverterTMin = 0;
    d.InverterTMax = 90.5;
    d.PvVoltageMax = 145;
    d.SolarPowMax = 4800;
    d.OutPowMax = 5000;
    EXPECT_EQ(get("/GaugesExtent").body,
              QByteArray("{\"BattVoltageMin\":\"40.00\",\"BattVoltageMax\":\"60.00\",\"BattCurrentMin\":\"-80.00\","
                         "\"BattCurrentMax\":\"80.00\",\"PvCurrentMax\":\"18.00\",\"InverterTMin\":\"0.00\","
                         "\"InverterTMax\":\"90.50\",\"PvVoltageMax\":\"145.00\",\"SolarPowMax\":\"4800.00\","
                         "\"OutPowMax\":\"5000.00\"}"));
}

TEST_F(LiveJson, SeriesThenLastDeliverEachRowOnce)
{
    // No rows: an empty array and the status alone; the marker stays.
    EXPECT_EQ(get("/DataSeries").body, QByteArray("[]"));
    // With no rows, DataLast holds only the status text S: date, two spaces, then the inverter
    // status.
    EXPECT_EQ(get("/DataLast").body, QByteArray("[{\"S\":\"14/03/2026 12:00:00  [Inverter OFF]\"}]"));
    EXPECT_EQ(form->LastRowSent, 0);

    record(QStringLiteral("9:05:07"), QStringLiteral("52.10"), QStringLiteral("1234.5"));
    // "[V]" has no number before the bracket, so the row is left out. "52.20[V]" is read as 52.20.
    record(QStringLiteral("9:10:07"), QStringLiteral("[V]"), QStringLiteral("1.0"));   // no value: left out
    record(QStringLiteral("10:15:00"), QStringLiteral("52.20[V]"), QStringLiteral("980.0"));
    const QByteArray series = "[{\"Y\":\"52.10\",\"Z\":\"1234.5\",\"T\":\"09:05:07\"},"
                              "{\"Y\":\"52.20\",\"Z\":\"980.0\",\"T\":\"10:15:00\"}]";
    EXPECT_EQ(get("/DataSeries").body, series);
    // DataSeries moves the marker past all three rows, including the one left out.
    EXPECT_EQ(form->LastRowSent, 3);
    // DataBar serves the same body as DataSeries.
    EXPECT_EQ(get("/DataBar").body, series);
    // With the marker at the end, DataLast again sends the status alone.
    EXPECT_EQ(get("/DataLast").body, QByteArray("[{\"S\":\"14/03/2026 12:00:00  [Inverter OFF]\"}]"));

    fp.clock.advance(2000);
    form->Panel22.Caption = QStringLiteral("Battery");
    record(QStringLiteral("12:00:01"), QStringLiteral("51.90"), QStringLiteral("1500.2"));
    // The new fourth row is sent once, with Y, Z, the status of the moment (12:00:02) and its own
    // record time padded to "12:00:01".
    EXPECT_EQ(get("/DataLast").body,
              QByteArray("[{\"Y\":\"51.90\",\"Z\":\"1500.2\",\"S\":\"14/03/2026 12:00:02  [Inverter ON]\","
                         "\"T\":\"12:00:01\"}]"));
    EXPECT_EQ(form->LastRowSent, 4);
    EXPECT_EQ(get("/DataLast").body, QByteArray("[{\"S\":\"14/03/2026 12:00:02  [Inverter ON]\"}]"));

    // A new day sets the marker back: every row comes again.
    form->LastRowSent = 0;
    // Three Y members, not four, because the "[V]" row is still left out.
    EXPECT_EQ(get("/DataLast").body.count("\"Y\""), 3);
}

TEST_F(LiveJson, WithoutTheListsTheMarkerFallsBackAndTheLastTextStays)
{
    record(QStringLiteral("9:05:07"), QStringLiteral("52.10"), QStringLiteral("1234.5"));
    const QByteArray series = get("/DataSeries").body;
    EXPECT_EQ(form->LastRowSent, 1);
    // Without the basic rows, DataSeries serves the reply it kept from before, while the marker
    // drops to 0 and DataLast sends nothing.
    form->WebBasicRows = nullptr;
    EXPECT_EQ(get("/DataSeries").body, series);
    EXPECT_EQ(form->LastRowSent, 0);
    EXPECT_EQ(get("/DataLast").body, QByteArray());
    // A computed list shorter than the basic one gives an empty solar power.
    form->WebBasicRows = &basic;
    // The basic row keeps its Y, but with no computed rows its Z is empty.
    computed.setRowCount(0);
    EXPECT_EQ(get("/DataSeries").body, QByteArray("[{\"Y\":\"52.10\",\"Z\":\"\",\"T\":\"09:05:07\"}]"));
}

TEST_F(LiveJson, ABasicRowIsPairedWithTheComputedRowOfItsRecordTime)
{
    // The computed list out of step: it still holds a row of yesterday, and
    // one basic row has no computed row at all.
    const auto add = [](StringGrid& grid, int valueColumn, const QString& time, const QString& value) {
        // Fills the grid's last row and then grows the grid by one, so the row to fill next is
        // always the trailing one.
        const int r = grid.RowCount() - 1;
        grid.setCell(0, r, time);
        grid.setCell(valueColumn, r, value);
        grid.setRowCount(r + 2);
    };
    // A computed row from the day before, 23:58:00, puts the computed list one row ahead of the
    // basic list. Pairing by index would give wrong solar values.
    add(computed, 2, QStringLiteral("23:58:00"), QStringLiteral("999.9"));
    for (const auto& [time, battery, solar] : {std::tuple{"0:01:00", "52.10", "100.0"},
                                                std::tuple{"0:02:00", "52.20", "200.0"}}) {
        add(basic, 5, QString::fromLatin1(time), QString::fromLatin1(battery));
        add(computed, 2, QString::fromLatin1(time), QString::fromLatin1(solar));
    }
    add(basic, 5, QStringLiteral("0:03:00"), QStringLiteral("52.30"));
    const QByteArray series = "[{\"Y\":\"52.10\",\"Z\":\"100.0\",\"T\":\"00:01:00\"},"
                              "{\"Y\":\"52.20\",\"Z\":\"200.0\",\"T\":\"00:02:00\"},"
                              "{\"Y\":\"52.30\",\"Z\":\"\",\"T\":\"00:03:00\"}]";
    // Each basic row takes the computed value recorded at its own time. 0:03:00 has none and gets
    // an empty Z; hours are padded to "00".
    EXPECT_EQ(get("/DataSeries").body, series);
    // The rows not yet sent pair the same way.
    add(basic, 5, QStringLiteral("0:04:00"), QStringLiteral("52.40"));
    add(computed, 2, QStringLiteral("0:04:00"), QStringLiteral("400.0"));
    // The unsent 0:04:00 row also pairs by time, giving Z 400.0 exactly once.
    EXPECT_EQ(get("/DataLast").body.count("\"Z\":\"400.0\""), 1);
}

// Built on WebFormTest rather than WebRowsTest, so the rows come from the form's own VariablesList
// and ComputedList.
class LiveJsonFromLists : public WebFormTest {};

TEST_F(LiveJsonFromLists, TheSeriesReadsTheDaysListsAsTheRecorderFillsThem)
{
    VAR row;
    row.Time = QStringLiteral("9:05:07");
    row.Day = QStringLiteral("14/03/2026");
    for (QString& v : row.Values) v = QStringLiteral("1.00");
    row.Values[Basic::BatteryVoltage] = QStringLiteral("52.10");
    VAR_COMP comp;
    comp.Time = row.Time;
    comp.Day = row.Day;
    for (QString& v : comp.Values) v = QStringLiteral("0");
    // Every other field is "0", so only comp.Values[1] can be the "1234.5" that comes out as Z.
    comp.Values[1] = QStringLiteral("1234.5");
    form->VariablesList.AddRow(row);
    form->ComputedList.AddRow(comp);
    EXPECT_EQ(get("/DataSeries").body, QByteArray("[{\"Y\":\"52.10\",\"Z\":\"1234.5\",\"T\":\"09:05:07\"}]"));
    // The single row read from the lists moves the marker to 1.
    EXPECT_EQ(form->LastRowSent, 1);
}

} // namespace
