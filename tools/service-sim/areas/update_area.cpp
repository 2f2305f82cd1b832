// The update service: latest release, core patch, the two strategy reports, and the package and patch
// files it offers.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <string>

#include "service_sim.h"

namespace ServiceSim {
namespace {

// "${host}" in the texts of data becomes the origin the request was sent to, so that offered URLs
// point back at this server whatever port it was given.
QJsonObject withHost(const QJsonObject& data, const httplib::Request& request) {
    const QString origin = QString::fromStdString(originOf(request));
    QJsonObject filled;
    for (auto it = data.begin(); it != data.end(); ++it) {
        filled.insert(it.key(), it.value().isString() ? QJsonValue(it.value().toString().replace(
                                                            QLatin1String("${host}"), origin))
                                                      : it.value());
    }
    return filled;
}

// A report body is a JSON object with these members as numbers (and these as texts).
Endpoint report(const std::string& path, std::vector<const char*> numbers, std::vector<const char*> texts) {
    Endpoint endpoint;
    endpoint.method = "POST";
    endpoint.path = path;
    endpoint.check = [numbers, texts](const httplib::Request& request) -> std::optional<Reply> {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        for (const char* name : numbers) {
            const QJsonValue value = body.value(name);
            // The installer sends its step as a text of digits ("3"); the client as a number.
            const bool digits = value.isString() && !value.toString().isEmpty() &&
                                value.toString().count(QRegularExpression(QStringLiteral("[^0-9]"))) == 0;
            if (!value.isDouble() && !(std::string(name) == "step" && digits)) {
                return serviceError(-1, std::string("invalid ") + name);
            }
        }
        for (const char* name : texts) {
            if (!body.value(name).isString()) {
                return serviceError(-1, std::string("invalid ") + name);
            }
        }
        return std::nullopt;
    };
    endpoint.respond = [](const httplib::Request&) { return envelope(QJsonObject()); };
    return endpoint;
}

void setUp(Registry& registry, const AreaContext& context) {
    const QJsonObject release = context.settings.contains("release")
                                    ? context.settings.value("release").toObject()
                                    : QJsonObject{{"has_update", false}};
    const QJsonObject patch = context.settings.value("patch").toObject();
    for (const auto& [path, data] : {std::make_pair("halvern/api/getLatestRelease", release),
                                     std::make_pair("halvern/api/getPatch", patch)}) {
        Endpoint query;
        query.method = "GET";
        query.path = path;
        query.respond = [data = data](const httplib::Request& request) {
            return envelope(withHost(data, request));
        };
        registry.add(query);
    }
    registry.add(report("halvern/api/reportStrategyData", {"strategy_id", "step", "time"}, {}));
    registry.add(report("halvern/api/reportPatchStrategyData", {"patch_strategy_id", "step", "time"},
                        {"app_id", "channel", "app_version"}));

    const QJsonObject files = context.settings.value("files").toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        Endpoint file;
        file.method = "GET";
        file.path = "halvern/files/" + it.key().toStdString();
        file.respond = [local = it.value().toString()](const httplib::Request& request) {
            return serveFile(local, request);
        };
        registry.add(file);
    }
}

const AreaRegistration registration("update", &setUp);

}  // namespace
}  // namespace ServiceSim
