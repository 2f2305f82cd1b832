// The telemetry endpoints: the signed event uploads and the enciphered Kibana batches. Accepted
// records go to the telemetry file, one line each with its channel ("event" or "kibana"). The keys
// come from the [secrets] of the deployment file: EVENT_REPORT_SIGN_SECRET and KIBANA_CIPHER_KEY.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <string>
#include <utility>

#include "service_sim.h"

namespace ServiceSim {
namespace {

// Takes in two kinds of upload, each in two steps: `check` verifies the request and refuses it
// with a plain-text reason, then `respond` parses the same body again and writes its records to
// the shared log. The second step ignores the parser's result, so it relies on `check` having
// accepted that body. Event uploads are proven by a digest and a signature, batches by deciphering
// to the expected JSON. A missing secret leads to refusal on either path.
Reply refused(int status, const std::string& reason) {
    return Reply{status, reason, "text/plain"};
}

// Gives lower-case digits, and both comparisons with request headers are case-sensitive.
QByteArray hex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(bytes, algorithm).toHex();
}

// RC4 with no keystream bytes dropped; enciphering and deciphering are the same.
QByteArray arc4(const QByteArray& key, QByteArray data) {
    // The key must not be empty, since the mixing loop takes the index modulo its size;
    // `kibanaRecords` sees to that. The table starts as 0 to 255 and is only ever swapped, so it
    // remains a permutation.
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        // XOR with the same keystream undoes itself, which is why one function serves both
        // directions. `data` is a copy, so the caller's bytes stay as they were.
        data[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xff]);
    }
    return data;
}

// The records of an upload: a JSON array of objects.
bool eventRecords(const std::string& body, QJsonArray* records) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    // Malformed JSON gives a null document and ends here too. An empty array is accepted and
    // simply yields no records.
    if (!document.isArray()) {
        return false;
    }
    // One entry that is no object rejects the whole upload, and `records` is written only after
    // all have passed.
    for (const QJsonValue& record : document.array()) {
        if (!record.isObject()) {
            return false;
        }
    }
    *records = document.array();
    return true;
}

// The records of a batch: {"data": "<Base64 of the cipher>"} deciphering to {"data": [objects]}.
bool kibanaRecords(const QByteArray& key, const std::string& body, QJsonArray* records) {
    const QJsonValue data = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value("data");
    // Also keeps an empty key away from `arc4`, which would divide by its size.
    if (key.isEmpty() || !data.isString()) {
        return false;
    }
    // By default Qt skips characters outside the Base64 alphabet; this option makes them an error.
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument plain = QJsonDocument::fromJson(arc4(key, *decoded), &error);
    // The cipher has no checksum of its own, so a wrong key shows only here, when the deciphered
    // bytes fail to parse as the expected object.
    if (error.error != QJsonParseError::NoError || !plain.isObject() ||
        !plain.object().value("data").isArray()) {
        return false;
    }
    for (const QJsonValue& record : plain.object().value("data").toArray()) {
        if (!record.isObject()) {
            return false;
        }
    }
    *records = plain.object().value("data").toArray();
    return true;
}

void setUp(Registry& registry, const AreaContext& context) {
    // A secret that is not configured becomes an empty array, which the checks test for. The
    // lambda refers to `context`, so it is used only during set-up; the handlers get copies of the
    // values.
    const auto secret = [&context](const char* name) {
        const auto it = context.secrets.find(name);
        return it == context.secrets.end() ? QByteArray() : it->second;
    };
    const std::shared_ptr<TelemetryLog> telemetry = context.telemetry;

    const QByteArray signSecret = secret("EVENT_REPORT_SIGN_SECRET");
    Endpoint upload;
    upload.method = "POST";
    upload.path = "nimbra/dataUpload";
    upload.check = [signSecret](const httplib::Request& request) -> std::optional<Reply> {
        if (signSecret.isEmpty()) {
            return refused(401, "no EVENT_REPORT_SIGN_SECRET in the deployment file: uploads are refused");
        }
        const QByteArray body = QByteArray::fromStdString(request.body);
        // Computed from the raw body, so any change to whitespace or member order after signing is
        // noticed.
        const QByteArray md5 = hex(body, QCryptographicHash::Md5);
        if (QByteArray::fromStdString(request.get_header_value("Content-MD5")) != md5) {
            return refused(401, "Content-MD5 is not the hex MD5 of the body");
        }
        // Six parts joined by line feeds, with the secret last and no line feed after it. The
        // content type is a constant, not the request's own header. An absent Date or
        // cms-signature header leaves its line empty, and the signature has to be made the same
        // way.
        const QByteArray signedText = "POST\n" + md5 + "\napplication/json\n" +
                                      QByteArray::fromStdString(request.get_header_value("Date")) + "\n" +
                                      QByteArray::fromStdString(request.get_header_value("cms-signature")) +
                                      "\n" + signSecret;
        if (QByteArray::fromStdString(request.get_header_value("Authorization")) !=
            hex(signedText, QCryptographicHash::Sha1)) {
            return refused(401, "Authorization does not match the signature of the upload");
        }
        QJsonArray records;
        // Parsed here only to refuse a bad body with 400 before anything is written.
        if (!eventRecords(request.body, &records)) {
            return refused(400, "the body is no JSON array of event records");
        }
        return std::nullopt;
    };
    upload.respond = [telemetry](const httplib::Request& request) {
        QJsonArray records;
        eventRecords(request.body, &records);
        for (const QJsonValue& record : records) {
            telemetry->write("event", record.toObject());
        }
        return envelope(QJsonObject());
    };
    registry.add(upload);

    const QByteArray cipherKey = secret("KIBANA_CIPHER_KEY");
    Endpoint batch;
    batch.method = "POST";
    batch.path = "common/h5log/log/batch";
    batch.check = [cipherKey](const httplib::Request& request) -> std::optional<Reply> {
        if (request.get_param_value("topic") != "plat_nimbra") {
            return refused(400, "the topic is not plat_nimbra");
        }
        QJsonArray records;
        // Without a cipher key in the deployment file every batch ends here, with the same 400 as
        // one that was enciphered wrongly.
        if (!kibanaRecords(cipherKey, request.body, &records)) {
            return refused(400, "the body does not decipher to {\"data\": [...]}");
        }
        return std::nullopt;
    };
    batch.respond = [telemetry, cipherKey](const httplib::Request& request) {
        QJsonArray records;
        // Deciphers a second time, since `check` can pass on only a refusal and not the records it
        // found.
        kibanaRecords(cipherKey, request.body, &records);
        for (const QJsonValue& record : records) {
            telemetry->write("kibana", record.toObject());
        }
        return envelope(QJsonObject());
    };
    registry.add(batch);
}

const AreaRegistration registration("telemetry", &setUp);

}  // namespace
}  // namespace ServiceSim
