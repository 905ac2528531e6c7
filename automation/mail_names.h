#pragma once
#include <QString>

// Checks of the names that mail puts on the wire. A setting that fails one is
// never sent anywhere: a line break or an angle bracket would let a setting
// add its own SMTP commands or headers.

// A host name of letters, digits and hyphens in dot-separated labels
// (1..63 characters each, no hyphen at either end, 253 at most in all).
bool IsPlainHostName(const QString& name);
// An IPv4 or IPv6 address literal (IPv6 with or without brackets).
bool IsAddressLiteral(const QString& name);
// localhost, 127.0.0.0/8 or ::1: a connection that never leaves the machine.
bool IsLoopbackHost(const QString& host);
// The domain of name@domain (empty when there is none).
QString MailDomain(const QString& address);

// Empty when the setting may be used, else the event-log line that refuses it.
QString CheckMailAddressSetting(const QString& address);
QString CheckSmtpHostSetting(const QString& host);
