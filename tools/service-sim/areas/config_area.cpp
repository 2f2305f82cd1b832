// The remote configuration files: the box of settings and the UI text table. Scenario settings:
// "config": {"box": {key: value...}, "texts": {key: text...}}; both empty by default.
#include <QJsonDocument>

#include "service_sim.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext& context) {
    const QJsonObject box = context.settings.value("box").toObject();
    Endpoint boxFile;
    boxFile.method = "GET";
    boxFile.path = "combo/box/api/config/cloud_vy/cloud_config";
    boxFile.respond = [box](const httplib::Request&) { return envelope(QJsonObject{{"vals", box}}); };
    registry.add(boxFile);

    const QJsonObject texts = context.settings.value("texts").toObject();
    Endpoint textFile;
    textFile.method = "GET";
    textFile.path = "admin/ost18n/nmbr_cn/m12151035221861/m12151035221861-zh-cn.json";
    textFile.respond = [texts](const httplib::Request&) {
        return Reply{200, QJsonDocument(texts).toJson(QJsonDocument::Compact).toStdString()};
    };
    registry.add(textFile);
}

const AreaRegistration registration("config", &setUp);

}  // namespace
}  // namespace ServiceSim
