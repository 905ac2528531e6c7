// Mail through a real SMTP server on 127.0.0.1: what goes on the wire, the
// login, the failures and their event-log lines, and that the window never
// waits for a mail.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

#include "app/shutdown_notice.h"
#include "automation/curl_mail_sender.h"
#include "automation/mail_message.h"
#include "automation/mail_names.h"
#include "support/automation_fixture.h"
#include "support/mail_servers.h"

namespace {

class MailTest : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        configure();
    }
    void configure()
    {
        form->Dati.Address = QStringLiteral("meter@example.test");
        form->Dati.Useinternal = false;
        form->Dati.Smtp = QStringLiteral("127.0.0.1");
        form->Dati.MailPort = QStringLiteral("25");
        form->Dati.AuthRequired = false;
        form->Dati.Username = QStringLiteral("meter");
        form->Dati.MailPassword = QStringLiteral("Pa55-secret");
        form->MailOptions.connectTimeoutMs = 3000;
        form->MailOptions.transferTimeoutMs = 6000;
        QObject::connect(form.get(), &TForm1::testMailFinished, [this](const QString& o) { outcomes << o; });
    }
    void useSink(const SmtpSink& sink) { form->Dati.MailPort = QString::number(sink.port()); }
    // Pumps events until `n` mail outcomes have been logged (any of the lines).
    bool waitOutcomes(int n, int ms = 20000)
    {
        return waitUntil([&] { return countOutcomeLines() >= n; }, ms);
    }
    int countOutcomeLines() const
    {
        static const QStringList finals{QStringLiteral("Send mail Success."),
                                        QStringLiteral("Send mail fail in connecting to SMTP."),
                                        QStringLiteral("Send mail failed."), QStringLiteral("Success!!"),
                                        QStringLiteral("Error Sending Message..."), QStringLiteral("Wrong Address.")};
        int n = 0;
        for (const QString& m : messages()) n += finals.contains(m) ? 1 : 0;
        return n;
    }
    QStringList outcomes;
};

