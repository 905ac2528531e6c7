// Direct delivery: the recipient domain's mail exchangers from a local name
// server (dnsmasq on a loopback port), the mail to a local SMTP server.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QUdpSocket>

#include "automation/mx_lookup.h"
#include "support/automation_fixture.h"
#include "support/mail_servers.h"

namespace {

// The status lines the tests expect, in this order, before a direct send's outcome; whole
// messages() lists are compared against them.
const QString kResolving = QStringLiteral("Resolving Mail Servers");
const QString kSending = QStringLiteral("Sending Message...");

// Fixture for direct delivery: SetUp selects that mode, startDns points the lookups at a local
// name server, and sendAndWait sends one mail and waits until the connection made in SetUp has
// appended its outcome.
class DirectMailTest : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        form->Dati.Useinternal = true;
        // The relay host and login get non-empty values so that the tests can show direct delivery
        // ignores them: each delivered mail is checked to carry no login.
        form->Dati.Smtp = QStringLiteral("not used for direct delivery\r\n");
        form->Dati.AuthRequired = true;   // a relay never logs in
        form->Dati.Username = QStringLiteral("meter");
        form->Dati.MailPassword = QStringLiteral("Pa55-secret");
        // Bounds each connect to 3 s and each transfer to 6 s, so that a failing exchanger ends
        // well inside the 30 s that sendAndWait waits.
        form->MailOptions.connectTimeoutMs = 3000;
        form->MailOptions.transferTimeoutMs = 6000;
        QObject::connect(form.get(), &TForm1::testMailFinished, [this](const QString& o) { outcomes << o; });
    }
    // dnsmasq with the records; mail exchangers listen on the sink's port.
    void startDns(const QStringList& records, quint16 smtpPort)
    {
        dns = std::make_unique<DnsServer>(records);
        ASSERT_TRUE(dns->started());
        form->MailOptions.nameServer = QStringLiteral("127.0.0.1");
        form->MailOptions.nameServerPort = dns->port();
        // The mail goes to this port on each resolved exchanger address, so the exchanger names
        // only need to resolve to loopback addresses.
        form->MailOptions.exchangerPort = smtpPort;
    }
    void sendAndWait(const QString& address)
    {
        form->Dati.Address = address;
        // A return of 1 only means the mail was taken; the outcome arrives later, and WaitForMails
        // then gives the worker up to 5 s to finish before the sink and the log are checked.
        EXPECT_EQ(form->SendMail(QStringLiteral("This is a test message."), true, QString()), 1);
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 30000));
        EXPECT_TRUE(form->WaitForMails(5000));
    }
    std::unique_ptr<DnsServer> dns;
    QStringList outcomes;
};

