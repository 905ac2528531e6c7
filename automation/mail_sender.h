#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// One mail as the worker sends it: the finished message and where it goes.
// Everything here was checked on the GUI thread before the job was queued.
struct MailJob {
    QString address;          // sender and recipient
    QByteArray message;       // the whole message, headers and body, lines ending in CR LF
    bool direct = false;      // direct delivery to the recipient's mail exchanger
    // SMTP server (direct off)
    QString host;
    int port = 25;
    bool login = false;       // log in; the user name and password below are set only then
    QString user;
    QString password;
    QString firstLine;        // the text's first line, naming the mail in a line that says it never went
};

// Progress lines of a direct delivery, in the order they happen.
enum class MailStep { Resolving, Sending };

// How a mail ended. Each mail has exactly one.
enum class MailOutcome {
    Sent,            // SMTP server took it
    ConnectFailed,   // SMTP server not reached, not spoken to, or login refused
    SendFailed,      // SMTP server refused the message
    RelaySent,       // direct delivery: an exchanger took it
    RelayFailed,     // direct delivery: no exchanger took it
    WrongAddress,    // direct delivery: the recipient was refused
    NotSent,         // the program ended before the mail went out
};

struct MailResult {
    MailOutcome outcome = MailOutcome::ConnectFailed;
    // A line that says why, for the cases a user must act on (logged before
    // the outcome line); empty for the plain outcomes. NotSent: the mail's
    // MailJob::firstLine, which its one line names.
    QString note;
};

// Where the mail connects and how long it may take. The name server and the
// exchanger's port are set by tests; the program uses the defaults.
struct MailTransportOptions {
    QString nameServer;              // IPv4 address; empty: the machine's resolver settings
    quint16 nameServerPort = 53;
    quint16 exchangerPort = 25;      // SMTP port of a mail exchanger
    int connectTimeoutMs = 20000;
    int transferTimeoutMs = 120000;
    int maxExchangers = 3;           // exchangers tried per mail, in preference order
    // Tests only: fixed addresses for the SMTP server's name ("host:port:address",
    // as curl's resolve list), another place to connect to for a host and port
    // ("host:port:address:port", as curl's connect-to list; a test cannot bind
    // port 465) and a CA file in place of the system's store.
    QStringList resolve;
    QStringList connectTo;
    QString caFile;
};

// Sends one mail, blocking; runs on the mail worker thread.
class MailSender {
public:
    virtual ~MailSender() = default;
    // `step` reports the progress of a direct delivery (worker thread).
    virtual MailResult send(const MailJob& job, const std::function<void(MailStep)>& step) = 0;
    // Any thread: ends a send under way as soon as it can (the program closes).
    virtual void cancel() = 0;
};
