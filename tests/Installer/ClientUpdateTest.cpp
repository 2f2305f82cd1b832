// The client program, installed in a temporary folder, takes an update offered by tools/service-sim:
// it downloads the installer image, checks it, hands over to it and quits; the installer replaces the
// installed files, reports its step and starts the new client.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtEndian>

#include "ClientProcess.h"
#include "InstallImage.h"
#include "InstallRegistry.h"
#include "InstallerConfig.h"
#include "LocalHttpServer.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"
#include "win/registry.h"

using InstallerTest::waitFor;

namespace {

const QString kShippedDeployment = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
// Compared with endsWith, so whatever stands before it in a request's path doesn't matter.
const QString kStrategyPath = QStringLiteral("halvern/api/reportStrategyData");

// A file that can't be opened gives the same empty result as an empty file. The polling below
// relies on this, since the record and the installer's log may not exist yet when it starts.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces existing content, as WriteOnly truncates. A short write counts as failure too.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ClientUpdateTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        // The base class goes first, because the lines below use the temporary home.
        TempHomeTest::SetUp();
        home().seedReturningPlayer();
        // The programs started by the tests inherit this environment, and a proxy set by the user
        // could divert their requests to the local simulator.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "NIMBRA_DEPLOYMENT"}) {
            qunsetenv(name);
        }
        record = homePath() + "/client_starts.jsonl";
        // Set before the client starts, because the path has to be inherited down the chain: from
        // the test to the client, from there to the installer and on to the stub client that
        // writes the record.
        qputenv("STUB_CLIENT_RECORD", record.toUtf8());
        qputenv("NIMBRA_TEST_DRIVER", "1");
    }
    void TearDown() override {
        // A test that stopped at a fatal check may leave a client running. It is asked to quit
        // before the base class tears down the temporary home.
        ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit"));
        qunsetenv("STUB_CLIENT_RECORD");
        qunsetenv("NIMBRA_TEST_DRIVER");
        TempHomeTest::TearDown();
    }

    QString record;

    // The offered image at the simulator and the earlier install with its uninstall entry.
    void prepare() {
        // The update leaves the installer's reporters off, so the image's hosts are never asked.
        imageDir = homePath() + "/offer";
        QDir().mkpath(imageDir);
        QJsonObject fields = InstallerTest::shippedFields(QStringLiteral("http://127.0.0.1:9/"));
        // The same version appears in the offer's package_version and is expected as
        // DisplayVersion after the update.
        fields["Version"] = "3.7.0";
        // The new image brings a stub as Nimbra and a new marker.txt, but no old_only.txt. That
        // lets the test tell replaced files from those the update has to leave in place.
        image = InstallerTest::packImage(imageDir, fields, {{"Nimbra", "@stub"}, {"marker.txt", "new text"}},
                                         QStringLiteral(KESTRIN_PROGRAM));
        ASSERT_FALSE(image.path.isEmpty());
        package = readAll(image.path);
        // Size and MD5 are computed from the packed file itself, so the client's check of the
        // download can pass. The size travels as a string and strategy_id as a number; the 12
        // comes back in the installer's report.
        const QJsonObject release{
            {"has_update", true},
            {"update_type", 1},
            {"package_url", "${host}halvern/files/Kestrin_setup"},
            {"package_size", QString::number(package.size())},
            {"package_md5",
             QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex())},
            {"package_version", "3.7.0"},
            {"strategy_id", 12},
        };
        // The key under files is the last part of package_url, and its value is the image's path
        // on disk.
        const QJsonObject scenario{
            {"update",
             QJsonObject{{"release", release}, {"files", QJsonObject{{"Kestrin_setup", image.path}}}}}};
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson(), {"--deployment", kShippedDeployment}))
            << sim.errorOutput().toStdString();
        // Read after the start has succeeded, and needed below to point the installed client at
        // the simulator.
        base = sim.url();

        // The earlier install: the shipped client with a marker, a file of its own and its uninstall entry.
        installDir = QDir::homePath() + "/.local/opt/VeyraNimbra";
        ASSERT_TRUE(QDir().mkpath(installDir));
        // Without the Subdirectories flag the iterator yields just the files directly in the stage
        // folder.
        QDirIterator staged(QStringLiteral(KESTRIN_STAGE_DIR), QDir::Files);
        while (staged.hasNext()) {
            const QString from = staged.next();
            // QFile::copy refuses to overwrite, so the copying comes before the writes below.
            // Those can replace a staged file of the same name, while in the reverse order the
            // copy would fail.
            ASSERT_TRUE(QFile::copy(from, installDir + "/" + staged.fileName())) << from.toStdString();
        }
        // Swaps the shipped service address for the simulator's. If the shipped file no longer
        // held exactly this text, replace would change nothing and the client would ask the wrong
        // server.
        ASSERT_TRUE(writeFile(installDir + "/deployment.ini",
                              readAll(kShippedDeployment).replace("http://127.0.0.1:18080/", base.toUtf8())));
        ASSERT_TRUE(writeFile(installDir + "/marker.txt", "old text"));
        ASSERT_TRUE(writeFile(installDir + "/old_only.txt", "kept"));
        InstallerConfig old;
        old.parseJson(R"({"ProductName":"VeyraNimbra","Version":"3.6.1.743","Publisher":"Ostrel",
                          "LauncherExeName":"Nimbra","WebSiteUrl":"http://old.example/"})");
        InstallRegistry::writeUninstallEntry(old, installDir, 4096 * 1024);
        // Keeps the values from before the update; the test compares them afterwards to show that
        // these two entries were not rewritten.
        for (const char* name : {"DisplayIcon", "InstallPath"}) {
            ASSERT_TRUE(win::readRegistryString(key, name, &untouched[name]));
        }
    }

    ServiceSimProcess sim;
    InstallerTest::PackedImage image;
    // The image's bytes are kept in memory, because the test later reads a number from them at an
    // offset.
    QByteArray package;
    QString imageDir;
    QString base;
    QString installDir;
    // Must use the ProductName of the earlier install's configuration, or the registry checks
    // would look at another entry.
    const QString key = InstallRegistry::uninstallKey("VeyraNimbra");
    QMap<QString, QString> untouched;
};

