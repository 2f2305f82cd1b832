/*
 * Drives the update and patch controllers over real HTTP against a separate simulator process. A
 * test describes the replies in a JSON scenario, starts the simulator with it, and only then lets
 * a controller ask for updates, because the update host setting takes the address of the running
 * simulator. Results come back through the controllers' Qt signals, which the tests wait for with
 * spies. Afterwards the requests the simulator recorded are read back and compared with the
 * queries, headers and step reports the service should receive.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <memory>

#include "ServiceSimProcess.h"
#include "UpdaterTestSupport.h"
#include "Utils/PathHelper.h"
#include "updater/PatchController.h"
#include "updater/UpdaterController.h"

namespace {

using namespace UpdaterTest;
using Shared::Updater::Interface::IUpdateController;

// The update controllers against tools/service-sim as a process of its own.
class UpdaterAgainstSimulator : public TestSupport::TempHomeTest {
protected:
    // The host setting goes first, while the temporary home still stands. Left to the fixture's
    // destructor, it would be released only after the base class has torn down.
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    // The setting is created after the process is up, since it needs the simulator's URL. If the
    // start fails, the process's error output is printed and host stays null.
    void start(const QJsonObject& scenario) {
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
        host = std::make_unique<UpdateHostSetting>(sim.url());
    }
    // The requests recorded so far on a path; waits until there are n.
    QList<QJsonObject> recorded(const QString& path, int n) {
        // Filters the whole list again on each call, because the list grows while the wait below
        // is polling.
        const auto matching = [&] {
            QList<QJsonObject> hits;
            for (const QJsonObject& r : all) {
                if (r.value("path").toString() == path) {
                    hits << r;
                }
            }
            return hits;
        };
        // Taken requests leave the simulator, so those for other paths are kept in the list for a
        // later call. The outcome of the wait is ignored: on a timeout the caller gets what has
        // arrived, and more than n can come back too, which is why callers assert the exact size.
        HttpTest::waitFor([&] {
            all << sim.takeRequests();
            return matching().size() >= n;
        });
        return matching();
    }
    // The simulator records a body as text. Text that is not a JSON object gives an empty object,
    // so a bad body shows up as failed comparisons of its fields.
    static QJsonObject bodyOf(const QJsonObject& request) {
        return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
    }

    ServiceSimProcess sim;
    QList<QJsonObject> all;  // every request recorded so far
    // Null until start() has run.
    std::unique_ptr<UpdateHostSetting> host;
};

// The data of a complete release reply, from which tests change or drop single fields. Size and
// MD5 are computed from the package, and the size travels as text: the seven bytes of "package"
// give "7". The ${host} part is left for the simulator to fill in with its own address.
QJsonObject offer(const QByteArray& package) {
    return {
        {"has_update", true},
        {"update_type", 1},
        {"package_url", "${host}halvern/files/Kestrin_setup"},
        {"package_size", QString::number(package.size())},
        {"package_md5", md5Of(package)},
        {"package_version", "3.7.0"},
        {"strategy_id", 12},
    };
}

// One controller runs through all rows, so their order matters: a refused reply must leave the
// values of the last accepted one. The first row stores 3.7.1, the twelve refused rows keep it,
// and the last three move it to 3.7.2, 3.7.3 and 3.7.4.
TEST_F(UpdaterAgainstSimulator, OnlyACompleteReplyWithBooleanTrueOffersAnUpdate) {
    const QJsonObject complete = offer("package");
    // Refused rows pass "x" as the version, so a reply that was wrongly stored shows in
    // package_version.
    const auto with = [&](const char* key, const QJsonValue& value, const char* version) {
        QJsonObject data = complete;
        data.insert(key, value);
        data.insert("package_version", version);
        return QJsonObject{{"data", data}};
    };
    // Here the version stays at 3.7.0 from offer(), which also differs from the 3.7.1 expected
    // afterwards.
    const auto without = [&](const char* key) {
        QJsonObject data = complete;
        data.remove(key);
        return QJsonObject{{"data", data}};
    };
    struct Row {
        const char* name;
        QJsonObject step;
        bool offered;
        const char* keptVersion;  // package_version the controller keeps afterwards
    };
    // A step gives either the data of a normal reply, a raw body, or just an HTTP status.
    const Row table[] = {
        {"complete", with("strategy_id", 12, "3.7.1"), true, "3.7.1"},
        {"has_update false", with("has_update", false, "x"), false, "3.7.1"},
        {"has_update number", with("has_update", 1, "x"), false, "3.7.1"},
        {"has_update text", with("has_update", "true", "x"), false, "3.7.1"},
        {"no has_update", without("has_update"), false, "3.7.1"},
        {"no update_type", without("update_type"), false, "3.7.1"},
        {"no package_url", without("package_url"), false, "3.7.1"},
        {"no package_size", without("package_size"), false, "3.7.1"},
        {"no package_md5", without("package_md5"), false, "3.7.1"},
        {"data not an object", {{"body", R"({"retcode":0,"data":[1]})"}}, false, "3.7.1"},
        {"service error without data", {{"body", R"({"retcode":-1,"message":"busy"})"}}, false, "3.7.1"},
        {"not JSON", {{"body", "<html>"}}, false, "3.7.1"},
        {"HTTP failure", {{"status", 503}}, false, "3.7.1"},
        {"strategy id as text", with("strategy_id", "13", "3.7.2"), true, "3.7.2"},
        {"strategy id 0", with("strategy_id", 0, "3.7.3"), true, "3.7.3"},
        {"forced", with("update_type", 2, "3.7.4"), true, "3.7.4"},
    };
    // One step for each row in table order; the simulator answers each following request with the
    // next step.
    QJsonArray steps;
    for (const Row& row : table) {
        steps.append(row.step);
    }
    start({{"routes", QJsonObject{{"halvern/api/getLatestRelease", steps}}}});

    Shared::Updater::UpdaterController controller;
    for (const Row& row : table) {
        // A new spy for each row starts counting at zero, so each check has to end with one signal
        // of its own, failed replies included.
        QSignalSpy finished(&controller, &IUpdateController::checkUpdateFinished);
        controller.checkUpdate();
        ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; })) << row.name;
        EXPECT_EQ(finished.first().first().toBool(), row.offered) << row.name;
        EXPECT_EQ(controller.value("package_version").toString(), row.keptVersion) << row.name;
    }
    // Holds because the last row has update_type 2; a row added after it would change this.
    EXPECT_TRUE(controller.isForceUpdate());
    // A key the reply lacked gives a value that is not null and converts to an empty string or 0.
    const QVariant absent = controller.value("package_name");
    EXPECT_FALSE(absent.isNull());
    EXPECT_EQ(absent.toString(), "");
    EXPECT_EQ(absent.toInt(), 0);

    // As many queries as rows also shows that a failed reply, such as the 503, is not asked for
    // again.
    const QList<QJsonObject> queries = recorded("/halvern/api/getLatestRelease", std::size(table));
    ASSERT_EQ(queries.size(), static_cast<int>(std::size(table)));
    for (const QJsonObject& query : queries) {
        EXPECT_EQ(query.value("method").toString(), "GET");
        EXPECT_EQ(query.value("query").toString(), "app_id=0391608439&app_version=3.6.1&channel=ostrel");
        EXPECT_EQ(query.value("headers").toObject().value("x-rpc-device_id").toString(), "device-test-1");
    }
    // Step 1 for the two offers whose strategy id is a number other than 0.
    const QList<QJsonObject> reports = recorded("/halvern/api/reportStrategyData", 2);
    ASSERT_EQ(reports.size(), 2);
    for (const QJsonObject& report : reports) {
        const QJsonObject body = bodyOf(report);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical.
        EXPECT_EQ(body.keys(), QStringList({"step", "strategy_id", "time"}));
        // Comparing QJsonValue objects checks the type as well: the text "12" would not equal the
        // number.
        EXPECT_EQ(body.value("strategy_id"), QJsonValue(12));
        EXPECT_EQ(body.value("step"), QJsonValue(1));
        // The time is in seconds, with a minute allowed for a slow run.
        EXPECT_NEAR(body.value("time").toDouble(), QDateTime::currentSecsSinceEpoch(), 60);
        EXPECT_EQ(report.value("headers").toObject().value("x-rpc-device_id").toString(), "device-test-1");
    }
}

// Follows a self-update from check to launch. The package is a real program, as launchUpdater()
// has to start it at the end.
TEST_F(UpdaterAgainstSimulator, SelfUpdateResumesChecksAndStartsTheInstaller) {
    const QByteArray package = fileBytes(UPDATER_INSTALLER_PROBE);
    start({{"update", QJsonObject{{"release", offer(package)},
                                  {"files", QJsonObject{{"Kestrin_setup", UPDATER_INSTALLER_PROBE}}}}}});
    const QString path = PathHelper::updateDir() + "/Kestrin_setup";
    // Half of the package from an earlier run.
    const int half = package.size() / 2;
    {
        // The inner scope closes the file, so its bytes are on disk before the controller looks
        // for them. A package of 1001 bytes would leave 500 here and lead to the range
        // "bytes=500-".
        QFile partial(path + ".downloading");
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write(package.left(half));
    }

    Shared::Updater::UpdaterController controller;
    QSignalSpy checked(&controller, &IUpdateController::checkUpdateFinished);
    QSignalSpy finished(&controller, &IUpdateController::downloadFinished);
    controller.checkUpdate();
    ASSERT_TRUE(HttpTest::waitFor([&] { return checked.count() == 1; }));
    ASSERT_TRUE(checked.first().first().toBool());
    QStringList reports;
    const auto dialog = std::make_unique<RecordingUpdateDialog>();  // the runner's, as the client's is
    // The reporter writes into a list the test owns, so the lines can be read without touching the
    // reporter again.
    controller.download(dialog.get(), new RecordingReporter(&reports));
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().first().toString(), path);
    // Equal bytes mean the fetched rest was appended to the half already there.
    EXPECT_EQ(fileBytes(path), package);
    EXPECT_TRUE(QFileInfo(path).isExecutable());
    EXPECT_EQ(reports.filter("result"), QStringList({"result 1 0"}));

    // A single request starting at the half proves that the download was resumed and not begun
    // anew.
    const QList<QJsonObject> files = recorded("/halvern/files/Kestrin_setup", 1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.front().value("headers").toObject().value("Range").toString(),
              QStringLiteral("bytes=%1-").arg(half));
    const QList<QJsonObject> steps = recorded("/halvern/api/reportStrategyData", 2);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(bodyOf(steps[0]).value("step").toInt(), 1);
    EXPECT_EQ(bodyOf(steps[1]).value("step").toInt(), 2);
    EXPECT_EQ(bodyOf(steps[1]).value("strategy_id").toInt(), 12);

    const QString argsFile = homePath() + "/installer-args";
    // Set before the launch because a child process receives its environment when it starts, and
    // removed once the file exists so that later children do not inherit it.
    qputenv("NIMBRA_PROBE_ARGS_FILE", QFile::encodeName(argsFile));
    MemoryConfig config;
    QString error;
    ASSERT_TRUE(controller.launchUpdater(path, &error, &config));
    ASSERT_TRUE(HttpTest::waitFor([&] { return QFile::exists(argsFile); }));
    qunsetenv("NIMBRA_PROBE_ARGS_FILE");
    // The probe writes one argument to a line. The id is the strategy_id of the offer, and the
    // address is the one step reports go to.
    EXPECT_EQ(QString::fromUtf8(fileBytes(argsFile)).split('\n', Qt::SkipEmptyParts),
              QStringList({"-u", QCoreApplication::applicationDirPath(), "-id", "12", "-strategy",
                           sim.url("halvern/api/reportStrategyData"), "-d"}));
    // MemoryConfig starts with no activation, an empty version and strategy -1, so these values
    // were written by launchUpdater().
    EXPECT_TRUE(config.activation);
    EXPECT_EQ(config.version, "3.7.0");
    EXPECT_EQ(config.strategy, 12);
}

// Unlike the self-update, the check alone leads to the download; no download() call is made.
TEST_F(UpdaterAgainstSimulator, CorePatchInstallGoesThroughWithItsSteps) {
    const QString zipPath = homePath() + "/served-core.zip";
    // Not a complete archive: the test needs only bytes whose MD5 and content can be compared.
    const QByteArray zip("PK\x03\x04 core libraries 3.6.2");
    {
        QFile file(zipPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zip);
    }
    const QJsonObject patch{{"file_url", "${host}halvern/files/core-3.6.2.zip"},
                            {"patch_action", 1},
                            {"patch_strategy_id", 31},
                            {"patch_version", "3.6.2"},
                            {"md5", md5Of(zip)}};
    start({{"update", QJsonObject{{"patch", patch}, {"files", QJsonObject{{"core-3.6.2.zip", zipPath}}}}}});
    const QString patchDir = homePath() + "/patch/3.6.1";
    QDir().mkpath(patchDir);

    Shared::Updater::PatchController controller;
    // Directory and version are set before the check, as the check goes straight on to storing the
    // file there.
    controller.setPatchDir(patchDir);
    controller.setCoreVersion("3.6.1");
    QSignalSpy finished(&controller, &IUpdateController::downloadFinished);
    controller.checkUpdate();
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().first().toString(), patchDir + "/core-3.6.2.zip");
    EXPECT_EQ(fileBytes(patchDir + "/core-3.6.2.zip"), zip);

    const QList<QJsonObject> queries = recorded("/halvern/api/getPatch", 1);
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries.front().value("query").toString(),
              "app_id=0391608439&app_version=3.6.1&channel=ostrel");
    EXPECT_EQ(queries.front().value("headers").toObject().value("x-rpc-device_id").toString(),
              "device-test-1");
    const QList<QJsonObject> steps = recorded("/halvern/api/reportPatchStrategyData", 2);
    ASSERT_EQ(steps.size(), 2);
    // Steps must arrive in the order 1, 2. These reports also carry the app id, channel and
    // version, which the release reports do not.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject body = bodyOf(steps[i]);
        EXPECT_EQ(body.value("step").toInt(), i + 1);
        EXPECT_EQ(body.value("patch_strategy_id"), QJsonValue(31));
        EXPECT_EQ(body.value("app_id"), QJsonValue("0391608439"));
        EXPECT_EQ(body.value("channel"), QJsonValue("ostrel"));
        EXPECT_EQ(body.value("app_version"), QJsonValue("3.6.1"));
    }
}

}  // namespace
