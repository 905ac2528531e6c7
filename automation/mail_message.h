#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

// The parts of one mail of the program.
struct MailMessage {
    QString address;          // sender and recipient
    QString subject;
    QString text;             // the body; any line break becomes CR LF
    QString attachmentName;   // empty: no attachment
    QByteArray attachmentData;
    QByteArray mailer;        // X-Mailer header; empty: none
    QDateTime date;
};

// The message as it goes on the wire (before SMTP's dot-stuffing): headers
// and MIME parts, every line ending in CR LF. The attachment goes as Base64.
QByteArray BuildMailMessage(const MailMessage& message);

// The text with every line break (CR LF, lone LF or lone CR) made CR LF.
QString CrLfLines(const QString& text);
