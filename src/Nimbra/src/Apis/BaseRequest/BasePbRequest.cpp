/*
 * Signs protobuf request messages with HMAC-SHA256. Field names are collected through addField;
 * sign then reads their values from the message's JSON form, joins them into one text and stores
 * the hex digest in the chosen field. Sign last, since a covered field changed afterwards no
 * longer matches the digest.
 */
#include "Apis/BaseRequest/BasePbRequest.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "Config/Deployment.h"
#include "Logging/Logging.h"
#include "support/ProtoJson.h"

namespace Apis::BaseRequest {

std::string hmacSha256Hex(const QByteArray& key, const QByteArray& text) {
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(key.constData()),
                                          static_cast<size_t>(key.size()));
    std::string out;
    // The true argument pumps the whole text during construction, so out is complete on return.
    // Each filter owns the one passed to it with new, and the final false selects lower-case hex.
    CryptoPP::StringSource source(
        reinterpret_cast<const CryptoPP::byte*>(text.constData()), static_cast<size_t>(text.size()), true,
        new CryptoPP::HashFilter(hmac, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false)));
    return out;
}

// The key is read once, so a signer that outlives a change of environment goes on using the old
// key.
RequestSigner::RequestSigner() : key(signKey(currentServerEnvironment())) {}

QString RequestSigner::signKey(ServerEnvironment env) {
    const bool dev = env == ServerEnvironment::Dev || env == ServerEnvironment::Pts;
    return Deployment::instance()->secret(dev ? QStringLiteral("DISPATCH_SIGN_KEY_DEV")
                                              : QStringLiteral("DISPATCH_SIGN_KEY"));
}

RequestSigner& RequestSigner::addField(const QString& name) {
    // The set sorts the names and drops duplicates, so neither call order nor a repeated call
    // alters the signature.
    fields.insert(name);
    return *this;
}

bool RequestSigner::sign(google::protobuf::Message* message, const QString& signField) const {
    if (message == nullptr || signField.isEmpty() || key.isEmpty()) {
        return false;
    }
    const google::protobuf::FieldDescriptor* target =
        message->GetDescriptor()->FindFieldByName(signField.toStdString());
    // Reflection's SetString is only valid on a singular string field, so any other target is
    // turned away before it is reached.
    if (target == nullptr || target->type() != google::protobuf::FieldDescriptor::TYPE_STRING ||
        target->is_repeated()) {
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(ProtoJson::toJson(*message)).object();
    QString text;
    for (const QString& name : fields) {
        QString value;
        if (!object.contains(name) || !ProtoJson::scalarText(object.value(name), &value)) {
            return false;
        }
        if (!text.isEmpty()) {
            text += QLatin1Char('&');
        }
        // Values are joined as they are, without URL encoding: fields b = 2 and a = 1 give
        // a=1&b=2.
        text += name + QLatin1Char('=') + value;
    }
    std::string hex;
    try {
        hex = hmacSha256Hex(key.toUtf8(), text.toUtf8());
    } catch (const std::exception& e) {
        LOG_ERROR("HMAC failed: {}.", e.what());
        return false;
    }
    message->GetReflection()->SetString(message, target, hex);
    return true;
}

}  // namespace Apis::BaseRequest
