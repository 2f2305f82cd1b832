#pragma once

#include <QStringList>
#include <QUrl>

namespace QCurl {

// The system proxies of a URL as "host:port" entries; stateless, used from pool threads without a lock.
class QCurlProxyResolver {
public:
    static QCurlProxyResolver* instance();
    QStringList proxiesForUrl(const QUrl& url) const;

private:
    QCurlProxyResolver() = default;
};

}  // namespace QCurl
