// Static files below the host: the pictures and icons that scripted replies point at.
#include "service_sim.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext& context) {
    const QJsonObject files = context.settings.value("files").toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        Endpoint file;
        file.method = "GET";
        file.path = it.key().toStdString();
        file.respond = [local = it.value().toString()](const httplib::Request& request) {
            return serveFile(local, request);
        };
        registry.add(file);
    }
}

const AreaRegistration registration("static", &setUp);

}  // namespace
}  // namespace ServiceSim
