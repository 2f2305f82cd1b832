/*
 * Turns the proxies Qt reports for a URL into "host:port" texts, kept in Qt's order.
 */
#include "qcurl/QCurlProxyResolver.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace QCurl {

QCurlProxyResolver* QCurlProxyResolver::instance() {
    static QCurlProxyResolver* resolver = new QCurlProxyResolver();
    return resolver;
}

QStringList QCurlProxyResolver::proxiesForUrl(const QUrl& url) const {
    QStringList entries;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        // A direct connection comes back as an entry with no host and port 0, so it adds nothing.
        if (!proxy.hostName().isEmpty() && proxy.port() != 0) {
            entries << QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        }
    }
    return entries;
}

}  // namespace QCurl
