/*
 * Drives the form's inverter transactions (priority settings, the rating read, the protocol query
 * and the link check) against a scripted inverter, and checks the log lines, captions, fields and
 * button states each one leaves. The Commands fixture builds a fresh form for every test, attaches
 * the scripted device's backend to the form's inverter link with short quiet times, and puts the
 * form in the inverter state on COM3 with an empty log. Each test calls a form routine directly on
 * the test thread, then compares Memo1 through log(). Faults injected into the scripted device
 * (NAK, bad CRC, echo) steer the routines into their retry and failure paths.
 */
#include <gtest/gtest.h>

#include "core/form1.h"
#include "link/comm.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/scripted_device.h"
#include "support/test_env.h"

namespace {

// A form attached to the scripted inverter, set up as on COM3. The transactions are
// called on the test's (GUI) thread: their synchronised parts then run at once.
class Commands : public TempDirTest {
protected:
    // Scripted device whose replies, recorded commands and injected faults each test controls; its
    // backend is attached to the form's link in SetUp.
    ScriptedInverter sim;
    // Fake platform handed to the form; prompt.boxes records the message boxes the form would
    // show, so tests can check that exactly one or none appeared.
    FakePlatform fp;
    // Built in SetUp and released in TearDown, so no state carries over from one test to the next.
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        // The base set-up runs before the form is built, and the base tear-down runs only after
        // the form is released, so the two stay in mirror order.
        TempDirTest::SetUp();
        form = std::make_unique<TForm1>(fp.platform());
        // 5 ms for both serial and HID keeps every read from waiting out the defaults of 1200 and
        // 600 ms.
        form->InverterLink->SetQuietTimes(5, 5);   // only the replies' own pauses count
        form->InverterLink->Attach(sim.backend());
        // Attaching the backend must leave the link open; otherwise the test stops here rather
        // than running transactions on a closed link.
        ASSERT_TRUE(form->InverterLink->IsOpen());
        // The inverter state together with port COM3 is what the routines act on; CheckConnection
        // later reports this same COM3.
        form->SetLinkState(TForm1::LinkState::Inverter);
        form->Dati.ComPort = QStringLiteral("COM3");
        // Drops whatever construction and attaching logged, so each test sees only the lines its
        // own calls produce.
        form->Memo1.clear();
    }
    void TearDown() override
    {
        // The form is released first, while the scripted device it talks to is still alive.
        form.reset();
        TempDirTest::TearDown();
    }
    QStringList log() const
    {
        return eventTexts(form->Memo1);
    }
};

} // namespace

TEST_F(Commands, PriorityAcknowledgedOrRefused)
{
    // One row per priority routine: the routine and its button as member pointers, the command
    // expected on the wire, whether the device refuses it, the number of sends, the final log
    // line, the label caption and the stored priority code.
    const struct {
        void (TForm1::*routine)();
        TButton TForm1::*button;
        const char* command;
        bool refuse;
        // Also the number of sends: 1 when the command is acknowledged, 6 when every try is
        // refused.
        int executedLines;
        const char* outcome;
        const char* label;
        const char* code;
    } cases[] = {
        {&TForm1::SetPriorityUtility, &TForm1::Button7, "POP00", false, 1, "Utility source priority successfully set.",
         "Output source = UTIL", "UTIL"},
        {&TForm1::SetPrioritySolar, &TForm1::Button6, "POP01", false, 1, "Solar source priority successfully set.",
         "Output source = SOLAR", "SOLAR"},
        {&TForm1::SetPrioritySbu, &TForm1::Button5, "POP02", true, 6, "SBU source priority set failed.",
         "Output source = unknown", "--"},
    };
    for (const auto& c : cases) {
        form->Memo1.clear();
        sim.clearCommands();
        // Six NAKs for POP02 make all six tries fail, so six 'Command NOT executed.' lines appear
        // before the failure line.
        if (c.refuse) sim.injectFault(SimDevice::Fault::Nak, 6, c.command);
        (form.get()->*c.button).Enabled = false;
        (form.get()->*c.routine)();
        QStringList expected;
        // Expected log: one status line per send, then the outcome line.
        for (int i = 0; i < c.executedLines; ++i)
            expected << (c.refuse ? QStringLiteral("Command NOT executed.") : QStringLiteral("Command executed."));
        expected << QString::fromLatin1(c.outcome);
        EXPECT_EQ(log(), expected) << c.command;
        EXPECT_EQ(sim.commands().size(), c.executedLines) << c.command;
        // value(0) yields an empty array on an empty list, so this comparison fails cleanly if
        // nothing was sent at all.
        EXPECT_EQ(sim.commands().value(0), QByteArray(c.command));
        // A refused SBU leaves the label at 'unknown' and the code at '--'.
        EXPECT_EQ(form->Label51.Caption, QString::fromLatin1(c.label));
        EXPECT_EQ(form->OutputPriorityText, QByteArray(c.code));
        EXPECT_EQ(form->CommandOk, !c.refuse);
        // The button was disabled just before the call; the routine enables it again whether the
        // device accepted the command or refused it.
        EXPECT_TRUE((form.get()->*c.button).Enabled) << c.command;
    }
}

