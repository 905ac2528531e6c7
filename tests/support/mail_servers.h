#pragma once
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <gtest/gtest.h>

// A real SMTP server on 127.0.0.1 (python3-aiosmtpd, started with Debian's
// python). Each mail it takes is written as mail-N.json in its folder: the
// envelope, the headers, whether a login was made, and every body part
// (file name and Base64 of the decoded bytes).
class SmtpSink {
public:
    enum class Mode {
        Accept,
        RefuseRecipient,      // 550 to RCPT TO
        LoginOnlyUnderTls,    // AUTH offered only after STARTTLS, and demanded before MAIL (530)
        RefuseLoginEchoingIt, // every login refused with a 535 that repeats the AUTH PLAIN data it got
    };
    // user non-empty: AUTH is offered (also without TLS, unless the mode says
    // otherwise) and this user and password are the only ones accepted; a
    // login is demanded only as the mode says.
    enum class Tls {
        StartTls,   // offered after EHLO
        Implicit,   // every connection begins with the TLS handshake (as on port 465)
        BrokenStartTls,   // offered after EHLO, but every handshake fails (no tlsPem needed)
    };
    // tlsPem (certificate and key) non-empty: TLS with it, as `tls` says.
    SmtpSink(const QString& folder, Mode mode = Mode::Accept, const QString& user = QString(),
             const QString& password = QString(), const QByteArray& tlsPem = QByteArray(), Tls tls = Tls::StartTls);
    ~SmtpSink();
    bool started() const { return started_; }
    quint16 port() const { return port_; }
    int count() const;
    // Mail number n (1 = first taken); empty when it has not come.
    QJsonObject mail(int n) const;
    // One line per login attempt: "tls"/"plain", then "good"/"bad".
    QString logins() const;
    // The decoded bytes of body part i of mail n.
    QByteArray part(int n, int i) const;

private:
    QString folder_;
    quint16 port_ = 0;
    bool started_ = false;
    std::unique_ptr<QProcess> process_;
};

// dnsmasq on a loopback port answering for the .test domain alone (names it
// does not know are NXDOMAIN). records: its own options, e.g.
// "--mx-host=example.test,mx1.example.test,10", "--host-record=mx1.example.test,127.0.0.1".
class DnsServer {
public:
    explicit DnsServer(const QStringList& records);
    ~DnsServer();
    bool started() const { return started_; }
    quint16 port() const { return port_; }

private:
    quint16 port_ = 0;
    bool started_ = false;
    std::unique_ptr<QProcess> process_;
};

// A test-only certificate and key for mail.example.test (self-signed, so it
// is in no system store), as an SmtpSink's tlsPem.
extern const char kTestServerPem[];

// A free TCP port on 127.0.0.1 (nothing listens there once it returns).
quint16 freeTcpPort();

// Event-log lines against patterns, one for one, in order; '*' in a pattern
// stands for any text (curl's own wording of a failure varies by version).
testing::AssertionResult LinesMatch(const QStringList& lines, const QStringList& patterns);
