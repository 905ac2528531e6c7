#include <QHash>
#include <functional>
#include <gtest/gtest.h>

#include "support/test_env.h"

#include "link/protocol.h"
#include "support/link_fixture.h"

namespace {

using Fault = SimDevice::Fault;

// A general status payload with the given AC voltage, charging and discharge current.
QByteArray statusPayload(const char* ac, const char* charge, const char* discharge, const char* bits = "00010110")
{
    return QByteArray(ac) + " 50.0 230.0 50.0 0161 0102 003 393 52.50 " + charge + " 075 0039 0002 120.5 52.40 " +
           discharge + " " + bits + " 00 00 00000 110";
}

QStringList basic(const TForm1& f)
{
    QStringList v;
    for (const QString& s : f.BasicValues) v << s;
    return v;
}

} // namespace

class GeneralStatus : public ScriptedLinkFixture {};

TEST_F(GeneralStatus, AGoodReplyFillsValuesSumsMaximaBitsAndTheSecondPvInput)
{
    // Every field distinct from its neighbours (grid and output voltage and
    // frequency differ), and only b2 set: a swapped field or bit shows.
    sim->setReply("QPIGS", "229.5 49.9 231.0 50.1 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                           "00010100 00 00 00000 110");
    form->ReadGeneralStatus();
    TForm1& f = *form;
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"QPIGS", "QPIGS2"}));
    EXPECT_EQ(basic(f), (QStringList{"229.5", "49.9", "120.5", "2", "52.50", "75", "1", "0", "50.1", "231.0", "161",
                                     "102", "3", "39", "393", "52.40"}));
    EXPECT_EQ(f.StatusBits[0], 0);
    EXPECT_EQ(f.StatusBits[1], 0);
    EXPECT_EQ(f.StatusBits[2], 1);
    EXPECT_TRUE(f.MainValuesValid);
    EXPECT_FALSE(f.ReadFailed);
    EXPECT_TRUE(f.SecondPvPresent);
    EXPECT_EQ(f.SecondPvValues[0], QStringLiteral("2.1"));
    EXPECT_EQ(f.SecondPvValues[1], QStringLiteral("118.0"));
    // The last field carries the filtered CRC bytes and CR; nothing reads it.
    EXPECT_EQ(f.SecondPvValues[2], QStringLiteral("250000"));
    EXPECT_DOUBLE_EQ(f.SecondPvCurrent, 2.1);
    EXPECT_DOUBLE_EQ(f.SecondPvVoltage, 118.0);
    EXPECT_EQ(f.SampleCount, 1);
    EXPECT_DOUBLE_EQ(f.SampleSums[Basic::AcVoltage], 229.5);
    EXPECT_DOUBLE_EQ(f.SampleSums[Basic::OutputFrequency], 50.1);
    EXPECT_DOUBLE_EQ(f.SampleSums[Basic::OutputVoltage], 231.0);
    EXPECT_DOUBLE_EQ(f.SampleSums[Basic::BusVoltage], 393);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVvoltage, 120.5);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXOUTPower, 102);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXInvTemp, 39);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXBattVoltage, 52.5);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVcurrent, 2);
    EXPECT_TRUE(f.Line.LinePresent);
    EXPECT_TRUE(eventTexts(f.Memo1).isEmpty());

    // The second sample adds up; a lower value does not lower a maximum. A
    // pause inside the reply shorter than the quiet time keeps it whole.
    // Now only b0 is set.
    sim->setReply("QPIGS", statusPayload("231.0", "002", "00000", "00010001").replace("120.5", "110.0"));
    sim->setGapMs(kQuietMs / 3);
    sim->injectFault(Fault::Gap, 1, "QPIGS");
    form->ReadGeneralStatus();
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("231.0"));
    EXPECT_EQ(f.StatusBits[0], 1);
    EXPECT_EQ(f.StatusBits[1], 0);
    EXPECT_EQ(f.StatusBits[2], 0);
    EXPECT_EQ(f.SampleCount, 2);
    EXPECT_DOUBLE_EQ(f.SampleSums[Basic::AcVoltage], 460.5);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVvoltage, 120.5);
}

