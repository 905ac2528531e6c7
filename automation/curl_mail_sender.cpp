#include "automation/curl_mail_sender.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "automation/mail_names.h"
#include "automation/mx_lookup.h"

namespace {

std::once_flag curlInit;

QByteArray urlHost(const QString& host)
{
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return "[" + host.toLatin1() + "]";
    return host.toLatin1();
}

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
    bool begun = false;   // the server asked for the message
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    up->begun = true;
    const qsizetype left = up->data->size() - up->pos;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    if (n > 0) std::memcpy(buffer, up->data->constData() + up->pos, size_t(n));
    up->pos += n;
    return size_t(n);
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;   // non-zero aborts
}

// The server's replies, kept for the failure line. curl hands its debug
// function what comes in and what goes out; only the server's own lines are
// kept, never a byte we send (AUTH carries the password).
struct ServerReplies {
    static constexpr qsizetype maxReply = 300;   // bytes of one reply kept: a server cannot fill the log
    // The login's password as AUTH PLAIN or LOGIN sends it: a reply that
    // repeats one of these is kept by its code alone.
    QList<QByteArray> secrets;
    QByteArray current, last;   // the reply being read and the last whole one, lines joined
    bool currentRepeats = false, lastRepeats = false;   // ... repeats a secret
    bool quitting = false;   // QUIT has gone out: its reply is no reason

    ServerReplies(const QByteArray& user, const QByteArray& password)
    {
        if (password.isEmpty()) return;
        QByteArray plainAuth = QByteArray(1, '\0') + user + QByteArray(1, '\0') + password;
        secrets = {password, password.toBase64(), plainAuth.toBase64()};
        plainAuth.fill('\0');
    }
    ~ServerReplies()
    {
        for (QByteArray& secret : secrets) secret.fill('\0');
    }

    void take(const char* data, size_t size)
    {
        const QList<QByteArray> lines = QByteArray(data, qsizetype(size)).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty()) continue;
            for (const QByteArray& secret : secrets) currentRepeats = currentRepeats || line.contains(secret);
            // "250-..." goes on, "250 ..." (or a bare code) ends the reply.
            const bool more = line.size() > 3 && line[3] == '-';
            if (!current.isEmpty()) line = " " + line.mid(4);   // the code once
            current += line.left(std::max<qsizetype>(0, maxReply - current.size()));
            if (!more) {
                last = current;
                lastRepeats = currentRepeats;
                current.clear();
                currentRepeats = false;
            }
        }
    }
    // The last reply when it refused something (4xx, 5xx), as a log line's
    // text; else empty.
    QString refusal() const
    {
        if (!last.startsWith('4') && !last.startsWith('5')) return QString();
        if (lastRepeats) return QString::fromLatin1(last.left(3)) + QStringLiteral(" (its text repeats the password)");
        QString text = QString::fromUtf8(last).simplified();
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        return text;
    }
};

int debugLine(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* replies = static_cast<ServerReplies*>(user);
    if (type == CURLINFO_HEADER_IN && !replies->quitting) replies->take(data, size);
    // curl says QUIT after a refusal too: the reason is the reply before it.
    // Only the command's name is looked at, nothing of it is kept.
    if (type == CURLINFO_HEADER_OUT && size >= 4 && strncasecmp(data, "QUIT", 4) == 0) replies->quitting = true;
    return 0;
}

} // namespace

// One SMTP conversation and what came of it.
struct CurlMailSender::Transfer {
    CURLcode code = CURLE_FAILED_INIT;
    long response = 0;          // the last SMTP reply code
    bool sending = false;       // past greeting, EHLO, TLS and login: the mail itself was refused or cut
    bool recipientRefused = false;
    QString error;              // curl's own text of a failure, and the server's refusal when it gave one

    bool permanent() const { return response >= 500 && response < 600; }
    // The TLS handshake failed: nothing was said after it.
    bool handshakeFailed() const { return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CIPHER; }

