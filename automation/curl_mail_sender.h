#pragma once
#include <atomic>

#include "automation/mail_sender.h"

// How one SMTP conversation uses TLS (see MailTlsFor).
struct MailTls {
    enum class Use { None, Try, Required } use = Use::Try;
    bool verifyCertificate = true;   // against the system's store (or the test's CA file)
    bool plainRetry = false;         // a failed TLS handshake is tried once more in plain text
};

// The TLS rule of a conversation:
//  - Port 465 is TLS from the start.
//  - A password goes only over TLS with a certificate that verifies, or to a
//    loopback address.
//  - On a loopback address nothing crosses a network: STARTTLS is used when
//    offered (so a server that offers its login only under TLS gets it
//    there), any certificate is taken (a local relay's is often self-made),
//    and, port 465 aside, a server without TLS or whose handshake fails gets
//    the mail and the login in plain text.
//  - Without a password (a relay without login, direct delivery to a mail
//    exchanger) STARTTLS is used when offered, without asking for a
//    certificate that verifies, as mail servers do among themselves; a failed
//    handshake is tried once more in plain text.
MailTls MailTlsFor(bool password, bool loopback, bool implicitTls);

// Sends mail with libcurl: through the SMTP server of the settings, or by
// direct delivery to the recipient's mail exchangers.
//  - Only the smtp and smtps protocols; no proxy.
//  - TLS as MailTlsFor says; a password never goes where it would go
//    unencrypted over a network: the mail fails before the login.
//  - Every mail is a fresh connection with its own login data (none unless
//    the job asks for a login).
//  - The server's replies are read through curl's debug function, so that a
//    failure line can say what the server answered: only the lines that come
//    in, only the last reply, bounded, and never what goes out (AUTH carries
//    the password); a reply that repeats the password is logged by its code
//    alone. Nothing else is traced.
class CurlMailSender : public MailSender {
public:
    explicit CurlMailSender(const MailTransportOptions& options);
    MailResult send(const MailJob& job, const std::function<void(MailStep)>& step) override;
    void cancel() override { cancelled_ = true; }

    struct Transfer;   // one SMTP conversation (curl_mail_sender.cpp)

private:
    MailResult sendSmtp(const MailJob& job);
    MailResult sendDirect(const MailJob& job, const std::function<void(MailStep)>& step);

    MailTransportOptions options_;
    std::atomic<bool> cancelled_{false};
};
