/*
 * Looks up IPv4 addresses at a given name server and keeps the answers in memory for their time to
 * live. lookup() searches the records under the mutex, asks the resolver without it and takes it
 * again to store a good answer. The resolver and the clock are handed to the constructor, so the
 * cache logic depends on neither the network nor real time.
 */
#include "qcurl/QCurlDnsCache.h"

#include <QDnsLookup>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTimer>

namespace QCurl {

QCurlDnsAnswer QCurlQtDnsResolver::resolve(const QString& nameServer, const QString& host, int timeoutMs) {
    QDnsLookup dns(QDnsLookup::A, host, QHostAddress(nameServer));
    QEventLoop loop;
    QObject::connect(&dns, &QDnsLookup::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    dns.lookup();
    // A quit() before exec() would be lost, so an already finished look-up skips the loop.
    // Otherwise the reply or the timer ends it, and after a timeout the answer stays not ok.
    if (!dns.isFinished()) {
        loop.exec();
    }
    QCurlDnsAnswer answer;
    const QList<QDnsHostAddressRecord> found = dns.hostAddressRecords();
    if (!dns.isFinished() || dns.error() != QDnsLookup::NoError || found.isEmpty()) {
        return answer;
    }
    answer.ok = true;
    for (const QDnsHostAddressRecord& r : found) {
        answer.addresses << r.value().toString();
    }
    answer.ttl = static_cast<int>(found.first().timeToLive());
    return answer;
}

QCurlDnsCache* QCurlDnsCache::instance() {
    static QCurlDnsCache* cache = [] {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        return new QCurlDnsCache(std::make_shared<QCurlQtDnsResolver>(),
                                 [timer] { return timer->elapsed(); });
    }();
    return cache;
}

QCurlDnsCache::QCurlDnsCache(std::shared_ptr<QCurlDnsResolver> r, Clock c)
    : resolver(std::move(r)), clock(std::move(c)) {}

void QCurlDnsCache::setResolver(std::shared_ptr<QCurlDnsResolver> r) {
    QMutexLocker lock(&mutex);
    resolver = std::move(r);
}

int QCurlDnsCache::size() const {
    QMutexLocker lock(&mutex);
    return records.size();
}

QSharedPointer<const QCurlDnsRecord> QCurlDnsCache::lookup(const QString& nameServer, const QString& host) {
    std::shared_ptr<QCurlDnsResolver> asker;
    {
        QMutexLocker lock(&mutex);
        const qint64 now = clock();
        for (const auto& record : records) {
            // Records match by host alone, whatever the name server. Whole seconds are compared:
            // with a ttl of 60, a record made at 1000 ms is still used at 61999 ms but not at
            // 62000 ms.
            if (record->host == host && (now - record->createdMs) / 1000 <= record->ttl) {
                return record;
            }
        }
        asker = resolver;
    }
    // The look-up itself runs without the mutex: it may block this thread for seconds.
    const QCurlDnsAnswer answer =
        asker ? asker->resolve(nameServer, host, kLookupTimeoutMs) : QCurlDnsAnswer();
    auto record = QSharedPointer<QCurlDnsRecord>::create();
    record->createdMs = clock();
    // A failure gives an empty record that is not stored, so the caller gets no null pointer and
    // the next call asks again.
    if (!answer.ok || answer.addresses.isEmpty()) {
        return record;
    }
    record->host = host;
    record->addresses = answer.addresses;
    record->ttl = answer.ttl;
    QMutexLocker lock(&mutex);
    // Records stand in order of arrival, so the oldest goes first; expired ones stay until then.
    if (records.size() >= kCapacity) {
        records.removeFirst();
    }
    records.append(record);
    return record;
}

}  // namespace QCurl