TEST_F(DirectMailTest, DeliversToTheExchangersInPreferenceOrder)
{
    SmtpSink sink(path(QStringLiteral("sink")));
    ASSERT_TRUE(sink.started());
    // The preferred exchanger has nothing listening; the next one takes the mail.
    startDns({QStringLiteral("--mx-host=example.test,mx2.example.test,20"),
              QStringLiteral("--mx-host=example.test,mx1.example.test,10"),
              QStringLiteral("--host-record=mx1.example.test,127.0.0.2"),
              QStringLiteral("--host-record=mx2.example.test,127.0.0.1")},
             sink.port());
    // mx1 is listed second yet tried first because its preference, 10, is lower than mx2's 20.
    sendAndWait(QStringLiteral("meter@example.test"));

    // The log's success line ends in two exclamation marks, the outcome in one; the failed try at
    // mx1 adds no line of its own.
    EXPECT_EQ(messages(), QStringList({kResolving, kSending, QStringLiteral("Success!!")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Success!")});
    ASSERT_EQ(sink.count(), 1);
    const QJsonObject mail = sink.mail(1);
    // The envelope sender and the single recipient are both the recipient address, and no login
    // happens although AuthRequired is set.
    EXPECT_EQ(mail[QStringLiteral("mail_from")].toString(), QStringLiteral("meter@example.test"));
    EXPECT_EQ(mail[QStringLiteral("rcpt_tos")].toArray(), QJsonArray({QStringLiteral("meter@example.test")}));
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("Message from Brackenmoor"));
    EXPECT_EQ(mail[QStringLiteral("mailer")].toString(), QStringLiteral("Fenwright Relay service"));
    EXPECT_TRUE(mail[QStringLiteral("login")].isNull());
}

// Mail exchangers among themselves: STARTTLS when offered, whatever the
// certificate, and plain text when the handshake fails.
TEST_F(DirectMailTest, AnExchangerWithAnUnverifiableCertificateOrAFailingHandshakeTakesTheMail)
{
    // Each case gives the sink's certificate, its STARTTLS behaviour and whether the delivered
    // mail should arrive encrypted; the failing case has no certificate.
    const struct {
        const char* name;
        QByteArray pem;
        SmtpSink::Tls tls;
        bool encrypted;
    } cases[] = {
        {"self-signed certificate", QByteArray(kTestServerPem), SmtpSink::Tls::StartTls, true},
        {"failing handshake", QByteArray(), SmtpSink::Tls::BrokenStartTls, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpSink sink(path(QString::fromLatin1(c.name)), SmtpSink::Mode::Accept, QString(), QString(), c.pem, c.tls);
        ASSERT_TRUE(sink.started());
        startDns({QStringLiteral("--mx-host=example.test,mx1.example.test,10"),
                  QStringLiteral("--host-record=mx1.example.test,127.0.0.1")},
                 sink.port());
        form->Mailer.reset();   // the next mail starts the worker with these options
        // Clearing outcomes and taking a mark keeps each case's checks to its own lines; the sink
        // is new per case, so its count is again 1.
        outcomes.clear();
        const int before = mark();
        sendAndWait(QStringLiteral("meter@example.test"));
        EXPECT_EQ(messagesSince(before), QStringList({kResolving, kSending, QStringLiteral("Success!!")}));
        ASSERT_EQ(sink.count(), 1);
        // Both cases log Success!!, so only the sink's tls flag tells the encrypted delivery from
        // the plain-text fallback.
        EXPECT_EQ(sink.mail(1)[QStringLiteral("tls")].toBool(), c.encrypted);
        EXPECT_TRUE(sink.mail(1)[QStringLiteral("login")].isNull());
    }
}

TEST_F(DirectMailTest, DomainWithoutMxRecordTakesMailAtItsOwnAddress)
{
    SmtpSink sink(path(QStringLiteral("sink")));
    ASSERT_TRUE(sink.started());
    // plain.test has only an address record, and the mail still reaches the sink there.
    startDns({QStringLiteral("--host-record=plain.test,127.0.0.1")}, sink.port());
    sendAndWait(QStringLiteral("meter@plain.test"));
    EXPECT_EQ(messages(), QStringList({kResolving, kSending, QStringLiteral("Success!!")}));
    EXPECT_EQ(sink.count(), 1);
}

TEST_F(DirectMailTest, UnknownDomainFails)
{
    // The log shows no sending step: the lookup already fails, and its line names the domain.
    startDns({QStringLiteral("--host-record=plain.test,127.0.0.1")}, freeTcpPort());
    sendAndWait(QStringLiteral("meter@nosuch.test"));
    EXPECT_EQ(messages(), QStringList({kResolving, QStringLiteral("Mail domain not found: nosuch.test"),
                                       QStringLiteral("Error Sending Message...")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Failed.")});
}

TEST_F(DirectMailTest, RefusedRecipientIsTheOneOutcome)
{
    // The sink refuses the recipient, so nothing is stored and the same Wrong Address. text is
    // both the log line and the outcome.
    SmtpSink sink(path(QStringLiteral("sink")), SmtpSink::Mode::RefuseRecipient);
    ASSERT_TRUE(sink.started());
    // Two exchangers: a refused recipient is final, the second is not tried.
    startDns({QStringLiteral("--mx-host=example.test,mx1.example.test,10"),
              QStringLiteral("--mx-host=example.test,mx2.example.test,20"),
              QStringLiteral("--host-record=mx1.example.test,127.0.0.1"),
              QStringLiteral("--host-record=mx2.example.test,127.0.0.1")},
             sink.port());
    sendAndWait(QStringLiteral("nobody@example.test"));
    EXPECT_EQ(messages(), QStringList({kResolving, kSending, QStringLiteral("Wrong Address.")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Wrong Address.")});
    EXPECT_EQ(sink.count(), 0);
}

TEST_F(DirectMailTest, NoExchangerAnswersFails)
{
    startDns({QStringLiteral("--mx-host=example.test,mx1.example.test,10"),
              QStringLiteral("--host-record=mx1.example.test,127.0.0.1")},
             freeTcpPort());
    sendAndWait(QStringLiteral("meter@example.test"));
    // The asterisks match any text, so the line must name the exchanger and mention connect
    // whatever error wording surrounds it.
    EXPECT_TRUE(LinesMatch(messages(), {kResolving, kSending, QStringLiteral("Mail not sent: mx1.example.test: *connect*"),
                                        QStringLiteral("Error Sending Message...")}));
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("Failed.")});
}

TEST(MxLookup, ExchangersInOrderAndOnlyPlainNames)
{
    DnsServer dns({QStringLiteral("--mx-host=many.test,c.many.test,30"),
                   QStringLiteral("--mx-host=many.test,a.many.test,10"),
                   QStringLiteral("--mx-host=many.test,b.many.test,20"),
                   QStringLiteral("--mx-host=many.test,d.many.test,40"),
                   QStringLiteral("--mx-host=many.test,noaddress.many.test,5"),
                   QStringLiteral("--host-record=a.many.test,127.0.0.1"),
                   QStringLiteral("--host-record=b.many.test,127.0.0.2,::1"),
                   QStringLiteral("--host-record=c.many.test,127.0.0.3"),
                   QStringLiteral("--host-record=d.many.test,127.0.0.4")});
    ASSERT_TRUE(dns.started());
    // noaddress has the lowest preference, 5, but no address record and is left out; d, at 40,
    // falls past the three returned, leaving a, b and c.
    const MxLookupResult r = LookupMailExchangers(QStringLiteral("many.test"), QStringLiteral("127.0.0.1"), dns.port(), 3);
    ASSERT_EQ(r.status, MxLookupResult::Found);
    QStringList names;
    for (const MailExchanger& mx : r.exchangers) names << mx.name;
    EXPECT_EQ(names, QStringList({QStringLiteral("a.many.test"), QStringLiteral("b.many.test"),
                                  QStringLiteral("c.many.test")}));
    EXPECT_EQ(r.exchangers[1].addresses, QStringList({QStringLiteral("127.0.0.2"), QStringLiteral("::1")}));

    EXPECT_EQ(LookupMailExchangers(QStringLiteral("nosuch.test"), QStringLiteral("127.0.0.1"), dns.port(), 3).status,
              MxLookupResult::NoDomain);
    // A domain name that is no plain host name is never asked for.
    EXPECT_EQ(LookupMailExchangers(QStringLiteral("bad_name.test"), QStringLiteral("127.0.0.1"), dns.port(), 3).status,
              MxLookupResult::NoDomain);
}

} // namespace

// The end gives the mails their time, then cuts the one under way: also one
// whose mail exchangers are being looked up at a name server that never
// answers (the resolver itself would wait seconds for each query).
TEST_F(DirectMailTest, TheEndCutsALookupAtANameServerThatNeverAnswers)
{
    QUdpSocket silent;   // takes the queries, answers none
    // Port 0 lets the system pick a free port; nothing ever reads the socket, so each query goes
    // unanswered.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    form->MailOptions.nameServer = QStringLiteral("127.0.0.1");
    form->MailOptions.nameServerPort = silent.localPort();
    form->Dati.Address = QStringLiteral("meter@example.test");
    EXPECT_EQ(form->SendMail(QStringLiteral("This is a test message."), true, QString()), 1);
    // Waiting for the resolving line makes EndMails arrive while the lookup is running, not before
    // the worker starts.
    ASSERT_TRUE(waitUntil([&] { return messages().contains(kResolving); }, 10000));

    constexpr int kWaitAtEndMs = 500;
    QElapsedTimer t;
    t.start();
    form->EndMails(kWaitAtEndMs);
    // EndMails must give up after its 500 ms and return within one more second.
    EXPECT_LT(t.elapsed(), kWaitAtEndMs + 1000);
    // The cut mail still reports exactly one outcome, and the message text appears once in the
    // log; on failure the whole log is printed.
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_EQ(messages().filter(QStringLiteral("This is a test message.")).size(), 1) << messages().join('\n').toStdString();
}
