#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <set>
#include <string>

#include "Config/ServerEnvironment.h"
#include "network/BaseHttpApi.h"
#include "support/ProtoJson.h"

namespace google::protobuf {
class Message;
}

namespace Apis::BaseRequest {

// One typed exchange: prints `req` as the POST body or GET query of its HTTP API object. Api is the
// request class; it provides PrepareApi(BaseHttpApi*) and ApiMethod() (0 GET, 1 POST).
template <typename Req, typename Resp, typename Api>
class BasePbRequest {
public:
    BasePbRequest() : api(BaseHttpApi::create()) {}
    virtual ~BasePbRequest() = default;
    BasePbRequest(const BasePbRequest&) = delete;
    BasePbRequest& operator=(const BasePbRequest&) = delete;

    // False when one is running, the message cannot be printed or the transfer was not queued.
    bool request() {
        QMutexLocker lock(&mutex);
        if (state == 1) {
            return false;
        }
        static_cast<Api*>(this)->PrepareApi(api.data());
        errorCode = 0;
        statusCode = 0;
        QByteArray json;
        if (!ProtoJson::toJson(req, &json)) {
            return false;
        }
        api->setData(Api::ApiMethod() == 0 ? ProtoJson::queryFromJson(json) : QString::fromUtf8(json));
        if (!api->request()) {
            return false;
        }
        state = 1;
        return true;
    }

    void networkError(int& error, int& status) const {
        error = errorCode;
        status = statusCode;
    }

    QSharedPointer<BaseHttpApi> api;
    Req req;
    int32_t errorCode = 0;
    int32_t statusCode = 0;
    Resp resp;
    QMutex mutex;
    int32_t state = 0;  // 0 idle, 1 requesting
};

// HMAC-SHA256 of the text under the key, as lower-case hex; throws std::exception on a cipher error.
std::string hmacSha256Hex(const QByteArray& key, const QByteArray& text);

// Signs a request message: HMAC-SHA256 in lower-case hex over "name=value" pairs of the covered
// fields in ascending name order, keyed by the sign key of the server environment.
class RequestSigner {
public:
    RequestSigner();

    // The sign key of an environment: one for Dev and Pts, one for all the others.
    static QString signKey(ServerEnvironment env);

    RequestSigner& addField(const QString& name);
    // False, and the message untouched, when a covered field is missing or not a scalar, or the
    // receiving field is not a singular string field.
    bool sign(google::protobuf::Message* message, const QString& signField) const;

private:
    QString key;
    std::set<QString> fields;
};

}  // namespace Apis::BaseRequest
