/*
 * Turns a service reply into an Envelope plus a filled protobuf message, and supplies the header
 * values that BasePbDataRequest sends. parseEnvelope lets Qt validate the text and read the return
 * code, then has MemberScanner cut out the original data text for ProtoJson. The scanner leans on
 * that validation, so it must not run on text that has not parsed.
 */
#include "Apis/BaseRequest/BasePbDataRequest.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cmath>
#include <limits>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/ConfigHeader.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Logging/Logging.h"
#include "support/ProtoJson.h"

namespace Apis::BaseRequest::Detail {

namespace {

// Finds the text of one top-level member in a JSON object text that has already parsed. Qt would
// round 64-bit numbers, so the member's own text is handed to the message parser.
class MemberScanner {
public:
    explicit MemberScanner(const QByteArray& json) : p(json.constData()), end(p + json.size()) {}

    // The last member of that name wins, as it does for Qt.
    bool find(const QString& name, QByteArray* text) {
        // Qt's parser accepts a leading UTF-8 byte order mark, so the scan has to step over it as
        // well to find the opening brace.
        if (end - p >= 3 && QByteArray(p, 3) == "\xEF\xBB\xBF") {
            p += 3;
        }
        space();
        if (!take('{')) {
            return false;
        }
        bool found = false;
        for (;;) {
            space();
            if (take('}') || p >= end) {
                return found;
            }
            const char* keyStart = p;
            if (!skipString()) {
                return false;
            }
            const QByteArray key(keyStart, static_cast<int>(p - keyStart));
            space();
            if (!take(':')) {
                return false;
            }
            space();
            const char* valueStart = p;
            if (!skipValue()) {
                return false;
            }
            // The loop goes on after a match so that a later duplicate overwrites it:
            // {"data":1,"data":2} yields 2.
            if (keyText(key) == name) {
                *text = QByteArray(valueStart, static_cast<int>(p - valueStart));
                found = true;
            }
            space();
            // The result is ignored because the last member has no comma; the next round then
            // meets the closing brace.
            take(',');
        }
    }

private:
    static QString keyText(const QByteArray& quoted) {
        // Without escapes only the quotes have to go: a quoted data key has 6 bytes, and mid(1, 4)
        // leaves the name.
        if (!quoted.contains('\\')) {
            return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        }
        return QJsonDocument::fromJson("[" + quoted + "]").array().at(0).toString();
    }

    void space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
            ++p;
        }
    }

    bool take(char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool skipString() {
        if (!take('"')) {
            return false;
        }
        while (p < end) {
            if (*p == '\\') {
                p += 2;
            } else if (*p++ == '"') {
                return true;
            }
        }
        return false;
    }

    bool skipValue() {
        if (p >= end) {
            return false;
        }
        if (*p == '"') {
            return skipString();
        }
        if (*p == '{' || *p == '[') {
            // One counter serves both bracket kinds, since valid JSON already pairs them. For
            // {"a":[1]} it goes 1, 2, 1, 0 and the scan stops just after the last brace.
            int depth = 0;
            while (p < end) {
                // Strings are skipped whole, so a bracket inside one does not change the depth.
                if (*p == '"') {
                    if (!skipString()) {
                        return false;
                    }
                    continue;
                }
                if (*p == '{' || *p == '[') {
                    ++depth;
                } else if ((*p == '}' || *p == ']') && --depth == 0) {
                    ++p;
                    return true;
                }
                ++p;
            }
            return false;
        }
        // Numbers, true, false and null end at a comma, a brace or white space. A closing square
        // bracket needs no test, because this branch only sees direct members of the top-level
        // object.
        while (p < end && *p != ',' && *p != '}' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            ++p;
        }
        return true;
    }

    const char* p;
    const char* end;
};

// A JSON number that is a whole number within the 32-bit range whose absolute value is one too.
bool retcodeFrom(const QJsonValue& value, int32_t* retcode) {
    // A return code sent as a string, such as "0", is refused rather than converted.
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    // The limit is 2147483647 in both directions. -2147483648 is refused because its absolute
    // value does not fit in int32_t.
    constexpr double limit = std::numeric_limits<int32_t>::max();
    if (!std::isfinite(number) || std::trunc(number) != number || number > limit || number < -limit) {
        return false;
    }
    *retcode = static_cast<int32_t>(std::fabs(number));
    return true;
}

}  // namespace