TEST_F(GeneralStatus, BadRepliesChangeNoValueAndAreReported)
{
    form->ReadGeneralStatus();
    const QStringList before = basic(*form);
    const double sum = form->SampleSums[Basic::AcVoltage];
    // A payload whose CRC has a byte the devices adjust, for the unadjusted case.
    QByteArray tricky;
    for (int i = 0; i < 1000 && tricky.isEmpty(); ++i) {
        const QByteArray p = statusPayload("230.0", "001", QByteArray::number(i).rightJustified(5, '0').constData());
        const QByteArray body = "(" + p;
        const quint16 raw = protocol::rawCrc(body.constData(), int(body.size()));
        if (raw != protocol::adjustCrc(raw) && quint8(raw & 0xFF) != 0x0D) tricky = p;
    }
    ASSERT_FALSE(tricky.isEmpty());
    struct Case {
        const char* what;
        Fault fault;
        QByteArray payload;
        QString line;
    } cases[] = {
        {"NAK", Fault::Nak, {}, "Error receiving main values (7/7)"},
        {"wrong CRC", Fault::BadCrc, {}, QString()},
        {"unadjusted CRC", Fault::UnadjustedCrc, tricky, QString()},
        {"silence", Fault::Silence, {}, "Error receiving main values (0/0)"},
        {"short", Fault::Short, {}, "Error receiving main values (3/3)"},
        {"overlong", Fault::Overlong, {}, "Error receiving main values (200/200)"},
    };
    for (const Case& c : cases) {
        if (!c.payload.isEmpty()) sim->setReply("QPIGS", c.payload);
        sim->injectFault(c.fault, 1, "QPIGS");
        sim->clearCommands();
        form->Memo1.clear();
        form->ReadGeneralStatus();
        EXPECT_EQ(basic(*form), before) << c.what;
        EXPECT_TRUE(form->ReadFailed) << c.what;
        EXPECT_FALSE(form->MainValuesValid) << c.what;
        EXPECT_DOUBLE_EQ(form->SampleSums[Basic::AcVoltage], sum) << c.what;
        EXPECT_EQ(sim->commands(), QList<QByteArray>{"QPIGS"}) << c.what;   // no second PV query
        ASSERT_EQ(eventTexts(form->Memo1).size(), 1) << c.what;
        EXPECT_TRUE(eventTexts(form->Memo1)[0].startsWith(QLatin1String("Error receiving main values ("))) << c.what;
        if (!c.line.isEmpty()) {
            EXPECT_EQ(eventTexts(form->Memo1)[0], c.line) << c.what;
        }
        sim->setReply("QPIGS", statusPayload("230.0", "001", "00000"));
    }

    // Without the verbose option nothing is logged.
    form->VerboseLog = false;
    form->Memo1.clear();
    sim->injectFault(Fault::Nak, 1, "QPIGS");
    form->ReadGeneralStatus();
    EXPECT_TRUE(eventTexts(form->Memo1).isEmpty());
}

