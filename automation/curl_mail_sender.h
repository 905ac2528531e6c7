#pragma once
#include <atomic>

#include "automation/mail_sender.h"

// Sends mail with libcurl: through the SMTP server of the settings, or by
// direct delivery to the recipient's mail exchangers.
//  - Only the smtp and smtps protocols; no proxy.
//  - Port 465 is TLS from the start; on other ports STARTTLS is used when the
//    server offers it (not to a loopback server). Certificates are checked
//    against the system's store.
//  - A password goes only over an encrypted connection, or to a loopback
//    address; otherwise the mail fails before the login.
//  - Every mail is a fresh connection with its own login data (none unless
//    the job asks for a login), and nothing is ever traced.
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
