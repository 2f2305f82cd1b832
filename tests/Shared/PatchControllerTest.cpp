/*
 * Runs the patch controller against a local update server and checks which signals, downloads,
 * files and step reports follow from each reply. A test sets the patch folder and core version,
 * feeds one reply through check, and compares the recorded signal lines with the expected ones.
 * For an install it then waits for the download to finish or be cancelled, since that goes on
 * after the query has ended. The reports that reach the server show how far the controller got: 1
 * for an install begun, 2 for a zip that passed its check, 6 for a removal.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "UpdaterTestSupport.h"
#include "network/BaseHttpApi.h"
#include "updater/PatchController.h"
#include "updater/PatchReporter.h"

namespace {

using namespace UpdaterTest;
using Shared::Updater::PatchController;
using Shared::Updater::Interface::IUpdateController;

// Keeps the request object it makes, so a test sees when the query has ended.
class ObservedPatchController : public PatchController {
public:
    // The controller still gets the base class's object, so the request runs as usual; the copy
    // only lets check attach its spies.
    QSharedPointer<BaseHttpApi> createHttpApi() override {
        api = PatchController::createHttpApi();
        return api;
    }
    QSharedPointer<BaseHttpApi> api;
};

// The controller's signals as "checked <0|1>", "start", "finished <path>", "canceled", "uninstall <dir>".
class Signals {
public:
    explicit Signals(PatchController* c) {
        // The bool is formatted as a number, hence "checked 1" and "checked 0".
        QObject::connect(c, &IUpdateController::checkUpdateFinished, &context,
                         [this](bool found) { all << QStringLiteral("checked %1").arg(found); });
        QObject::connect(c, &IUpdateController::downloadStart, &context, [this] { all << "start"; });
        QObject::connect(c, &IUpdateController::downloadFinished, &context,
                         [this](const QString& path) { all << "finished " + path; });
        QObject::connect(c, &IUpdateController::downloadCanceled, &context, [this] { all << "canceled"; });
        QObject::connect(c, &PatchController::UninstallPatch, &context,
                         [this](const QString& dir) { all << "uninstall " + dir; });
    }
    // Matches a line recorded at any time, even before the call. To wait for a second line of the
    // same text, clear the list first.
    bool waitFor(const QString& line) {
        return HttpTest::waitFor([&] { return all.contains(line); });
    }
    QStringList all;

private:
    // The receiver of all the connections. It is declared after the list and so destroyed before
    // it, which cuts the connections while the list still exists; a controller that outlives this
    // object then writes nowhere.
    QObject context;
};

class PatchControllerTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        // The base class must run first, as the patch folder is built from its home path.
        TempHomeTest::SetUp();
        patchDir = homePath() + "/patch/3.6.1";
        QDir().mkpath(patchDir);
        zip = QByteArray("PK\x03\x04 core libraries 3.6.2");
        server.setFile("core-3.6.2.zip", zip);
        controller = std::make_unique<ObservedPatchController>();
        controller->setPatchDir(patchDir);
        controller->setCoreVersion("3.6.1");
        // The reporter is a single shared instance, so an id left by an earlier test would carry
        // over into this one.
        Shared::Updater::PatchReporter::instance()->setStrategyId(0);
    }
    void TearDown() override {
        // The controller goes first, while the home that holds its patch folder is still set up.
        controller.reset();
        TempHomeTest::TearDown();
    }
    // A complete reply that leads to an install by default: version 3.6.2 over core 3.6.1, with
    // the md5 of the very bytes the server hands out. Tests change or drop one field to get their
    // case.
    QJsonObject patch(int action = 1, const QString& version = "3.6.2") const {
        return {{"file_url", server.fileUrl("core-3.6.2.zip")},
                {"patch_action", action},
                {"patch_strategy_id", 31},
                {"patch_version", version},
                {"md5", md5Of(zip)}};
    }
    // One check; the signals it led to once the query has ended.
    QStringList check(const QByteArray& body, Signals& seen) {
        server.setPatchReply(body);
        controller->checkUpdate();
        // Holding a reference keeps the request alive for the spies even if the controller lets go
        // of it. The spies are attached after checkUpdate, which works because the reply arrives
        // later, through the event loop.
        const auto api = controller->api;
        QSignalSpy done(api.data(), &BaseHttpApi::apiSucceed);
        QSignalSpy failed(api.data(), &BaseHttpApi::apiFailed);
        EXPECT_TRUE(HttpTest::waitFor([&] { return done.count() + failed.count() == 1; }));
        return seen.all;
    }
    // The step numbers in the order in which the server received them.
    std::vector<int> steps() const {
        std::vector<int> sent;
        for (const QJsonObject& body : server.reports(UpdateServer::kPatchStrategy)) {
            sent.push_back(body.value("step").toInt());
        }
        return sent;
    }
    QString zipPath() const { return patchDir + "/core-3.6.2.zip"; }

    UpdateServer server;
    QString patchDir;
    QByteArray zip;
    std::unique_ptr<ObservedPatchController> controller;
};

TEST_F(PatchControllerTest, DecisionTable) {
    const auto without = [this](const char* key) {
        QJsonObject data = patch();
        data.remove(key);
        return reply(data);
    };
    const auto with = [this](const char* key, const QJsonValue& value) {
        QJsonObject data = patch();
        data.insert(key, value);
        return reply(data);
    };
    struct Row {
        const char* name;
        QByteArray body;
        QString coreVersion;
        QStringList signalLines;
    };
    const QStringList nothing = {"checked 0"};
    // Action 1 installs if the core version is known and differs from a non-empty patch version.
    // Action 2 removes only if the two are equal, meaning that this patch is the one loaded: 3.6.2
    // against 3.6.2 uninstalls, 3.6.2 against 3.6.1 does nothing. An incomplete or unreadable
    // reply still ends in "checked 0", not in silence.
    const Row table[] = {
        {"install", reply(patch(1)), "3.6.1", {"checked 1", "start"}},
        {"install over a loaded patch", reply(patch(1)), "3.6.0.9", {"checked 1", "start"}},
        {"same version", reply(patch(1, "3.6.1")), "3.6.1", nothing},
        {"no core version", reply(patch(1)), "", nothing},
        {"empty patch version", reply(patch(1, "")), "3.6.1", nothing},
        {"remove a loaded patch", reply(patch(2)), "3.6.2", {"checked 1", "uninstall " + patchDir}},
        {"remove without a patch", reply(patch(2)), "3.6.1", nothing},
        {"remove without core version", reply(patch(2)), "", nothing},
        {"unknown action", reply(patch(3)), "3.6.0", nothing},
        {"action as text", with("patch_action", "1"), "3.6.0", nothing},
        {"no md5", without("md5"), "3.6.0", nothing},
        {"no file_url", without("file_url"), "3.6.0", nothing},
        {"no patch_strategy_id", without("patch_strategy_id"), "3.6.0", nothing},
        {"not JSON", "<html>", "3.6.0", nothing},
        {"no data", R"({"retcode":-1})", "3.6.0", nothing},
    };
    for (const Row& row : table) {
        // Each row gets a new controller, so neither the reply nor the retries used by one row
        // reach the next.
        controller = std::make_unique<ObservedPatchController>();
        controller->setPatchDir(patchDir);
        controller->setCoreVersion(row.coreVersion);
        Signals seen(controller.get());
        EXPECT_EQ(check(row.body, seen), row.signalLines) << row.name;
        // An install runs to its end before the next row.
        if (row.signalLines.contains("start")) {
            EXPECT_TRUE(seen.waitFor("finished " + zipPath())) << row.name;
            // Without this the next install row would find the zip of the last one already in the
            // folder.
            QFile::remove(zipPath());
        }
        QCoreApplication::processEvents();
    }
    // Install, checked zip, install, checked zip, removal: nothing for the rows that found nothing.
    ASSERT_TRUE(waitReports(server, UpdateServer::kPatchStrategy, 5));
    // Gives an unwanted sixth report the chance to arrive before the steps are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(steps(), (std::vector<int>{1, 2, 1, 2, 6}));
    for (const QJsonObject& body : server.reports(UpdateServer::kPatchStrategy)) {
        EXPECT_EQ(body.value("patch_strategy_id").toInt(), 31);
    }
}

TEST_F(PatchControllerTest, TransportFailureIsDropped) {
    Signals seen(controller.get());
    const auto api = BaseHttpApi::create();
    controller->setHttpApi(api);
    // Nothing listens on this port, so the request fails without any reply from a server.
    api->setHost(QStringLiteral("http://127.0.0.1:%1/").arg(HttpTest::closedPort()));
    QSignalSpy failed(api.data(), &BaseHttpApi::apiFailed);
    controller->checkUpdate();
    ASSERT_TRUE(HttpTest::waitFor([&] { return failed.count() == 1; }));
    QCoreApplication::processEvents();
    // Unlike a bad reply, a failed connection doesn't even give "checked 0", so a caller can't
    // count on that signal coming.
    EXPECT_TRUE(seen.all.isEmpty());
}

TEST_F(PatchControllerTest, InstallDownloadsChecksAndHandsOver) {
    Signals seen(controller.get());
    check(reply(patch(1)), seen);
    ASSERT_TRUE(seen.waitFor("finished " + zipPath()));
    EXPECT_EQ(seen.all, QStringList({"checked 1", "start", "finished " + zipPath()}));
    QFile file(zipPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), zip);
    // The fields of the reply stay readable by key after the download, and an unknown key gives a
    // null value.
    EXPECT_EQ(controller->value("patch_version").toString(), "3.6.2");
    EXPECT_EQ(controller->value("patch_strategy_id").toInt(), 31);
    EXPECT_TRUE(controller->value("absent").isNull());
    ASSERT_TRUE(waitReports(server, UpdateServer::kPatchStrategy, 2));
    EXPECT_EQ(steps(), (std::vector<int>{1, 2}));
}

TEST_F(PatchControllerTest, ThreeRetriesThenCancelAndRetriesAreNeverGivenBack) {
    HttpTest::LogCapture log;
    // The last argument makes the server fail requests for this zip, which shows up below as net
    // error code 500.
    server.setFile("core-3.6.2.zip", zip, true);
    Signals seen(controller.get());
    check(reply(patch(1)), seen);
    ASSERT_TRUE(seen.waitFor("canceled"));
    // Four starts are the first attempt and three retries. The check was answered once, so
    // "checked 1" is not repeated.
    EXPECT_EQ(seen.all, QStringList({"checked 1", "start", "start", "start", "start", "canceled"}));
    for (const char* line : {"Retry 1/3 times.", "Retry 2/3 times.", "Retry 3/3 times."}) {
        EXPECT_EQ(log.count(line), 1) << line;
    }
    EXPECT_EQ(log.count("Update package download Failed, error: 2."), 4);
    EXPECT_EQ(log.lines().filter("net error code:500.").size(), 4);

    // The "canceled" from the first round would otherwise end the next wait at once.
    seen.all.clear();
    // A download asked for by hand still gets its one attempt, but the three retries are spent, so
    // a single failure cancels it.
    controller->download(nullptr, nullptr);
    ASSERT_TRUE(seen.waitFor("canceled"));
    EXPECT_EQ(seen.all, QStringList({"start", "canceled"}));
    EXPECT_EQ(log.count("Retry 4/3 times."), 0);
}

TEST_F(PatchControllerTest, MismatchingZipIsDeletedAndRetried) {
    QJsonObject data = patch(1);
    // The server delivers the zip in full, but its bytes can't match this md5, so the failure
    // comes from the check and not from the network.
    data.insert("md5", md5Of("other bytes"));
    Signals seen(controller.get());
    check(reply(data), seen);
    ASSERT_TRUE(seen.waitFor("canceled"));
    // A mismatch uses up retries as a network error does: 1 + 3 = 4 requests.
    EXPECT_EQ(server.fileRequests("core-3.6.2.zip"), 4);
    EXPECT_FALSE(QFile::exists(zipPath()));
    EXPECT_FALSE(seen.all.join(' ').contains("finished"));
    ASSERT_TRUE(waitReports(server, UpdateServer::kPatchStrategy, 1));
    QCoreApplication::processEvents();
    // Step 1 is sent once although the download starts four times, and step 2 is missing because
    // no zip passed the check.
    EXPECT_EQ(steps(), (std::vector<int>{1}));
}

TEST_F(PatchControllerTest, SecondDownloadWhileOneRunsIsRefused) {
    HttpTest::LogCapture log;
    // The server holds back the zip until the gate opens, so the first download is certainly still
    // running when the second is asked for.
    server.holdFiles();
    Signals seen(controller.get());
    check(reply(patch(1)), seen);
    controller->download(nullptr, nullptr);
    EXPECT_EQ(log.count("A patch is already in download progress."), 1);
    server.loopback().gate("file").open();
    ASSERT_TRUE(seen.waitFor("finished " + zipPath()));
    // The refused call must leave no trace: no second start signal, no second request, and the
    // first download still finishes.
    EXPECT_EQ(seen.all.filter("start").size(), 1);
    EXPECT_EQ(server.fileRequests("core-3.6.2.zip"), 1);
}

TEST_F(PatchControllerTest, NothingIsDownloadedOrRemovedWithoutASafeTarget) {
    HttpTest::LogCapture log;
    QJsonObject escaping = patch(1);
    // Decoded, %2F is a slash, so the name becomes ../../escape.zip. From patch/3.6.1 under the
    // home that climbs two levels and would land in the home itself.
    escaping.insert("file_url", server.host() + "files/..%2F..%2Fescape.zip");
    struct Row {
        const char* name;
        QString folder;
        QByteArray body;
        QString coreVersion;
        const char* line;
    };
    const Row table[] = {
        {"escaping name", patchDir, reply(escaping), "3.6.1", "Refused file name of url: "},
        {"install without folder", QString(), reply(patch(1)), "3.6.1", "Patch download path is empty."},
        {"removal without folder", QString(), reply(patch(2)), "3.6.2", "Patch download path is empty."},
    };
    for (const Row& row : table) {
        controller = std::make_unique<ObservedPatchController>();
        controller->setPatchDir(row.folder);
        controller->setCoreVersion(row.coreVersion);
        Signals seen(controller.get());
        const QStringList lines = check(row.body, seen);
        // The patch is still announced as found; the refusal comes afterwards, before any start or
        // uninstall signal.
        EXPECT_EQ(lines.value(0), "checked 1") << row.name;
        EXPECT_FALSE(lines.join(' ').contains("start")) << row.name;
        EXPECT_FALSE(lines.join(' ').contains("uninstall")) << row.name;
        EXPECT_FALSE(log.lines().filter(row.line).isEmpty()) << row.name;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(server.fileRequests("core-3.6.2.zip"), 0);
    // A refused install or removal must not be reported as begun, so even step 1 is absent.
    EXPECT_TRUE(server.reports(UpdateServer::kPatchStrategy).empty());
    // Both places are checked: two levels up from the patch folder is the home, and one level up
    // is its patch directory.
    EXPECT_FALSE(QFile::exists(homePath() + "/escape.zip"));
    EXPECT_FALSE(QFile::exists(homePath() + "/patch/escape.zip"));
}

}  // namespace
