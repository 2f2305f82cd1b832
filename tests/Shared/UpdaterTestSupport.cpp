/*
 * Runs a loopback HTTP server that plays the update service inside the test process, and builds or
 * reads the data that tests exchange with it. Handlers run on the server's threads while the test
 * changes replies, so bodies and files are guarded by a mutex and the switches are atomic. Gates
 * let a test hold a handler at a known point. Reports are not stored here but read back from the
 * server's own record of requests.
 */
#include "UpdaterTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>

#include "updater/UpdateService.h"

namespace UpdaterTest {

UpdateServer::UpdateServer() {
    auto& http = server.http();
    http.Get("/halvern/api/getLatestRelease", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        res.set_content(releaseBody, "application/json");
    });
    http.Get("/halvern/api/getPatch", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        res.set_content(patchBody, "application/json");
    });
    for (const char* path : {kStrategy, kPatchStrategy}) {
        http.Post(path, [this](const httplib::Request&, httplib::Response& res) {
            // exchange() clears the flag as it reads it, so just one report waits at the gate and
            // later ones pass.
            if (holdingReport.exchange(false)) {
                server.gate("report").pass();
            }
            // fetch_sub() returns the value before the subtraction: after failReports(2), two
            // reports see 2 and 1 and fail, and the third sees 0 and succeeds.
            if (failingReports.fetch_sub(1) > 0) {
                res.status = 500;
                return;
            }
            res.set_content(R"({"retcode":0,"message":"OK","data":{}})", "application/json");
        });
    }
    http.Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        // Waits before taking the mutex; otherwise a held file request would block the setters and
        // the other replies.
        if (holding) {
            server.gate("file").pass();
        }
        std::lock_guard<std::mutex> lock(mutex);
        auto it = files.find(req.matches[1]);
        if (it == files.end()) {
            res.status = 404;
            return;
        }
        if (it->second.second) {
            res.status = 500;
            return;
        }
        // The server library answers a Range header with the part asked for.
        res.set_content(it->second.first, "application/octet-stream");
    });
    // Routes are in place before the first request can arrive, and the host setting follows
    // because it uses the server's address.
    server.start();
    hostSetting = std::make_unique<UpdateHostSetting>(host());
}

// A handler still waiting at a gate would keep the server from stopping when the members are
// destroyed.
UpdateServer::~UpdateServer() {
    server.gate("file").open();
    server.gate("report").open();
}

UpdateHostSetting::UpdateHostSetting(const QString& host)
    : deployment(QStringLiteral("[Prod]\nUPDATE_API_HOST=%1\n").arg(host).toUtf8()) {
    Shared::Updater::Service::setDeviceIdSource([] { return QStringLiteral("device-test-1"); });
}

UpdateHostSetting::~UpdateHostSetting() {
    Shared::Updater::Service::setDeviceIdSource(nullptr);
}

void UpdateServer::setReleaseReply(const QByteArray& body) {
    std::lock_guard<std::mutex> lock(mutex);
    releaseBody = body.toStdString();
}

void UpdateServer::setPatchReply(const QByteArray& body) {
    std::lock_guard<std::mutex> lock(mutex);
    patchBody = body.toStdString();
}

void UpdateServer::setFile(const std::string& name, const QByteArray& bytes, bool failing) {
    std::lock_guard<std::mutex> lock(mutex);
    files[name] = {bytes.toStdString(), failing};
}

std::vector<QJsonObject> UpdateServer::reports(const char* path) const {
    std::vector<QJsonObject> bodies;
    for (const HttpTest::SeenRequest& seen : server.seen()) {
        // Requests without a body are left out.
        if (seen.path == path && !seen.body.empty()) {
            bodies.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(seen.body)).object());
        }
    }
    return bodies;
}

QByteArray reply(const QJsonObject& data) {
    return QJsonDocument(QJsonObject{{"retcode", 0}, {"message", "OK"}, {"data", data}}).toJson();
}

QString md5Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // The marker tells a file that cannot be opened from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool waitReports(const UpdateServer& server, const char* path, size_t n) {
    return HttpTest::waitFor([&] { return server.reports(path).size() >= n; });
}

}  // namespace UpdaterTest
