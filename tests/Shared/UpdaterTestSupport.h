#pragma once

#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpTestSupport.h"
#include "TempHome.h"
#include "updater/IUpdateConfig.h"
#include "updater/IUpdateDialog.h"
#include "updater/IUpdateInfoDialog.h"
#include "updater/IUpdateReporter.h"

namespace UpdaterTest {

// The progress dialog's calls as lines: "images <n>", "progressPage", "progress <n>", "text <t>",
// "closeEnabled <0|1>", "failure <title>|<message>|<button>", "shown".
class RecordingUpdateDialog : public Shared::Updater::Interface::IUpdateDialog {
    Q_OBJECT
public:
    void setCloseEnabled(bool enabled) override { calls << QStringLiteral("closeEnabled %1").arg(enabled); }
    void setImages(const QStringList& list) override {
        images = list;
        calls << QStringLiteral("images %1").arg(list.size());
    }
    void showProgressPage() override { calls << "progressPage"; }
    void setProgress(int value) override { calls << QStringLiteral("progress %1").arg(value); }
    void setProgressText(const QString& text) override { calls << "text " + text; }
    void showFailure(const QString& title, const QString& message, const QString& button) override {
        calls << QStringLiteral("failure %1|%2|%3").arg(title, message, button);
    }
    void setVisible(bool visible) override {
        if (visible) {
            calls << "shown";
        }
        IUpdateDialog::setVisible(visible);
    }
    QStringList calls;
    QStringList images;
};

class RecordingInfoDialog : public Shared::Updater::Interface::IUpdateInfoDialog {
public:
    void setTitle(const QString& title) override { calls << "title " + title; }
    void setContent(const QString& size, const QString& content) override {
        calls << QStringLiteral("content %1|%2").arg(size, content);
    }
    void setForceUpdate(bool force) override { calls << QStringLiteral("force %1").arg(force); }
    void showDialog() override { calls << "show"; }
    QStringList calls;
};

// "forced <0|1>", "url <u>", "md5 <m>", "version <v>", "size <bytes>", "start", "progress <n>",
// "result <0|1> <code>".
class RecordingReporter : public Shared::Updater::Interface::IUpdateReporter {
    Q_OBJECT
public:
    explicit RecordingReporter(QStringList* sink) : calls(sink) {}
    void setTargetVersion(const QString& v) override { *calls << "version " + v; }
    void setPackageSize(double bytes) override { *calls << QStringLiteral("size %1").arg(qint64(bytes)); }
    void setUrl(const QString& url) override { *calls << "url " + url; }
    void setMd5(const QString& md5) override { *calls << "md5 " + md5; }
    void setForceUpdate(bool force) override { *calls << QStringLiteral("forced %1").arg(force); }
    void reportDownloadStart() override { *calls << "start"; }
    void reportProgress(int percent) override { *calls << QStringLiteral("progress %1").arg(percent); }
    void reportResult(bool success, int code) override {
        *calls << QStringLiteral("result %1 %2").arg(success).arg(code);
    }

private:
    QStringList* calls;
};

// The reminder state in memory, with the stored settings' defaults.
class MemoryConfig : public Shared::Updater::Interface::IUpdateConfig {
public:
    void setInstalledUpdateStrategy(int v) override { strategy = v; }
    int installedUpdateStrategy() override { return strategy; }
    void setInstalledUpdatePeriodType(int v) override { periodType = v; }
    int installedUpdatePeriodType() override { return periodType; }
    void setInstalledTotalNumPeriod(int v) override { totalNum = v; }
    int installedTotalNumPeriod() override { return totalNum; }
    void setInstalledUpdateRemainingNum(int v) override { remaining = v; }
    int installedUpdateRemainingNum() override { return remaining; }
    void setInstalledUpdatePeriodDay(int v) override { periodDay = v; }
    int installedUpdatePeriodDay() override { return periodDay; }
    void setInstalledUpdatePeriodStart(qint64 v) override { periodStart = v; }
    qint64 installedUpdatePeriodStart() override { return periodStart; }
    void setAlwaysShowDialog(int v) override { alwaysShow = v; }
    int alwaysShowDialog() override { return alwaysShow; }
    void setInstalledUpdateVersion(const QString& v) override { version = v; }
    QString installedUpdateVersion() override { return version; }
    void setInstalledUpdateActivation(bool v) override { activation = v; }
    bool installedUpdateActivation() override { return activation; }

    int strategy = -1;
    int periodType = 0;
    int totalNum = -1;
    int remaining = 0;
    int periodDay = -1;
    qint64 periodStart = 0;
    int alwaysShow = 0;
    QString version;
    bool activation = false;
};

// Points the deployment's update host (production) at a test server and gives the device id
// "device-test-1" while it lives.
class UpdateHostSetting {
public:
    explicit UpdateHostSetting(const QString& host);
    ~UpdateHostSetting();

private:
    HttpTest::DeploymentFile deployment;
};

// The update service on loopback: settable replies of the two queries, recorded strategy reports,
// and files served with Range support. The deployment's update host points at it while it lives.
class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();

    // The reply body of the latest-release and patch queries.
    void setReleaseReply(const QByteArray& body);
    void setPatchReply(const QByteArray& body);
    // A file under /files/<name>; while failing, every request for it is answered with 500.
    void setFile(const std::string& name, const QByteArray& bytes, bool failing = false);
    // Holds the requests for a file until the gate "file" opens.
    void holdFiles() { holding = true; }
    // Holds the first report until the gate "report" opens.
    void holdFirstReport() { holdingReport = true; }
    // The next n reports are answered with 500.
    void failReports(int n) { failingReports = n; }

    QString fileUrl(const QString& name) const { return server.url("/files/" + name); }
    QString host() const { return server.url("/"); }
    HttpTest::LoopbackServer& loopback() { return server; }
    int fileRequests(const std::string& name) const { return server.count("/files/" + name); }
    // Bodies of the reports answered on the path, in arrival order.
    std::vector<QJsonObject> reports(const char* path) const;

    static constexpr const char* kStrategy = "/halvern/api/reportStrategyData";
    static constexpr const char* kPatchStrategy = "/halvern/api/reportPatchStrategyData";

private:
    std::unique_ptr<UpdateHostSetting> hostSetting;
    mutable std::mutex mutex;
    std::string releaseBody;
    std::string patchBody;
    std::map<std::string, std::pair<std::string, bool>> files;
    std::atomic_bool holding{false};
    std::atomic_bool holdingReport{false};
    std::atomic_int failingReports{0};
    // Last, so it stops before the state its handlers use goes.
    HttpTest::LoopbackServer server;
};

// A reply of the update service with the given "data".
QByteArray reply(const QJsonObject& data);
QString md5Of(const QByteArray& bytes);
// The bytes of a file, or "<missing>".
QByteArray fileBytes(const QString& path);
// Waits for the server to have answered n reports on the path.
bool waitReports(const UpdateServer& server, const char* path, size_t n);

}  // namespace UpdaterTest
