/*
 * Builds, enciphers and sends messages to the game, and deciphers and parses text in the same
 * form. The public send functions each shape their parameters as a string and go through one
 * internal send, which wraps function and parameters in JSON, enciphers them and hands the bytes
 * to the core. The channel key is read from the deployment settings for each message; without a
 * usable one nothing is sent. Logs and telemetry get only the line made by describe.
 */
#include "Business/ViewDataController/GameDataHelper.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/Deployment.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "System/AesHelper.h"
#include "api/corvell.h"

namespace GameDataHelper {

namespace {

constexpr int kKeyBytes = 32;

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Sends one message {"f", "p"}; index is only for the log line (-1: none).
void send(corvell::ICorvell* core, const char* logTitle, const QString& function, int index,
          const QString& param) {
    // A missing core ends the call before the key is read or anything is enciphered.
    if (core == nullptr) {
        return;
    }
    QJsonObject message;
    message.insert(QLatin1String(kFunction), function);
    // The parameters travel as a string, not as a nested object, so JSON in them is escaped and
    // the receiver has to parse twice.
    message.insert(QLatin1String(kParams), param);
    // Empty without a usable key, or when enciphering failed; either was logged.
    const QByteArray payload = encrypt(compact(message)).toLatin1();
    if (payload.isEmpty()) {
        return;
    }
    // The size is that of the enciphered Base64 text: a message of 40 bytes is padded to 48 and
    // becomes 64 characters.
    const QString line = describe(QStringLiteral("out"), function, index, payload.size());
    LOG_DEBUG("{}: {}.", logTitle, line);
    // payload owns these bytes and is freed when this function returns, so the pointer is valid
    // only during the call.
    core->sendGameData(kChannelName, reinterpret_cast<const unsigned char*>(payload.constData()),
                       static_cast<unsigned>(payload.size()));
    KibanaWorker::OnSendMsgToGame(line);
}

}  // namespace

bool channelKey(QByteArray* key) {
    std::shared_ptr<const Deployment> settings = Deployment::instance();
    const QByteArray value =
        settings ? settings->secret(QStringLiteral("GAME_DATA_CHANNEL_KEY")).toUtf8() : QByteArray();
    // Counted in UTF-8 bytes, so a key of 32 characters with a non-ASCII one among them is
    // refused. The caller's key is not touched on failure.
    if (value.size() != kKeyBytes) {
        if (!value.isEmpty()) {
            LOG_ERROR("The game data channel key is not {} bytes long.", kKeyBytes);
        }
        return false;
    }
    *key = value;
    return true;
}

QString encrypt(const QString& plainText) {
    QByteArray key;
    if (!channelKey(&key)) {
        return QString();
    }
    std::string error;
    const QByteArray cipher = AesHelper::encryptBytes(plainText.toUtf8(), key, &error);
    if (!error.empty()) {
        LOG_ERROR("Write game data failed: {}.", error);
        return QString();
    }
    // Base64 is plain ASCII, so the Latin-1 conversions here, in send and in decrypt lose nothing.
    return QString::fromLatin1(cipher.toBase64());
}

QString decrypt(const QString& payload) {
    QByteArray key;
    if (!channelKey(&key)) {
        return QString();
    }
    return decrypt(payload, key);
}

// An empty result stands for a failure as well as for an empty message; the error line tells them
// apart.
QString decrypt(const QString& payload, const QByteArray& key) {
    std::string error;
    const QByteArray plain = AesHelper::decryptBytes(QByteArray::fromBase64(payload.toLatin1()), key, &error);
    if (!error.empty()) {
        LOG_ERROR("Read game data failed: {}.", error);
        return QString();
    }
    return QString::fromUtf8(plain);
}

bool parseInvoke(const QString& text, QString& function, QString& params) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Empty text, as decrypt returns it after a failure, is no JSON object and ends here. Both
    // output strings keep their old values whenever the result is false.
    if (!document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String(kFunction)) || !object.contains(QLatin1String(kParams))) {
        return false;
    }
    function = object.value(QLatin1String(kFunction)).toString();
    params = object.value(QLatin1String(kParams)).toString();
    return true;
}

QString describe(const QString& direction, const QString& function, int index, int size) {
    QJsonObject line;
    line.insert(QStringLiteral("direction"), direction);
    line.insert(QStringLiteral("f"), function);
    // Index 0 is a real index and is kept; -1 leaves the field out, as in
    // {"direction":"out","f":"on_init_response","size":64}.
    if (index >= 0) {
        line.insert(QStringLiteral("index"), index);
    }
    line.insert(QStringLiteral("size"), size);
    return compact(line);
}

// The index goes back inside the parameters next to the data, which lets the game match the answer
// to its call.
void sendInvokeResponse(corvell::ICorvell* core, int32_t index, const QString& data) {
    QJsonObject answer;
    answer.insert(QStringLiteral("data"), data);
    answer.insert(QStringLiteral("index"), index);
    send(core, "Invoke response", QStringLiteral("on_get_invoke_response"), index, compact(answer));
}

// The content is fixed: an empty message and the return value 0.
void sendInitResponse(corvell::ICorvell* core) {
    QJsonObject answer;
    answer.insert(QStringLiteral("msg"), QString());
    answer.insert(QStringLiteral("ret"), 0);
    send(core, "Invoke response", QStringLiteral("on_init_response"), -1, compact(answer));
}

void sendBoxConfig(corvell::ICorvell* core) {
    QJsonObject config;
    config.insert(QStringLiteral("save_image_loading"), BusinessDataOperator::isSaveImageLoadingEnabled());
    // JSON numbers are doubles, and whole numbers up to 2 to the power of 53 keep their exact
    // value in one.
    config.insert(QStringLiteral("save_image_time_out"),
                  static_cast<double>(BusinessDataOperator::getSaveImageLoadingTimeout()));
    send(core, "Set box config", QStringLiteral("on_set_box_config"), -1, compact(config));
}

void sendNotification(corvell::ICorvell* core, const QString& param) {
    send(core, "Send game data", QStringLiteral("on_notification_callback"), -1, param);
}

// The caller names the function here; the other senders use fixed names.
void sendWebviewResponse(corvell::ICorvell* core, const QString& function, const QString& param) {
    send(core, "Invoke webview response", function, -1, param);
}

}  // namespace GameDataHelper
