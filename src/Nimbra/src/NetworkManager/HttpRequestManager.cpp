/*
 * Builds the two configuration requests on first demand and caches them behind one mutex, so
 * callers on different threads share the same object. The manager only prepares a request and
 * attaches logging; no send call is made here. The server environment is read when the request is
 * built, so a later change of it does not alter the cached URL.
 */
#include "NetworkManager/HttpRequestManager.h"

#include <QMutexLocker>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "network/BaseHttpApi.h"

namespace {

// A GET of the whole URL that logs its own outcome.
QSharedPointer<BaseHttpApi> makeFileRequest(const QString& url, const char* successLine) {
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    api->setHeaders({{QStringLiteral("content-type"), QStringLiteral("application/json")}});
    api->setHost(url);
    // The handlers capture the plain pointer: a shared one held by the object's own connection
    // would keep it alive for good. successLine is kept as a pointer too, so it must outlive the
    // request, as a literal does.
    BaseHttpApi* raw = api.data();
    QObject::connect(raw, &BaseHttpApi::apiSucceed, raw, [successLine] { LOG_DEBUG("{}", successLine); });
    QObject::connect(raw, &BaseHttpApi::apiFailed, raw,
                     [raw](int errorCode, int statusCode, const QString& msg) {
                         LOG_DEBUG("{} failed, errorCode: {}, statusCode: {}, {}.", raw->url(), errorCode,
                                   statusCode, msg);
                     });
    return api;
}

}  // namespace

HttpRequestManager* HttpRequestManager::instance() {
    static HttpRequestManager* manager = new HttpRequestManager();
    return manager;
}

// Check and creation happen under one lock, so two first callers cannot build two requests.
QSharedPointer<BaseHttpApi> HttpRequestManager::requestLanguageJson() {
    QMutexLocker lock(&mutex);
    if (!languageRequest) {
        const ServerEnvironment env = currentServerEnvironment();
        languageRequest = makeFileRequest(Config::host(Config::HostSetting::LANGUAGE_JSON_URL, env) +
                                              QLatin1String(Config::LANGUAGE_JSON_PATH),
                                          "request language json success");
    }
    return languageRequest;
}

QSharedPointer<BaseHttpApi> HttpRequestManager::requestBoxJson() {
    QMutexLocker lock(&mutex);
    if (!boxRequest) {
        const ServerEnvironment env = currentServerEnvironment();
        boxRequest = makeFileRequest(
            Config::host(Config::HostSetting::BOX_CONFIG_URL, env) + Config::boxConfigPath(env),
            "Request box json success.");
    }
    return boxRequest;
}
