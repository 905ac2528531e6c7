// The password-protected commands of the commands page.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "support/link_state_names.h"
#include "support/poll_requests.h"
#include "support/web_form_test.h"
#include "web/web_commands.h"

namespace {

const QDateTime kAt(QDate(2026, 3, 14), QTime(9, 5, 7));

class WebCommands : public WebFormTest {
protected:
    void SetUp() override
    {
        WebFormTest::SetUp();
        form->Dati.MainPassword = QStringLiteral("Secret");
        form->Dati.UnlockPassword = QStringLiteral("Unlock");
    }
    QByteArray run(const QByteArray& text) { return form->RunWebCommand(text, kAt); }
};

TEST(CommandText, CutsAtTheFirstMarkers)
{
    struct {
        QByteArray text, command, password;
    } cases[] = {
        {"#ON*pw$", "ON", "pw"},
        {"#ON*p*w$x$", "ON", "p*w"},   // a later "*" is part of the password, which ends at the first "$"
        {"ON*pw$", "ON", "pw"},        // no "#": the command starts the text
        {"#ONpw$", "", "#ONpw"},       // no "*": no command, the password runs up to "$"
        {"#ON*pw", "ON", ""},          // no "$": no password
        {"*x#ON$", "", "x#ON"},        // "*" before "#"
        {"#ON$*pw", "ON$", ""},        // "$" before "*"
        {"", "", ""},
        {"#*$", "", ""},
    };
    for (const auto& c : cases) {
        const webcmd::CommandText t = webcmd::cut(c.text);
        EXPECT_EQ(t.command, c.command) << c.text.toStdString();
        EXPECT_EQ(t.password, c.password) << c.text.toStdString();
    }
    EXPECT_TRUE(webcmd::samePassword("Secret", QStringLiteral("Secret")));
    EXPECT_FALSE(webcmd::samePassword("Secret ", QStringLiteral("Secret")));
    EXPECT_FALSE(webcmd::samePassword("secret", QStringLiteral("Secret")));
    EXPECT_FALSE(webcmd::samePassword("", QStringLiteral("Secret")));
}

TEST(CommandText, PasswordsBeyondLatin1MatchOnlyTheirOwnBytes)
{
    struct {
        QString stored;
        QByteArray given;
        bool same;
    } cases[] = {
        {QStringLiteral("пароль"), "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", true},
        {QStringLiteral("пароль"), "??????", false},
        {QStringLiteral("пароль"), "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB?", false},
        {QStringLiteral("€uro"), "\xE2\x82\xAC" "uro", true},
        {QStringLiteral("€uro"), "?uro", false},
        {QStringLiteral("€uro"), "\x80uro", false},   // Windows-1252's byte: not Latin-1, not the password
        {QStringLiteral("密码"), "\xE5\xAF\x86\xE7\xA0\x81", true},
        {QStringLiteral("密码"), "??", false},
        {QStringLiteral("密码"), "\xE5\xAF\x86?", false},
        {QStringLiteral("Passwörd"), "Passw\xC3\xB6rd", true},
        {QStringLiteral("Passwörd"), "Passw\xF6rd", true},   // Latin-1 bytes, all its letters being Latin-1
        {QStringLiteral("Passwörd"), "Passw?rd", false},
        {QStringLiteral("пароль€"), "???????", false},
        {QStringLiteral("wh?"), "wh?", true},   // a "?" of its own is just a letter
        {QStringLiteral("ö€"), "\xF6\x80", false},
        {QStringLiteral("ö€"), "\xC3\xB6\xE2\x82\xAC", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webcmd::samePassword(c.given, c.stored), c.same) << c.stored.toStdString() << " / " << c.given.toHex().toStdString();
}

TEST_F(WebCommands, PasswordStateTable)
{
    struct Step {
        const char* text;
        const char* reply;
        int count;
        bool locked;
    } steps[] = {
        {"#XYZ*wrong$", "*Password not matching*", 1, false},
        {"#XYZ*Secret $", "*Password not matching*", 2, false},   // a trailing blank is a wrong password
        {"#XYZ*Secret$", "Command XYZ received at: 09:05:07", 0, false},   // accepted: counting starts again
        {"#XYZ*a$", "*Password not matching*", 1, false},
        {"#XYZ*Unlock$", "*Password not matching*", 2, false},   // not locked: the unlock password is just wrong
        {"#XYZ*b$", "Password disabled.", 3, true},
        {"#ON*Secret$", "", 3, true},   // locked: nothing runs, not even the right password
        {"#XYZ*c$", "", 3, true},
        {"#XYZ*Unlock$", "Password restored.", 0, false},   // the unlock runs no command
        {"#on*Secret$", "Command on received at: 09:05:07", 0, false},   // unknown command: accepted, runs nothing
        {"#ON*Secret", "*Password not matching*", 1, false},             // no "$": no password
        {"Secret$", "Command  received at: 09:05:07", 0, false},        // no "*": the password is all before "$"
        {"#A*x$", "*Password not matching*", 1, false},
        {"#A*y$", "*Password not matching*", 2, false},
        {"#A*Unlock$", "Password restored.", 0, false},   // the third wrong one is the unlock: locks and frees at once
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(run(s.text), QByteArray(s.reply));
        EXPECT_EQ(form->BadPasswordCount, s.count);
        EXPECT_EQ(form->PasswordLocked, s.locked);
        EXPECT_FALSE(form->FromWeb);
    }
    EXPECT_EQ(form->WebMessage, QStringLiteral("*********Max password attempt reached*********GAME OVER"));
    // Nothing on the event log holds a password.
    for (const QString& line : form->Memo1.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("Secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Unlock"))) << line.toStdString();
    }
}