// Firmware with 5-digit power fields shifts every byte after them: the
// charging bits are found in the status field, wherever it lies, so both
// layouts give the same bits, texts and sums.
TEST_F(GeneralStatus, BothReplyLayoutsGiveTheSameStatusBitsTextsAndSums)
{
    // A reply captured from an inverter with 5-digit power fields, and the
    // same values with 4-digit ones; %1 is the status field, %2 the discharge current.
    const QString wide = QStringLiteral("247.1 49.9 229.6 49.9 01012 00969 009 420 53.40 011 052 0052 03.2 218.1 "
                                        "00.00 %2 %1 00 00 00879 010 0 00 0000");
    const QString narrow = QString(wide).replace(QLatin1String("01012 00969"), QLatin1String("1012 0969"));
    struct Case {
        const char *status, *discharge, *letter;
        int b2, b1, b0;
        QByteArray battery, load;
    } cases[] = {
        {"00010110", "00000", "L", 1, 1, 0, "Solar charge", "Source:Line"},
        {"00010101", "00000", "L", 1, 0, 1, "Line charge", "Source:Line"},
        {"00010111", "00000", "S", 1, 1, 1, "Line-solar charge", "Source:Line(2)"},
        // A charging status keeps the source; stand-by with a discharge is the battery.
        {"00000101", "00005", "S", 1, 0, 1, "Line charge", "Source:Line(2)"},
        {"00010000", "00005", "S", 0, 0, 0, "Discharging", "Source:Battery"},
        {"00010011", "00005", "B", 0, 1, 1, "Discharging", "Source:Battery"},
    };
    TForm1& f = *form;
    f.OutputPriorityText = "SBU";
    for (const Case& c : cases) {
        QStringList sums[2];
        for (int layout = 0; layout < 2; ++layout) {
            SCOPED_TRACE(testing::Message() << c.status << (layout ? " 5-digit" : " 4-digit"));
            const QString payload = (layout ? wide : narrow).arg(QLatin1String(c.status), QLatin1String(c.discharge));
            sim->setReply("QPIGS", payload.toLatin1());
            sim->setReply("QMOD", c.letter);
            for (double& s : f.SampleSums) s = 0;
            f.ReadGeneralStatus();
            ASSERT_TRUE(f.MainValuesValid);
            f.ReadMode();
            EXPECT_EQ((QList<int>{f.StatusBits[2], f.StatusBits[1], f.StatusBits[0]}), (QList<int>{c.b2, c.b1, c.b0}));
            EXPECT_EQ(f.BatteryStatusText, c.battery);
            EXPECT_EQ(f.LoadText, c.load);
            EXPECT_EQ(f.SourceText, c.load + " (SBU)");
            for (double s : f.SampleSums) sums[layout] << QString::number(s, 'g', 17);
        }
        EXPECT_EQ(sums[0], sums[1]) << c.status;
        EXPECT_EQ(f.BasicValues[Basic::ApparentPower], QStringLiteral("1012"));
        EXPECT_EQ(f.BasicValues[Basic::ActivePower], QStringLiteral("969"));
    }
}

// A refused or silent second PV input query means the inverter has none: the
// reading stands and counts as no failure (a single-input inverter would
// otherwise give bad data every cycle).
TEST_F(GeneralStatus, ARefusedSecondPvQueryKeepsTheMainValuesAndIsNoFailure)
{
    sim->injectFault(Fault::Nak, 1, "QPIGS2");
    form->ReadGeneralStatus();
    EXPECT_TRUE(form->MainValuesValid);
    EXPECT_FALSE(form->ReadFailed);
    EXPECT_FALSE(form->SecondPvPresent);
    EXPECT_EQ(form->SecondPvCurrent, 0);
    EXPECT_EQ(eventTexts(form->Memo1), QStringList{"Error receiving MAX values (7/7)"});
}

TEST_F(GeneralStatus, ChargerCorrectionOfTheBatteryCurrents)
{
    struct Case {
        const char* charge;
        const char* discharge;
        const char* pcm;
        const char* chargeOut;
        const char* dischargeOut;
    } cases[] = {
        {"000", "00005", "8.0", "3.00", "0.00"},   // the charger delivers more than the inverter draws
        {"000", "00005", "2.0", "0.00", "3.00"},
        {"010", "00000", "8.0", "18.00", "0.00"},  // charges add up
        {"004", "00005", "x", "4", "5"},           // no conversion: nothing stored
    };
    form->PcmConnected = true;
    for (const Case& c : cases) {
        form->PcmValues[Pcm::ChargingCurrent] = QString::fromLatin1(c.pcm);
        const QByteArray reply = SimInverter::frameReply(statusPayload("230.0", c.charge, c.discharge));
        form->ParseGeneralStatus(reply, int(reply.size()));
        EXPECT_EQ(form->BasicValues[Basic::ChargingCurrent], QString::fromLatin1(c.chargeOut)) << c.pcm;
        EXPECT_EQ(form->BasicValues[Basic::DischargeCurrent], QString::fromLatin1(c.dischargeOut)) << c.pcm;
    }
    EXPECT_TRUE(eventTexts(form->Memo1).contains(QStringLiteral("Error in conversion of received data 1.")));
}