TEST_F(Commands, WebCommandOutcomeGoesToTheWebMessage)
{
    // With FromWeb set, the outcome goes to WebMessage instead of a box, and the routine clears
    // the flag afterwards. No fault is injected in this fixture, so SBU succeeds.
    form->FromWeb = true;
    form->SetPrioritySbu();
    EXPECT_EQ(form->WebMessage, QStringLiteral("SBU source priority successfully set."));
    EXPECT_FALSE(form->FromWeb);
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(Commands, ButtonsQueueWhileConnectedAndRefuseWhileDisconnected)
{
    // While connected, a click only queues its request: the flag is raised and the button disabled
    // until the routine runs.
    form->Button5Click();
    EXPECT_TRUE(form->RequestSetSbu);
    EXPECT_FALSE(form->Button5.Enabled);
    form->GetPRClick();
    EXPECT_TRUE(form->RequestProtocol);

    // Idle state: every click below refuses with one box, raises no flag and leaves its button
    // enabled.
    form->SetLinkState(TForm1::LinkState::Idle);
    const struct {
        void (TForm1::*click)();
        TButton TForm1::*button;
        PendingRequest TForm1::*flag;
    } buttons[] = {
        {&TForm1::Button7Click, &TForm1::Button7, &TForm1::RequestSetUti},
        {&TForm1::Button6Click, &TForm1::Button6, &TForm1::RequestSetSol},
        {&TForm1::Button8Click, &TForm1::Button8, &TForm1::RequestStatus},
        {&TForm1::Button1Click, &TForm1::Button1, &TForm1::RequestCheck},
    };
    for (const auto& b : buttons) {
        fp.prompt.boxes.clear();
        (form.get()->*b.click)();
        EXPECT_FALSE((form.get()->*b.flag).load());
        EXPECT_TRUE((form.get()->*b.button).Enabled);
        // Exactly one box per click, with the fixed text and caption.
        ASSERT_EQ(fp.prompt.boxes.size(), 1u);
        EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Inverter not connected."));
        EXPECT_EQ(fp.prompt.boxes[0].caption, QStringLiteral("Brackenmoor"));
    }
    // From the web: the message, no box.
    fp.prompt.boxes.clear();
    // The same refusal through the web path lands in WebMessage and shows no box.
    form->FromWeb = true;
    form->Button7Click();
    EXPECT_EQ(form->WebMessage, QStringLiteral("Inverter not connected."));
    EXPECT_FALSE(form->FromWeb);
    EXPECT_TRUE(fp.prompt.boxes.empty());

    // The charger-only state queues nothing: no thread would find an
    // inverter to send it to. The line says so, to the web too.
    form->SetLinkState(TForm1::LinkState::ChargerOnly);
    // Every button that sends something to the inverter, including the two that were queued above.
    const struct {
        void (TForm1::*click)();
        TButton TForm1::*button;
        PendingRequest TForm1::*flag;
        const char* name;
    } chargerOnly[] = {
        {&TForm1::Button5Click, &TForm1::Button5, &TForm1::RequestSetSbu, "SBU priority"},
        {&TForm1::Button6Click, &TForm1::Button6, &TForm1::RequestSetSol, "Solar priority"},
        {&TForm1::Button7Click, &TForm1::Button7, &TForm1::RequestSetUti, "Utility priority"},
        {&TForm1::Button8Click, &TForm1::Button8, &TForm1::RequestStatus, "Status"},
        {&TForm1::Button1Click, &TForm1::Button1, &TForm1::RequestCheck, "Link check"},
        {&TForm1::GetPRClick, &TForm1::GetPR, &TForm1::RequestProtocol, "Protocol query"},
    };
    for (const auto& b : chargerOnly) {
        // Each button is clicked once from the window and once from the web.
        for (bool web : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (web ? " web" : ""));
            fp.prompt.boxes.clear();
            form->Memo1.clear();
            // Called before every click so that a message left by the previous web iteration
            // cannot reach the WebMessage check.
            form->TakeWebMessage();
            (form.get()->*b.flag) = false;   // SBU and the protocol query were queued above
            form->FromWeb = web;
            (form.get()->*b.click)();
            // The refusal line is the button's name followed by a fixed sentence; the web path
            // receives the same text.
            const QString line = QLatin1String(b.name) + QStringLiteral(" not sent: only the PCM60X charger is connected.");
            EXPECT_FALSE((form.get()->*b.flag).load());
            EXPECT_TRUE((form.get()->*b.button).Enabled);
            EXPECT_EQ(log(), QStringList{line});
            EXPECT_EQ(form->WebMessage, web ? line : QString());
            EXPECT_FALSE(form->FromWeb);
            EXPECT_TRUE(fp.prompt.boxes.empty());
        }
    }
}

