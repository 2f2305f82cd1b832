#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include "Apis/BaseRequest/BasePbRequest.h"
#include "Config/ConfigHeader.h"

namespace Apis::BaseRequest {

namespace Detail {

struct Envelope {
    bool succeeded = false;
    int32_t retcode = 0;  // absolute value; 0 unless the service reported an error
    QString message;
};

// Reads a reply {retcode, message, data} and, on success, its data into `fresh`.
Envelope parseEnvelope(const QByteArray& data, google::protobuf::Message* fresh);

struct HeaderDefaults {
    QString sysVersion;
    QString deviceId;
    QString deviceName;
    QString deviceModel;
    QString appId;
    QString referer;
};
HeaderDefaults headerDefaults();
// The debug tool's preview flag, asked anew at every call.
bool previewFlag();

// The header set of a request; a value holding a line break goes out empty.
QMap<QString, QString> headerSet(const QMap<QString, QString>& values);

}  // namespace Detail

// Adds the service's return code, the x-rpc header set and the reply envelope to BasePbRequest.
template <typename Req, typename Resp, typename Err, typename Api>
class BasePbDataRequest : public BasePbRequest<Req, Resp, Api> {
    using Base = BasePbRequest<Req, Resp, Api>;

public:
    explicit BasePbDataRequest(Err initial) : BasePbDataRequest(initial, Detail::headerDefaults()) {}

    bool request() {
        retcode = defaultRetcode;
        message.clear();
        return Base::request();
    }

    bool parseReply(const QByteArray& data) {
        Resp fresh;
        const Detail::Envelope envelope = Detail::parseEnvelope(data, &fresh);
        if (envelope.retcode != 0) {
            retcode = static_cast<Err>(envelope.retcode);
            message = envelope.message;
        }
        this->resp.Swap(&fresh);
        QMutexLocker lock(&this->mutex);
        this->state = 0;
        return envelope.succeeded;
    }

    void applyHeaders(BaseHttpApi* httpApi) {
        const bool preview = Detail::previewFlag();
        httpApi->addHeaders(Detail::headerSet({
            {QStringLiteral("x-rpc-client_type"), clientType},
            {QStringLiteral("x-rpc-app_version"), appVersion},
            {QStringLiteral("x-rpc-sys_version"), sysVersion},
            {QStringLiteral("x-rpc-channel"), channel},
            {QStringLiteral("x-rpc-device_id"), deviceId},
            {QStringLiteral("x-rpc-device_name"), deviceName},
            {QStringLiteral("x-rpc-device_model"), deviceModel},
            {QStringLiteral("x-rpc-app_id"), appId},
            {QStringLiteral("x-rpc-preview"), preview ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("x-rpc-combo_token"), comboToken},
            {QStringLiteral("x-rpc-vendor_id"), QStringLiteral("2")},
            {QStringLiteral("Referer"), referer},
        }));
    }

    Err defaultRetcode;
    Err retcode;
    QString message;
    QString comboToken;
    QString clientType = QStringLiteral("3");
    QString appVersion = QLatin1String(Config::APP_VERSION);
    QString sysVersion;
    QString channel = QStringLiteral("ostrel");
    QString deviceId;
    QString deviceName;
    QString deviceModel;
    QString appId;
    QString referer;

protected:
    // What every request class's PrepareApi does, with its host and path. The outcome reaches the
    // class's finished(bool) signal; the handlers are connected at the first start only.
    void bindApi(BaseHttpApi* httpApi, const QString& host, const QString& path) {
        if (!handlersConnected) {
            handlersConnected = true;
            Api* self = static_cast<Api*>(this);
            QObject::connect(httpApi, &BaseHttpApi::apiSucceed, self,
                             [this, self](const QByteArray& data) { emit self->finished(parseReply(data)); });
            // The failure's message text is dropped.
            QObject::connect(httpApi, &BaseHttpApi::apiFailed, self, [this, self](int error, int status) {
                this->errorCode = error;
                this->statusCode = status;
                {
                    QMutexLocker lock(&this->mutex);
                    this->state = 0;
                }
                emit self->finished(false);
            });
        }
        httpApi->setHost(host);
        httpApi->setPath(path);
        httpApi->setMethod(Api::ApiMethod());
        applyHeaders(httpApi);
    }

private:
    BasePbDataRequest(Err initial, const Detail::HeaderDefaults& defaults)
        : defaultRetcode(initial),
          retcode(initial),
          sysVersion(defaults.sysVersion),
          deviceId(defaults.deviceId),
          deviceName(defaults.deviceName),
          deviceModel(defaults.deviceModel),
          appId(defaults.appId),
          referer(defaults.referer) {}

    bool handlersConnected = false;
};

}  // namespace Apis::BaseRequest