    // url: smtp[s]://host:port; resolve: "host:port:addr,..." entries.
    void run(const MailJob& job, const QByteArray& url, const QStringList& resolve, const MailTls& tls,
             const MailTransportOptions& options, std::atomic<bool>* cancelled)
    {
        const long useSsl = tls.use == MailTls::Use::Required ? CURLUSESSL_ALL
                            : tls.use == MailTls::Use::Try    ? CURLUSESSL_TRY
                                                              : CURLUSESSL_NONE;
        CURL* curl = curl_easy_init();
        if (!curl) {
            error = QString::fromUtf8(curl_easy_strerror(code));
            return;
        }
        char buffer[CURL_ERROR_SIZE] = {};
        const QByteArray from = "<" + job.address.toLatin1() + ">";
        curl_slist* rcpt = curl_slist_append(nullptr, from.constData());
        curl_slist* resolveList = nullptr;
        for (const QString& entry : resolve) resolveList = curl_slist_append(resolveList, entry.toLatin1().constData());
        curl_slist* connectToList = nullptr;
        for (const QString& entry : options.connectTo)
            connectToList = curl_slist_append(connectToList, entry.toLatin1().constData());
        const QByteArray caFile = options.caFile.toLocal8Bit();
        Upload upload{&job.message};
        const QByteArray user = job.user.toUtf8();
        QByteArray password = job.password.toUtf8();
        ServerReplies replies(user, password);

        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_PROXY, "");   // never through a proxy of the environment
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, buffer);
        curl_easy_setopt(curl, CURLOPT_USE_SSL, useSsl);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, tls.verifyCertificate ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, tls.verifyCertificate ? 2L : 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.transferTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.message.size()));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancelled);
        // Verbose only so that the debug function sees the server's lines;
        // with a debug function set, curl writes nothing to stderr.
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, debugLine);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &replies);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // A transfer cut during the server's name lookup does not wait for
        // that lookup (the system's resolver may take many seconds): the end
        // of the program must not.
        curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
        if (resolveList) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolveList);
        if (connectToList) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectToList);
        if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        if (job.login) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }

        code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
        if (code != CURLE_OK) {
            // One event-log line: control characters out, and never longer
            // than curl's buffer and the kept reply.
            error = QString::fromUtf8(buffer[0] ? buffer : curl_easy_strerror(code), -1);
            error = error.left(CURL_ERROR_SIZE).simplified();
            error.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
            const QString refusal = replies.refusal();
            if (!refusal.isEmpty()) error += QStringLiteral("; the server said: ") + refusal;
        }
        recipientRefused = code != CURLE_OK && std::strncmp(buffer, "RCPT failed", 11) == 0;
        sending = upload.begun || recipientRefused || std::strncmp(buffer, "MAIL failed", 11) == 0 ||
                  std::strncmp(buffer, "DATA failed", 11) == 0;

        curl_easy_cleanup(curl);
        curl_slist_free_all(rcpt);
        curl_slist_free_all(resolveList);
        curl_slist_free_all(connectToList);
        password.fill('\0');
    }
};

MailTls MailTlsFor(bool password, bool loopback, bool implicitTls)
{
    MailTls tls;
    if (implicitTls) {
        tls.use = MailTls::Use::Required;
        tls.verifyCertificate = password && !loopback;
    } else if (password && !loopback) {
        tls.use = MailTls::Use::Required;
    } else {
        tls.use = MailTls::Use::Try;
        tls.verifyCertificate = false;
        tls.plainRetry = true;
    }
    return tls;
}

namespace {

// One conversation by the TLS rule, with its one retry in plain text.
CurlMailSender::Transfer converse(const MailJob& job, const QByteArray& url, const QStringList& resolve,
                                  const MailTls& tls, const MailTransportOptions& options,
                                  std::atomic<bool>* cancelled)
{
    CurlMailSender::Transfer t;
    t.run(job, url, resolve, tls, options, cancelled);
    if (!tls.plainRetry || !t.handshakeFailed() || cancelled->load()) return t;
    MailTls plain = tls;
    plain.use = MailTls::Use::None;
    plain.plainRetry = false;
    CurlMailSender::Transfer again;
    again.run(job, url, resolve, plain, options, cancelled);
    return again;
}

} // namespace