TEST_F(Commands, RatingSetsPriorityAndThresholds)
{
    // Thresholds unlike the form's first values (46.0 / 54.0) and unlike the
    // neighbouring fields, so that only fields 9 and 23 can give them.
    sim.setReply("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 53.0 2 02 030 0 2 3 9 01 0 0 "
                          "52.5 0 1");
    // Fields counted from 1: field 8 '48.0' is the rating voltage, field 9 '44.5' the off
    // threshold, field 17 '2' gives code '2' and SBU, and field 23 '52.5' the on threshold.
    form->ReadRating();
    EXPECT_EQ(form->OutputPriorityCode, QStringLiteral("2"));
    EXPECT_EQ(form->OutputPriorityText, QByteArray("SBU"));
    EXPECT_EQ(form->Label51.Caption, QStringLiteral("Output source = SBU"));
    EXPECT_EQ(form->BatteryRatingVoltage, QStringLiteral("48.0"));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("44.5"));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("52.5"));

    // Exactly 23 fields, field 17 "1": solar first. The last field ends at the
    // CRC, which never becomes part of it.
    sim.setReply("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 24.0 23.0 42.0 56.4 54.0 2 02 030 0 1 3 9 01 0 0 "
                          "26.5");
    // Fields 8, 9 and 23 here are 24.0, 23.0 and 26.5; field 17 is '1'.
    form->ReadRating();
    EXPECT_EQ(form->OutputPriorityText, QByteArray("SOLAR"));
    EXPECT_EQ(form->Label51.Caption, QStringLiteral("Output source = SOLAR"));
    EXPECT_EQ(form->BatteryRatingVoltage, QStringLiteral("24.0"));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("23.0"));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("26.5"));

    // A code outside 0..2 leaves "--" and the label as it was.
    sim.setReply("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 24.0 23.0 42.0 56.4 54.0 2 02 030 0 7 3 9 01 0 0 "
                          "26.5 0 1");
    form->ReadRating();
    EXPECT_EQ(form->OutputPriorityText, QByteArray("--"));
    EXPECT_EQ(form->Label51.Caption, QStringLiteral("Output source = SOLAR"));

    // A bad CRC changes nothing and logs only with verbose on.
    form->Memo1.clear();
    // One bad-CRC reply to QPIRI: that read fails, and the fields keep the values of the code-7
    // read before it.
    sim.injectFault(SimDevice::Fault::BadCrc, 1, "QPIRI");
    // Verbose logging is what lets the receive error reach Memo1; only the line's fixed prefix is
    // checked.
    form->VerboseLog = true;
    form->ReadRating();
    ASSERT_EQ(log().size(), 1);
    EXPECT_TRUE(log()[0].startsWith(QStringLiteral("Error receiving general status (")));
    EXPECT_EQ(form->OutputPriorityText, QByteArray("--"));
}

TEST_F(Commands, ProtocolIdAndLinkCheck)
{
    // Disabled beforehand, to show that ReadProtocolId enables the button again.
    form->GetPR.Enabled = false;
    form->ReadProtocolId();
    EXPECT_EQ(log(), QStringList({QStringLiteral("Protocol found:30")}));
    EXPECT_EQ(form->ProtocolId, QStringLiteral("30"));
    EXPECT_TRUE(form->GetPR.Enabled);

    // An echo is no answer; the retries log their attempts.
    form->Memo1.clear();
    // Two echoed replies to QPI: the first two tries fail, attempts 2 and 3 (out of 6) are logged,
    // and the third try finds protocol 30.
    sim.injectFault(SimDevice::Fault::Echo, 2, "QPI");
    form->ReadProtocolId();
    EXPECT_EQ(log(), QStringList({QStringLiteral("Protocol NOT detected."), QStringLiteral("Attempt n. 2/6"),
                                  QStringLiteral("Protocol NOT detected."), QStringLiteral("Attempt n. 3/6"),
                                  QStringLiteral("Protocol found:30")}));

    form->Memo1.clear();
    form->Button1.Enabled = false;
    // Logs the serial number taken from the device's reply, then the port set in SetUp.
    form->CheckConnection();
    EXPECT_EQ(log(), QStringList({QStringLiteral("Serial Number = 92932004102453"),
                                  QStringLiteral("Inverter connected on port COM3")}));
    EXPECT_TRUE(form->Button1.Enabled);

    // Test mode answers without the device.
    form->Memo1.clear();
    // With Test checked the routines answer without the device: the check logs a dummy line, and
    // the priority routine logs two 'Command executed.' lines followed by its outcome.
    form->Test.Checked = true;
    form->CheckConnection();
    EXPECT_EQ(log(), QStringList({QStringLiteral("Dummy connection test OK.")}));
    form->SetPriorityUtility();
    EXPECT_EQ(log().mid(1), QStringList({QStringLiteral("Command executed."), QStringLiteral("Command executed."),
                                         QStringLiteral("Utility source priority successfully set.")}));
}
