#include "support/mail_servers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "support/test_env.h"

namespace {

const char kSinkScript[] = R"PY(
import base64, email, email.policy, json, logging, os, ssl, sys, threading, warnings
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

folder, port, mode, user, password, pem = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
implicit_tls = sys.argv[7] == 'implicit'
broken_tls = sys.argv[7] == 'broken'

def encrypted(server, session):
    # STARTTLS marks the session; a connection that began in TLS only its transport.
    return session.ssl is not None or server.transport.get_extra_info('ssl_object') is not None
count = 0
lock = threading.Lock()
# Refused handshakes are expected in the tests; keep their tracebacks quiet.
logging.getLogger('mail.log').setLevel(logging.CRITICAL)
warnings.filterwarnings('ignore')

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == 'refuse-rcpt':
            return '550 5.1.1 No such mailbox'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        global count
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.compat32)
        parts = []
        for p in msg.walk():
            if p.is_multipart():
                continue
            data = p.get_payload(decode=True) or b''
            parts.append({'name': p.get_filename(), 'type': p.get_content_type(),
                          'data': base64.b64encode(data).decode()})
        login = session.auth_data if session.authenticated else None
        if isinstance(login, bytes):
            login = login.decode()
        info = {'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
                'from': msg['From'], 'to': msg['To'], 'subject': msg['Subject'],
                'mailer': msg['X-Mailer'], 'login': login, 'tls': encrypted(server, session), 'parts': parts}
        with lock:
            count += 1
            name = os.path.join(folder, 'mail-%d.json' % count)
            with open(name + '.tmp', 'w') as f:
                json.dump(info, f)
            os.rename(name + '.tmp', name)
        return '250 OK'

def authenticate(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == user.encode() and auth_data.password == password.encode() and mode != 'echo-login'
    with lock:
        with open(os.path.join(folder, 'logins'), 'a') as f:
            f.write('%s %s\n' % ('tls' if encrypted(server, session) else 'plain', 'good' if ok else 'bad'))
    if mode == 'echo-login':
        sent = base64.b64encode(b'\0' + auth_data.login + b'\0' + auth_data.password).decode()
        return AuthResult(success=False, handled=False, message='535 5.7.8 Refused: AUTH PLAIN ' + sent)
    return AuthResult(success=ok, handled=False, auth_data=user if ok else None)

kwargs = {}
if user:
    under_tls = mode == 'login-under-tls'
    kwargs = dict(authenticator=authenticate, auth_require_tls=under_tls, auth_required=under_tls)
if pem:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(pem)
    kwargs['ssl_context' if implicit_tls else 'tls_context'] = context
elif broken_tls:
    # STARTTLS offered, but without a certificate no handshake can succeed.
    kwargs['tls_context'] = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
controller = Controller(Handler(), hostname='127.0.0.1', port=port, **kwargs)
controller.start()
print('READY', flush=True)
sys.stdin.read()
controller.stop()
)PY";

bool waitForLine(QProcess& p, const QByteArray& text, int ms)
{
    QByteArray seen;
    return waitUntil(
        [&] {
            seen += p.readAllStandardOutput();
            return seen.contains(text) || p.state() == QProcess::NotRunning;
        },
        ms) &&
           seen.contains(text);
}

void stop(std::unique_ptr<QProcess>& p)
{
    if (!p || p->state() == QProcess::NotRunning) return;
    p->terminate();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
}

} // namespace

// A test-only certificate and key for mail.example.test (self-signed, so it
// is in no system store).
const char kTestServerPem[] = R"PEM(-----BEGIN CERTIFICATE-----
MIIBrTCCAVOgAwIBAgIUOBrLNJvi7bUjlzvkgWp5P/tfIN0wCgYIKoZIzj0EAwIw
HDEaMBgGA1UEAwwRbWFpbC5leGFtcGxlLnRlc3QwIBcNMjYxMjE2MTUwMzAyWhgP
MjEyNjExMjIxNTAzMDJaMBwxGjAYBgNVBAMMEW1haWwuZXhhbXBsZS50ZXN0MFkw
EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEQjWsRyDLIUggKFU/WfXI2z9a2oPW8P+8
EJPWtBRh4HCLIrhXHd3qkuDpSLP6aoZ6TdEPhCb2VRYhKjAQkuk+EKNxMG8wHQYD
VR0OBBYEFCbPAqALciAVF/vX4UvU/Ilewl6nMB8GA1UdIwQYMBaAFCbPAqALciAV
F/vX4UvU/Ilewl6nMA8GA1UdEwEB/wQFMAMBAf8wHAYDVR0RBBUwE4IRbWFpbC5l
eGFtcGxlLnRlc3QwCgYIKoZIzj0EAwIDSAAwRQIgIPampSU2R278YRDGMEQHpQhn
rD2nESUdihZ3DxLFVNkCIQDcqzs/WW5LA7hHM4ZpEgBVAVCaWCpjq/84Q7HWDWor
Nw==
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgdxzOANKzY3bGrUEU
jxvmOr7qkoTZICpyibR4AAtwtK+hRANCAARCNaxHIMshSCAoVT9Z9cjbP1rag9bw
/7wQk9a0FGHgcIsiuFcd3eqS4OlIs/pqhnpN0Q+EJvZVFiEqMBCS6T4Q
-----END PRIVATE KEY-----
)PEM";

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

