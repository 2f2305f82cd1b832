/*
 * Drives the update window through whole updates in a temporary home and checks the files, the
 * uninstall entry, the strategy report and which client starts afterwards. A flow test packs an
 * image, passes it to useImage(), which makes it the program's own file and builds a new dialog,
 * and then calls start(). Two kinds of time are involved: the dialog's delayed calls sit in
 * ManualClock and run when a test advances it, while extraction and child processes run in real
 * time and are polled with waitFor(). Global state changed on the way is reset in TearDown(). The
 * last tests exercise the stopping of processes against an in-memory process table.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "DataCenter.h"
#include "InstallImage.h"
#include "InstallRegistry.h"
#include "InstallerConfig.h"
#include "InstallerUtils.h"
#include "KibanaReporter.h"
#include "LocalHttpServer.h"
#include "QtMessageCapture.h"
#include "Reporter.h"
#include "ServiceSimProcess.h"
#include "SimpleCrypt.h"
#include "TempHome.h"
#include "UpdateDialog.h"
#include "win/module_file.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/shell.h"

using InstallerTest::waitFor;

namespace {

const QString kShippedDeployment = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
// Serves both as the address given to the dialog and as the suffix by which strategyReports()
// recognises the requests.
const QString kStrategyPath = QStringLiteral("halvern/api/reportStrategyData");
// The earlier install's launcher: records that the old client started, and where.
const QByteArray kOldLauncher =
    "#!/bin/sh\nprintf '{\"old\":true,\"cwd\":\"%s\"}\\n' \"$PWD\" >> \"$STUB_CLIENT_RECORD\"\n";

// Delayed calls that run only when the test moves the time on.
class ManualClock {
public:
    // Stores the absolute due time, so later calls to advance() need no correction of waiting
    // entries. The running number keeps calls with the same due time in the order they were
    // scheduled.
    void schedule(int ms, std::function<void()> call) {
        pending.emplace_back(now + ms, order++, std::move(call));
    }
    // Runs the calls due within the span, earliest first, including those that are scheduled along
    // the way. If a call due at 1000 schedules another one 1000 ms later, advance(1000) runs just
    // the first, while advance(2000) runs both.
    void advance(qint64 ms) {
        const qint64 until = now + ms;
        for (;;) {
            // The search starts afresh on every round because the call that just ran may have
            // added entries.
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (std::get<0>(*it) <= until &&
                    (next == pending.end() || std::tie(std::get<0>(*it), std::get<1>(*it)) <
                                                  std::tie(std::get<0>(*next), std::get<1>(*next)))) {
                    next = it;
                }
            }
            if (next == pending.end()) {
                break;
            }
            // The time is set to the call's own due time before it runs, so a delay it asks for
            // counts from there and not from the end of the whole span.
            now = std::get<0>(*next);
            auto call = std::move(std::get<2>(*next));
            // Moved out and erased before it runs: the call may append to the vector, and that
            // could invalidate the iterator.
            pending.erase(next);
            call();
        }
        // Time moves on even when nothing was due, so advance(999) followed by advance(1) reaches
        // a call set for 1000.
        now = until;
    }
    size_t size() const { return pending.size(); }

private:
    qint64 now = 0;
    quint64 order = 0;
    // Unsorted; advance() picks the smallest pair of due time and running number.
    std::vector<std::tuple<qint64, quint64, std::function<void()>>> pending;
};

// The eight bytes in little-endian order, whatever the machine's own order, for searching the
// packed image for its magic number.
QByteArray int64(qint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 8);
}

// A file that cannot be opened gives an empty array, so comparing with a non-empty text also
// proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UpdateFlowTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        // Runs first because the paths and the registry value set below belong to the temporary
        // home.
        TempHomeTest::SetUp();
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
        qunsetenv("ProgramW6432");
        QFile style(":/qss/app.css");
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        ASSERT_TRUE(sim.start(QByteArray(), {"--deployment", kShippedDeployment}))
            << sim.errorOutput().toStdString();
        installDir = QDir::homePath() + "/.local/opt/VeyraNimbra";
        record = homePath() + "/client_starts.jsonl";
        // Started clients inherit this variable. The old launcher script and the stub client
        // append to the same file, so starts() sees whichever one ran.
        qputenv("STUB_CLIENT_RECORD", record.toUtf8());
        // A fixed id lets the first test compare the request's device header with a known value.
        win::writeRegistryString("HKEY_CURRENT_USER\\Software\\OstrelSDK", "OSTRELSDK_DEVICE_ID",
                                 "device-73");
    }
    void TearDown() override {
        // Jobs may still be calling a mover or reporting to the dialog, so they finish before it
        // is destroyed.
        QThreadPool::globalInstance()->waitForDone();
        dialog.reset();
        for (auto& process : holders) {
            process->kill();
            process->waitForFinished(2000);
        }
        holders.clear();
        // Delivers events that are still queued before the global objects below are reset.
        QCoreApplication::processEvents();
        win::setModuleFileNameForTest(QString());
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();
        qApp->setStyleSheet(QString());
        QCoreApplication::removeTranslator(&translator);
        qunsetenv("STUB_CLIENT_RECORD");
        TempHomeTest::TearDown();
    }

    QJsonObject fields() const {
        QJsonObject f = InstallerTest::shippedFields(sim.url());
        f["Version"] = "3.7.0";
        return f;
    }
    // The earlier install: its launcher, a marker, a file only it has, and its nine-value entry.
    void installOld() {
        ASSERT_TRUE(QDir().mkpath(installDir + "/sub"));
        // marker.txt and sub/data.bin exist in the new image too and must be replaced;
        // old_only.txt does not and must survive an update. The nested file covers a folder that
        // both sides have.
        const std::vector<std::pair<QString, QByteArray>> files = {{"Nimbra", kOldLauncher},
                                                                   {"marker.txt", "old text"},
                                                                   {"old_only.txt", "kept"},
                                                                   {"sub/data.bin", "old data"}};
        for (const auto& [name, bytes] : files) {
            QFile file(installDir + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The old launcher is a shell script, and the dialog can start it only with the execute
        // bit set.
        QFile::setPermissions(installDir + "/Nimbra",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        InstallerConfig old;
        old.parseJson(R"({"ProductName":"VeyraNimbra","Version":"3.6.1.743","Publisher":"Old Publisher",
                          "LauncherExeName":"Nimbra","WebSiteUrl":"http://old.example/"})");
        InstallRegistry::writeUninstallEntry(old, installDir, 4096 * 1024);
    }
    // Without the launcher the archive is intact but not acceptable as an update, which is what
    // the refusal test needs. "@stub" asks for the stub client; the first test compares the
    // installed file with that program.
    QMap<QString, QByteArray> newFiles(bool withLauncher = true) const {
        QMap<QString, QByteArray> out{
            {"marker.txt", "new text"}, {"extra.txt", "only new"}, {"sub/data.bin", "new data"}};
        if (withLauncher) {
            out["Nimbra"] = "@stub";
        }
        return out;
    }
    InstallerTest::PackedImage pack(const QJsonObject& f, const QMap<QString, QByteArray>& content) {
        return InstallerTest::packImage(homePath(), f, content);
    }
    // The image as the client downloaded it, and the program's own file pointing at it.
    void useImage(const QByteArray& bytes) {
        QDir().mkpath(homePath() + "/download");
        downloaded = homePath() + "/download/Kestrin_setup";
        QFile file(downloaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Set before the reload, since the data is read again from the file this name points at.
        // The reporters are dropped for the same reason: they would keep values from the previous
        // image.
        win::setModuleFileNameForTest(downloaded);
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();
        // useImage() may run several times in one test, so the translator is taken out before it
        // is loaded again. It is back in place before the dialog is built, so the dialog's texts
        // appear in the image's language.
        QCoreApplication::removeTranslator(&translator);
        ASSERT_TRUE(DataCenter::instance()->languageOperator().InitTranslator(&translator, QString()));
        QCoreApplication::installTranslator(&translator);
        dialog = std::make_unique<UpdateDialog>();
        // Routes the dialog's delays to the manual clock. Without this the waits of 1000 ms would
        // run in real time and their edges could not be tested.
        dialog->setScheduler(
            [this](int ms, std::function<void()> call) { clock.schedule(ms, std::move(call)); });
        dialog->show();
        // The checks on visible widgets and the key presses sent to the window handle need a
        // window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // The folder comes last because setting it is what schedules the update; by then the dialog
    // must know whether to delete the image and where to report.
    void start(int id, const QString& url, bool deleteSelf) {
        dialog->setDeleteSelf(deleteSelf);
        dialog->setStrategy(id, url);
        dialog->setInstallDir(installDir);
    }
    template <typename T>
    T* child(const char* name) const {
        // A child that is not found is reported by name before the caller uses the null pointer.
        T* found = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Both conditions are needed: the message has to be visible and the button page has to be the
    // current one. The retry test uses the negative to see that the screen went back to progress.
    bool failureShown() const {
        return dialog->findChild<QWidget*>("wgtMsg")->isVisible() &&
               dialog->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName() ==
                   "pageButton";
    }
    // Takes the requests the simulator has received and keeps those for the strategy path; the
    // others in that batch are dropped.
    QList<QJsonObject> strategyReports() {
        QList<QJsonObject> out;
        for (const QJsonObject& request : sim.takeRequests()) {
            if (request["path"].toString().endsWith(kStrategyPath)) {
                out << request;
            }
        }
        return out;
    }
    // Parses the record file again on every call, one JSON object per started client. The text
    // ends with a newline, so the last piece of the split is empty and is skipped; a file that
    // does not exist yet gives an empty list.
    QList<QJsonObject> starts() const {
        QList<QJsonObject> out;
        for (const QByteArray& line : readAll(record).split('\n')) {
            if (!line.isEmpty()) {
                out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }
    // Hidden entries are listed as well, so a left-over staging folder with a leading dot would
    // show up.
    QStringList besideInstall() const {
        return QDir(QFileInfo(installDir).absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void saveShot(const QString& name) {
        QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(dialog->grab().save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/") + name));
    }
    // A stub client running as <folder>/Nimbra and holding the single-instance id.
    QProcess* runHolder(const QString& folder, const QString& id) {
        QDir().mkpath(folder);
        const QString program = folder + "/Nimbra";
        // QFile::copy() does not overwrite, so an installed launcher has to go first. The stub is
        // copied and not started from its own place because a running client is recognised by the
        // path of its executable.
        QFile::remove(program);
        if (!QFile::copy(QStringLiteral(STUB_CLIENT_PROGRAM), program)) {
            return nullptr;
        }
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STUB_CLIENT_HOLD", id);
        process->setProcessEnvironment(env);
        process->start(program, QStringList());
        // The stub prints a line once it holds the id, so the first output means it is ready. On a
        // timeout the local pointer destroys the process.
        if (!process->waitForReadyRead(10000)) {
            return nullptr;
        }
        // The fixture owns the process from here on. The returned pointer stays valid when more
        // holders are added, because the vector moves the owning pointers and not the processes,
        // and it ends with TearDown().
        holders.push_back(std::move(process));
        return holders.back().get();
    }

    QTranslator translator;
    ServiceSimProcess sim;
    std::unique_ptr<UpdateDialog> dialog;
    std::vector<std::unique_ptr<QProcess>> holders;
    ManualClock clock;
    QString installDir;
    QString record;
    QString downloaded;
};

TEST_F(UpdateFlowTest, ReplacesTheInstalledClientReportsAndStartsTheNewOne) {
    installOld();
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    useImage(readAll(image.path));
    QString icon, path;
    // Read before the update, since DisplayIcon and InstallPath are the two values that must come
    // out of it unchanged.
    ASSERT_TRUE(win::readRegistryString(InstallRegistry::uninstallKey("VeyraNimbra"), "DisplayIcon", &icon));
    ASSERT_TRUE(win::readRegistryString(InstallRegistry::uninstallKey("VeyraNimbra"), "InstallPath", &path));

    // Empties the list of refreshes so that the comparison at the end sees those of this update
    // alone.
    win::shell::clearShellRefreshes();
    TestSupport::QtMessageCapture capture;
    QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
    start(12, sim.url(kStrategyPath), true);
    // One step is enough because no client is running. With a running one the job would wait a
    // second 1000 ms, as a later test shows.
    clock.advance(1000);
    ASSERT_FALSE(dialog->taskId().isEmpty()) << "no client runs: the job starts 1000 ms after the folder";
    EXPECT_FALSE(child<QPushButton>("btnClose")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }, 60000));

    EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    // Replaced inside a folder that already existed, so the update has to merge folders and not
    // just top-level files.
    EXPECT_EQ(readAll(installDir + "/sub/data.bin"), "new data");
    EXPECT_EQ(readAll(installDir + "/extra.txt"), "only new");
    EXPECT_EQ(readAll(installDir + "/old_only.txt"), "kept");
    EXPECT_EQ(readAll(installDir + "/Nimbra"), readAll(QStringLiteral(STUB_CLIENT_PROGRAM)));
    EXPECT_EQ(besideInstall(), QStringList{"VeyraNimbra"}) << "no staging or backup folder stays";
    EXPECT_FALSE(QFileInfo::exists(downloaded)) << "-d removes the image";

    const QString key = InstallRegistry::uninstallKey("VeyraNimbra");
    QString value;
    ASSERT_TRUE(win::readRegistryString(key, "DisplayVersion", &value));
    EXPECT_EQ(value, "3.7.0");
    ASSERT_TRUE(win::readRegistryString(key, "Publisher", &value));
    EXPECT_EQ(value, fields()["Publisher"].toString());
    qint64 size = 0;
    ASSERT_TRUE(win::readRegistryNumber(key, "EstimatedSize", &size));
    // The entry holds the size in KiB, so the byte count is divided by 1024.
    EXPECT_EQ(size, DataCenter::instance()->needSpace() / 1024);
    for (const auto& [name, before] : {std::make_pair("DisplayIcon", icon), std::make_pair("InstallPath", path)}) {
        ASSERT_TRUE(win::readRegistryString(key, name, &value));
        EXPECT_EQ(value, before) << name;
    }
    EXPECT_FALSE(win::registryValueNames(key).contains("UninstallString")) << "no uninstall program ships here";

    const QList<QJsonObject> reports = strategyReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]["method"].toString(), "POST");
    EXPECT_EQ(reports[0]["headers"].toObject()["x-rpc-device_id"].toString(), "device-73");
    const QJsonObject body = QJsonDocument::fromJson(reports[0]["body"].toString().toUtf8()).object();
    // The step is sent as a string and the id as a number; comparing JSON values checks these
    // types too.
    EXPECT_EQ(body["step"], QJsonValue("3"));
    EXPECT_EQ(body["strategy_id"], QJsonValue(12));
    EXPECT_NEAR(body["time"].toDouble(), double(QDateTime::currentSecsSinceEpoch()), 60.0);
    EXPECT_TRUE(sim.takeTelemetry().isEmpty()) << "the update leaves both reporters off";

    // The client is a separate process and writes its line some time after the dialog has
    // signalled its exit.
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
    const QJsonObject started = starts()[0];
    // Only the old launcher's script writes the "old" field, so its absence shows that the
    // replaced program was started.
    EXPECT_FALSE(started.contains("old"));
    EXPECT_EQ(started["program"].toString(), installDir + "/Nimbra");
    EXPECT_EQ(started["cwd"].toString(), installDir);
    EXPECT_TRUE(started["arguments"].toArray().isEmpty());
    EXPECT_EQ(win::shell::shellRefreshes(), (QStringList{"associations", "setting Environment"}));
    EXPECT_EQ(capture.count("unzip finish"), 1);
    EXPECT_EQ(capture.count("start run : " + installDir + "/Nimbra"), 1);
}

// Six images or conditions that must end on the failure screen, each starting from a fresh earlier
// install. Files, neighbouring folders and uninstall entry are recorded beforehand and compared
// afterwards, no strategy report may go out, and closing the window has to start the old client
// again.
TEST_F(UpdateFlowTest, ARefusedImageLeavesTheInstalledClientAsItWas) {
    const InstallerTest::PackedImage good = pack(fields(), newFiles());
    const InstallerTest::PackedImage noLauncher = pack(fields(), newFiles(false));
    ASSERT_FALSE(good.path.isEmpty());
    ASSERT_FALSE(noLauncher.path.isEmpty());
    const QByteArray bytes = readAll(good.path);
    // Searches from the end, so an equal byte sequence further up in the image is not taken for
    // the block.
    const int block = bytes.lastIndexOf(int64(InstallerUtils::cookieMagic()));
    ASSERT_GT(block, 0);
    QByteArray flipped = bytes;
    // XOR with a non-zero value changes the byte whatever it was, so the archive is certain to be
    // damaged while its length stays the same.
    flipped[int(good.archivePos + good.archiveSize / 2)] =
        char(flipped[int(good.archivePos + good.archiveSize / 2)] ^ 0x5A);

    struct Case {
        const char* what;
        QByteArray image;
        int failingMove;  // 0: the mover never fails
    };
    // The cases fail at different stages: a cut or altered image, a configuration that cannot be
    // read, contents that are not acceptable, and finally a good image whose files cannot all be
    // moved into place, so that moves already made have to be undone.
    const Case cases[] = {
        {"cut inside the archive", bytes.left(int(good.archivePos + good.archiveSize / 2)), 0},
        {"cut inside the block", bytes.left(block + 20), 0},
        {"a flipped byte in the archive", flipped, 0},
        {"a configuration under another key", InstallerTest::underAnotherKey(bytes), 0},
        {"an archive without the launcher", readAll(noLauncher.path), 0},
        {"a rename that fails halfway", bytes, 5},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The job of the previous case has to end before its dialog is destroyed and the
        // installation is removed and built again.
        QThreadPool::globalInstance()->waitForDone();
        dialog.reset();
        QDir(installDir).removeRecursively();
        // Otherwise the start recorded by the previous case would satisfy the check at the end of
        // this one.
        QFile::remove(record);
        installOld();
        const auto before = InstallerTest::snapshot(installDir);
        const QStringList beside = besideInstall();
        const QString key = InstallRegistry::uninstallKey("VeyraNimbra");
        std::map<QString, QString> entry;
        // Names and values are collected together, so a value that is added, removed or changed
        // makes the two maps differ.
        for (const QString& name : win::registryValueNames(key)) {
            win::readRegistryString(key, name, &entry[name]);
        }
        ASSERT_FALSE(c.image.isEmpty());
        useImage(c.image);
        // Shared between the test and the copy of the mover inside the dialog, and atomic because
        // moves can run on a pool thread.
        auto moves = std::make_shared<std::atomic<int>>(0);
        if (c.failingMove > 0) {
            dialog->setMover([moves, fail = c.failingMove](const QString& from, const QString& to) {
                // The counter goes up on every call. With fail set to 5, moves 1 to 4 are made,
                // the fifth returns false without touching a file, and from the sixth on they work
                // again, so undoing the earlier ones is possible.
                return ++*moves != fail && StagedExtraction::renamePath(from, to);
            });
        }
        start(12, sim.url(kStrategyPath), true);
        clock.advance(1000);
        ASSERT_TRUE(waitFor([&] { return failureShown(); }, 60000));
        QThreadPool::globalInstance()->waitForDone();
        if (c.failingMove > 0) {
            // Shows that the failing move was really reached and the case did not fail for an
            // earlier reason.
            EXPECT_GE(moves->load(), c.failingMove);
        }

        EXPECT_EQ(InstallerTest::snapshot(installDir), before);
        EXPECT_EQ(besideInstall(), beside);
        std::map<QString, QString> after;
        for (const QString& name : win::registryValueNames(key)) {
            win::readRegistryString(key, name, &after[name]);
        }
        EXPECT_EQ(after, entry);
        // The strategy report belongs to a finished update, so a refused one must not send it.
        EXPECT_TRUE(strategyReports().isEmpty());
        EXPECT_EQ(child<QLabel>("lblMsgTitle")->text(), QString::fromUtf8("更新失败"));
        EXPECT_EQ(child<QLabel>("lblMsgText")->text(), QString::fromUtf8("点击按钮重试"));
        EXPECT_EQ(child<QPushButton>("btnOk")->text(), QString::fromUtf8("重试"));
        EXPECT_TRUE(child<QPushButton>("btnClose")->isEnabled());
        if (!shot) {
            QCoreApplication::processEvents();
            saveShot("installer_update_failed.png");
            shot = true;
        }

        QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
        // Closing the failure screen ends the installer and starts the client that is still
        // installed. As start() was told to delete the image, it is gone afterwards even though
        // the update failed.
        QTest::mouseClick(child<QPushButton>("btnClose"), Qt::LeftButton);
        EXPECT_EQ(exits.count(), 1);
        ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
        EXPECT_TRUE(starts()[0]["old"].toBool()) << "the old client starts";
        EXPECT_EQ(starts()[0]["cwd"].toString(), installDir);
        EXPECT_FALSE(QFileInfo::exists(downloaded));
    }
}

// Uses an image with a damaged archive so that the first job and the retried one both fail. That
// makes it possible to look at the window before, between and after the two runs.
TEST_F(UpdateFlowTest, RetryStartsANewJobAndTheWindowShowsItsProgress) {
    installOld();
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    QByteArray bytes = readAll(image.path);
    const int middle = int(image.archivePos + image.archiveSize / 2);
    bytes[middle] = char(bytes[middle] ^ 0x5A);
    useImage(bytes);

    EXPECT_EQ(dialog->progress(), 0);
    EXPECT_EQ(child<QLabel>("lblProgressTip")->text(), QString::fromUtf8("正在更新 0%..."));
    // Sets the value directly, with no job running, to check that the label follows it and to take
    // the screenshot at a known percentage.
    dialog->setProgress(45);
    EXPECT_EQ(child<QLabel>("lblProgressTip")->text(), QString::fromUtf8("正在更新 45%..."));
    QCoreApplication::processEvents();
    saveShot("installer_update_progress.png");

    start(12, sim.url(kStrategyPath), false);
    clock.advance(1000);
    ASSERT_TRUE(waitFor([&] { return failureShown(); }, 60000));
    const QString first = dialog->taskId();
    // The clock is not advanced after this click: a retry starts its job at once, without the
    // delay that follows the choice of the folder.
    QTest::mouseClick(child<QPushButton>("btnOk"), Qt::LeftButton);
    EXPECT_NE(dialog->taskId(), first);
    EXPECT_FALSE(dialog->taskId().isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnClose")->isEnabled());
    // Checked straight after the click, before events are processed again, so this is the state
    // the retry sets up: progress at 0, close button off and failure page gone.
    EXPECT_FALSE(failureShown());
    EXPECT_EQ(dialog->progress(), 0);
    ASSERT_TRUE(waitFor([&] { return failureShown(); }, 60000));
    QTest::mouseClick(child<QPushButton>("btnClose"), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(downloaded)) << "without -d the image stays";
}

// Covers both ways of asking the window to close. While the update waits or works they must have
// no effect; on the failure screen they act like its close button, and a second request changes
// nothing.
TEST_F(UpdateFlowTest, EscapeAndCloseWaitWhileTheUpdateWorksAndCloseTheFailureScreen) {
    installOld();
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    useImage(readAll(image.path));
    QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
    const auto escapeAndClose = [&] {
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        // close() returns false when the window ignores the close event.
        EXPECT_FALSE(dialog->close());
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(exits.count(), 0);
        EXPECT_TRUE(starts().isEmpty()) << "no client starts";
    };
    // The job stops in its first move until the test lets it go on.
    auto entered = std::make_shared<QSemaphore>();
    // The first semaphore tells the test that a move has begun, the second holds that move back.
    auto gate = std::make_shared<QSemaphore>();
    dialog->setMover([entered, gate](const QString& from, const QString& to) {
        entered->release();
        gate->acquire();
        // Puts the permit back after taking it, so a single release by the test opens the gate for
        // this move and for those that follow.
        gate->release();
        return StagedExtraction::renamePath(from, to);
    });
    start(12, sim.url(kStrategyPath), false);
    {
        SCOPED_TRACE("before the extraction");
        escapeAndClose();
        clock.advance(1000);
    }
    // Waits for the job to stand inside its first move. From here until the gate opens, the
    // installation is partly changed, which is the moment in which closing would do the most harm.
    ASSERT_TRUE(entered->tryAcquire(1, 60000));
    {
        SCOPED_TRACE("while the files are moved in");
        escapeAndClose();
        EXPECT_TRUE(strategyReports().isEmpty());
    }
    // After the refused requests the update has to run to its normal end: new files, new entry,
    // one report and the new client.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }, 60000));
    EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    QString version;
    ASSERT_TRUE(win::readRegistryString(InstallRegistry::uninstallKey("VeyraNimbra"), "DisplayVersion", &version));
    EXPECT_EQ(version, "3.7.0");
    EXPECT_EQ(strategyReports().size(), 1);
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
    EXPECT_FALSE(starts()[0].contains("old"));

    // On the failure screen both do what its close button does, once.
    QByteArray flipped = readAll(image.path);
    const int middle = int(image.archivePos + image.archiveSize / 2);
    flipped[middle] = char(flipped[middle] ^ 0x5A);
    const struct {
        const char* what;
        std::function<void()> send;
    } requests[] = {
        {"Escape", [&] { QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape); }},
        {"close", [&] { dialog->close(); }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        QThreadPool::globalInstance()->waitForDone();
        dialog.reset();
        // The first part has already recorded a start, and the loop's second round follows
        // another, so the file is cleared to count this round alone.
        QFile::remove(record);
        useImage(flipped);
        start(12, sim.url(kStrategyPath), false);
        clock.advance(1000);
        ASSERT_TRUE(waitFor([&] { return failureShown(); }, 60000));
        QSignalSpy ended(dialog.get(), &UpdateDialog::exitApp);
        request.send();
        // Sent twice on purpose: the exit signal must come once and one client must start.
        request.send();
        EXPECT_EQ(ended.count(), 1);
        ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(starts().size(), 1);
        // The installed program is the stub client by now, since the first half of the test
        // completed an update; the refused image must have left it there.
        EXPECT_EQ(starts()[0]["program"].toString(), installDir + "/Nimbra") << "the installed client starts again";
    }
}

TEST_F(UpdateFlowTest, AParentFolderThatCannotBeWrittenStagesInsideTheInstallation) {
    // Permission bits do not stop root, so the staging folder could be made beside the
    // installation after all and the case would not arise.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into every folder";
    }
    installOld();
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    useImage(readAll(image.path));
    const QString parent = QFileInfo(installDir).absolutePath();
    const QStringList beside = besideInstall();
    // Removes the write permission from the parent only; the installation folder itself can still
    // be written.
    ASSERT_TRUE(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    TestSupport::QtMessageCapture capture;
    QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
    start(12, sim.url(kStrategyPath), false);
    clock.advance(1000);
    // The result is kept and asserted further down. An ASSERT here could leave the test with the
    // parent still read-only, and the temporary home could then not be cleaned up.
    const bool done = waitFor([&] { return exits.count() == 1 || failureShown(); }, 60000);
    QThreadPool::globalInstance()->waitForDone();
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(done);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    EXPECT_EQ(readAll(installDir + "/old_only.txt"), "kept");
    EXPECT_EQ(besideInstall(), beside);
    // Staging happens inside the installation in this case, so its own listing has to show that
    // nothing was left, hidden entries included.
    QStringList inside = QDir(installDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    inside.sort();
    EXPECT_EQ(inside, (QStringList{"Nimbra", "extra.txt", "marker.txt", "old_only.txt", "sub"}))
        << "no staging folder stays inside";
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
    bool logged = false;
    for (const QString& line : capture.messages()) {
        // Compares the beginning and the end of the line and leaves the part between them open.
        logged = logged || (line.startsWith("cannot stage beside " + installDir) && line.endsWith("staging inside it"));
    }
    EXPECT_TRUE(logged);
}

// The result is 20 plus the finished share of the remaining 80, rounded down: 512 of 1024 gives 20
// + 40 = 60, and 1 of 3 gives 20 + 26.67, so 46. A total of 0 has no share and yields -1.
TEST_F(UpdateFlowTest, TheExtractionsProgressRunsFromTwentyToAHundred) {
    const struct {
        qint64 finish;
        qint64 total;
        int percent;
    } cases[] = {{512, 1024, 60}, {1024, 1024, 100}, {0, 1024, 20}, {1, 3, 46}, {5, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateDialog::progressFor(c.finish, c.total), c.percent) << c.finish << "/" << c.total;
    }
}

// Either half of the strategy may be absent, an id of 0 or an empty address. The update itself
// must still complete; in place of the request, one log line names both values.
TEST_F(UpdateFlowTest, WithoutIdOrUrlNoStrategyReportIsSent) {
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    const QByteArray bytes = readAll(image.path);
    const struct {
        int id;
        QString url;
    } cases[] = {{0, sim.url(kStrategyPath)}, {12, QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QThreadPool::globalInstance()->waitForDone();
        dialog.reset();
        // The first case has already updated the installation, so the old one is built again for
        // the new text to prove anything.
        QDir(installDir).removeRecursively();
        installOld();
        useImage(bytes);
        TestSupport::QtMessageCapture capture;
        QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
        start(c.id, c.url, false);
        clock.advance(1000);
        ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }, 60000));
        EXPECT_TRUE(strategyReports().isEmpty());
        EXPECT_EQ(
            capture.count(
                QStringLiteral("Installer message:Update report strategy failed, strategy id:%1, url:%2.")
                    .arg(c.id)
                    .arg(c.url)),
            1);
        EXPECT_TRUE(QFileInfo::exists(downloaded));
        EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    }
}

// Two stub clients run under the same program name in different folders. The one in the
// installation must be stopped and the other left running, so the folder decides and not the name.
TEST_F(UpdateFlowTest, OnlyTheClientOfThisInstallationIsStopped) {
    installOld();
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    useImage(readAll(image.path));
    QProcess* client = runHolder(installDir, "Ostrel_Nimbra");
    QProcess* other = runHolder(homePath() + "/elsewhere", "Other_Nimbra");
    ASSERT_NE(client, nullptr);
    ASSERT_NE(other, nullptr);

    start(12, sim.url(kStrategyPath), false);
    // Splitting the delay into 999 and 1 checks its edge: at 999 ms the client still runs, and the
    // next millisecond triggers the stop.
    clock.advance(999);
    EXPECT_EQ(client->state(), QProcess::Running) << "nothing happens before 1000 ms";
    clock.advance(1);
    EXPECT_TRUE(client->waitForFinished(5000));
    EXPECT_EQ(other->state(), QProcess::Running);
    // Stopping a client adds a second wait of 1000 ms before the job starts, and the lines below
    // check its edge in the same way.
    EXPECT_TRUE(dialog->taskId().isEmpty()) << "the job waits another 1000 ms";
    clock.advance(999);
    EXPECT_TRUE(dialog->taskId().isEmpty());
    clock.advance(1);
    EXPECT_FALSE(dialog->taskId().isEmpty());
    QSignalSpy exits(dialog.get(), &UpdateDialog::exitApp);
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }, 60000));
    EXPECT_EQ(readAll(installDir + "/marker.txt"), "new text");
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
}

// Everything else is set as for a normal update, so the empty folder alone is the reason that
// nothing gets scheduled, no job starts and no failure is shown.
TEST_F(UpdateFlowTest, AnEmptyFolderStartsNothing) {
    const InstallerTest::PackedImage image = pack(fields(), newFiles());
    ASSERT_FALSE(image.path.isEmpty());
    useImage(readAll(image.path));
    dialog->setDeleteSelf(true);
    dialog->setStrategy(12, sim.url(kStrategyPath));
    dialog->setInstallDir(QString());
    // Checked before time moves on, because afterwards an empty clock could also mean that the
    // calls had already run.
    EXPECT_EQ(clock.size(), 0u);
    clock.advance(10000);
    EXPECT_TRUE(dialog->taskId().isEmpty());
    EXPECT_EQ(dialog->progress(), 0);
    EXPECT_FALSE(failureShown());
    EXPECT_FALSE(child<QPushButton>("btnClose")->isEnabled());
}

// A process table of the test's own: each entry with whether it heeds the polite request.
class FakeTable : public win::ProcessTable {
public:
    // The flags describe how a process reacts: by default it ends on a polite request, with
    // heedsRequest false only a forced signal ends it, and with neverEnds neither does.
    struct Entry {
        win::ProcessEntry process;
        bool heedsRequest = true;
        bool neverEnds = false;
        bool alive = true;
    };
    std::vector<Entry> entries;
    // Every signal in the order it was sent, with true for a polite request and false for a forced
    // one.
    std::vector<std::pair<qint64, bool>> signals_;
    qint64 elapsed = 0;

    // Returns all entries, ended ones included; whether a process still runs is answered by
    // alive().
    QVector<win::ProcessEntry> list() const override {
        QVector<win::ProcessEntry> out;
        for (const Entry& e : entries) {
            out << e.process;
        }
        return out;
    }
    unsigned int currentUid() const override { return 1000; }
    // Records the signal before looking for the process, so signals without effect are kept as
    // well.
    void signal(qint64 pid, bool politely) override {
        signals_.emplace_back(pid, politely);
        for (Entry& e : entries) {
            if (e.process.pid == pid && !e.neverEnds && (!politely || e.heedsRequest)) {
                e.alive = false;
            }
        }
    }
    bool alive(qint64 pid) const override {
        for (const Entry& e : entries) {
            if (e.process.pid == pid) {
                return e.alive;
            }
        }
        return false;
    }
    // Adds the pause to a counter and returns at once, so the tests measure waiting time without
    // spending it.
    void pause(int ms) override { elapsed += ms; }
};

// A process is chosen when user, folder and program name all fit and it is not the excluded pid.
// The table holds one entry for each way to miss, next to two that qualify.
TEST(StopProcesses, ChoosesThisUsersClientsOfTheFolderOnly) {
    FakeTable table;
    const QString folder = "/opt/VeyraNimbra";
    table.entries = {
        {{10, 1000, folder + "/Nimbra"}},
        {{11, 1001, folder + "/Nimbra"}},           // another user
        {{12, 1000, folder + "/Nimbra"}},           // the installer itself
        {{13, 1000, "/other/VeyraNimbra/Nimbra"}},  // another installation
        {{14, 1000, folder + "/NimbraHelper"}},
        {{15, 1000, folder + "/sub/Nimbra"}},
        {{16, 1000, QString()}},                  // unreadable
        {{17, 1000, folder + "/Nimbra"}, false},  // ignores the request
    };
    // 12 is the caller's own pid, which must not be stopped. The folder ends in a slash here,
    // while the timeout test passes it without one, so both spellings have to match.
    const QVector<qint64> stopped = win::stopProcesses("Nimbra", 12, folder + "/", table);
    EXPECT_EQ(stopped, (QVector<qint64>{10, 17}));
    // Both clients are asked politely first. Process 10 ends on that, and just 17, which ignored
    // the request, receives the forced signal.
    const std::vector<std::pair<qint64, bool>> expected{{10, true}, {17, true}, {17, false}};
    EXPECT_EQ(table.signals_, expected);
    // The forced signal may follow only after the grace time, and since it ends process 17 the
    // waiting stops before the timeout.
    EXPECT_GE(table.elapsed, win::StopTimes().graceMs);
    EXPECT_LT(table.elapsed, win::StopTimes().timeoutMs);

    // An empty program name selects nothing, rather than every process in the folder.
    EXPECT_TRUE(win::stopProcesses(QString(), 12, folder, table).isEmpty());
}

// Process 10 survives both kinds of signal, so the waiting has to end by itself, at exactly the
// timeout. Its pid is returned all the same: the result lists the processes that were chosen and
// does not promise that they have ended.
TEST(StopProcesses, GivesUpAfterTheTimeout) {
    FakeTable table;
    table.entries = {{{10, 1000, "/opt/VeyraNimbra/Nimbra"}, false, true}};
    EXPECT_EQ(win::stopProcesses("Nimbra", 1, "/opt/VeyraNimbra", table), QVector<qint64>{10});
    EXPECT_EQ(table.elapsed, win::StopTimes().timeoutMs);
}

}  // namespace
