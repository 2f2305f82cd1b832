/*
 * Drives the self-update and core patch runners against a local simulator of the update service. A
 * runner asks for a release or patch, downloads it and then starts an installer probe or calls the
 * scripted core loader, while the fixture collects its signals, its telemetry and the requests the
 * simulator saw. Most of this happens through the event loop, so cases wait on a condition before
 * they compare. The simulator must be started before a check runs, and the launcher must be
 * published for an offer to have a home page. Patch cases can also hold an installation midway to
 * test what happens around it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessProcess.h"
#include "Business/Runner/Client/PatchUpdateRunner.h"
#include "Business/Runner/Client/SelfUpdateRunner.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "LogCapture.h"
#include "ServiceSimFixture.h"
#include "Utils/PathHelper.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/HomePageWidget.h"
#include "View/ImageViewLabel.h"
#include "View/MainWindowController.h"
#include "View/Updater/UpdateDialog.h"
#include "View/Updater/UpdateInfoDialog.h"
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include "reporter/EventReporter.h"
#include "reporter/KibanaReporter.h"

namespace {

using BusinessTest::Doubles;
using Opportunity = SelfUpdateRunner::CheckOpportunity;

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, and the calling case goes on. The file is flushed and
// closed when the QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lower-case hex, the form in which the simulator hands out the checksums.
QString md5Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The update runners against the update area of tools/service-sim, with the controller doubles, the
// telemetry recorded and a launcher window whose home page holds the offer.
class UpdateRunners : public BusinessTest::ServiceSimFixture {
protected:
    void SetUp() override {
        ServiceSimFixture::SetUp();
        reporter.setExecutor(&events);
        scope.setEventReporter(&reporter);
        KibanaReporter::instance()->setExecutor(&kibana);
        BusinessDataSource::instance()->setPatchUpdateAlertPending(false);
    }
    void TearDown() override {
        // The scripted core loader functions capture the fixture, so they are removed before it is
        // destroyed.
        CorePatchFunctions::install({});
        KibanaReporter::instance()->setExecutor(nullptr);
        BusinessDataSource::instance()->setPatchUpdateAlertPending(false);
        ConfigCenter* config = ConfigCenter::instance();
        // The installed versions and strategies are process-wide settings; each goes back to its
        // value for nothing installed.
        config->setInstalledPatchVersion(QString());
        config->setInstalledPatchStrategy(0);
        config->setInstalledUpdateStrategy(-1);
        config->setInstalledUpdateActivation(false);
        config->setInstalledUpdateVersion(QString());
        // The environment belongs to the whole test process and is inherited by the programs it
        // starts.
        qunsetenv("NIMBRA_PROBE_ARGS_FILE");
        ServiceSimFixture::TearDown();
    }

    // The release the update area offers: the installer probe as the package.
    void offerRelease(int updateType, const QJsonObject& routes = {}) {
        // Size and checksum are computed from the very file that is served, so the offer stays
        // consistent when the probe is rebuilt.
        const QByteArray package = fileBytes(UPDATER_INSTALLER_PROBE);
        const QJsonObject release{{"has_update", true},
                                  {"update_type", updateType},
                                  {"package_url", "${host}halvern/files/Kestrin_setup"},
                                  {"package_size", QString::number(package.size())},
                                  {"package_md5", md5Of(package)},
                                  {"package_version", "3.7.0"},
                                  {"strategy_id", 12},
                                  {"dialog_title", "发现新版本"},
                                  {"dialog_content", "修复了一些问题"}};
        ASSERT_TRUE(startSim(QJsonDocument(QJsonObject{
                                               {"routes", routes},
                                               {"update", QJsonObject{{"release", release},
                                                                      {"files", QJsonObject{{"Kestrin_setup",
                                                                                             UPDATER_INSTALLER_PROBE}}}}}})
                                 .toJson()));
    }

    // A fresh simulator and nothing recorded, for the next row of a table.
    void nextRow() {
        // Names the base class, so only the simulator side is restarted: the reporters and
        // executors set up by this fixture stay connected.
        ServiceSimFixture::TearDown();
        ServiceSimFixture::SetUp();
        ConfigCenter::instance()->setInstalledUpdateStrategy(-1);
        outcomes.clear();
        // The executor keeps its old records, so the row's own are found by skipping this many.
        eventsSeen = events.records().size();
        doubles.log.clear();
        requests.clear();
    }

    // Turns each signal into a short text, so that a case can compare order and arguments at once.
    // A declined check at StartAPP reads "not require 1 1": first the moment as a number, then the
    // abort flag. The connections capture the fixture, so a runner has to be gone before the
    // fixture is.
    std::unique_ptr<SelfUpdateRunner> makeRunner(Opportunity opportunity) {
        auto runner = std::make_unique<SelfUpdateRunner>(opportunity);
        runner->setMainWindowDataController(&doubles.mainWindow);
        QObject::connect(runner.get(), &SelfUpdateRunner::triggerRequireUpdate,
                [this](Opportunity o) { outcomes << QStringLiteral("require %1").arg(int(o)); });
        QObject::connect(runner.get(), &SelfUpdateRunner::triggerNotRequireUpdate, [this](Opportunity o, bool abort) {
            outcomes << QStringLiteral("not require %1 %2").arg(int(o)).arg(abort);
        });
        QObject::connect(runner.get(), &SelfUpdateRunner::triggerQuitApp, [this] {
            outcomes << "quit";
            // Copied at the moment of the signal, so events sent afterwards cannot blur what was
            // reported before quitting.
            idsAtQuit = actionIds();
        });
        QObject::connect(runner.get(), &SelfUpdateRunner::finishedBusiness, [this] { outcomes << "finished"; });
        return runner;
    }
    // Runs the check and waits until the offer is up.
    void runUntilOffered(SelfUpdateRunner& runner) {
        ASSERT_TRUE(runner.run());
        ASSERT_TRUE(HttpTest::waitFor([&] { return !outcomes.isEmpty(); }));
        // Looks at the latest outcome only, which leaves room for earlier ones.
        ASSERT_EQ(outcomes.constLast(), QStringLiteral("require %1").arg(int(runner.opportunity())));
        ASSERT_FALSE(doubles.updateInfoDialogs.isEmpty());
        ASSERT_FALSE(doubles.updateInfoDialogs.constLast().isNull());
    }

    QList<QJsonObject> logInfos() const {
        QList<QJsonObject> list;
        // Skips the records of earlier rows; actionIds and bodiesOf build on this and so see the
        // current row alone.
        for (const QJsonObject& record : events.records().mid(eventsSeen)) {
            list << record["uploadContent"]["logInfo"].toObject();
        }
        return list;
    }
    QList<int> actionIds() const {
        QList<int> ids;
        for (const QJsonObject& log : logInfos()) {
            // An absent id becomes -1, so it cannot be taken for a real one.
            ids << log["actionId"].toInt(-1);
        }
        return ids;
    }
    QList<QJsonObject> bodiesOf(int actionId) const {
        QList<QJsonObject> bodies;
        for (const QJsonObject& log : logInfos()) {
            if (log["actionId"].toInt(-1) == actionId) {
                bodies << log["cBody"].toObject();
            }
        }
        return bodies;
    }
    // Requests on the path recorded so far; waits until there are n.
    QList<QJsonObject> recorded(const QString& path, int n) {
        const auto matching = [&] {
            QList<QJsonObject> hits;
            for (const QJsonObject& r : requests) {
                if (r.value("path").toString() == path) {
                    hits << r;
                }
            }
            return hits;
        };
        HttpTest::waitFor([&] {
            // The condition runs many times, so new requests are added to the collected ones.
            // Requests on other paths are kept too, for a later call that asks for them.
            requests << takeRequests();
            return matching().size() >= n;
        });
        // The result of the wait is not passed on: after a time-out this returns what has arrived,
        // and the caller compares the size.
        return matching();
    }
    static int stepOf(const QJsonObject& request) {
        // The body is JSON text inside a string field, so it is parsed a second time. An
        // unreadable body or one without a step gives 0.
        return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object().value("step").toInt();
    }

    Doubles doubles;
    HttpTest::RecordingExecutor events;
    HttpTest::RecordingExecutor kibana;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
    // Not published by SetUp: a case that leaves it out runs without a home page.
    MainWindowController launcher;
    QStringList outcomes;
    QList<int> idsAtQuit;
    QList<QJsonObject> requests;
    int eventsSeen = 0;
};

// The simulator runs without any release configured. The 0 in "not require 1 0" says that nobody
// declined anything, and no dialog was created.
TEST_F(UpdateRunners, NoReleaseEndsTheCheckWithoutAnOffer) {
    ASSERT_TRUE(startSim());
    scope.setMainWindowController(&launcher);
    auto runner = makeRunner(Opportunity::StartAPP);
    ASSERT_TRUE(runner->run());
    ASSERT_TRUE(HttpTest::waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, QStringList({"not require 1 0", "finished"}));
    EXPECT_TRUE(doubles.updateInfoDialogs.isEmpty());
}

// A runner built without a moment refuses to start, so no simulator is needed.
TEST_F(UpdateRunners, TheUnknownMomentIsRefused) {
    SelfUpdateRunner runner;
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(SelfUpdateRunner::opportunityKey(Opportunity::StartGame), "StartGame");
    EXPECT_EQ(SelfUpdateRunner::opportunityKey(Opportunity::SettingCheck), "SettingCheck");
}

// Type 1 is an offer the player may refuse freely, type 2 is shown as forced. In both cases the
// answer "next time" ends the check as aborted and is reported with the type of the release.
TEST_F(UpdateRunners, NextTimeReportsTheDeclinedPageWithTheReleasesUpdateType) {
    const struct {
        int updateType;
        int reportedType;
    } table[] = {{1, 1}, {2, 2}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.updateType);
        offerRelease(row.updateType);
        scope.setMainWindowController(&launcher);
        auto runner = makeRunner(Opportunity::StartAPP);
        runUntilOffered(*runner);
        EXPECT_EQ(doubles.log.last("UpdateInfoDialog::setForceUpdate").args,
                  QStringList({row.updateType == 2 ? "true" : "false"}));
        EXPECT_EQ(doubles.log.count("UpdateInfoDialog::showDialog"), 1);

        // The double's signal stands in for the click. The outcomes are compared straight after
        // it, so the decline has to be handled within the emit, without the event loop.
        emit doubles.updateInfoDialogs.constLast()->clickedNextTime();
        EXPECT_EQ(outcomes, QStringList({"require 1", "not require 1 1", "finished"}));
        const QList<QJsonObject> pages = bodiesOf(611);
        ASSERT_EQ(pages.size(), 1);
        // Declining is op 2; accepting the offer is reported as op 1 under the same id.
        EXPECT_EQ(pages[0]["op"].toInt(), 2);
        EXPECT_EQ(pages[0]["updateType"].toInt(), row.reportedType);
        EXPECT_EQ(pages[0]["targetVersion"].toString(), "3.7.0");
        // The runner goes before nextRow stops the simulator it talks to.
        runner.reset();
        nextRow();
    }
}

// Follows an accepted offer to its end: download, progress events, stored version, installer start
// and quit. No "finished" is expected, since quitting replaces it.
TEST_F(UpdateRunners, AnAcceptedUpdateDownloadsReportsStartsTheInstallerAndQuits) {
    offerRelease(1);
    scope.setMainWindowController(&launcher);
    const QString argsFile = homePath() + "/installer-args";
    // Tells the probe where to write its arguments. It must be set before the installer starts,
    // because a child process gets a copy of the environment at its start.
    qputenv("NIMBRA_PROBE_ARGS_FILE", QFile::encodeName(argsFile));
    auto runner = makeRunner(Opportunity::StartGame);
    runUntilOffered(*runner);
    EXPECT_EQ(doubles.log.calls().front().text(), "MainWindowDataController::showLoading(true, 正在检测网络环境)");

    emit doubles.updateInfoDialogs.constLast()->clickedUpdate();
    EXPECT_EQ(doubles.log.count("NimbraWindowManager::showUpdateDialog"), 1);
    ASSERT_EQ(doubles.updateDialogs.size(), 1);
    // The probe is a real executable and is downloaded whole, hence the longer limit.
    ASSERT_TRUE(HttpTest::waitFor([&] { return outcomes.contains("quit"); }, 20000));
    EXPECT_EQ(outcomes, QStringList({"require 2", "quit"}));
    // The installer is a process of its own, so its file may appear some time after the quit
    // signal.
    ASSERT_TRUE(HttpTest::waitFor([&] { return QFile::exists(argsFile); }));
    // One argument per line: the application folder to update, the strategy id 12 from the release
    // and the address to report the strategy to.
    EXPECT_EQ(QString::fromUtf8(fileBytes(argsFile)).split('\n', Qt::SkipEmptyParts),
              QStringList({"-u", QCoreApplication::applicationDirPath(), "-id", "12", "-strategy",
                           sim().url("halvern/api/reportStrategyData"), "-d"}));

    // 611 op 1, 612, the progress from 0 up to 100, 614 type 1; then the start refused for the update.
    ASSERT_GE(idsAtQuit.size(), 5);
    // With the least possible five entries the first three and the last two just meet without
    // overlapping, so one 613 is enough.
    EXPECT_EQ(idsAtQuit.mid(0, 3), (QList<int>{611, 612, 613}));
    EXPECT_EQ(idsAtQuit.mid(idsAtQuit.size() - 2), (QList<int>{614, 110}));
    EXPECT_EQ(bodiesOf(611).front()["op"].toInt(), 1);
    const QList<QJsonObject> progress = bodiesOf(613);
    EXPECT_EQ(progress.front()["progress"].toInt(), 0);
    EXPECT_EQ(progress.constLast()["progress"].toInt(), 100);
    // The step to report at moves up by 10 with each report, so report k comes at 10 × k percent
    // or later, and a large chunk can bring the one after it only a few percent on.
    for (int i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i]["progress"].toInt(), 10 * i);
        EXPECT_GE(progress[i]["progress"].toInt(), progress[i - 1]["progress"].toInt());
        // Dividing by an elapsed time of zero would print "inf" as the speed.
        EXPECT_NE(progress[i]["speed"].toString(), "inf");
    }
    EXPECT_EQ(bodiesOf(614).front()["type"].toInt(), 1);
    // The player wanted to start a game, so the update ends that start as a failure with reason
    // 14, once as an event and once as the alert collected below.
    EXPECT_EQ(bodiesOf(110).front()["reason"].toInt(), 14);
    QStringList alerts;
    for (const QJsonObject& record : kibana.records()) {
        if (record["module_name"].toString() == "alert") {
            alerts << record["extra"].toString();
        }
    }
    EXPECT_EQ(alerts, QStringList({"14"}));
    EXPECT_EQ(ConfigCenter::instance()->installedUpdateVersion(), "3.7.0");
    EXPECT_TRUE(ConfigCenter::instance()->installedUpdateActivation());
}

// A missing installer leads to a message box with two buttons. Cancelling an optional update (type
// 1) ends the check like a decline, whereas cancelling a forced one (type 2) quits the
// application.
TEST_F(UpdateRunners, AMissingInstallerOffersARestartOrACancel) {
    const struct {
        int updateType;
        QStringList afterCancel;
    } table[] = {{1, {"require 1", "not require 1 1", "finished"}}, {2, {"require 1", "quit"}}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.updateType);
        offerRelease(row.updateType);
        scope.setMainWindowController(&launcher);
        auto runner = makeRunner(Opportunity::StartAPP);
        runUntilOffered(*runner);
        // The slot is called directly with a path that does not exist, so no download takes place.
        runner->downloadFinished_slot(homePath() + "/no-installer");
        EXPECT_EQ(doubles.log.count("NimbraWindowManager::returnToMainWindow"), 1);
        const BusinessTest::Call box = doubles.log.last("MainWindowDataController::showMessageBox");
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ(box.args[0], "更新失败");
        EXPECT_TRUE(box.args[1].contains("更新程序不存在"));
        // Argument 2 is the caption of the first button and argument 4 that of the second;
        // press(1) further down counts from zero and so picks the second, the cancel.
        EXPECT_EQ(box.args[2], "重新启动");
        EXPECT_EQ(box.args[4], "取消更新");
        ASSERT_TRUE(box.press(1));
        EXPECT_EQ(outcomes, row.afterCancel);
        runner.reset();
        nextRow();
    }
}

// Closing the update window does not end the runner: it goes back to the main window and checks
// again, which brings a second request and a second offer from the same runner.
TEST_F(UpdateRunners, ACancelledDownloadChecksAgainWithANewController) {
    offerRelease(2);
    scope.setMainWindowController(&launcher);
    auto runner = makeRunner(Opportunity::StartAPP);
    runUntilOffered(*runner);
    emit doubles.updateInfoDialogs.constLast()->clickedUpdate();
    ASSERT_EQ(doubles.updateDialogs.size(), 1);
    // The case has not turned the event loop since the update was accepted, so the download cannot
    // have finished before it is cancelled.
    emit doubles.updateDialogs.front()->closeClicked();
    ASSERT_TRUE(HttpTest::waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, QStringList({"require 1", "require 1"}));
    EXPECT_EQ(doubles.log.count("NimbraWindowManager::returnToMainWindow"), 1);
    EXPECT_EQ(doubles.updateInfoDialogs.size(), 2);
    EXPECT_EQ(recorded("/halvern/api/getLatestRelease", 2).size(), 2);
}

// With nobody to answer, the check must still end, or whoever waits for it would be stuck. Both
// ways count as aborted, shown by the last 1 in "not require 2 1" and "not require 3 1".
TEST_F(UpdateRunners, AnOfferNobodyCanAnswerEndsTheCheck) {
    offerRelease(1);
    // No home page: no offer can be made.
    {
        // The launcher is published only after this block, so the runner finds no home page. The
        // block also destroys this runner before the next one starts.
        auto runner = makeRunner(Opportunity::StartGame);
        ASSERT_TRUE(runner->run());
        ASSERT_TRUE(HttpTest::waitFor([&] { return outcomes.size() == 2; }));
        EXPECT_EQ(outcomes, QStringList({"not require 2 1", "finished"}));
    }
    // The offer destroyed while the runner waits for the player.
    outcomes.clear();
    scope.setMainWindowController(&launcher);
    auto runner = makeRunner(Opportunity::BackHomePage);
    runUntilOffered(*runner);
    // Deletes the dialog without any answer signal; the runner has to notice the destruction
    // itself, and does so before delete returns.
    delete doubles.updateInfoDialogs.constLast().data();
    EXPECT_EQ(outcomes, QStringList({"require 3", "not require 3 1", "finished"}));
}

// The business process: a check that ends without its offer leaves the next check free to run.
TEST_F(UpdateRunners, TheRealOfferAndWindowCarryAFailedDownloadItsRetryAndTheProgress) {
    TestSupport::LogCapture logs;
    // Empty factories take the doubles out, so the runner creates the real dialogs and the case
    // works with their labels and buttons.
    UpdateInfoDialog::Factory::set({});
    View::Updater::UpdateDialog::Factory::set({});
    NimbraWindowManager windows;
    scope.setWindowManager(&windows);
    scope.setMainWindowController(&launcher);
    launcher.show();
    // A child widget counts as visible only while its window is shown, so the launcher has to be
    // up before the offer is waited for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    // The answers are used in order: two refusals with 503, then an empty entry that lets the file
    // through. The first try and the first retry use up the refusals, and the second retry
    // succeeds.
    offerRelease(1, QJsonObject{{"halvern/files/Kestrin_setup", QJsonArray{QJsonObject{{"status", 503}}, QJsonObject{{"status", 503}}, QJsonObject{}}}});
    qputenv("NIMBRA_PROBE_ARGS_FILE", QFile::encodeName(homePath() + "/installer-args"));
    auto runner = makeRunner(Opportunity::StartGame);
    ASSERT_TRUE(runner->run());
    // Guarded, because accepting the offer destroys the dialog while the case still looks at it.
    QPointer<UpdateInfoDialog> offer;
    ASSERT_TRUE(HttpTest::waitFor([&] {
        offer = launcher.homePageWidget()->findChild<UpdateInfoDialog*>();
        return offer && offer->isVisible();
    }));
    EXPECT_EQ(offer->titleLabel()->text(), "发现新版本");
    EXPECT_TRUE(offer->packageSizeLabel()->text().startsWith("本次更新大小："));
    EXPECT_EQ(offer->notesLabel()->text(), "修复了一些问题");
    offer->updateButton()->click();

    View::Updater::UpdateDialog* window = nullptr;
    // The runner hands out no pointer to its window, so it is searched for among the top-level
    // widgets.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<View::Updater::UpdateDialog*>(top)) {
            window = found;
        }
    }
    ASSERT_NE(window, nullptr);
    // The window may be destroyed on the way to quitting; the guard tells whether it can still be
    // read at the end.
    QPointer<View::Updater::UpdateDialog> alive = window;
    EXPECT_EQ(windows.windowKind(), NimbraWindowManager::UpdateDialog);
    EXPECT_EQ(windows.currentWindow(), window);
    EXPECT_FALSE(launcher.isVisible());
    // Deferred deletions wait in the event queue. Sending them now lets the next check prove that
    // the offer is really gone and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(offer.isNull());

    auto* pages = window->findChild<QStackedWidget*>();
    auto* progressBar = window->findChild<QProgressBar*>("progressBar");
    auto* tip = window->findChild<QLabel*>("lblProgressTip");
    QStringList tipsAtFull;
    // Reads the tip at the very moment the bar reaches 100, because the window may be gone later.
    // The signal comes from within the change of value, so the tip has to be updated before the
    // bar.
    QObject::connect(progressBar, &QProgressBar::valueChanged, progressBar, [&](int value) {
        if (value == 100) {
            tipsAtFull << tip->text();
        }
    });
    // Waits for the first failure: the page with the button is current and its message is visible.
    ASSERT_TRUE(HttpTest::waitFor([&] { return pages->currentWidget()->objectName() == "pageButton" &&
                                               window->findChild<QWidget*>("wgtMsg")->isVisible(); }, 20000));
    EXPECT_EQ(window->findChild<QLabel*>("lblMsgTitle")->text(), "下载失败");
    EXPECT_EQ(window->findChild<QLabel*>("lblMsgText")->text(), "资源下载失败，请点击按钮重试");
    EXPECT_EQ(window->pictureArea()->images(), QStringList{QStringLiteral(":/images/update_fail.png")});
    auto* retry = window->findChild<QPushButton*>("btnOk");
    EXPECT_EQ(retry->text(), "重试");
    QSignalSpy retries(window, &View::Updater::UpdateDialog::retryClicked);
    // Each 503 the route holds fails one try; the click after the last one downloads the package.
    const char failedLine[] = "Update package download failed, error: 2.";
    // Two clicks are the most the route calls for. The loop ends early on a quit, so a download
    // that succeeds sooner is not clicked again.
    for (int clicks = 1; clicks <= 2 && !outcomes.contains("quit"); ++clicks) {
        // Counted before the click, so the wait below looks for a new failure and not for one
        // already logged.
        const int failures = logs.count(failedLine);
        retry->click();
        EXPECT_EQ(retries.count(), clicks);
        HttpTest::waitFor([&] { return outcomes.contains("quit") || logs.count(failedLine) > failures; }, 20000);
    }
    ASSERT_TRUE(outcomes.contains("quit"));
    // Gives an empty text when the bar never reached 100, so the comparison fails cleanly instead
    // of reading past the end.
    EXPECT_EQ(tipsAtFull.value(0), "资源下载中 100%...");
    if (alive) {
        EXPECT_EQ(progressBar->value(), 100);
    }
    // Does nothing when the window is already gone, since deleting a null pointer has no effect.
    delete alive.data();
}

// Opens the parts of the business process the cases need: starting both updates and looking at the
// runner pointers, which are null again once a runner is done. The controllers are the fixture's
// doubles, so the process must go before the fixture.
class UpdateProcess : public BusinessProcess {
public:
    explicit UpdateProcess(Doubles& doubles) {
        installController(&doubles.mainWindow);
        installController(&doubles.homePage);
    }
    using BusinessProcess::checkSelfUpdate;
    using BusinessProcess::patchUpdateRunner;
    using BusinessProcess::selfUpdateRunner;
    using BusinessProcess::startPatchUpdate;
};

// The launcher is not published, so the offer finds no home page and the check ends as aborted.
// What matters is that the process lets go of its runner, because a runner left behind would
// refuse each later check.
TEST_F(UpdateRunners, AfterAnOfferWithoutAHomePageTheSettingsCheckRunsAgain) {
    offerRelease(1);
    TestSupport::LogCapture log;
    UpdateProcess process(doubles);
    process.checkSelfUpdate(Opportunity::SettingCheck);
    process.checkSelfUpdate(Opportunity::StartAPP);
    EXPECT_EQ(log.count("Check self update runner is running, opportunity: SettingCheck."), 1);
    // The pointer becoming null is the sign that the check is over and a new one may start.
    ASSERT_TRUE(HttpTest::waitFor([&] { return process.selfUpdateRunner == nullptr; }));
    EXPECT_EQ(doubles.log.last("MainWindowDataController::showSettings").args, QStringList({"true"}));
    process.checkSelfUpdate(Opportunity::SettingCheck);
    // Two requests for three calls: the refused check in between sends none.
    EXPECT_EQ(recorded("/halvern/api/getLatestRelease", 2).size(), 2);
}

// The core patch, with the core loader's install and removal scripted.
class CorePatch : public UpdateRunners {
protected:
    void SetUp() override {
        UpdateRunners::SetUp();
        // The folder the business process hands over as well.
        patchDir = NimbraSDKWrapperSpace::NimbraSDKWrapper::sdkDirectory();
        // The same version that makeRunner hands over, for the case in which the business process
        // creates the runner itself.
        doubles.coreBridge.version = "3.6.1";
    }
    void servePatch() {
        const QString zipPath = homePath() + "/served-core.zip";
        // Written before the simulator starts, which is told to serve this file. The checksum is
        // taken from the same bytes.
        writeFile(zipPath, zip);
        const QJsonObject patch{{"file_url", "${host}halvern/files/core-3.6.2.zip"},
                                {"patch_action", 1},
                                {"patch_strategy_id", 31},
                                {"patch_version", "3.6.2"},
                                {"md5", md5Of(zip)}};
        ASSERT_TRUE(startSim(QJsonDocument(QJsonObject{{"update", QJsonObject{{"patch", patch},
                                                                               {"files", QJsonObject{{"core-3.6.2.zip",
                                                                                                      zipPath}}}}}})
                                 .toJson()));
    }
    // Scripts the core loader to answer an installation with the given result: 1 means success,
    // and the cases use -1013 as a failure.
    void scriptUpdate(int result) {
        CorePatchFunctions functions;
        functions.updateSdk = [this, result](const std::string& directory, const std::string& file) {
            {
                // The installation may run on another thread than the case, so the call list, the
                // counter and the flag are guarded by one mutex.
                std::unique_lock<std::mutex> lock(mutex);
                updateCalls << QString::fromStdString(directory + "|" + file);
                ++started;
                changed.notify_all();
                // Waiting gives the mutex back, so waitStarted and release can still take it. When
                // nothing is held, the condition is true at once and the call goes straight
                // through.
                changed.wait(lock, [this] { return !holding; });
            }
            return result;
        };
        functions.rollbackSdk = [this](const std::string& directory) {
            rollbackCalls << QString::fromStdString(directory);
            // Read at the time of the call, so a case can change the answer between two removals;
            // the result of updateSdk is copied when it is scripted.
            return rollbackResult;
        };
        CorePatchFunctions::install(functions);
    }
    void release() {
        // The flag changes under the mutex, so a waiting installation cannot check it and fall
        // asleep between the change and the notification.
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }
    // The download needs the event loop, so this waits with it running.
    bool waitStarted(int n) {
        return HttpTest::waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return started >= n;
        });
    }
    // Lets a held installation end before its runner goes, also when a case stops early.
    struct HeldUntilTheEnd {
        CorePatch* test;
        ~HeldUntilTheEnd() { test->release(); }
    };

    // Hides the base class's makeRunner, which takes a moment and builds a self-update runner.
    std::unique_ptr<PatchUpdateRunner> makeRunner() {
        auto runner = std::make_unique<PatchUpdateRunner>();
        runner->setCoreVersion("3.6.1");
        runner->setSdkDirectory(patchDir);
        return runner;
    }
    // The downloaded file keeps the last part of the served address as its name, next to the core
    // libraries.
    QString archive() const { return patchDir + "/core-3.6.2.zip"; }

    // Not a real archive. The scripted core loader does not open it, so just the download and the
    // checksum depend on these bytes.
    const QByteArray zip{"PK\x03\x04 core libraries 3.6.2"};
    QString patchDir;
    std::mutex mutex;
    std::condition_variable changed;
    // Must be set before the installation begins; setting it later would miss a call that has
    // already passed the wait.
    bool holding = false;
    int started = 0;
    QStringList updateCalls;
    QStringList rollbackCalls;
    int rollbackResult = 1;
};

// The good road: download, install, store and offer. The archive is deleted once installed, and
// the restart is only marked as pending here, for the home page to offer.
TEST_F(CorePatch, AnInstalledPatchIsReportedStoredAndOffersTheRestart) {
    servePatch();
    scriptUpdate(1);
    auto runner = makeRunner();
    ASSERT_TRUE(runner->run());
    // 121 is the last event of an installation, so waiting for it covers the ones before.
    ASSERT_TRUE(HttpTest::waitFor([&] { return actionIds().contains(121); }));
    EXPECT_EQ(actionIds(), (QList<int>{118, 119, 120, 121}));
    EXPECT_EQ(bodiesOf(119).front()["result"].toInt(), 1);
    EXPECT_EQ(bodiesOf(121).front()["result"].toInt(), 1);
    EXPECT_EQ(bodiesOf(118).front()["target_version"].toString(), "3.6.2");
    // The core loader gets the folder as an absolute path and the full path of the archive; the
    // scripted function joins them with a bar.
    EXPECT_EQ(updateCalls, QStringList({QFileInfo(patchDir).absoluteFilePath() + "|" + archive()}));
    EXPECT_FALSE(QFile::exists(archive()));
    EXPECT_EQ(ConfigCenter::instance()->installedPatchVersion(), "3.6.2");
    EXPECT_EQ(ConfigCenter::instance()->installedPatchStrategy(), 31);
    EXPECT_TRUE(BusinessDataSource::instance()->isPatchUpdateAlertPending());
    const QList<QJsonObject> steps = recorded("/halvern/api/reportPatchStrategyData", 3);
    ASSERT_EQ(steps.size(), 3);
    // Three requests are expected on this path, and the last one carries step 4.
    EXPECT_EQ(stepOf(steps[2]), 4);
}

TEST_F(CorePatch, AFailedInstallChangesNothingButStillDeletesTheArchive) {
    // An older patch is recorded first, so the case can tell "left alone" from "cleared": 3.6.0
    // and 7 have to survive the failed installation.
    ConfigCenter::instance()->setInstalledPatchVersion("3.6.0");
    ConfigCenter::instance()->setInstalledPatchStrategy(7);
    servePatch();
    scriptUpdate(-1013);
    auto runner = makeRunner();
    ASSERT_TRUE(runner->run());
    ASSERT_TRUE(HttpTest::waitFor([&] { return actionIds().contains(121); }));
    EXPECT_EQ(actionIds(), (QList<int>{118, 119, 120, 121}));
    // The events run in the same order as for a success; only the result of 121 changes, from 1 to
    // 2.
    EXPECT_EQ(bodiesOf(121).front()["result"].toInt(), 2);
    EXPECT_FALSE(QFile::exists(archive()));
    EXPECT_EQ(ConfigCenter::instance()->installedPatchVersion(), "3.6.0");
    EXPECT_EQ(ConfigCenter::instance()->installedPatchStrategy(), 7);
    EXPECT_FALSE(BusinessDataSource::instance()->isPatchUpdateAlertPending());
}

// A second archive that arrives during an installation is refused: its download end is reported
// with result 2, the core loader is not called again, and the file stays where it is.
TEST_F(CorePatch, ASecondArchiveWhileOneInstallsIsNotInstalled) {
    servePatch();
    holding = true;
    scriptUpdate(1);
    auto runner = makeRunner();
    // Declared after the runner and therefore destroyed first, so a case that stops early releases
    // the installation before the runner is torn down.
    const HeldUntilTheEnd held{this};
    ASSERT_TRUE(runner->run());
    ASSERT_TRUE(waitStarted(1));
    const QString second = patchDir + "/second.zip";
    writeFile(second, zip);
    // Stands in for a second download by calling the slot directly, while the first installation
    // is still held.
    runner->onDownloadFinished(second);
    const QList<QJsonObject> ends = bodiesOf(119);
    ASSERT_EQ(ends.size(), 2);
    EXPECT_EQ(ends[1]["result"].toInt(), 2);
    release();
    // Only after this event is the first installation over, so the call count below is final.
    ASSERT_TRUE(HttpTest::waitFor([&] { return actionIds().contains(121); }));
    EXPECT_EQ(updateCalls.size(), 1);
    EXPECT_TRUE(QFile::exists(second));
}

// The stored patch is cleared only by a removal the core loader confirms with 1. The first try
// answers -1 and leaves 3.6.2 and 31 as they were.
TEST_F(CorePatch, ARemovalStoresNoPatchOnlyWhenTheCoreLoaderSucceeded) {
    ASSERT_TRUE(startSim());
    ConfigCenter::instance()->setInstalledPatchVersion("3.6.2");
    ConfigCenter::instance()->setInstalledPatchStrategy(31);
    scriptUpdate(1);
    auto runner = makeRunner();
    rollbackResult = -1;
    runner->onUninstallPatch(patchDir);
    EXPECT_EQ(ConfigCenter::instance()->installedPatchVersion(), "3.6.2");
    EXPECT_EQ(ConfigCenter::instance()->installedPatchStrategy(), 31);
    rollbackResult = 1;
    runner->onUninstallPatch(patchDir);
    EXPECT_EQ(rollbackCalls, QStringList({patchDir, patchDir}));
    EXPECT_EQ(ConfigCenter::instance()->installedPatchVersion(), "");
    EXPECT_EQ(ConfigCenter::instance()->installedPatchStrategy(), 0);
    const QList<QJsonObject> steps = recorded("/halvern/api/reportPatchStrategyData", 1);
    // Two removals but one request: the failed one is not reported.
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(stepOf(steps[0]), 5);
    // A removal goes to the strategy service alone and sends no telemetry event.
    EXPECT_TRUE(actionIds().isEmpty());
}

// Quitting must not cut an installation short: aboutToQuit returns after the installation has
// ended and its result has been stored.
TEST_F(CorePatch, QuittingWhileThePatchInstallsWaitsForIt) {
    servePatch();
    holding = true;
    scriptUpdate(1);
    UpdateProcess process(doubles);
    // Also destroyed before the process, whose runner would otherwise still be held by the script.
    const HeldUntilTheEnd held{this};
    process.startPatchUpdate();
    ASSERT_NE(process.patchUpdateRunner, nullptr);
    ASSERT_TRUE(waitStarted(1));
    std::atomic_bool returned{false};
    // The release has to come from a second thread, because aboutToQuit blocks this one. No ASSERT
    // may stand between here and the join: leaving the case with the thread unjoined would
    // terminate the program.
    std::thread releaser([&] {
        // Gives the quit a moment to start waiting; the outcome does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Had aboutToQuit not waited, it would normally have returned by now and the flag would be
        // true.
        EXPECT_FALSE(returned.load());
        release();
    });
    process.aboutToQuit();
    returned = true;
    // The thread uses locals of this case, so it has to end before they do.
    releaser.join();
    EXPECT_EQ(process.patchUpdateRunner, nullptr);
    EXPECT_EQ(updateCalls.size(), 1);
    // The case does not run the event loop after quitting, so storing the version and deleting the
    // archive must both have happened inside aboutToQuit.
    EXPECT_EQ(ConfigCenter::instance()->installedPatchVersion(), "3.6.2");
    EXPECT_FALSE(QFile::exists(archive()));
}

}  // namespace
