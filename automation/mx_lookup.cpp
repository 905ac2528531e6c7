#include "automation/mx_lookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/mail_names.h"

namespace {

constexpr int kCancelLookMs = 20;   // how often a waiting lookup looks for a cancel

// One resolver state per lookup: res_n* calls are safe on a worker thread.
class Resolver {
public:
    Resolver(const QString& nameServer, quint16 port)
    {
        std::memset(&state_, 0, sizeof state_);
        ok_ = res_ninit(&state_) == 0;
        if (!ok_) return;
        // Short waits: a mail must not hold the worker (or the shutdown) long.
        state_.retrans = 2;
        state_.retry = 2;
        if (!nameServer.isEmpty()) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            ok_ = inet_pton(AF_INET, nameServer.toLatin1().constData(), &sa.sin_addr) == 1;
            state_.nscount = 1;
            state_.nsaddr_list[0] = sa;
#ifdef __GLIBC__
            // Let the IPv4 entry alone count (glibc also keeps IPv6 servers aside).
            for (int i = 0; i < MAXNS; ++i) {
                free(state_._u._ext.nsaddrs[i]);
                state_._u._ext.nsaddrs[i] = nullptr;
            }
            state_._u._ext.nscount = 0;
#endif
        }
    }
    ~Resolver() { res_nclose(&state_); }
    bool ok() const { return ok_; }

    // The answer of one query; empty with the resolver's error in herr.
    std::vector<unsigned char> query(const QString& name, int type, int* herr)
    {
        std::vector<unsigned char> answer(8192);
        const int n = res_nquery(&state_, name.toLatin1().constData(), ns_c_in, type, answer.data(), int(answer.size()));
        if (n < 0) {
            *herr = state_.res_h_errno;
            return {};
        }
        *herr = 0;
        answer.resize(std::min<size_t>(size_t(n), answer.size()));
        return answer;
    }

private:
    struct __res_state state_;
    bool ok_ = false;
};

struct MxRecord {
    int preference;
    QString name;
};

// Calls fn for each record of the answer section whose type is `type`.
template <typename Fn>
void forEachAnswer(const std::vector<unsigned char>& answer, int type, Fn fn)
{
    ns_msg msg;
    if (ns_initparse(answer.data(), int(answer.size()), &msg) < 0) return;
    const int count = ns_msg_count(msg, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) < 0) break;
        if (ns_rr_type(rr) == type) fn(msg, rr);
    }
}

std::vector<MxRecord> parseMx(const std::vector<unsigned char>& answer)
{
    std::vector<MxRecord> out;
    forEachAnswer(answer, ns_t_mx, [&](const ns_msg& msg, const ns_rr& rr) {
        if (ns_rr_rdlen(rr) < 3) return;
        char name[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), ns_rr_rdata(rr) + 2, name, sizeof name) < 0) return;
        out.push_back({int(ns_get16(ns_rr_rdata(rr))), QString::fromLatin1(name)});
    });
    // Lowest preference first; equal ones keep the server's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const MxRecord& a, const MxRecord& b) { return a.preference < b.preference; });
    return out;
}

QStringList parseAddresses(const std::vector<unsigned char>& answer, int type)
{
    QStringList out;
    const int family = type == ns_t_a ? AF_INET : AF_INET6;
    const int size = type == ns_t_a ? 4 : 16;
    forEachAnswer(answer, type, [&](const ns_msg&, const ns_rr& rr) {
        char text[INET6_ADDRSTRLEN];
        if (ns_rr_rdlen(rr) != size) return;
        if (inet_ntop(family, ns_rr_rdata(rr), text, sizeof text)) out << QString::fromLatin1(text);
    });
    return out;
}

QStringList addressesOf(Resolver& resolver, const QString& name)
{
    int herr = 0;
    QStringList out = parseAddresses(resolver.query(name, ns_t_a, &herr), ns_t_a);
    out += parseAddresses(resolver.query(name, ns_t_aaaa, &herr), ns_t_aaaa);
    return out.mid(0, 4);
}

} // namespace

namespace {

MxLookupResult lookup(const QString& domain, const QString& nameServer, quint16 port, int maxExchangers,
                      const std::atomic<bool>* cancelled)
{
    MxLookupResult result;
    if (!IsPlainHostName(domain)) {
        result.status = MxLookupResult::NoDomain;
        return result;
    }
    Resolver resolver(nameServer, port);
    if (!resolver.ok()) return result;

    int herr = 0;
    const std::vector<unsigned char> answer = resolver.query(domain, ns_t_mx, &herr);
    std::vector<MxRecord> records;
    if (answer.empty()) {
        if (herr == HOST_NOT_FOUND) {
            result.status = MxLookupResult::NoDomain;
            return result;
        }
        if (herr != NO_DATA) return result;   // Failed
        // No MX record: the domain's own address takes mail, as mail servers do.
        records.push_back({0, domain});
    } else {
        records = parseMx(answer);
        if (records.empty()) records.push_back({0, domain});
    }

    for (const MxRecord& r : records) {
        if (int(result.exchangers.size()) >= maxExchangers) break;
        if (cancelled && cancelled->load()) return MxLookupResult();
        QString name = r.name;
        if (name.endsWith(QLatin1Char('.'))) name.chop(1);
        if (!IsPlainHostName(name)) continue;   // also the "." of a domain that takes no mail
        const QStringList addresses = addressesOf(resolver, name);
        if (addresses.isEmpty()) continue;
        result.exchangers.append({name, r.preference, addresses});
    }
    result.status = result.exchangers.isEmpty() ? MxLookupResult::NoServer : MxLookupResult::Found;
    return result;
}

} // namespace

MxLookupResult LookupMailExchangers(const QString& domain, const QString& nameServer, quint16 port,
                                    int maxExchangers, const std::atomic<bool>* cancelled)
{
    if (!cancelled) return lookup(domain, nameServer, port, maxExchangers, nullptr);
    // A query under way cannot be cut (the resolver waits for it up to a few
    // seconds per name server), so the lookup runs on a thread of its own
    // that a cancel stops waiting for. That thread ends by itself after its
    // queries and touches nothing but the state it shares with this call.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        MxLookupResult result;
        std::atomic<bool> cancelled{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, domain, nameServer, port, maxExchangers] {
        MxLookupResult r = lookup(domain, nameServer, port, maxExchangers, &shared->cancelled);
        std::lock_guard<std::mutex> lock(shared->m);
        shared->result = std::move(r);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    while (!shared->done) {
        if (cancelled->load()) {
            shared->cancelled = true;
            return MxLookupResult();
        }
        shared->cv.wait_for(lock, std::chrono::milliseconds(kCancelLookMs));
    }
    return shared->result;
}