CurlMailSender::CurlMailSender(const MailTransportOptions& options) : options_(options)
{
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailResult CurlMailSender::send(const MailJob& job, const std::function<void(MailStep)>& step)
{
    return job.direct ? sendDirect(job, step) : sendSmtp(job);
}

MailResult CurlMailSender::sendSmtp(const MailJob& job)
{
    if (cancelled_) return {MailOutcome::ConnectFailed, QString()};
    const bool implicitTls = job.port == 465;
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") + urlHost(job.host) + ":" +
                           QByteArray::number(job.port);
    const bool loopback = IsLoopbackHost(job.host);
    const bool mustEncrypt = job.login && !loopback;
    const MailTls tls = MailTlsFor(job.login, loopback, implicitTls);

    const Transfer t = converse(job, url, options_.resolve, tls, options_, &cancelled_);
    if (t.code == CURLE_OK) return {MailOutcome::Sent, QString()};
    if (t.code == CURLE_USE_SSL_FAILED && mustEncrypt)
        return {MailOutcome::ConnectFailed,
                QStringLiteral("Mail not sent: the SMTP server offers no encryption, and the password is never sent "
                               "unencrypted.")};
    return {t.sending ? MailOutcome::SendFailed : MailOutcome::ConnectFailed, QStringLiteral("Mail not sent: ") + t.error};
}

MailResult CurlMailSender::sendDirect(const MailJob& job, const std::function<void(MailStep)>& step)
{
    step(MailStep::Resolving);
    const QString domain = MailDomain(job.address);
    const MxLookupResult found = LookupMailExchangers(domain, options_.nameServer, options_.nameServerPort,
                                                      options_.maxExchangers, &cancelled_);
    switch (found.status) {
    case MxLookupResult::Found:
        break;
    case MxLookupResult::NoDomain:
        return {MailOutcome::RelayFailed, QStringLiteral("Mail domain not found: ") + domain};
    case MxLookupResult::NoServer:
        return {MailOutcome::RelayFailed, QStringLiteral("No mail server found for ") + domain};
    case MxLookupResult::Failed:
        return {MailOutcome::RelayFailed, QStringLiteral("The name server did not answer for ") + domain};
    }

    step(MailStep::Sending);
    QStringList errors;   // each exchanger tried, with curl's text
    for (const MailExchanger& mx : found.exchangers) {
        if (cancelled_) break;
        const QByteArray hostPort = mx.name.toLatin1() + ":" + QByteArray::number(options_.exchangerPort);
        QByteArray resolve = hostPort + ":";
        for (int i = 0; i < mx.addresses.size(); ++i)
            resolve += (i ? "," : "") + urlHost(mx.addresses[i]);   // the name server's answer, not the machine's
        MailJob plain = job;   // a relay never logs in
        plain.login = false;
        plain.user.clear();
        plain.password.clear();
        const Transfer t = converse(plain, "smtp://" + hostPort, {QString::fromLatin1(resolve)},
                                   MailTlsFor(false, false, false), options_, &cancelled_);
        if (t.code == CURLE_OK) return {MailOutcome::RelaySent, QString()};
        if (t.recipientRefused && t.permanent()) return {MailOutcome::WrongAddress, QString()};
        errors << mx.name + QStringLiteral(": ") + t.error;
        // A permanent refusal holds for every exchanger of the domain; anything
        // else (no connection, a temporary failure) tries the next one.
        if (t.sending && t.permanent()) break;
    }
    if (errors.isEmpty()) return {MailOutcome::RelayFailed, QString()};
    return {MailOutcome::RelayFailed, QStringLiteral("Mail not sent: ") + errors.join(QStringLiteral("; "))};
}
