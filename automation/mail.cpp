// Every mail of the program: checked and built here on the GUI thread, sent
// by the mail worker, its lines logged here when it reports back.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/clock.h"
#include "core/form1.h"
#include "core/text_codec.h"
#include "automation/curl_mail_sender.h"
#include "automation/mail_message.h"
#include "automation/mail_names.h"
#include "automation/mail_queue.h"

// Defined here, where MailQueue is a complete type, so the deleter can run its destructor, which
// stops and joins the worker thread.
void TForm1::MailQueueDeleter::operator()(MailQueue* queue) const { delete queue; }

void TForm1::SetMailSender(std::unique_ptr<MailSender> sender)
{
    // reset destroys any earlier queue, whose destructor cuts its mail under way short and drops
    // its queued mails without reporting them.
    Mailer.reset(new MailQueue(std::move(sender)));
    // The interactive flag is not needed for progress lines: every step goes to the event log
    // alike.
    Mailer->onStep = [this](MailStep step, bool) { RelayDirectSMTPStatus(step); };
    Mailer->onFinished = [this](const MailResult& result, bool interactive) { MailFinished(result, interactive); };
}

// True with no queue yet, since then no mail can be pending.
bool TForm1::WaitForMails(int ms) { return !Mailer || Mailer->waitIdle(ms); }

void TForm1::EndMails(int ms)
{
    // Without a queue no mail was ever queued, so there is nothing to end or log.
    if (!Mailer) return;
    // The end's save has written the day's event log already: once more
    // with the mails' lines.
    if (Mailer->finish(ms) > 0 && Dati.LogEvent) SaveEventLog();
}

int TForm1::SendMail(const QString& text, bool interactive, const QString& attachment)
{
    // Only set here; MailFinished clears it when an interactive mail's outcome comes back.
    if (interactive) MailInteractive = true;

    // Settings that cannot go on the wire end the mail before any connection.
    QString refusal = CheckMailAddressSetting(Dati.Address);
    // For direct delivery host and port are not checked, and the job keeps port 25.
    bool portOk = true;
    int port = 25;
    if (refusal.isEmpty() && !Dati.Useinternal) {
        refusal = CheckSmtpHostSetting(Dati.Smtp);
        // Example: " 587 " trims to 587 and passes; "0", "70000" or "abc" fail the range or the
        // parse.
        port = Dati.MailPort.trimmed().toInt(&portOk);
        portOk = portOk && port > 0 && port < 65536;
    }
    if (!refusal.isEmpty() || !portOk) {
        if (!refusal.isEmpty()) LogEvent(refusal);
        // A refused setting is reported like any outcome, so an interactive caller still gets
        // testMailFinished; returning 0 says nothing was queued.
        MailFinished({MailOutcome::ConnectFailed, QString()}, interactive);
        return 0;
    }

    MailMessage message;
    message.address = Dati.Address;
    message.subject = QStringLiteral("Message from Brackenmoor");
    message.text = text;
    message.date = platform().clock->now();
    if (Dati.Useinternal) message.mailer = "Fenwright Relay service";
    // A missing or unreadable attachment is left out without a word.
    if (!attachment.isEmpty() && QFileInfo(attachment).isFile()) {
        QFile file(attachment);
        if (file.open(QIODevice::ReadOnly)) {
            message.attachmentData = file.readAll();
            message.attachmentName = QFileInfo(attachment).fileName();
        }
    }

    MailJob job;
    job.address = Dati.Address;
    job.message = BuildMailMessage(message);
    job.direct = Dati.Useinternal;
    job.host = Dati.Smtp;
    job.port = port;
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    // Names the mail if it ends NotSent: "Alarm\r\nDetails" gives "Alarm", kept to 80 by
    // leftChars.
    job.firstLine = textcodec::leftChars(text.section(lineBreak, 0, 0).trimmed(), 80);
    // Login data only for a mail that asks for it: never left over from an earlier one.
    job.login = Dati.AuthRequired;
    if (job.login) {
        job.user = Dati.Username;
        job.password = Dati.MailPassword;
    }
    // Made on first use on this thread, so the queued calls of deliver, and with them every
    // callback, run on the GUI thread.
    if (!Mailer) SetMailSender(std::make_unique<CurlMailSender>(MailOptions));
    // Always queued: the outcome comes back later through MailFinished, never from this call.
    Mailer->enqueue(std::move(job), interactive);
    return 1;
}

void TForm1::RelayDirectSMTPStatus(MailStep step)
{
    // The queue passes only the steps the sender reports, which come from direct delivery.
    switch (step) {
    case MailStep::Resolving:
        LogEvent(QStringLiteral("Resolving Mail Servers"));
        break;
    case MailStep::Sending:
        LogEvent(QStringLiteral("Sending Message..."));
        break;
    }
}

void TForm1::MailFinished(const MailResult& result, bool interactive)
{
    QString line, shown;
    switch (result.outcome) {
    case MailOutcome::Sent:
        line = QStringLiteral("Send mail Success.");
        shown = QStringLiteral("Success!");
        break;
    case MailOutcome::ConnectFailed:
        line = QStringLiteral("Send mail fail in connecting to SMTP.");
        shown = QStringLiteral("Failed in connecting to SMTP.");
        break;
    case MailOutcome::SendFailed:
        line = QStringLiteral("Send mail failed.");
        shown = QStringLiteral("Failed.");
        break;
    case MailOutcome::RelaySent:
        line = QStringLiteral("Success!!");
        shown = QStringLiteral("Success!");
        break;
    case MailOutcome::RelayFailed:
        line = QStringLiteral("Error Sending Message...");
        shown = QStringLiteral("Failed.");
        break;
    case MailOutcome::WrongAddress:
        line = QStringLiteral("Wrong Address.");
        shown = line;
        break;
    case MailOutcome::NotSent:
        line = result.note.isEmpty() ? QStringLiteral("Mail not sent: the program ended first.")
                                     : QStringLiteral("Mail not sent: the program ended first: ") + result.note;
        shown = QStringLiteral("Failed.");
        break;
    }
    // NotSent folds the note into its own line instead of logging it separately.
    if (!result.note.isEmpty() && result.outcome != MailOutcome::NotSent) LogEvent(result.note);
    LogEvent(line);
    // Only an interactive mail's outcome reaches the window and clears the flag.
    if (interactive) {
        MailInteractive = false;
        emit testMailFinished(shown);
    }
}
