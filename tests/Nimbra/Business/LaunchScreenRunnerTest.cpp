/*
 * Runs the launch screen runner against recorded doubles and a clock moved by hand, from its start
 * to the home page. Starting shows the screen, the agreement question follows two seconds later,
 * and its answer either initialises the application or asks it to quit. A separate signal from the
 * account SDK then hides the screen and hands over to the next business. The cases share the
 * fixture's call log, so they clear it wherever they compare its whole content.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <memory>

#include "Business/Runner/Client/LaunchScreenRunner.h"
#include "Config/ConfigCenter.h"
#include "TelemetryFixture.h"
#include "Utils/PathHelper.h"
#include "View/MainWindowController.h"

namespace {

using BusinessTest::From;
using BusinessTest::TelemetryFixture;

// Counts the application's deferred initialisation instead of running it: it runs once per process.
class CountingLaunchScreenRunner : public LaunchScreenRunner {
public:
    int initialisations = 0;

protected:
    void initializeAfterAgreement() override { ++initialisations; }
};

class LaunchScreen : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        runner = std::make_unique<CountingLaunchScreenRunner>();
        runner->setMainWindowDataController(&doubles.mainWindow);
        // The lambda reads the member when it is called, so a test may change overrideValue after
        // SetUp.
        runner->setEnvironmentOverrideSource([this] { return overrideValue; });
    }
    void TearDown() override {
        // The runner goes first, while the base fixture it was wired to is still set up.
        runner.reset();
        // The file name lives in a process-wide singleton; left there, it would reach the next
        // test.
        ConfigCenter::instance()->setBackgroundPictureFilename(QString());
        TelemetryFixture::TearDown();
    }
    // Started, and the agreement asked for.
    void startAndAsk() {
        // A failed ASSERT leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(runner->run());
        ticks.advance(2000);
        ASSERT_EQ(doubles.log.count("OstrelSDKWrapper::checkUserAgreement"), 1);
    }
    // Signals emitted on another thread arrive as posted events; this delivers them without an
    // event loop.
    static void deliverQueued() { QCoreApplication::sendPostedEvents(); }

    int overrideValue = 0;
    std::unique_ptr<CountingLaunchScreenRunner> runner;
};

TEST_F(LaunchScreen, TheAgreementIsAskedOnceTwoSecondsAfterTheStartWithTheEnvironmentNumber) {
    const struct {
        int overrideValue;
        // The number is not simply the override: 10 becomes 9, 12 becomes 10, and 1 and 13 fall
        // back to 0.
        int number;
    } table[] = {{0, 0}, {1, 0}, {2, 2}, {10, 9}, {11, 11}, {12, 10}, {13, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.overrideValue);
        doubles.log.clear();
        overrideValue = row.overrideValue;
        // A new runner for each row, since one runner asks only once; the fixture's own is not
        // started here.
        CountingLaunchScreenRunner fresh;
        fresh.setMainWindowDataController(&doubles.mainWindow);
        fresh.setEnvironmentOverrideSource([this] { return overrideValue; });
        ASSERT_TRUE(fresh.run());
        EXPECT_EQ(doubles.log.texts(), QStringList({"MainWindowDataController::setLaunchScreenVisible(true)"}));
        // 1999 ms and then 1 ms pin the delay to exactly 2000 ms.
        ticks.advance(1999);
        EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::checkUserAgreement"), 0);
        ticks.advance(1);
        ASSERT_EQ(doubles.log.count("OstrelSDKWrapper::checkUserAgreement"), 1);
        EXPECT_EQ(doubles.log.last("OstrelSDKWrapper::userAgreementParams").args,
                  QStringList({QString::number(row.number)}));
        EXPECT_TRUE(doubles.log.last("OstrelSDKWrapper::checkUserAgreement")
                        .args.front()
                        .contains(QStringLiteral("\"env\":\"%1\"").arg(row.number)));
    }
}

TEST_F(LaunchScreen, ASecondStartShowsTheScreenAgainWithoutASecondTimer) {
    ASSERT_TRUE(runner->run());
    // Taken after the first start, so the comparison below shows that the second start added no
    // timer.
    const int timers = ticks.activeTimers();
    ticks.advance(1000);
    ASSERT_TRUE(runner->run());
    EXPECT_EQ(doubles.log.count("MainWindowDataController::setLaunchScreenVisible"), 2);
    EXPECT_EQ(ticks.activeTimers(), timers);
    ticks.advance(10000);
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::checkUserAgreement"), 1);
}

TEST_F(LaunchScreen, WithoutItsControllerItNeitherStartsNorShowsAnything) {
    LaunchScreenRunner orphan;
    EXPECT_FALSE(orphan.run());
    // Called directly as well, because run() has already refused; 5000 ms would be ample for the
    // two-second question.
    orphan.startOperator();
    ticks.advance(5000);
    EXPECT_TRUE(doubles.log.texts().isEmpty());
}

TEST_F(LaunchScreen, TheAnswersOfTheAgreement) {
    startAndAsk();
    QSignalSpy quit(runner.get(), &LaunchScreenRunner::requestQuitApp);

    emit doubles.facade.triggerUserAgreementFailed();
    EXPECT_EQ(runner->initialisations, 0);
    const QList<QJsonObject> failures = kibanaRecords("launch_screen");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0]["action"].toString(), "user_agreement_Unexcept");
    EXPECT_EQ(quit.count(), 0);

    // A later agreement still goes on; so does an answer that it needed no page.
    emit doubles.facade.triggerUserAgreementAgree();
    // The count rises after the failure, so a failed answer does not end the listening.
    EXPECT_EQ(runner->initialisations, 1);
    emit doubles.facade.triggerUserAgreementUnShow();
    EXPECT_EQ(runner->initialisations, 2);
    EXPECT_EQ(quit.count(), 0);

    emit doubles.facade.triggerUserAgreementRefuse();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(runner->initialisations, 2);
}

TEST_F(LaunchScreen, TheInitialisedAccountSdkBringsTheHomePageAndTheUpdateCheck) {
    const QString cache = PathHelper::cacheDir();
    QFile picture(cache + "/home.png");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // The PNG signature alone is enough for the file to count as a picture, whereas home.txt
    // exists but is rejected for its content.
    picture.write("\x89PNG\r\n\x1a\n");
    picture.close();
    QFile text(cache + "/home.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    const struct {
        const char* stored;
        QString shown;
    } table[] = {{"home.png", cache + "/home.png"}, {"home.txt", ""}, {"gone.png", ""}, {"", ""}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.stored);
        ConfigCenter::instance()->setBackgroundPictureFilename(row.stored);
        auto shown = std::make_unique<CountingLaunchScreenRunner>();
        shown->setMainWindowDataController(&doubles.mainWindow);
        ASSERT_TRUE(shown->run());
        ticks.advance(2000);
        // Drops the calls of the start and the agreement, so the whole log can be compared below.
        doubles.log.clear();
        QStringList order;
        // Both signals write into one list because two separate spies could not show which came
        // first.
        QObject::connect(shown.get(), &LaunchScreenRunner::requestSelfUpdateCheck, [&] { order << "check"; });
        QObject::connect(shown.get(), &LaunchScreenRunner::finishedBusiness, [&] { order << "finished"; });
        // Step messages pile up over the rows, so each row looks only at those after this count.
        const int stepsBefore = stepMessages().size();

        doubles.facade.emitInitialized("sdk ready", From::OtherThread);
        deliverQueued();

        EXPECT_EQ(order, QStringList({"check", "finished"}));
        EXPECT_EQ(stepMessages().mid(stepsBefore), QStringList({"Launch initial finish, webview sandbox value:1"}));
        // An unusable picture still leads to a call, with an empty name, so no earlier background
        // stays.
        EXPECT_EQ(doubles.log.texts(),
                  QStringList({QStringLiteral("MainWindowDataController::setBackgroundPicture(%1)").arg(row.shown),
                               "MainWindowDataController::showBetaTip()",
                               "MainWindowDataController::setLaunchScreenVisible(false)"}));
    }
}

TEST_F(LaunchScreen, AnInitialisationAfterTheControllerWentStillHidesTheLaunchScreen) {
    MainWindowController launcher;
    scope.setMainWindowController(&launcher);
    launcher.setLaunchScreenVisible(true);
    // Held on the heap so that it can be destroyed while the runner lives on.
    auto controller = std::make_unique<BusinessTest::MainWindowDataControllerDouble>(doubles.log);
    LaunchScreenRunner orphaned;
    orphaned.setMainWindowDataController(controller.get());
    ASSERT_TRUE(orphaned.run());
    ticks.advance(2000);
    controller.reset();
    QSignalSpy check(&orphaned, &LaunchScreenRunner::requestSelfUpdateCheck);
    QSignalSpy finished(&orphaned, &LaunchScreenRunner::finishedBusiness);

    doubles.facade.emitInitialized("sdk ready", From::OtherThread);
    deliverQueued();

    // With its own controller gone, the runner still reaches the window controller registered in
    // the scope.
    EXPECT_FALSE(launcher.isLaunchScreenVisible());
    EXPECT_EQ(check.count(), 1);
    EXPECT_EQ(finished.count(), 1);
}

}  // namespace