SmtpSink::SmtpSink(const QString& folder, Mode mode, const QString& user, const QString& password,
                   const QByteArray& tlsPem, Tls tls)
    : folder_(folder)
{
    QDir().mkpath(folder_);
    const QString script = QDir(folder_).filePath(QStringLiteral("smtp_sink.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(kSinkScript);
    f.close();
    QString pemFile;
    if (!tlsPem.isEmpty()) {
        pemFile = QDir(folder_).filePath(QStringLiteral("server.pem"));
        QFile pf(pemFile);
        if (!pf.open(QIODevice::WriteOnly)) return;
        pf.write(tlsPem);
    }
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        port_ = freeTcpPort();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QStringLiteral("/usr/bin/python3"),
                        {script, folder_, QString::number(port_),
                         mode == Mode::RefuseRecipient        ? QStringLiteral("refuse-rcpt")
                         : mode == Mode::LoginOnlyUnderTls    ? QStringLiteral("login-under-tls")
                         : mode == Mode::RefuseLoginEchoingIt ? QStringLiteral("echo-login")
                                                              : QStringLiteral("accept"),
                         user, password, pemFile,
                         tls == Tls::Implicit       ? QStringLiteral("implicit")
                         : tls == Tls::BrokenStartTls ? QStringLiteral("broken")
                                                      : QStringLiteral("starttls")});
        started_ = process_->waitForStarted(5000) && waitForLine(*process_, "READY", 15000);
        if (!started_) stop(process_);
    }
}

SmtpSink::~SmtpSink()
{
    if (process_ && process_->state() != QProcess::NotRunning) process_->closeWriteChannel();   // ends sys.stdin.read()
    if (process_ && !process_->waitForFinished(3000)) stop(process_);
}

int SmtpSink::count() const
{
    int n = 0;
    while (QFile::exists(QDir(folder_).filePath(QStringLiteral("mail-%1.json").arg(n + 1)))) ++n;
    return n;
}

QJsonObject SmtpSink::mail(int n) const
{
    QFile f(QDir(folder_).filePath(QStringLiteral("mail-%1.json").arg(n)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString SmtpSink::logins() const
{
    QFile f(QDir(folder_).filePath(QStringLiteral("logins")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

QByteArray SmtpSink::part(int n, int i) const
{
    return QByteArray::fromBase64(mail(n)[QStringLiteral("parts")].toArray().at(i).toObject()[QStringLiteral("data")]
                                      .toString()
                                      .toLatin1());
}

DnsServer::DnsServer(const QStringList& records)
{
    // dnsmasq listens on the port for UDP and TCP alike: the port must be free
    // for both (the other tests' many loopback connections take TCP ports).
    for (int attempt = 0; attempt < 10 && !started_; ++attempt) {
        {
            QTcpServer tcp;
            QUdpSocket udp;
            if (!tcp.listen(QHostAddress::LocalHost, 0) || !udp.bind(QHostAddress::LocalHost, tcp.serverPort())) continue;
            port_ = udp.localPort();
        }
        QStringList args{QStringLiteral("--no-daemon"),
                         QStringLiteral("--port=%1").arg(port_),
                         QStringLiteral("--listen-address=127.0.0.1"),
                         QStringLiteral("--bind-interfaces"),
                         QStringLiteral("--no-resolv"),
                         QStringLiteral("--no-hosts"),
                         QStringLiteral("--conf-file=/dev/null"),
                         QStringLiteral("--pid-file="),
                         QStringLiteral("--local=/test/")};
        args += records;
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(QStringLiteral("/usr/sbin/dnsmasq"), args);
        if (!process_->waitForStarted(5000)) continue;
        // dnsmasq says "started" once its sockets are bound; one that finds
        // the port taken (by any other program meanwhile) ends instead.
        started_ = waitForLine(*process_, "dnsmasq: started", 10000) && process_->state() == QProcess::Running;
        if (!started_) stop(process_);
    }
}

DnsServer::~DnsServer() { stop(process_); }

testing::AssertionResult LinesMatch(const QStringList& lines, const QStringList& patterns)
{
    bool same = lines.size() == patterns.size();
    for (qsizetype i = 0; same && i < lines.size(); ++i) {
        QString re = QRegularExpression::escape(patterns[i]);
        re.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
        same = QRegularExpression(QRegularExpression::anchoredPattern(re)).match(lines[i]).hasMatch();
    }
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "lines:\n  " << lines.join(QStringLiteral("\n  ")).toStdString()
                                       << "\npatterns:\n  " << patterns.join(QStringLiteral("\n  ")).toStdString();
}