TEST_F(MailTest, DeliversSenderRecipientSubjectBodyAndAttachmentInOrder)
{
    SmtpSink sink(path(QStringLiteral("sink")));
    ASSERT_TRUE(sink.started());
    useSink(sink);
    QByteArray bytes("Date,Value\r\n01/03/2026,1.5\r\n");
    bytes.append('\0').append("\xff\x80 binary tail");
    writeFile(path(QStringLiteral("Day 01.csv")), bytes);

    const QString text = QStringLiteral("Daily Energy production: 5 kWh\r\n.a line that starts with a dot\r\nlast");
    EXPECT_EQ(form->SendMail(text, true, path(QStringLiteral("Day 01.csv"))), 1);
    EXPECT_EQ(form->SendMail(QStringLiteral("second"), false, path(QStringLiteral("missing.csv"))), 1);
    ASSERT_TRUE(waitOutcomes(2));
    ASSERT_EQ(sink.count(), 2);

    const QJsonObject first = sink.mail(1);
    EXPECT_EQ(first[QStringLiteral("mail_from")].toString(), QStringLiteral("meter@example.test"));
    EXPECT_EQ(first[QStringLiteral("rcpt_tos")].toArray(), QJsonArray({QStringLiteral("meter@example.test")}));
    EXPECT_EQ(first[QStringLiteral("from")].toString(), QStringLiteral("<meter@example.test>"));
    EXPECT_EQ(first[QStringLiteral("to")].toString(), QStringLiteral("<meter@example.test>"));
    EXPECT_EQ(first[QStringLiteral("subject")].toString(), QStringLiteral("Message from Brackenmoor"));
    EXPECT_TRUE(first[QStringLiteral("login")].isNull());
    const QJsonArray parts = first[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    // (The CR LF before a MIME boundary belongs to the boundary.)
    EXPECT_EQ(sink.part(1, 0).toStdString(), "Daily Energy production: 5 kWh\r\n.a line that starts with a dot\r\nlast");
    EXPECT_EQ(parts[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Day 01.csv"));
    EXPECT_EQ(sink.part(1, 1), bytes);

    // The second mail went after the first, without the missing file.
    const QJsonObject second = sink.mail(2);
    ASSERT_EQ(second[QStringLiteral("parts")].toArray().size(), 1);
    EXPECT_EQ(sink.part(2, 0), QByteArray("second\r\n"));

    EXPECT_EQ(messages(), QStringList({QStringLiteral("Send mail Success."), QStringLiteral("Send mail Success.")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Success!")});   // the test mail alone
    EXPECT_FALSE(form->MailInteractive);
}

TEST_F(MailTest, LogsInOnlyWhenAskedAndNeverWithAnEarlierMailsLogin)
{
    SmtpSink sink(path(QStringLiteral("sink")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                  QStringLiteral("Pa55-secret"));
    ASSERT_TRUE(sink.started());
    useSink(sink);
    form->Dati.AuthRequired = true;
    form->SendMail(QStringLiteral("with login"), true, QString());
    ASSERT_TRUE(waitOutcomes(1));
    form->Dati.AuthRequired = false;   // the user name and password stay in the settings
    form->SendMail(QStringLiteral("without login"), true, QString());
    ASSERT_TRUE(waitOutcomes(2));
    form->Dati.AuthRequired = true;
    form->Dati.MailPassword = QStringLiteral("Wrong-secret");
    form->SendMail(QStringLiteral("refused login"), true, QString());
    ASSERT_TRUE(waitOutcomes(3));

    ASSERT_EQ(sink.count(), 2);
    EXPECT_EQ(sink.mail(1)[QStringLiteral("login")].toString(), QStringLiteral("meter"));
    EXPECT_TRUE(sink.mail(2)[QStringLiteral("login")].isNull());
    EXPECT_TRUE(LinesMatch(messages(), {QStringLiteral("Send mail Success."), QStringLiteral("Send mail Success."),
                                        QStringLiteral("Mail not sent: *Login denied*"),
                                        QStringLiteral("Send mail fail in connecting to SMTP.")}));
    EXPECT_EQ(outcomes, QStringList({QStringLiteral("Success!"), QStringLiteral("Success!"),
                                     QStringLiteral("Failed in connecting to SMTP.")}));
    // No password in any line.
    for (const QString& line : form->Memo1.lines()) EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

// Settings that cannot be used and servers that fail: each mail ends with the
// lines given and exactly one outcome for the dialog.
TEST_F(MailTest, FailuresEndWithTheirLinesAndOneOutcome)
{
    SmtpSink refusing(path(QStringLiteral("refusing")), SmtpSink::Mode::RefuseRecipient);
    ASSERT_TRUE(refusing.started());
    struct Case {
        const char* name;
        std::function<void(TDati&)> set;
        int result;
        QStringList lines;
        QString outcome;
    };
    const QString connectFail = QStringLiteral("Send mail fail in connecting to SMTP.");
    const QString connectShown = QStringLiteral("Failed in connecting to SMTP.");
    const quint16 closedPort = freeTcpPort();
    const Case cases[] = {
        // curl's own text first, then the outcome line.
        {"nothing listens", [&](TDati& d) { d.MailPort = QString::number(closedPort); }, 1,
         {QStringLiteral("Mail not sent: *connect*"), connectFail}, connectShown},
        {"recipient refused (550)", [&](TDati& d) { d.MailPort = QString::number(refusing.port()); }, 1,
         {QStringLiteral("Mail not sent: *550*; the server said: 550 5.1.1 No such mailbox"),
          QStringLiteral("Send mail failed.")},
         QStringLiteral("Failed.")},
        {"port not a number", [](TDati& d) { d.MailPort = QStringLiteral("abc"); }, 0, {connectFail}, connectShown},
        {"line break in the address",
         [](TDati& d) { d.Address = QStringLiteral("meter@example.test\r\nRCPT TO:<other@example.test>"); }, 0,
         {QStringLiteral("Mail not sent: the mail address holds a line break or an angle bracket."), connectFail},
         connectShown},
        {"angle bracket in the address", [](TDati& d) { d.Address = QStringLiteral("meter@example.test>"); }, 0,
         {QStringLiteral("Mail not sent: the mail address holds a line break or an angle bracket."), connectFail},
         connectShown},
        {"empty address", [](TDati& d) { d.Address.clear(); }, 0,
         {QStringLiteral("Mail not sent: the mail address is not of the form name@domain."), connectFail}, connectShown},
        {"line break in the server", [](TDati& d) { d.Smtp = QStringLiteral("127.0.0.1\nQUIT"); }, 0,
         {QStringLiteral("Mail not sent: the SMTP server name holds a line break or an angle bracket."), connectFail},
         connectShown},
        {"server name that is no host name", [](TDati& d) { d.Smtp = QStringLiteral("mail.example.test/x"); }, 0,
         {QStringLiteral("Mail not sent: the SMTP server name is not a plain host name or address."), connectFail},
         connectShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDati saved = form->Dati;
        c.set(form->Dati);
        const int before = mark();
        outcomes.clear();
        EXPECT_EQ(form->SendMail(QStringLiteral("test"), true, QString()), c.result);
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 20000));
        EXPECT_TRUE(form->WaitForMails(5000));
        EXPECT_TRUE(LinesMatch(messagesSince(before), c.lines));
        EXPECT_EQ(outcomes, QStringList{c.outcome});
        form->Dati = saved;
    }
    EXPECT_EQ(refusing.count(), 0);
}

TEST_F(MailTest, SilentServerFailsWithinTheTimeOutWhileTheWindowRuns)
{
    QTcpServer silent;   // the kernel completes the connection; nobody ever answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    form->Dati.MailPort = QString::number(silent.serverPort());
    form->MailOptions.connectTimeoutMs = 1500;
    form->MailOptions.transferTimeoutMs = 3000;
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(20);

    QElapsedTimer t;
    t.start();
    EXPECT_EQ(form->SendMail(QStringLiteral("test"), true, QString()), 1);
    EXPECT_LT(t.elapsed(), 1000);   // queued, not sent on this thread
    EXPECT_FALSE(form->WaitForMails(100));
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 15000));
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_GT(ticks, 10);   // the event loop went on meanwhile
    EXPECT_TRUE(LinesMatch(messages(), {QStringLiteral("Mail not sent: *timed out*"),
                                        QStringLiteral("Send mail fail in connecting to SMTP.")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Failed in connecting to SMTP.")});
}

TEST_F(MailTest, WaitForMailsLogsTheOutcomesAndClosingCutsAMailShort)
{
    SmtpSink sink(path(QStringLiteral("sink")));
    ASSERT_TRUE(sink.started());
    useSink(sink);
    form->SendMail(QStringLiteral("one"), false, QString());
    form->SendMail(QStringLiteral("two"), false, QString());
    // No event loop runs here: the wait itself logs what came back.
    EXPECT_TRUE(form->WaitForMails(20000));
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Send mail Success."), QStringLiteral("Send mail Success.")}));
    EXPECT_EQ(sink.count(), 2);

    // A mail stuck on a silent server does not hold up the program's end.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    form->Dati.MailPort = QString::number(silent.serverPort());
    form->Mailer.reset();   // the next mail starts the worker with the long default time-outs
    form->MailOptions = MailTransportOptions();
    form->SendMail(QStringLiteral("stuck"), false, QString());
    EXPECT_FALSE(form->WaitForMails(300));
    QElapsedTimer t;
    t.start();
    form.reset();
    EXPECT_LT(t.elapsed(), 3000);
}

// Mails still queued or under way when the program ends: each one is logged
// as not sent, and those lines reach the day's event-log file, by both ends
// (File > Close waits the full time; the shutdown is given a short one here).
TEST_F(MailTest, MailsLeftAtTheEndAreLoggedAsNotSentBeforeTheLastSave)
{
    const struct {
        const char* name;
        std::function<void(TForm1&)> end;
    } ends[] = {
        {"File > Close",
         [](TForm1& f) {
             f.ReallyClose = true;
             ASSERT_TRUE(f.FormClose());
         }},
        {"termination signal", [](TForm1& f) { endProgramForShutdown(f, 300); }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        configure();
        form->Dati.LogEvent = true;
        form->MailOptions = MailTransportOptions();   // the long time-outs: the mail is still waiting at the end
        QTcpServer silent;   // takes the connection and never answers: the first mail stays under way
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        form->Dati.MailPort = QString::number(silent.serverPort());
        form->SendMail(QStringLiteral("Reboot... "), false, QString());
        form->SendMail(QStringLiteral("Daily Energy production: 5 kWh\r\nfrom 01/01/2026"), false, QString());
        form->SendMail(QStringLiteral("\u0421\u043e\u043b\u043d\u0446\u0435 \u20ac") + QString(5000, QLatin1Char('x')),
                       true, QString());
        ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));

        QElapsedTimer t;
        t.start();
        e.end(*form);
        EXPECT_LT(t.elapsed(), 7000);
        const QString notSent = QStringLiteral("Mail not sent: the program ended first: ");
        const QStringList lines{notSent + QStringLiteral("Reboot..."),
                                notSent + QStringLiteral("Daily Energy production: 5 kWh"),
                                notSent + (QStringLiteral("\u0421\u043e\u043b\u043d\u0446\u0435 \u20ac") +
                                           QString(5000, QLatin1Char('x'))).left(80)};
        const QStringList logged = messages();
        ASSERT_GE(logged.size(), 3);
        EXPECT_EQ(logged.mid(logged.size() - 3), lines);
        EXPECT_FALSE(logged.contains(QStringLiteral("Send mail fail in connecting to SMTP.")));
        EXPECT_EQ(outcomes, QStringList{QStringLiteral("Failed.")});   // the test mail's one outcome
        // The day's file holds them: the last save came after them.
        const QByteArray file = readAll(form->EventLogName);
        EXPECT_TRUE(file.contains("Mail not sent: the program ended first: Daily Energy production: 5 kWh \r\n"))
            << file.constData();
        // A mail asked for after the end is not lost silently either.
        const int before = mark();
        form->SendMail(QStringLiteral("late"), false, QString());
        EXPECT_EQ(messagesSince(before), QStringList{notSent + QStringLiteral("late")});
        outcomes.clear();
    }
}

// The server is reached under a name that is not a loopback host, so the
// rules for a real network apply: STARTTLS when offered, the certificate
// checked, and a password only over TLS.
TEST_F(MailTest, PasswordOnlyOverTlsAndCertificatesChecked)
{
    const QString host = QStringLiteral("mail.example.test");
    form->Dati.Smtp = host;
    form->Dati.AuthRequired = true;
    auto route = [&](const SmtpSink& sink) {
        useSink(sink);
        form->MailOptions.resolve = QStringList{QStringLiteral("%1:%2:127.0.0.1").arg(host).arg(sink.port())};
        form->Mailer.reset();   // the next mail starts the worker with these options
    };
    const QString connectFail = QStringLiteral("Send mail fail in connecting to SMTP.");

    {   // No encryption offered: the mail fails before any login.
        SmtpSink plain(path(QStringLiteral("plain")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                       QStringLiteral("Pa55-secret"));
        ASSERT_TRUE(plain.started());
        route(plain);
        form->SendMail(QStringLiteral("plain"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        EXPECT_EQ(messages(),
                  QStringList({QStringLiteral("Mail not sent: the SMTP server offers no encryption, and the password is "
                                              "never sent unencrypted."),
                               connectFail}));
        EXPECT_EQ(plain.logins(), QString());
        EXPECT_EQ(plain.count(), 0);
    }
    SmtpSink tls(path(QStringLiteral("tls")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                 QStringLiteral("Pa55-secret"), QByteArray(kTestServerPem));
    ASSERT_TRUE(tls.started());
    {   // STARTTLS with a certificate the system does not trust: the password
        // is never sent there, and curl's reason comes before the outcome.
        route(tls);
        const int before = mark();
        form->SendMail(QStringLiteral("untrusted"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        EXPECT_TRUE(LinesMatch(messagesSince(before), {QStringLiteral("Mail not sent: *certificate*"), connectFail}));
        EXPECT_EQ(tls.count(), 0);
        EXPECT_EQ(tls.logins(), QString());
    }
    {   // Without a password (a relay that takes mail without login, its
        // certificate self-made) the mail goes, inside TLS all the same.
        form->Dati.AuthRequired = false;
        route(tls);
        const int before = mark();
        form->SendMail(QStringLiteral("untrusted, no login"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        EXPECT_EQ(messagesSince(before), QStringList{QStringLiteral("Send mail Success.")});
        ASSERT_EQ(tls.count(), 1);
        EXPECT_TRUE(tls.mail(1)[QStringLiteral("tls")].toBool());
        EXPECT_TRUE(tls.mail(1)[QStringLiteral("login")].isNull());
        EXPECT_EQ(tls.logins(), QString());
    }
    {   // Trusted: the login and the mail go inside TLS.
        writeFile(path(QStringLiteral("ca.pem")), QByteArray(kTestServerPem).left(QByteArray(kTestServerPem).indexOf("-----BEGIN PRIVATE")));
        form->MailOptions.caFile = path(QStringLiteral("ca.pem"));
        form->Dati.AuthRequired = true;
        route(tls);
        const int before = mark();
        form->SendMail(QStringLiteral("trusted"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        EXPECT_EQ(messagesSince(before), QStringList{QStringLiteral("Send mail Success.")});
        ASSERT_EQ(tls.count(), 2);
        EXPECT_TRUE(tls.mail(2)[QStringLiteral("tls")].toBool());
        EXPECT_EQ(tls.mail(2)[QStringLiteral("login")].toString(), QStringLiteral("meter"));
        EXPECT_EQ(tls.logins(), QStringLiteral("tls good\n"));
    }
    {   // The same server as the machine's own: nothing crosses a network, so
        // its self-made certificate is taken there, and the login goes inside TLS.
        form->Dati.Smtp = QStringLiteral("127.0.0.1");
        form->MailOptions.caFile.clear();
        route(tls);
        form->SendMail(QStringLiteral("local"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        ASSERT_EQ(tls.count(), 3);
        EXPECT_TRUE(tls.mail(3)[QStringLiteral("tls")].toBool());
        EXPECT_EQ(tls.mail(3)[QStringLiteral("login")].toString(), QStringLiteral("meter"));
        EXPECT_EQ(tls.logins(), QStringLiteral("tls good\ntls good\n"));
    }
    for (const QString& line : form->Memo1.lines()) EXPECT_FALSE(line.contains(QStringLiteral("secret")));
}

// A server that offers STARTTLS but whose handshake fails: without a
// password the mail goes once more in plain text; with one it never does.
TEST_F(MailTest, AFailedHandshakeIsTriedAgainInPlainTextOnlyWithoutAPassword)
{
    const QString host = QStringLiteral("mail.example.test");
    form->Dati.Smtp = host;
    SmtpSink broken(path(QStringLiteral("broken")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                    QStringLiteral("Pa55-secret"), QByteArray(), SmtpSink::Tls::BrokenStartTls);
    ASSERT_TRUE(broken.started());
    useSink(broken);
    form->MailOptions.resolve = QStringList{QStringLiteral("%1:%2:127.0.0.1").arg(host).arg(broken.port())};
    form->Mailer.reset();

    form->Dati.AuthRequired = false;
    form->SendMail(QStringLiteral("no login"), true, QString());
    ASSERT_TRUE(form->WaitForMails(20000));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Send mail Success.")});
    ASSERT_EQ(broken.count(), 1);
    EXPECT_FALSE(broken.mail(1)[QStringLiteral("tls")].toBool());

    form->Dati.AuthRequired = true;
    const int before = mark();
    form->SendMail(QStringLiteral("login"), true, QString());
    ASSERT_TRUE(form->WaitForMails(20000));
    EXPECT_TRUE(LinesMatch(messagesSince(before), {QStringLiteral("Mail not sent: *SSL*"),
                                                   QStringLiteral("Send mail fail in connecting to SMTP.")}));
    EXPECT_EQ(broken.count(), 1);
    EXPECT_EQ(broken.logins(), QString());
}

TEST(MailTls, APasswordOnlyWithAVerifiedCertificateOrToTheMachineItself)
{
    using Use = MailTls::Use;
    const struct {
        bool password, loopback, implicitTls;
        Use use;
        bool verify, plainRetry;
    } cases[] = {
        {true, false, false, Use::Required, true, false},
        {true, true, false, Use::Try, false, true},   // the machine itself: any certificate, plain when TLS fails
        {true, false, true, Use::Required, true, false},
        {true, true, true, Use::Required, false, false},
        {false, false, false, Use::Try, false, true},   // a relay without login, a mail exchanger
        {false, true, false, Use::Try, false, true},
        {false, false, true, Use::Required, false, false},   // 465 has no plain text to fall back to
        {false, true, true, Use::Required, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "password " << c.password << " loopback " << c.loopback << " 465 "
                                        << c.implicitTls);
        const MailTls tls = MailTlsFor(c.password, c.loopback, c.implicitTls);
        EXPECT_EQ(tls.use, c.use);
        if (tls.use != Use::None) {
            EXPECT_EQ(tls.verifyCertificate, c.verify);
        }
        EXPECT_EQ(tls.plainRetry, c.plainRetry);
    }
}

// Port 465 speaks TLS from the first byte: a server that expects that gets
// the login and the mail encrypted, and a plain server on 465 gets nothing.
TEST_F(MailTest, Port465BeginsInTls)
{
    const QString host = QStringLiteral("mail.example.test");
    form->Dati.Smtp = host;
    form->Dati.MailPort = QStringLiteral("465");
    form->Dati.AuthRequired = true;
    writeFile(path(QStringLiteral("ca.pem")), QByteArray(kTestServerPem).left(QByteArray(kTestServerPem).indexOf("-----BEGIN PRIVATE")));
    form->MailOptions.caFile = path(QStringLiteral("ca.pem"));
    auto route = [&](const SmtpSink& sink) {
        form->MailOptions.resolve = QStringList{QStringLiteral("%1:465:127.0.0.1").arg(host)};
        form->MailOptions.connectTo = QStringList{QStringLiteral("%1:465:127.0.0.1:%2").arg(host).arg(sink.port())};
        form->Mailer.reset();
    };

    SmtpSink smtps(path(QStringLiteral("smtps")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                   QStringLiteral("Pa55-secret"), QByteArray(kTestServerPem), SmtpSink::Tls::Implicit);
    ASSERT_TRUE(smtps.started());
    route(smtps);
    form->SendMail(QStringLiteral("over 465"), true, QString());
    ASSERT_TRUE(form->WaitForMails(20000));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Send mail Success.")});
    ASSERT_EQ(smtps.count(), 1);
    EXPECT_TRUE(smtps.mail(1)[QStringLiteral("tls")].toBool());
    EXPECT_EQ(smtps.logins(), QStringLiteral("tls good\n"));

    SmtpSink plain(path(QStringLiteral("plain465")), SmtpSink::Mode::Accept, QStringLiteral("meter"),
                   QStringLiteral("Pa55-secret"));
    ASSERT_TRUE(plain.started());
    route(plain);
    const int before = mark();
    form->Dati.AuthRequired = false;   // even without a login, 465 never falls back to plain text
    form->SendMail(QStringLiteral("plain on 465"), true, QString());
    ASSERT_TRUE(form->WaitForMails(20000));
    EXPECT_TRUE(LinesMatch(messagesSince(before), {QStringLiteral("Mail not sent: *SSL*"),
                                                   QStringLiteral("Send mail fail in connecting to SMTP.")}));
    EXPECT_EQ(plain.count(), 0);
    EXPECT_EQ(plain.logins(), QString());

    // A certificate the system does not trust is taken on 465 only from the
    // machine itself: under a network name the login is never sent.
    form->MailOptions.caFile.clear();
    form->Dati.AuthRequired = true;
    route(smtps);
    const int untrusted = mark();
    form->SendMail(QStringLiteral("untrusted on 465"), true, QString());
    ASSERT_TRUE(form->WaitForMails(20000));
    EXPECT_TRUE(LinesMatch(messagesSince(untrusted), {QStringLiteral("Mail not sent: *certificate*"),
                                                      QStringLiteral("Send mail fail in connecting to SMTP.")}));
    EXPECT_EQ(smtps.count(), 1);
    EXPECT_EQ(smtps.logins(), QStringLiteral("tls good\n"));
}

// A server on the machine itself (a local relay): STARTTLS whenever it is
// offered and TLS from the start on 465, with whatever certificate it has,
// and the login inside; without TLS the login still goes, in plain text.
TEST_F(MailTest, OnTheMachineItselfTheLoginGoesInsideTlsWhateverTheCertificate)
{
    form->Dati.AuthRequired = true;
    using Mode = SmtpSink::Mode;
    using Tls = SmtpSink::Tls;
    const QByteArray selfMade(kTestServerPem);   // made out for mail.example.test: neither trusted nor this name
    const struct {
        const char* name;
        Mode mode;
        QByteArray pem;
        Tls tls;
        const char* host;
        bool port465;
        bool encrypted;
        const char* logins;
    } cases[] = {
        {"login offered only after STARTTLS", Mode::LoginOnlyUnderTls, selfMade, Tls::StartTls, "127.0.0.1", false,
         true, "tls good\n"},
        {"the same under the name localhost", Mode::LoginOnlyUnderTls, selfMade, Tls::StartTls, "localhost", false,
         true, "tls good\n"},
        {"port 465: TLS from the first byte", Mode::Accept, selfMade, Tls::Implicit, "127.0.0.1", true, true,
         "tls good\n"},
        {"no TLS offered", Mode::Accept, QByteArray(), Tls::StartTls, "127.0.0.1", false, false, "plain good\n"},
        {"a handshake that fails: once more in plain text", Mode::Accept, QByteArray(), Tls::BrokenStartTls,
         "127.0.0.1", false, false, "plain good\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpSink sink(path(QStringLiteral("local%1").arg(++n)), c.mode, QStringLiteral("meter"),
                      QStringLiteral("Pa55-secret"), c.pem, c.tls);
        ASSERT_TRUE(sink.started());
        form->Dati.Smtp = QString::fromLatin1(c.host);
        form->MailOptions.connectTo.clear();
        if (c.port465) {   // a test cannot bind 465: curl is sent to the sink's port
            form->Dati.MailPort = QStringLiteral("465");
            form->MailOptions.connectTo = QStringList{QStringLiteral("%1:465:127.0.0.1:%2").arg(c.host).arg(sink.port())};
        } else {
            useSink(sink);
        }
        form->Mailer.reset();   // the next mail starts the worker with these options
        const int before = mark();
        form->SendMail(QStringLiteral("local relay"), true, QString());
        ASSERT_TRUE(form->WaitForMails(20000));
        EXPECT_EQ(messagesSince(before), QStringList{QStringLiteral("Send mail Success.")});
        ASSERT_EQ(sink.count(), 1);
        EXPECT_EQ(sink.mail(1)[QStringLiteral("tls")].toBool(), c.encrypted);
        EXPECT_EQ(sink.mail(1)[QStringLiteral("login")].toString(), QStringLiteral("meter"));
        EXPECT_EQ(sink.logins(), QString::fromLatin1(c.logins));
    }
}

// Everything the process writes to stderr while it lives goes to a file.
class StderrToFile {
public:
    explicit StderrToFile(const QString& file)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// A server that refuses says why, in its own words, in the line before the
// outcome; what the program sends (the login) is in no line and on no
// output, even when the server repeats it.
TEST_F(MailTest, ARefusalCarriesTheServersTextAndNeverThePassword)
{
    using Mode = SmtpSink::Mode;
    SmtpSink underTls(path(QStringLiteral("under-tls")), Mode::LoginOnlyUnderTls, QStringLiteral("meter"),
                      QStringLiteral("Pa55-secret"), QByteArray(kTestServerPem));
    SmtpSink echoing(path(QStringLiteral("echoing")), Mode::RefuseLoginEchoingIt, QStringLiteral("meter"),
                     QStringLiteral("Pa55-secret"));
    ASSERT_TRUE(underTls.started());
    ASSERT_TRUE(echoing.started());
    const QString connectFail = QStringLiteral("Send mail fail in connecting to SMTP.");
    const struct {
        const char* name;
        const SmtpSink* sink;
        bool login;
        const char* password;
        QStringList lines;
    } cases[] = {
        {"a login demanded, none set (530)", &underTls, false, "Pa55-secret",
         {QStringLiteral("Mail not sent: *530; the server said: 530 5.7.0 Authentication required"),
          QStringLiteral("Send mail failed.")}},
        {"a wrong password (535)", &underTls, true, "Wrong-secret",
         {QStringLiteral("Mail not sent: *; the server said: 535 5.7.8 Authentication credentials invalid"),
          connectFail}},
        {"a refusal that repeats the login", &echoing, true, "Pa55-secret",
         {QStringLiteral("Mail not sent: *; the server said: 535 (its text repeats the password)"), connectFail}},
    };
    {
        StderrToFile captured(path(QStringLiteral("stderr.txt")));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            useSink(*c.sink);
            form->Dati.AuthRequired = c.login;
            form->Dati.MailPassword = QString::fromLatin1(c.password);
            const int before = mark();
            form->SendMail(QStringLiteral("refused"), true, QString());
            ASSERT_TRUE(form->WaitForMails(20000));
            EXPECT_TRUE(LinesMatch(messagesSince(before), c.lines));
        }
    }
    EXPECT_EQ(underTls.count() + echoing.count(), 0);
    EXPECT_EQ(underTls.logins(), QStringLiteral("tls bad\n"));
    EXPECT_EQ(echoing.logins(), QStringLiteral("plain bad\n"));

    const QString output = QString::fromLatin1(readAll(path(QStringLiteral("stderr.txt"))));
    for (const QByteArray& password : {QByteArray("Pa55-secret"), QByteArray("Wrong-secret")}) {
        const QStringList forms{QString::fromLatin1(password), QString::fromLatin1(password.toBase64()),
                                QString::fromLatin1((QByteArray(1, '\0') + "meter" + QByteArray(1, '\0') + password).toBase64())};
        for (const QString& secret : forms) {
            SCOPED_TRACE(secret.toStdString());
            for (const QString& line : form->Memo1.lines()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            EXPECT_FALSE(output.contains(secret));
        }
    }
}

TEST(MailNames, PlainHostNamesAndSettings)
{
    struct {
        const char* name;
        bool plain;
    } hosts[] = {{"mx1.example.test", true}, {"mail-2.example.com.", true}, {"localhost", true},
                 {"", false},                {"-bad.example", false},       {"bad-.example", false},
                 {"under_score.test", false}, {"two..dots", false},         {"a b.test", false},
                 {"x.test\r\nDATA", false},  {"<x.test>", false},           {"mail.example.test/x", false}};
    for (const auto& h : hosts) EXPECT_EQ(IsPlainHostName(QString::fromLatin1(h.name)), h.plain) << h.name;
    EXPECT_FALSE(IsPlainHostName(QString(64, QLatin1Char('a')) + QStringLiteral(".test")));

    EXPECT_TRUE(IsLoopbackHost(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(IsLoopbackHost(QStringLiteral("127.3.2.1")));
    EXPECT_TRUE(IsLoopbackHost(QStringLiteral("::1")));
    EXPECT_TRUE(IsLoopbackHost(QStringLiteral("[::1]")));
    EXPECT_TRUE(IsLoopbackHost(QStringLiteral("LocalHost")));
    EXPECT_FALSE(IsLoopbackHost(QStringLiteral("192.168.1.10")));
    EXPECT_FALSE(IsLoopbackHost(QStringLiteral("localhost.example.com")));
    EXPECT_FALSE(IsLoopbackHost(QStringLiteral("mail.example.com")));

    EXPECT_TRUE(CheckMailAddressSetting(QStringLiteral("meter@example.test")).isEmpty());
    for (const char* bad : {"meter", "@example.test", "me ter@example.test", "a@b@example.test", "meter@",
                            "meter@bad_domain.test", "<meter@example.test>", "meter@example.test\n", "m\xc3\xa9ter@example.test"})
        EXPECT_FALSE(CheckMailAddressSetting(QString::fromLatin1(bad)).isEmpty()) << bad;
    for (const char* good : {"smtp.example.com", "127.0.0.1", "::1", "[::1]"})
        EXPECT_TRUE(CheckSmtpHostSetting(QString::fromLatin1(good)).isEmpty()) << good;
}

TEST(MailMessageText, EveryLineBreakBecomesCrLf)
{
    EXPECT_EQ(CrLfLines(QStringLiteral("a\r\nb\nc\rd\r\n\r\ne")), QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne"));
    MailMessage m;
    m.address = QStringLiteral("meter@example.test");
    m.subject = QStringLiteral("Message from Brackenmoor");
    m.text = QStringLiteral("one\ntwo");
    m.date = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0));
    const QByteArray wire = BuildMailMessage(m);
    // No bare LF anywhere on the wire.
    for (int i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\n') {
            ASSERT_TRUE(i > 0 && wire[i - 1] == '\r') << i;
        }
    }
    EXPECT_TRUE(wire.contains("\r\n\r\none\r\ntwo\r\n"));
}

} // namespace
