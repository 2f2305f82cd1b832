/*
 * Asks the deployment settings for the default name server on each call.
 */
#include "qcurl/QCurlTypes.h"

#include "Config/Deployment.h"

namespace QCurl {

QString defaultDnsServer() {
    return Deployment::instance()->value(QStringLiteral("network"), QStringLiteral("DNS_SERVER"));
}

}  // namespace QCurl
