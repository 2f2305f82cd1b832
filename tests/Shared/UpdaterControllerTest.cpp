/*
 * Follows UpdaterController from the reply of an update check through the reminder dialog, the
 * download, the package check, retry and cancel to starting the installer. A case that needs an
 * offer passes a reply to onReqeustSucceed first, and showUpdateInfo or download then works on
 * that offer. Recording dialogs and reporters turn calls into strings, so their order can be
 * compared as lists. A loopback server hands out the package and collects the strategy reports; a
 * usable offer already sends step 1, which the expected counts include.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>

#include <functional>

#include "UpdaterTestSupport.h"
#include "Utils/PathHelper.h"
#include "updater/UpdateStrategyReporter.h"
#include "updater/UpdaterController.h"

namespace {

using namespace UpdaterTest;
using Shared::Updater::UpdaterController;
using Shared::Updater::Interface::IUpdateController;

class UpdaterControllerTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        controller = std::make_unique<UpdaterController>();
        package = fileBytes(UPDATER_INSTALLER_PROBE);
        server.setFile("Kestrin_setup", package);
    }
    void TearDown() override {
        // Reset here and not left to the destructors: reports is declared last and so dies first,
        // while the controller was handed a reporter that writes to it. The base tear-down comes
        // after the controller and the dialog are gone.
        controller.reset();
        delete dialog.data();  // the runner's to delete, through closeDialog, when it is not replaced
        TempHomeTest::TearDown();
    }

    // A complete, unforced offer: three showings per period of seven days, and the digest of the
    // very bytes the server hands out, so that the package check passes. Cases replace single
    // members to reach their branch. The size is a literal string, which reads as 1.5M in the
    // dialog.
    QJsonObject offer() const {
        return {
            {"has_update", true},
            {"update_type", 1},
            {"package_url", server.fileUrl("Kestrin_setup")},
            {"package_size", "1572864"},
            {"package_md5", md5Of(package)},
            {"package_version", "3.7.0"},
            {"strategy_id", 12},
            {"dialog_title", "发现新版本"},
            {"dialog_content", "修复了一些问题"},
            {"dialog_num", 3},
            {"dialog_period_type", 1},
            {"dialog_period", 7},
        };
    }
    // Starts the download of the offer with a fresh dialog and reporter.
    void startDownload(const QJsonObject& data) {
        controller->onReqeustSucceed(reply(data));
        dialog = new RecordingUpdateDialog();
        controller->download(dialog, new RecordingReporter(&reports));
    }
    // Keeps only the outcomes, a success flag followed by a code, and drops start, progress and
    // the other entries.
    QStringList resultReports() const { return reports.filter(QRegExp("^result")); }

    UpdateServer server;
    QByteArray package;
    std::unique_ptr<UpdaterController> controller;
    // Turns null by itself when the dialog is deleted elsewhere, which makes the delete in
    // TearDown harmless.
    QPointer<RecordingUpdateDialog> dialog;
    QStringList reports;
};

TEST_F(UpdaterControllerTest, PackageSizeTexts) {
    // The unit is chosen before rounding, so 1048575 bytes, one short of a megabyte, read
    // "1024.0K". K and M have one decimal, G two and T three; below 1024 bytes, and for negative
    // sizes, the text is "0K".
    const std::pair<qint64, const char*> table[] = {
        {0, "0K"},
        {1023, "0K"},
        {1024, "1.0K"},
        {1048575, "1024.0K"},
        {1572864, "1.5M"},
        {3221225472LL, "3.00G"},
        {1099511627776LL, "1.000T"},
        {-5, "0K"},
    };
    for (const auto& [bytes, text] : table) {
        EXPECT_EQ(UpdaterController::formatPackageSize(bytes), text) << bytes;
    }
}

class ReminderTest : public UpdaterControllerTest {
protected:
    void SetUp() override {
        UpdaterControllerTest::SetUp();
        now = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
        // The clock reads the member on each call, so a case moves time by assigning to now.
        controller->setClock([this] { return now; });
    }
    void offerWith(std::initializer_list<std::pair<const char*, QJsonValue>> values) {
        QJsonObject data = offer();
        for (const auto& [key, value] : values) {
            // insert replaces a member of the same name, so the rest of the default offer stays.
            // The config is not reset, and a second offer meets the counts left by the first.
            data.insert(key, value);
        }
        controller->onReqeustSucceed(reply(data));
    }
    bool show() {
        RecordingInfoDialog info;
        const bool shown = controller->showUpdateInfo(&info, &config);
        // The dialog must be touched exactly when showUpdateInfo returns true; a refused showing
        // makes no call on it.
        EXPECT_EQ(info.calls.isEmpty(), !shown);
        return shown;
    }

    QDateTime now;
    MemoryConfig config;
};

TEST_F(ReminderTest, CountsWithinADayPeriodThenANewPeriod) {
    offerWith({});
    struct Step {
        QDateTime at;
        bool shown;
        int remaining;
    };
    const QDateTime start = now;
    // The offer allows three showings, so the remaining count runs 2, 1, 0 and the fourth is
    // refused, as is one six days later. On the eighth of March the period has passed: the count
    // starts again at 3, and the showing itself takes it to 2.
    const Step steps[] = {
        {start, true, 2},
        {start.addSecs(60), true, 1},
        {start.addSecs(120), true, 0},
        {start.addSecs(180), false, 0},
        {start.addDays(6), false, 0},
        // Seven calendar days, though fewer than seven times 24 hours.
        {QDateTime(QDate(2024, 3, 8), QTime(0, 5)), true, 2},
        {QDateTime(QDate(2024, 3, 8), QTime(0, 6)), true, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        now = steps[i].at;
        EXPECT_EQ(show(), steps[i].shown) << "step " << i;
        EXPECT_EQ(config.remaining, steps[i].remaining) << "step " << i;
    }
    EXPECT_EQ(config.strategy, 12);
    EXPECT_EQ(config.totalNum, 3);
    EXPECT_EQ(config.periodType, 1);
    EXPECT_EQ(config.periodDay, 7);
    // The new period starts at its first showing, 00:05, and the one at 00:06 does not move it.
    EXPECT_EQ(config.periodStart, QDateTime(QDate(2024, 3, 8), QTime(0, 5)).toSecsSinceEpoch());
}

TEST_F(ReminderTest, FilledDialogShowsTheOffer) {
    // Type 2 is a forced update, seen as "force 1" below.
    offerWith({{"update_type", 2}});
    RecordingInfoDialog info;
    // Works without a config too: the dialog is filled and shown, and no count is kept.
    ASSERT_TRUE(controller->showUpdateInfo(&info, nullptr));
    EXPECT_EQ(info.calls,
              QStringList({"title 发现新版本", "content 1.5M|修复了一些问题", "force 1", "show"}));
    EXPECT_EQ(config.strategy, -1);

    HttpTest::LogCapture log;
    // A null where text is expected makes the whole reply unusable. The good offer before it is
    // not kept either, so nothing is shown even though the config has no showing counted yet.
    offerWith({{"dialog_content", QJsonValue::Null}});
    RecordingInfoDialog untouched;
    EXPECT_FALSE(controller->showUpdateInfo(&untouched, &config));
    EXPECT_TRUE(untouched.calls.isEmpty());
    EXPECT_EQ(log.count("Parse update json info error."), 1);
}

TEST_F(ReminderTest, PeriodlessCountIsSpentOnceUntilTheStrategyChanges) {
    offerWith({{"dialog_num", 1}, {"dialog_period_type", 0}});
    EXPECT_TRUE(show());
    EXPECT_EQ(config.remaining, 0);
    // With period type 0 no amount of time refills the count; only another strategy id does.
    now = now.addDays(400);
    EXPECT_FALSE(show());
    offerWith({{"dialog_num", 1}, {"dialog_period_type", 0}, {"strategy_id", 13}});
    EXPECT_TRUE(show());
    EXPECT_FALSE(show());
}

TEST_F(ReminderTest, CountZeroShowsEveryTime) {
    // A count of 0 means no limit, not no showing.
    offerWith({{"dialog_num", 0}, {"dialog_period_type", 0}});
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(show()) << i;
    }
}

TEST_F(ReminderTest, AlwaysShowStillCountsTheShowing) {
    offerWith({{"dialog_num", 1}, {"dialog_period_type", 0}});
    EXPECT_TRUE(show());
    EXPECT_FALSE(show());
    // The flag overrides the spent count, and the count stops at 0 instead of going negative.
    config.alwaysShow = 1;
    EXPECT_TRUE(show());
    EXPECT_EQ(config.remaining, 0);
    config.alwaysShow = 0;
    offerWith({{"strategy_id", 20}});
    config.alwaysShow = 1;
    EXPECT_TRUE(show());
    EXPECT_EQ(config.strategy, 20);
    // A new strategy stores its own count even with the flag on: 3 less this showing.
    EXPECT_EQ(config.remaining, 2);
}

TEST_F(ReminderTest, StrategyZeroIsNeitherShownNorStored) {
    HttpTest::LogCapture log;
    offerWith({{"strategy_id", 0}});
    EXPECT_FALSE(show());
    EXPECT_EQ(log.count("Check update strategy id is unexpected."), 1);
    // The flag gets the dialog shown even for strategy 0, but nothing is stored, so the config
    // keeps its initial values below.
    config.alwaysShow = 1;
    EXPECT_TRUE(show());
    EXPECT_EQ(log.count("update config strategy id is unexpected."), 1);
    EXPECT_EQ(config.strategy, -1);
    EXPECT_EQ(config.remaining, 0);
    EXPECT_EQ(config.periodStart, 0);
}

TEST_F(UpdaterControllerTest, DownloadShowsItsProgressAndChecksThePackage) {
    QSignalSpy finished(controller.get(), &IUpdateController::downloadFinished);
    QSignalSpy canceled(controller.get(), &IUpdateController::downloadCanceled);
    startDownload(offer());
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    const QString path = PathHelper::updateDir() + "/Kestrin_setup";
    EXPECT_EQ(finished.first().first().toString(), path);
    EXPECT_EQ(fileBytes(path), package);
    // The execute permission comes with the passed check; the digest mismatch case shows the file
    // without it.
    EXPECT_TRUE(QFileInfo(path).isExecutable());

    // The page is set up before the dialog is shown, and closing stays possible while the download
    // runs.
    EXPECT_EQ(dialog->calls.mid(0, 5),
              QStringList({"images 4", "progressPage", "progress 0", "closeEnabled 1", "shown"}));
    EXPECT_EQ(dialog->images,
              QStringList({":/images/update_rotation_bg1.png", ":/images/update_rotation_bg2.png",
                           ":/images/update_rotation_bg3.png", ":/images/update_rotation_bg4.png"}));
    EXPECT_TRUE(dialog->calls.contains("text 资源下载中 100%..."));
    // Closing is switched off once the package has arrived, as the installer comes next.
    EXPECT_EQ(dialog->calls.last(), "closeEnabled 0");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(canceled.count(), 0);

    EXPECT_EQ(reports.mid(0, 6),
              QStringList({"forced 0", "url " + server.fileUrl("Kestrin_setup"), "md5 " + md5Of(package),
                           "version 3.7.0", "size 1572864", "start"}));
    // The full percentage is reported once, however many progress signals came in.
    EXPECT_EQ(reports.filter("progress 100").size(), 1);
    EXPECT_EQ(resultReports(), QStringList({"result 1 0"}));
    EXPECT_EQ(reports.last(), "result 1 0");
    // Step 1 came from the offer and step 2 from the finished package.
    ASSERT_TRUE(waitReports(server, UpdateServer::kStrategy, 2));
    EXPECT_EQ(server.reports(UpdateServer::kStrategy).back().value("step").toInt(), 2);
}

TEST_F(UpdaterControllerTest, ActivationIsReportedOnceForTheRunningVersion) {
    struct Row {
        bool activation;
        const char* version;
        bool reported;
    };
    // A report needs both the flag and the running version, 3.6.1; another or an empty version
    // sends nothing.
    const Row table[] = {
        {true, "3.6.1", true},
        {true, "3.7.0", false},
        {true, "", false},
        {false, "3.6.1", false},
    };
    for (const Row& row : table) {
        MemoryConfig config;
        config.activation = row.activation;
        config.version = row.version;
        config.strategy = 12;
        controller->reportActivation(&config);
        // The first call clears the flag in every row, so the second finds nothing to report.
        controller->reportActivation(&config);
        EXPECT_FALSE(config.activation) << row.version;
    }
    ASSERT_TRUE(waitReports(server, UpdateServer::kStrategy, 1));
    // Lets a surplus report arrive before the exact count is checked.
    QCoreApplication::processEvents();
    const auto sent = server.reports(UpdateServer::kStrategy);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("step").toInt(), 4);
    EXPECT_EQ(sent[0].value("strategy_id").toInt(), 12);
}

TEST_F(UpdaterControllerTest, ProgressTextsAndReportedPercent) {
    // Holds the real download back, so that only the progress fed in by hand reaches the dialog
    // and the reporter.
    server.holdFiles();
    startDownload(offer());
    struct Row {
        qint64 current;
        qint64 total;
        QStringList dialogCalls;
        QStringList reported;
    };
    // For 2 of 3, or 66.7 percent, the dialog rounds to 67 while the reporter gets the truncated
    // 66. A total of 0 and a current above the total are ignored by both.
    const Row table[] = {
        {1, 3, {"progressPage", "text 资源下载中 33%...", "progress 33"}, {"progress 33"}},
        {2, 3, {"progressPage", "text 资源下载中 67%...", "progress 67"}, {"progress 66"}},
        {0, 0, {}, {}},
        {4, 3, {}, {}},
        {3, 3, {"progressPage", "text 资源下载中 100%...", "progress 100"}, {"progress 100"}},
    };
    for (const Row& row : table) {
        dialog->calls.clear();
        reports.clear();
        controller->onDownloadProgress(row.current, row.total);
        EXPECT_EQ(dialog->calls, row.dialogCalls) << row.current << "/" << row.total;
        EXPECT_EQ(reports, row.reported) << row.current << "/" << row.total;
    }
}

TEST_F(UpdaterControllerTest, HttpFailureShowsTheFailurePageAndRetryDownloadsAgain) {
    // The last argument makes the server fail requests for this file.
    server.setFile("Kestrin_setup", package, true);
    QSignalSpy finished(controller.get(), &IUpdateController::downloadFinished);
    startDownload(offer());
    ASSERT_TRUE(HttpTest::waitFor([&] { return !resultReports().isEmpty(); }));
    EXPECT_EQ(resultReports(), QStringList({"result 0 2"}));
    EXPECT_EQ(dialog->images, QStringList({":/images/update_fail.png"}));
    EXPECT_EQ(dialog->calls.last(), "failure 下载失败|资源下载失败，请点击按钮重试|重试");
    EXPECT_EQ(finished.count(), 0);

    // The file is served properly from here on, so the retry can succeed.
    server.setFile("Kestrin_setup", package);
    emit dialog->retryClicked();
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    // Two starts from one call of download: the retry runs with the same dialog and reporter.
    EXPECT_EQ(reports.filter("start").size(), 2);
    EXPECT_EQ(resultReports(), QStringList({"result 0 2", "result 1 0"}));
}

TEST_F(UpdaterControllerTest, Md5MismatchIsAFailureAndTheFileIsNeverRunnable) {
    QJsonObject data = offer();
    // A valid digest of other bytes, so the transfer succeeds and only the check can fail.
    data.insert("package_md5", md5Of("something else"));
    QSignalSpy finished(controller.get(), &IUpdateController::downloadFinished);
    startDownload(data);
    ASSERT_TRUE(HttpTest::waitFor([&] { return !resultReports().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(resultReports(), QStringList({"result 0 -1"}));
    // A failure enables closing again and swaps the images before the failure page appears.
    EXPECT_EQ(
        dialog->calls.mid(dialog->calls.size() - 3),
        QStringList({"closeEnabled 1", "images 1", "failure 下载失败|资源下载失败，请点击按钮重试|重试"}));
    EXPECT_EQ(finished.count(), 0);

    const QString path = PathHelper::updateDir() + "/Kestrin_setup";
    // The file stays on disk with all its bytes, but without execute permission, and launchUpdater
    // answers as if it did not exist.
    EXPECT_EQ(fileBytes(path), package);
    EXPECT_FALSE(QFileInfo(path).isExecutable());
    QString error;
    EXPECT_FALSE(controller->launchUpdater(path, &error, nullptr));
    EXPECT_EQ(error, "更新程序不存在");
    // Only the offer's step 1: no step 2 for a package that failed its check.
    ASSERT_TRUE(waitReports(server, UpdateServer::kStrategy, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.reports(UpdateServer::kStrategy).size(), 1u);
}

TEST_F(UpdaterControllerTest, CloseDuringDownloadCancelsOnce) {
    server.holdFiles();
    QSignalSpy canceled(controller.get(), &IUpdateController::downloadCanceled);
    startDownload(offer());
    // Waits until the request is held at the server, so that the close falls in the middle of the
    // download.
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.loopback().gate("file").waiting() == 1; }));
    dialog->close();
    EXPECT_EQ(canceled.count(), 1);
    // The close event only cancels; the dialog stays up until closeDialog disposes of it.
    EXPECT_TRUE(dialog->isVisible());
    // A second close must not send the signal again.
    dialog->close();
    controller->closeDialog();
    server.loopback().gate("file").open();
    ASSERT_TRUE(HttpTest::waitFor([&] { return dialog.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(canceled.count(), 1);
    // A cancelled download counts neither as a success nor as a failure.
    EXPECT_TRUE(resultReports().isEmpty());
}

TEST_F(UpdaterControllerTest, CloseAfterThePackageArrivedIsIgnored) {
    QSignalSpy finished(controller.get(), &IUpdateController::downloadFinished);
    QSignalSpy canceled(controller.get(), &IUpdateController::downloadCanceled);
    startDownload(offer());
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    dialog->close();
    EXPECT_EQ(canceled.count(), 0);
}

TEST_F(UpdaterControllerTest, InstallerThatCannotRunIsRefused) {
    const QString dir = homePath();
    const QString plain = dir + "/plain";
    // The temporary QFile closes at the end of the statement and leaves an empty file without
    // execute permission.
    QFile(plain).open(QIODevice::WriteOnly);
    const QString broken = dir + "/broken";
    {
        // Has the execute permission but no runnable content. The block closes the file, so its
        // bytes are written before the launch.
        QFile file(broken);
        file.open(QIODevice::WriteOnly);
        file.write("not a program");
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    controller->onReqeustSucceed(reply(offer()));
    struct Row {
        QString path;
        bool numericError;
    };
    // The first three are turned down before a start is tried, with a fixed text, the directory
    // included. The last passes those checks and fails on starting, which gives an error number as
    // text.
    const Row table[] = {{dir + "/absent", false}, {plain, false}, {dir, false}, {broken, true}};
    for (const Row& row : table) {
        MemoryConfig config;
        QString error;
        EXPECT_FALSE(controller->launchUpdater(row.path, &error, &config)) << row.path.toStdString();
        if (row.numericError) {
            bool isNumber = false;
            error.toInt(&isNumber);
            EXPECT_TRUE(isNumber) << error.toStdString();
        } else {
            EXPECT_EQ(error, "更新程序不存在") << row.path.toStdString();
        }
        EXPECT_FALSE(config.activation);
        // The offer loaded above has strategy 12, so -1 shows that a failed launch stores nothing
        // for a later activation.
        EXPECT_EQ(config.strategy, -1);
    }
}

TEST_F(UpdaterControllerTest, UrlNameThatWouldLeaveTheUpdateFolderIsRefused) {
    QJsonObject data = offer();
    data.insert("package_url", server.host() + "files/..%2F..%2Fescape");
    // Served under the decoded name, so a download would succeed if one were tried.
    server.setFile("../../escape", package);
    startDownload(data);
    // The failure is there without waiting, because the name is refused before a request is made.
    EXPECT_EQ(resultReports(), QStringList({"result 0 1"}));
    EXPECT_EQ(dialog->calls.last(), "failure 下载失败|资源下载失败，请点击按钮重试|重试");
    emit dialog->retryClicked();
    // A retry runs into the same refusal instead of going round it.
    EXPECT_EQ(resultReports(), QStringList({"result 0 1", "result 0 1"}));
    ASSERT_TRUE(waitReports(server, UpdateServer::kStrategy, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.loopback().seen().size(), 1u);  // the offer's step 1 only
    const QDir updateDir(PathHelper::updateDir());
    // Nothing was written in the update folder, nor, as checked next, one or two levels above it.
    EXPECT_TRUE(updateDir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(QFile::exists(updateDir.absoluteFilePath("../../escape")));
    EXPECT_FALSE(QFile::exists(updateDir.absoluteFilePath("../escape")));
}

}  // namespace
