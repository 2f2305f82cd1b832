#pragma once

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace QCurl {

// One name-server answer; never changed once stored. An empty host means there was no answer.
struct QCurlDnsRecord {
    QString host;
    QStringList addresses;
    int ttl = 0;           // seconds, of the first A record
    qint64 createdMs = 0;  // on the cache's clock
};

struct QCurlDnsAnswer {
    bool ok = false;
    QStringList addresses;
    int ttl = 0;
};

// Asks one name server for the A records of a host, blocking the calling thread at most timeoutMs.
class QCurlDnsResolver {
public:
    virtual ~QCurlDnsResolver() = default;
    virtual QCurlDnsAnswer resolve(const QString& nameServer, const QString& host, int timeoutMs) = 0;
};

// Qt's DNS client in a local event loop on the calling thread.
class QCurlQtDnsResolver : public QCurlDnsResolver {
public:
    QCurlDnsAnswer resolve(const QString& nameServer, const QString& host, int timeoutMs) override;
};

class QCurlDnsCache {
public:
    static constexpr int kCapacity = 500;
    static constexpr int kLookupTimeoutMs = 3000;
    using Clock = std::function<qint64()>;  // monotonic milliseconds

    static QCurlDnsCache* instance();

    QCurlDnsCache(std::shared_ptr<QCurlDnsResolver> resolver, Clock clock);

    // Never null; a record without addresses means no answer.
    QSharedPointer<const QCurlDnsRecord> lookup(const QString& nameServer, const QString& host);

    void setResolver(std::shared_ptr<QCurlDnsResolver> resolver);
    int size() const;

private:
    mutable QMutex mutex;
    std::shared_ptr<QCurlDnsResolver> resolver;
    Clock clock;
    QList<QSharedPointer<const QCurlDnsRecord>> records;  // oldest first
};

}  // namespace QCurl
