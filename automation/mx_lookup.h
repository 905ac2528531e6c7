#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

// One mail exchanger of a domain, with the addresses its name resolves to.
struct MailExchanger {
    QString name;
    int preference = 0;
    QStringList addresses;   // IPv4 and IPv6 literals
};

struct MxLookupResult {
    enum Status {
        Found,      // exchangers below (the domain itself when it has no MX record)
        NoDomain,   // the name server says the domain does not exist
        NoServer,   // the domain exists but no usable exchanger was found
        Failed,     // the name server did not answer or failed
    };
    Status status = Failed;
    QList<MailExchanger> exchangers;   // in preference order
};

// Looks up the mail exchangers of a domain through a name server, blocking
// (at most a few seconds per query). nameServer empty: the machine's resolver
// settings (/etc/resolv.conf); else an IPv4 address and port to ask instead.
// Exchanger names that are not plain host names are skipped; at most
// `maxExchangers` are returned, each with at least one address.
// `cancelled` (may be null) ends the lookup within a few milliseconds, also
// during a query (which then goes on unseen on a thread of its own).
MxLookupResult LookupMailExchangers(const QString& domain, const QString& nameServer, quint16 port,
                                    int maxExchangers, const std::atomic<bool>* cancelled = nullptr);