TEST_F(WebCommands, ALetterBeyondAsciiIsAcceptedInLatin1AndInUtf8)
{
    // Letters that Latin-1 has.
    form->Dati.MainPassword = QString::fromLatin1("Passw\xF6rt");
    form->Dati.UnlockPassword = QString::fromLatin1("Schl\xFCssel");
    const QByteArray main = form->Dati.MainPassword.toUtf8();
    const QByteArray unlock = form->Dati.UnlockPassword.toUtf8();
    ASSERT_EQ(main, QByteArray("Passw\xC3\xB6rt"));
    // As the commands page posts it: the text as it stands, UTF-8 encoded.
    EXPECT_TRUE(post("/ExecCommand", "#XYZ*" + main + "$").body.startsWith("Command XYZ received at: "));
    struct Step {
        QByteArray text;
        const char* reply;
        int count;
        bool locked;
    } steps[] = {
        {"#XYZ*" + main + "$", "Command XYZ received at: 09:05:07", 0, false},   // what a browser sends
        {"#XYZ*Passw\xF6rt$", "Command XYZ received at: 09:05:07", 0, false},    // the Latin-1 bytes, as before
        {"#XYZ*Passwort$", "*Password not matching*", 1, false},
        {"#XYZ*Passw\xC3\xB6rt\xC3$", "*Password not matching*", 2, false},
        {"#XYZ*Passw?rt$", "Password disabled.", 3, true},
        {"#XYZ*" + main + "$", "", 3, true},
        {"#XYZ*" + unlock + "$", "Password restored.", 0, false},
        {"#XYZ*a$", "*Password not matching*", 1, false},
        {"#XYZ*b$", "*Password not matching*", 2, false},
        {"#XYZ*c$", "Password disabled.", 3, true},
        {"#XYZ*Schl\xFCssel$", "Password restored.", 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_EQ(run(s.text), QByteArray(s.reply));
        EXPECT_EQ(form->BadPasswordCount, s.count);
        EXPECT_EQ(form->PasswordLocked, s.locked);
    }
    // No password, right or wrong, in either form, reaches the event log.
    for (const QString& line : form->Memo1.lines())
        for (const char* given : {"Passw\xF6", "Passw\xC3", "Passwort", "Passw?", "Schl"})
            EXPECT_FALSE(line.contains(QString::fromLatin1(given))) << line.toStdString();
}

TEST_F(WebCommands, QuestionMarksNeverStandInForLettersOfEitherPassword)
{
    form->Dati.MainPassword = QStringLiteral("пароль€");
    form->Dati.UnlockPassword = QStringLiteral("ключ");
    const QByteArray main = form->Dati.MainPassword.toUtf8();
    struct Step {
        QByteArray text;
        const char* reply;
        bool locked;
    } steps[] = {
        {"#PCM*???????$", "*Password not matching*", false},
        {"#PCM*" + main + "$", "Command PCM received at: 09:05:07", false},
        {"#PCM*a$", "*Password not matching*", false},
        {"#PCM*b$", "*Password not matching*", false},
        {"#PCM*c$", "Password disabled.", true},
        {"#PCM*????$", "", true},   // the unlock password's length alone frees nothing
        {"#PCM*\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87$", "Password restored.", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text.toStdString());
        const bool ran = logged(QStringLiteral("WEB Command PCM60X connection"));
        EXPECT_EQ(run(s.text), QByteArray(s.reply));
        EXPECT_EQ(form->PasswordLocked, s.locked);
        EXPECT_EQ(logged(QStringLiteral("WEB Command PCM60X connection")) && !ran, s.text == "#PCM*" + main + "$");
    }
}

TEST_F(WebCommands, EmptyStoredPasswordRefusesEverythingAndNeverLocks)
{
    form->Dati.MainPassword.clear();
    for (const char* text : {"#ON*$", "#ON*x$", "#ON*y$", "#ON*z$", "#ON*$"}) {
        EXPECT_EQ(run(text), QByteArray("*Password not matching*"));
        EXPECT_EQ(form->WebMessage, QStringLiteral("Command NOT executed."));
    }
    EXPECT_EQ(form->BadPasswordCount, 0);
    EXPECT_FALSE(form->PasswordLocked);
    EXPECT_TRUE(logged(QStringLiteral("*Password do not match*")));
}

TEST_F(WebCommands, EachCommandWritesItsFirstTextAndLogLine)
{
    struct {
        const char* command;
        const char* message;
        const char* line;
    } cases[] = {
        // The buttons answer at once while the inverter is not connected.
        {"ON", "Inverter not connected.", "WEB Command ON"},
        {"OFF", "Inverter not connected.", "WEB Command OFF"},
        {"SBU", "Inverter not connected.", "WEB Command SBU"},
        {"SOL", "Inverter not connected.", "WEB Command SOL"},
        {"UTI", "Inverter not connected.", "WEB Command UTI"},
        {"PCM", "Try to execute PCM60X connection...", "WEB Command PCM60X connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        form->Memo1.clear();
        form->WebMessage.clear();
        EXPECT_EQ(run("#" + QByteArray(c.command) + "*Secret$"),
                  "Command " + QByteArray(c.command) + " received at: 09:05:07");
        ASSERT_FALSE(form->Memo1.lines().isEmpty());
        EXPECT_TRUE(form->Memo1.lines().last().contains(QLatin1String(c.line)));
        // The charger's search runs now, as "PCM60"'s does: the first text
        // stays until its outcome comes.
        EXPECT_EQ(form->WebMessage, QLatin1String(c.message));
        EXPECT_FALSE(form->FromWeb);
    }
    EXPECT_TRUE(form->PortSearchRunning());
    EXPECT_FALSE(form->RequestPcmConnect);   // nothing left for a later connection
}

TEST_F(WebCommands, FromWebHoldsOnlyWhileACommandRuns)
{
    for (const char* caption : {"Disconnect", "PCM dis.", "Connect"}) {
        form->SetLinkState(linkStateNamed(caption));
        for (const char* text : {"#ON*Secret$", "#SBU*Secret$", "#LOG*Secret$", "#PCM*Secret$", "#NOPE*Secret$", "#ON*bad$"}) {
            run(text);
            EXPECT_FALSE(form->FromWeb) << caption << " " << text;
        }
    }
    // So a click in the window afterwards answers in its own box.
    form->TakeWebMessage();
    form->Button5Click();
    ASSERT_EQ(fp.prompt.boxes.size(), 1u);
    EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Inverter not connected."));
    EXPECT_EQ(form->WebMessage, QString());
}

// A form connected in test mode whose command requests are served as the
// polling thread serves them.
class QueuedWebCommands : public WebCommands {
protected:
    void SetUp() override
    {
        WebCommands::SetUp();
        form->Test.Checked = true;
        form->SetLinkState(TForm1::LinkState::Inverter);
        form->BatteryRatingVoltage = QStringLiteral("48.0");
        form->ReadRating();   // as the connect asks for it: a force needs the rating
    }
    // The requests in the order of the polling cycle.
    void serve()
    {
        ServeRequests(*form, {&form->RequestSetSbu, &form->RequestSetUti, &form->RequestSetSol, &form->RequestForceOn,
                              &form->RequestForceOff});
    }
    // What the commands page gets at its next poll.
    QString fetched()
    {
        const QByteArray json = get("/DataLogCommands").body;
        return QJsonDocument::fromJson(json).object().value(QStringLiteral("Data")).toString();
    }
    QByteArray command(const char* name) { return post("/ExecCommand", "#" + QByteArray(name) + "*Secret$").body; }
};

const struct QueuedCase {
    const char* command;
    const char* outcome;
    void (TForm1::*click)();
} kQueued[] = {
    {"ON", "Force ON executed. [try ON TH = 48.0]", &TForm1::Button9Click},
    {"OFF", "Force OFF executed. [try OFF TH = 51.0]", &TForm1::Button10Click},
    {"SBU", "SBU source priority successfully set.", &TForm1::Button5Click},
    {"SOL", "Solar source priority successfully set.", &TForm1::Button6Click},
    {"UTI", "Utility source priority successfully set.", &TForm1::Button7Click},
};

TEST_F(QueuedWebCommands, AQueuedCommandGetsItsOutcomeWhateverComesBetween)
{
    for (const QueuedCase& c : kQueued) {
        for (const char* between : {"LOG", "PCM", "NOPE"}) {
            SCOPED_TRACE(std::string(c.command) + " then " + between);
            fetched();
            EXPECT_TRUE(command(c.command).startsWith("Command " + QByteArray(c.command) + " received at: "));
            command(between);
            EXPECT_FALSE(form->FromWeb);
            serve();
            const QString data = fetched();
            EXPECT_TRUE(data.endsWith(QLatin1String(c.outcome))) << data.right(200).toStdString();
            // The event log that LOG sent is still there for the page, before the outcome.
            if (QByteArray(between) == "LOG") {
                EXPECT_TRUE(data.contains(QStringLiteral("WEB Command ") + QLatin1String(c.command) + QStringLiteral(" \n")))
                    << data.right(300).toStdString();
            }
            EXPECT_EQ(fetched(), QString());

            // The mark went with the outcome: the same request from the window
            // is served without a word to the web.
            (form.get()->*c.click)();
            serve();
            EXPECT_EQ(fetched(), QString());
        }
    }
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(QueuedWebCommands, OutcomesServedInOneCycleAllReachThePage)
{
    command("SBU");
    command("ON");
    command("LOG");
    serve();
    const QString data = fetched();
    EXPECT_TRUE(data.endsWith(QStringLiteral("WEB Command ON \n"
                                             "SBU source priority successfully set.\n"
                                             "Force ON executed. [try ON TH = 48.0]")))
        << data.right(300).toStdString();
    EXPECT_EQ(fetched(), QString());
}

TEST_F(QueuedWebCommands, LogsSentFasterThanThePageFetchesLeaveTheLastLogOnce)
{
    // The page polls once a second; a day's log runs to megabytes, so LOGs
    // that come between two polls must not pile up a copy each.
    fetched();
    command("SBU");
    command("LOG");
    serve();
    command("LOG");
    command("LOG");
    QStringList lines = form->Memo1.lines();
    lines.removeLast();   // the last LOG's own line comes after its log
    EXPECT_EQ(fetched(), QStringLiteral("SBU source priority successfully set.\n") + lines.join(QLatin1Char('\n')) +
                             QLatin1Char('\n'));
    EXPECT_EQ(fetched(), QString());

    // A log fetched is gone from the message: the next LOG takes nothing
    // that came after it.
    command("LOG");
    fetched();
    command("ON");
    serve();
    command("LOG");
    lines = form->Memo1.lines();
    lines.removeLast();
    EXPECT_EQ(fetched(), QStringLiteral("Force ON executed. [try ON TH = 48.0]\n") + lines.join(QLatin1Char('\n')) +
                             QLatin1Char('\n'));
}

TEST_F(QueuedWebCommands, ACommandDroppedByAFailedConnectIsToldSoAndTakesItsMarkAlong)
{
    for (const QueuedCase& c : kQueued) {
        SCOPED_TRACE(c.command);
        fetched();
        // Queued while a search runs; the search finds nothing.
        form->SetLinkState(TForm1::LinkState::Searching);
        command(c.command);
        form->FinishConnect(TForm1::ConnectOutcome::Failed);
        const QString told = fetched();
        EXPECT_TRUE(told.endsWith(QStringLiteral(" not sent: no inverter found."))) << told.toStdString();
        EXPECT_EQ(eventTexts(form->Memo1).last(), told);   // the event log's line

        // Connected later, the same request from the window answers only there.
        form->SetLinkState(TForm1::LinkState::Inverter);
        (form.get()->*c.click)();
        serve();
        EXPECT_EQ(fetched(), QString());
    }
    // A request nobody on the web waited for is answered in the event log alone.
    form->SetLinkState(TForm1::LinkState::Searching);
    form->Button5Click();
    form->FinishConnect(TForm1::ConnectOutcome::Failed);
    EXPECT_FALSE(form->RequestSetSbu);
    EXPECT_EQ(eventTexts(form->Memo1).last(), QStringLiteral("SBU priority not sent: no inverter found."));
    EXPECT_EQ(fetched(), QString());
}

TEST_F(WebCommands, LogSendsTheEventLogEscapedLineByLine)
{
    form->Memo1.setLines({QStringLiteral("[14/03/2026 09:00:00] Connected "), QStringLiteral("path C:\\x \"q\"")});
    EXPECT_EQ(post("/ExecCommand", "#LOG*Secret$").body, QByteArray("Command LOG received at: 12:00:00"));
    EXPECT_EQ(form->Memo1.lines().size(), 3);   // the line of the command itself comes after
    const QByteArray json = get("/DataLogCommands").body;
    EXPECT_TRUE(json.startsWith("{\"Data\":\"[14/03/2026 09:00:00] Connected \\npath C:\\\\x \\\"q\\\"\\n\",\"Time\""))
        << json.toStdString();
    EXPECT_TRUE(get("/DataLogCommands").body.startsWith("{\"Data\":\"\","));
}

TEST_F(WebCommands, LogCarriesLettersBeyondLatin1AsUnicodeEscapes)
{
    // The day's log as an earlier run saved it, read back at start.
    form->EventLogName = QStringLiteral("events.txt");
    form->Memo1.setLines({QStringLiteral("[14/03/2026 09:00:00] Title \"Солнце €5\" 太陽 😀 café ")});
    form->SaveEventLog();
    form->Memo1.clear();
    form->LoadEventLog();
    EXPECT_EQ(post("/ExecCommand", "#LOG*Secret$").body, QByteArray("Command LOG received at: 12:00:00"));
    const HttpReply reply = get("/DataLogCommands");
    EXPECT_TRUE(reply.body.startsWith("{\"Data\":\"[14/03/2026 09:00:00] Title \\\"\\u0421\\u043e\\u043b\\u043d\\u0446"
                                      "\\u0435 \\u20ac5\\\" \\u592a\\u967d \\ud83d\\ude00 caf\xe9 \\n"))
        << reply.body.toStdString();
    // Read as the page reads it (ISO-8859-1), the text is the one logged.
    const QJsonObject json = QJsonDocument::fromJson(QString::fromLatin1(reply.body).toUtf8()).object();
    EXPECT_TRUE(json.value(QStringLiteral("Data")).toString().startsWith(form->Memo1.lines().first() + '\n'));
}

TEST_F(WebCommands, OutcomeOfACommandReachesTheCommandsPageOnce)
{
    EXPECT_EQ(post("/ExecCommand", "#SBU*nope$").body, QByteArray("*Password not matching*"));
    EXPECT_TRUE(get("/DataLogCommands").body.startsWith("{\"Data\":\"Command NOT executed.\","));
    EXPECT_TRUE(get("/DataLogCommands").body.startsWith("{\"Data\":\"\","));
    // A password holding "T2=" makes the post a history date, not a command.
    EXPECT_EQ(post("/ExecCommand", "#ON*T2=2026-03-01$").status, 200);
    EXPECT_EQ(form->HistoryDay, QStringLiteral("1"));
    EXPECT_EQ(form->BadPasswordCount, 1);
}

} // namespace
