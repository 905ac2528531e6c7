/*
 * Builds the bytes of one mail as they go on the wire: headers, then either one text part or a
 * multipart/mixed body holding the text and one Base64 attachment. BuildMailMessage writes the
 * headers and calls textPart for each text body; textPart normalises line breaks with CrLfLines
 * and picks 7bit or Base64 from the content. A non-ASCII subject becomes an RFC 2047 encoded word
 * and a non-ASCII file name an RFC 2231 parameter, and every line ends in CR LF.
 */
#include "automation/mail_message.h"

#include <QUuid>

#include "automation/mail_names.h"

namespace {

const QByteArray kCrLf("\r\n");

// A header value: plain ASCII as it is, anything else as an RFC 2047 word.
QByteArray headerText(const QString& text)
{
    // Controls count as non-ASCII, so a subject holding CR or LF gets encoded and cannot start a
    // header line of its own.
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) ascii = false;
    if (ascii) return text.toLatin1();
    // Example: "Ä" (UTF-8 C3 84) becomes =?UTF-8?B?w4Q=?=.
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // MIME's 76-character Base64 lines: 100 characters give one line of 76 and one of 24, each
    // ending CR LF.
    for (int i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + kCrLf;
    return out;
}

// A body part: 7bit when every line is short plain ASCII (so a line starting
// with "." stays readable on the wire), Base64 otherwise.
QByteArray textPart(const QString& text)
{
    const QByteArray utf8 = CrLfLines(text).toUtf8();
    bool plain = true;
    // Keeps every line, with its CR LF, under SMTP's 1000-octet line limit; splitting on LF leaves
    // the CR on each piece.
    for (const QByteArray& line : utf8.split('\n'))
        if (line.size() > 990) plain = false;
    for (const char c : utf8)
        if (uchar(c) > 0x7e || (uchar(c) < 0x20 && c != '\r' && c != '\n' && c != '\t')) plain = false;
    QByteArray out = "Content-Type: text/plain; charset=UTF-8" + kCrLf;
    if (plain) {
        out += "Content-Transfer-Encoding: 7bit" + kCrLf + kCrLf + utf8;
        // So a boundary line that follows starts on a line of its own.
        if (!utf8.endsWith(kCrLf)) out += kCrLf;
    } else {
        out += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf + base64Lines(utf8);
    }
    return out;
}

// The file name as a header parameter: quotes, backslashes and controls out.
QByteArray fileNameParameter(const QString& name)
{
    QString clean;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // A quote or backslash would end or escape the quoted string; a control could break the
        // header line.
        clean += (u < 0x20 || u == 0x7f || u == '"' || u == '\\') ? QLatin1Char('_') : c;
    }
    bool ascii = true;
    for (const QChar c : clean)
        if (c.unicode() > 0x7e) ascii = false;
    if (ascii) return "filename=\"" + clean.toLatin1() + "\"";
    // Example: "ü.txt" gives filename*=UTF-8''%C3%BC.txt.
    return "filename*=UTF-8''" + clean.toUtf8().toPercentEncoding();
}

} // namespace

QString CrLfLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            // CR LF is one break: skipping the LF keeps "a\r\nb" from getting two line ends.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray BuildMailMessage(const MailMessage& message)
{
    const QByteArray address = message.address.toLatin1();
    // A fresh UUID per message keeps each Message-ID unique; its domain comes from the address.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray out;
    out += "Date: " + message.date.toString(Qt::RFC2822Date).toLatin1() + kCrLf;
    out += "From: <" + address + ">" + kCrLf;
    out += "To: <" + address + ">" + kCrLf;
    out += "Subject: " + headerText(message.subject) + kCrLf;
    out += "Message-ID: <" + id + "@" + MailDomain(message.address).toLatin1() + ">" + kCrLf;
    if (!message.mailer.isEmpty()) out += "X-Mailer: " + message.mailer + kCrLf;
    out += "MIME-Version: 1.0" + kCrLf;
    // No attachment: the text part's headers follow the main headers, giving a single-part
    // message.
    if (message.attachmentName.isEmpty()) return out + textPart(message.text);

    // A fresh UUID makes it unlikely that any line of the parts matches the boundary.
    const QByteArray boundary = "=_brackenmoor_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf + kCrLf;
    out += "--" + boundary + kCrLf + textPart(message.text);
    out += "--" + boundary + kCrLf;
    out += "Content-Type: application/octet-stream" + kCrLf;
    out += "Content-Transfer-Encoding: base64" + kCrLf;
    out += "Content-Disposition: attachment; " + fileNameParameter(message.attachmentName) + kCrLf + kCrLf;
    out += base64Lines(message.attachmentData);
    out += "--" + boundary + "--" + kCrLf;
    return out;
}