TEST_F(ClientUpdateTest, TheClientHandsOverAndTheInstallerReplacesIt) {
    // A fatal failure inside prepare() merely returns from prepare(). This wrapper makes it stop
    // the test as well, before a client is started from a half-built folder.
    ASSERT_NO_FATAL_FAILURE(prepare());
    ClientProcess client(installDir + "/Nimbra");
    // The offer has to be on screen before it can be accepted, so the message waits for this line.
    ASSERT_TRUE(client.waitForStderr("Show update information.")) << client.output().toStdString();
    EXPECT_EQ(ClientProcess::sendInstanceMessage("driver_accept_update"), 0);
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    const QString log = ClientProcess::logText();
    EXPECT_TRUE(log.contains("Launch selfupdate program succeed, quit client program now."));

    // The installer ends by starting the new client, which records its start.
    ASSERT_TRUE(waitFor([&] { return !readAll(record).isEmpty(); }, 60000))
        << ClientProcess::logText().toStdString();
    // The record holds one JSON object per line; the first line is the first start.
    const QJsonObject started = QJsonDocument::fromJson(readAll(record).split('\n').first()).object();
    EXPECT_EQ(started["program"].toString(), installDir + "/Nimbra");
    EXPECT_EQ(started["cwd"].toString(), installDir);
    EXPECT_TRUE(started["arguments"].toArray().isEmpty());
    // Byte equality with the stub proves that the program file itself was replaced, not just
    // restarted.
    EXPECT_EQ(readAll(installDir + "/Nimbra"), readAll(QStringLiteral(STUB_CLIENT_PROGRAM)));
    EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    EXPECT_EQ(readAll(installDir + "/old_only.txt"), "kept");
    // Hidden entries are listed too, so a working or backup folder left beside the installation
    // would fail the check.
    EXPECT_EQ(QDir(QFileInfo(installDir).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"VeyraNimbra"});

    QString value;
    ASSERT_TRUE(win::readRegistryString(key, "DisplayVersion", &value));
    EXPECT_EQ(value, "3.7.0");
    qint64 size = 0;
    ASSERT_TRUE(win::readRegistryNumber(key, "EstimatedSize", &size));
    // Skips two 8-byte fields after the end of the archive and takes the next eight bytes, a
    // little-endian byte count. EstimatedSize is kept in KiB, so 10485760 bytes would be expected
    // as 10240; a remainder is dropped.
    const QByteArray sizes = package.mid(int(image.archivePos + image.archiveSize + 8 + 8), 8);
    EXPECT_EQ(size, qFromLittleEndian<qint64>(sizes.constData()) / 1024);
    for (auto it = untouched.cbegin(); it != untouched.cend(); ++it) {
        ASSERT_TRUE(win::readRegistryString(key, it.key(), &value));
        EXPECT_EQ(value, it.value()) << it.key().toStdString();
    }

    // The hand-over's exact arguments, as the installer logged them, and its other lines. The
    // installer logs the start after the new client is on its way, so the record can come first.
    const QString installerLogPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/NimbraInstaller/installer.log";
    // Waits for the last of the lines checked below, so the log isn't read while that line is
    // still missing.
    EXPECT_TRUE(waitFor([&] { return readAll(installerLogPath).contains("start run : "); }, 60000));
    const QString installerLog = QString::fromUtf8(readAll(installerLogPath));
    EXPECT_TRUE(installerLog.contains("unzip finish")) << installerLog.toStdString();
    EXPECT_TRUE(installerLog.contains("start run : " + installDir + "/Nimbra")) << installerLog.toStdString();

    QList<QJsonObject> reports;
    for (const QJsonObject& request : sim.takeRequests()) {
        if (request["path"].toString().endsWith(kStrategyPath)) {
            const QJsonObject body = QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
            // Other requests may use the same path; the installer's report is recognised by its
            // step being a string.
            if (body["step"].isString()) {
                reports << request;
            }
        }
    }
    // Exactly one report is expected, and the check is fatal because the first element is used
    // below.
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(reports[0]["body"].toString().toUtf8()).object();
    // Comparing QJsonValue objects checks the type as well: step must be the string "3", and
    // strategy_id the number 12 from the offer.
    EXPECT_EQ(body["step"], QJsonValue("3"));
    EXPECT_EQ(body["strategy_id"], QJsonValue(12));
    EXPECT_TRUE(body["time"].isDouble());
    QString device;
    ASSERT_TRUE(
        win::readRegistryString("HKEY_CURRENT_USER\\Software\\OstrelSDK", "OSTRELSDK_DEVICE_ID", &device));
    // The device id sent in the header must be the one stored in the registry, not one made up for
    // this request.
    EXPECT_EQ(reports[0]["headers"].toObject()["x-rpc-device_id"].toString(), device);

    // The downloaded image removed itself: no Kestrin_setup stays below the home but the offered one.
    // It goes as the installer's last step, after the start of the new client.
    QStringList left;
    // Rebuilds the list on each poll, so a failure message names what remained at the last look
    // and not files that have since gone. The offered image below imageDir is left out, as it has
    // to stay.
    const auto leftImages = [&] {
        left.clear();
        QDirIterator all(homePath(), {"Kestrin_setup*"}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            if (!path.startsWith(imageDir)) {
                left << path;
            }
        }
        return left.isEmpty();
    };
    EXPECT_TRUE(waitFor(leftImages, 60000)) << left.join(' ').toStdString();
}

TEST_F(ClientUpdateTest, WithoutTheDriverSwitchTheOfferIsNotAccepted) {
    // SetUp turned the switch on. It has to be removed before the client starts, since a running
    // process keeps the environment it was given.
    qunsetenv("NIMBRA_TEST_DRIVER");
    ASSERT_NO_FATAL_FAILURE(prepare());
    ClientProcess client(installDir + "/Nimbra");
    ASSERT_TRUE(client.waitForStderr("Show update information.")) << client.output().toStdString();
    EXPECT_EQ(ClientProcess::sendInstanceMessage("driver_accept_update"), 0);
    // Waiting for this line proves that the client received the message and turned it down.
    // Without it the checks below could pass merely because the message had not been handled yet.
    ASSERT_TRUE(client.waitForStderr("Driver message ignored: this client takes no driver."));
    // The quit message works without the switch, unlike the driver's.
    EXPECT_EQ(ClientProcess::sendInstanceMessage("installer_quit"), 0);
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    for (const QJsonObject& request : sim.takeRequests()) {
        EXPECT_FALSE(request["path"].toString().contains("halvern/files/")) << "nothing was downloaded";
    }
    EXPECT_EQ(readAll(installDir + "/marker.txt"), "old text");
}

}  // namespace