Envelope parseEnvelope(const QByteArray& data, google::protobuf::Message* fresh) {
    Envelope envelope;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // The envelope keeps its defaults here, so callers see a failure with retcode 0, which tells
    // it apart from an error the service reported.
    if (error.error != QJsonParseError::NoError) {
        LOG_ERROR("Parse json failed: {}.", static_cast<int>(error.error));
        return envelope;
    }
    const QJsonObject object = document.object();
    const QString retcodeKey = QStringLiteral("retcode");
    const QString dataKey = QStringLiteral("data");
    const QString messageKey = QStringLiteral("message");
    int32_t retcode = 0;
    // All three members must be present, even message on success. A null data member still counts
    // as present and is dealt with below.
    if (!object.contains(retcodeKey) || !object.contains(dataKey) || !object.contains(messageKey) ||
        !retcodeFrom(object.value(retcodeKey), &retcode)) {
        LOG_ERROR("Invalid response.");
        return envelope;
    }
    // An error reply leaves the message object unread. The sign is already gone, so -101 from the
    // service is stored as 101.
    if (retcode != 0) {
        envelope.retcode = retcode;
        envelope.message = object.value(messageKey).toString();
        LOG_ERROR("Api failed: {}.", retcode);
        return envelope;
    }
    const QJsonValue payload = object.value(dataKey);
    if (!payload.isObject()) {
        // Only a reply without fields may come without a data object.
        envelope.succeeded = fresh->GetDescriptor()->field_count() == 0;
        if (!envelope.succeeded) {
            LOG_ERROR("Invalid response.");
        }
        return envelope;
    }
    QByteArray text;
    // If the scan finds nothing, Qt's parsed copy is printed instead, at the cost of the exact
    // digits of large numbers.
    if (!MemberScanner(data).find(dataKey, &text)) {
        text = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
    }
    envelope.succeeded = ProtoJson::fromJson(text, fresh);
    return envelope;
}

// Called from the constructor of a request object, not at each request, so an existing object
// keeps the app id and referer of the environment it was created in.
HeaderDefaults headerDefaults() {
    HeaderDefaults defaults;
    defaults.sysVersion = QSysInfo::kernelVersion();
    defaults.deviceId = BusinessDataOperator::getDeviceId();
    defaults.deviceName = QSysInfo::machineHostName();
    defaults.deviceModel = QStringLiteral("%1/%2").arg(QSysInfo::kernelType(), QSysInfo::productType());
    // Only Dev has an app id of its own; Pts takes the common one, although RequestSigner::signKey
    // groups it with Dev.
    defaults.appId = QString::fromLatin1(
        currentServerEnvironment() == ServerEnvironment::Dev ? Config::APP_ID_DEV : Config::APP_ID);
    defaults.referer = Config::appWebOrigin();
    return defaults;
}

bool previewFlag() {
    return Debug::RemoteDebuggerServer::instance()->isPreview();
}

QMap<QString, QString> headerSet(const QMap<QString, QString>& values) {
    QMap<QString, QString> headers = values;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // A line break would end the header early and start another one. The entry stays in the
        // map with an empty value, and the log names the header but not its content.
        if (it.value().contains(QLatin1Char('\r')) || it.value().contains(QLatin1Char('\n'))) {
            LOG_ERROR("Header {} holds a line break, its value is not sent.", it.key());
            it.value().clear();
        }
    }
    return headers;
}

}  // namespace Apis::BaseRequest::Detail
