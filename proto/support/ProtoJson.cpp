/*
 * Converts protobuf messages to JSON and back, and flattens a message into a URL query. toQuery
 * goes through the JSON text, so the print options in toJson also decide which names and values a
 * query holds. Functions with an error parameter return false on failure and fill it if it is not
 * null.
 */
#include "support/ProtoJson.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace ProtoJson {

namespace {

// The length is passed along because the status text need not end in a zero.
void setError(QString* error, const google::protobuf::util::Status& status) {
    if (error) {
        const auto text = status.message();
        *error = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    }
}

}  // namespace

bool toJson(const google::protobuf::Message& message, QByteArray* json, QString* error) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    // Fields at their default, such as 0 or an empty string, are printed too and so also reach the
    // query.
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    // Keeps the names as the .proto spells them instead of turning them into lowerCamelCase.
    options.preserve_proto_field_names = true;

    std::string out;
    const auto status = google::protobuf::util::MessageToJsonString(message, &out, options);
    if (!status.ok()) {
        setError(error, status);
        return false;
    }
    *json = QByteArray(out.data(), static_cast<int>(out.size()));
    return true;
}

QByteArray toJson(const google::protobuf::Message& message) {
    QByteArray json;
    // An empty array means failure, since even a message without fields prints as "{}".
    return toJson(message, &json) ? json : QByteArray();
}

bool fromJson(const QByteArray& json, google::protobuf::Message* message, QString* error) {
    if (!message) {
        if (error) {
            *error = QStringLiteral("no message to parse into");
        }
        return false;
    }
    google::protobuf::util::JsonParseOptions options;
    // Fields this build does not know are skipped instead of failing the parse.
    options.ignore_unknown_fields = true;
    options.case_insensitive_enum_parsing = false;

    // Parsed into a fresh message so that a failure leaves the caller's message untouched.
    std::unique_ptr<google::protobuf::Message> fresh(message->New());
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(json.constData(), static_cast<size_t>(json.size())), fresh.get(),
        options);
    if (!status.ok()) {
        setError(error, status);
        return false;
    }
    // Replaces the whole content; fields set earlier are not merged with the parsed ones.
    message->CopyFrom(*fresh);
    return true;
}

// Null, arrays and objects have no single text: they return false and leave text as it was.
bool scalarText(const QJsonValue& value, QString* text) {
    if (!value.isString() && !value.isBool() && !value.isDouble()) {
        return false;
    }
    *text = value.toVariant().toString();
    return true;
}

QString queryFromJson(const QByteArray& json) {
    // Input that does not parse, or is no object, gives an empty object and thus an empty query.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QStringList keys = object.keys();
    // A fixed key order gives the same query for the same fields.
    std::sort(keys.begin(), keys.end());

    QString query;
    for (const QString& key : keys) {
        QString text;
        // Skipped before the separator is added, so no stray "&" appears.
        if (!scalarText(object.value(key), &text)) {
            continue;
        }
        if (!query.isEmpty()) {
            query += QLatin1Char('&');
        }
        // Encoding both sides keeps "&" and "=" inside a value from splitting it: {"b":"x
        // y","a":1} gives a=1&b=x%20y.
        query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(text));
    }
    return query;
}

bool toQuery(const google::protobuf::Message& message, QString* query, QString* error) {
    QByteArray json;
    if (!toJson(message, &json, error)) {
        return false;
    }
    *query = queryFromJson(json);
    return true;
}

}  // namespace ProtoJson