TEST_F(GeneralStatus, LinePresenceCountersForgetShortOutages)
{
    // Up to a 3 s period an outage counts from five polls on; otherwise from two.
    struct Case {
        int measTime;
        QString polls;   // '1' line present, '0' line away
        QList<int> counter;
    } cases[] = {
        {2, "1000011", {0, -1, -2, -3, -4, 1, 0}},
        {2, "10000011111", {0, -1, -2, -3, -4, -5, 1, 2, 3, 4, 5}},
        {3, "10011", {0, -1, -2, 1, 2}},
        {3, "1011", {0, -1, 1, 0}},
    };
    for (const Case& c : cases) {
        form->Dati.MeasTime = c.measTime;
        form->Line.LinePresent = form->Line.LineWasPresent = true;
        form->Line.LineFaultCounter = form->Line.OutageLength = 0;
        QList<int> seen;
        for (QChar p : c.polls) {
            form->Line.LineWasPresent = form->Line.LinePresent;
            form->Line.LinePresent = p == QLatin1Char('1');
            form->UpdateLineCounters();
            seen << form->Line.LineFaultCounter;
        }
        EXPECT_EQ(seen, c.counter) << c.polls.toStdString();
    }

    // Exactly 100.0 V is no line.
    sim->setReply("QPIGS", statusPayload("100.0", "001", "00000"));
    form->ReadGeneralStatus();
    EXPECT_FALSE(form->Line.LinePresent);
    EXPECT_EQ(form->Line.LineFaultCounter, -1);
}

TEST_F(GeneralStatus, ReadIntervalIsCappedAndWarnedAtFivePeriods)
{
    form->Timer1->setInterval(4000);
    form->ReadGeneralStatus();
    form->Memo1.clear();
    fp.clock.advance(20000);
    form->ReadGeneralStatus();
    EXPECT_DOUBLE_EQ(form->ReadInterval, 20.0);
    EXPECT_TRUE(eventTexts(form->Memo1).isEmpty());
    fp.clock.advance(21000);
    form->ReadGeneralStatus();
    EXPECT_DOUBLE_EQ(form->ReadInterval, 4.0);
    EXPECT_EQ(eventTexts(form->Memo1), QStringList{"Time between two Read operation exceed estimated time of: 21"});
}

TEST_F(GeneralStatus, NotConnectedOrTestModeTouchesNoLink)
{
    form->SetLinkState(TForm1::LinkState::ChargerOnly);
    form->ReadGeneralStatus();
    EXPECT_FALSE(form->MainValuesValid);
    EXPECT_FALSE(form->ReadSecondPv());

    form->Test.Checked = true;
    form->Dati.MeasTime = 0;
    for (int round = 0; round < 20; ++round) {
        form->ReadGeneralStatus();
        const QString* v = form->BasicValues;
        EXPECT_TRUE(form->MainValuesValid);
        EXPECT_FALSE(form->ReadFailed);
        const int ac = v[Basic::AcVoltage].toInt(), load = v[Basic::LoadPercent].toInt(),
                  power = v[Basic::ApparentPower].toInt();
        EXPECT_TRUE(ac >= 200 && ac <= 239) << ac;
        EXPECT_TRUE(load >= 0 && load <= 99) << load;
        EXPECT_TRUE(power >= 0 && power <= 3999) << power;
    }
    EXPECT_EQ(form->SampleCount, 20);
    EXPECT_TRUE(form->ReadSecondPv());
    sim->waitForCommands(1, 50);
    EXPECT_TRUE(sim->commands().isEmpty());
}

namespace {

// Everything a reply can set: values, sums, maxima, bits, thresholds and ids.
QStringList readings(const TForm1& f)
{
    QStringList s = basic(f);
    for (double v : f.SampleSums) s << QString::number(v, 'g', 17);
    const DailyMaxima& m = f.Maxima;
    for (double v : {f.SampleCount, m.MAXINBatCurr, m.MAXOUTBatCurr, m.MAXPower, m.MAXOUTPower, m.MAXPVcurrent,
                     m.MAXPVvoltage, m.MAXBattVoltage, m.MAXInvTemp})
        s << QString::number(v, 'g', 17);
    for (int i = 0; i < 3; ++i) s << QString::number(f.StatusBits[i]);
    s << QString::number(f.Line.LinePresent) << QString::number(f.Line.LineFaultCounter);
    for (const QString& v : f.SecondPvValues) s << v;
    s << f.OutputPriorityCode << QString::fromLatin1(f.OutputPriorityText) << f.BatteryRatingVoltage << f.OffThreshold
      << f.OnThreshold << f.SerialNumber << f.ProtocolId;
    return s;
}

} // namespace

