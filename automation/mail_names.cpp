/*
 * Checks the mail address and SMTP host settings before anything of them goes on the wire, and
 * tells plain host names, address literals and loopback hosts apart. Each Check function first
 * refuses CR, LF and angle brackets, then asks for a single-@ ASCII address with a plain DNS
 * domain, or a host that is either a plain name or an IPv4/IPv6 literal. IsAddressLiteral filters
 * the characters itself before QHostAddress parses them, and IsLoopbackHost resolves no name but
 * localhost.
 */
#include "automation/mail_names.h"

#include <QHostAddress>

namespace {

bool holdsWireBreaker(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return true;
    return false;
}

QString unbracketed(const QString& host)
{
    // Size above 2 leaves "[]" as it stands, so it fails the character check rather than becoming
    // an empty literal.
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

} // namespace

bool IsPlainHostName(const QString& name)
{
    QString n = name;
    // Example: "mail.example.com." is checked as mail.example.com.
    if (n.endsWith(QLatin1Char('.'))) n.chop(1);   // the root dot of a DNS answer
    if (n.isEmpty() || n.size() > 253) return false;
    const QStringList labels = n.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        // Splitting "a..b" or ".a" yields an empty label, refused here.
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) return false;
        for (const QChar c : label) {
            const ushort u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!ok) return false;
        }
    }
    return true;
}

bool IsAddressLiteral(const QString& name)
{
    const QString bare = unbracketed(name);
    QHostAddress address;
    // QHostAddress also takes a scope suffix and odd forms; insist on the
    // plain characters of a literal.
    for (const QChar c : bare) {
        const ushort u = c.unicode();
        // '%' and '[' do not pass, so a scoped form such as fe80::1%eth0 is refused.
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '.' ||
                        u == ':';
        if (!ok) return false;
    }
    // An empty string passes the loop, hence the isEmpty check.
    return !bare.isEmpty() && address.setAddress(bare);
}

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Any other name is not resolved and counts as not loopback.
    if (!IsAddressLiteral(host)) return false;
    return QHostAddress(unbracketed(host)).isLoopback();
}

QString MailDomain(const QString& address)
{
    const int at = address.lastIndexOf(QLatin1Char('@'));
    // With several @ the part after the last one; no @ gives an empty domain, which
    // IsPlainHostName refuses.
    return at < 0 ? QString() : address.mid(at + 1);
}

QString CheckMailAddressSetting(const QString& address)
{
    if (holdsWireBreaker(address))
        return QStringLiteral("Mail not sent: the mail address holds a line break or an angle bracket.");
    const int at = address.lastIndexOf(QLatin1Char('@'));
    bool plain = at > 0 && at == address.indexOf(QLatin1Char('@'));
    for (const QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) plain = false;   // plain ASCII, no spaces
    if (!plain || !IsPlainHostName(MailDomain(address)))
        return QStringLiteral("Mail not sent: the mail address is not of the form name@domain.");
    return QString();
}

QString CheckSmtpHostSetting(const QString& host)
{
    if (holdsWireBreaker(host))
        return QStringLiteral("Mail not sent: the SMTP server name holds a line break or an angle bracket.");
    if (!IsPlainHostName(host) && !IsAddressLiteral(host))
        return QStringLiteral("Mail not sent: the SMTP server name is not a plain host name or address.");
    return QString();
}
