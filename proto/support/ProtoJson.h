#pragma once

#include <QByteArray>
#include <QString>

class QJsonValue;

namespace google::protobuf {
class Message;
}

// The one JSON form of the service messages: what is sent and how replies are read.
namespace ProtoJson {

// Compact JSON: every primitive and repeated field printed (defaults too), sub-messages only when
// set, the protocol files' own field names, enums by name, 64-bit integers as strings.
bool toJson(const google::protobuf::Message& message, QByteArray* json, QString* error = nullptr);
// The same, empty when printing fails.
QByteArray toJson(const google::protobuf::Message& message);

// Reads a JSON object into `message`, skipping members the message does not know. Members are
// accepted under their field names or lowerCamel names, enums by exact name or by number.
// On failure `message` keeps what it held and `error` says why.
bool fromJson(const QByteArray& json, google::protobuf::Message* message, QString* error = nullptr);

// The GET query of a message: its top-level string, number, boolean and enum members in
// ascending name order as "name=value" joined by "&", with name and value percent-encoded;
// repeated fields, maps and sub-messages are left out.
bool toQuery(const google::protobuf::Message& message, QString* query, QString* error = nullptr);
// The same from a printed JSON object; an empty text when `json` is no object.
QString queryFromJson(const QByteArray& json);

// The text of one top-level member as query and signature take it: strings unchanged, booleans
// "true"/"false", numbers in Qt's shortest decimal form. False for arrays, objects and null.
bool scalarText(const QJsonValue& value, QString* text);

}  // namespace ProtoJson