TEST_F(GeneralStatus, AReplyOfTheWrongShapeNeverBecomesData)
{
    // Replies with a right CRC that belong to another query or to none: a
    // late "(ACK", a cut status reply, a bare bracket, a mode letter.
    TForm1& f = *form;
    struct Transaction {
        const char* command;
        std::function<void()> run;
        std::function<bool()> failed;   // the failure path was taken
        const char* line;               // its event line, or empty
    };
    const Transaction transactions[] = {
        {"QPIGS", [&] { f.ReadGeneralStatus(); }, [&] { return f.ReadFailed && !f.MainValuesValid; },
         "Error receiving main values ("},
        // A single-input inverter answers QPIGS2 so: never bad data.
        {"QPIGS2", [&] { EXPECT_FALSE(f.ReadSecondPv()); }, [&] { return !f.ReadFailed; },
         "Error receiving MAX values ("},
        {"QPIRI", [&] { f.ReadRating(); }, [] { return true; }, "Error receiving general status ("},
        {"QMOD", [&] { f.ReadMode(); }, [&] { return !f.ModeValid && f.ModeText == "Unknown"; },
         "Error receiving En. Flow. ("},
        {"QID", [&] { EXPECT_FALSE(f.ReadSerialNumber(true)); }, [] { return true; }, ""},
        {"QPI", [&] { EXPECT_FALSE(f.QueryProtocolId(*f.InverterLink)); }, [] { return true; },
         "Protocol NOT detected."},
    };
    struct Case {
        QByteArray payload;
        QList<QByteArray> queries;   // those whose shape it does not have
    } cases[] = {
        {"ACK", {"QPIGS", "QPIGS2", "QPIRI", "QMOD", "QID", "QPI"}},
        {"230.0 50.0", {"QPIGS", "QPIGS2", "QPIRI", "QMOD", "QPI"}},
        {"", {"QPIGS", "QPIGS2", "QPIRI", "QMOD", "QID", "QPI"}},
        {"L", {"QPIGS", "QPIGS2", "QPIRI", "QPI"}},
    };
    const QHash<QByteArray, QByteArray> full = {
        {"QPIGS", statusPayload("231.5", "004", "00000", "00010110")},
        {"QPIGS2", "02.1 118.0 00250"},
        {"QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 53.0 1 02 030 0 2 3 9 01 0 0 52.5 0 1"},
        {"QMOD", "L"},
        {"QID", "92932004102453"},
        {"QPI", "PI30"},
    };
    for (const Case& c : cases) {
        for (const Transaction& t : transactions) {
            if (!c.queries.contains(t.command)) continue;
            const QString what = QStringLiteral("'(%1' to %2").arg(QString::fromLatin1(c.payload), t.command);
            // Every query answered in full first; the last full reply before
            // the wrong one is the one with the most fields of another query.
            for (auto it = full.cbegin(); it != full.cend(); ++it) sim->setReply(it.key(), it.value());
            f.ReadGeneralStatus();
            f.ReadMode();
            f.ReadSerialNumber(false);
            f.QueryProtocolId(*f.InverterLink);
            f.ReadRating();
            if (qstrcmp(t.command, "QPIGS") != 0) f.ReadGeneralStatus();
            ASSERT_TRUE(f.MainValuesValid && !f.ReadFailed && f.ModeValid) << qPrintable(what);
            const QStringList before = readings(f);
            f.Memo1.clear();

            sim->setReply(t.command, c.payload);
            t.run();
            EXPECT_TRUE(t.failed()) << qPrintable(what);
            EXPECT_EQ(readings(f), before) << qPrintable(what);
            const QStringList log = eventTexts(f.Memo1);
            if (*t.line) {
                ASSERT_EQ(log.size(), 1) << qPrintable(what);
                EXPECT_TRUE(log[0].startsWith(QLatin1String(t.line))) << qPrintable(what) << " " << qPrintable(log[0]);
            } else {
                EXPECT_TRUE(log.isEmpty()) << qPrintable(what);
            }
        }
    }
}
