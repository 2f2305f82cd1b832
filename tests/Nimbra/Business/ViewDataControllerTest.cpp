#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"
#include "Business/ViewDataController/CostTipsDialogDataController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/GoodsPurchaseDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"
#include "Business/ViewDataController/WebViewDataController.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "Doubles.h"
#include "LogCapture.h"
#include "NimbraApp.h"
#include "TempHome.h"
#include "View/MainWindowController.h"
#include "View/Updater/UpdateDialog.h"
#include "View/Updater/UpdateInfoDialog.h"

namespace {

class ViewDataControllers : public TestSupport::TempHomeTest {};

TEST_F(ViewDataControllers, TheLaunchScreenSwitchDrivesTheLauncherWindow) {
    // Declared before the scope that is given its address, so the window is destroyed after it.
    MainWindowController window;
    NimbraApp::ComponentScope scope;
    scope.setMainWindowController(&window);
    MainWindowDataController controller;
    controller.setLaunchScreenVisible(false);
    EXPECT_FALSE(window.isLaunchScreenVisible());
    controller.setLaunchScreenVisible(true);
    EXPECT_TRUE(window.isLaunchScreenVisible());
}

TEST_F(ViewDataControllers, SignalValuesCrossQueuedConnections) {
    NodesOptionDialogDataController nodes;
    CostTipsDialogDataController costTips;
    GoodsPurchaseDataController goods;
    // A spy records directly on the emitting thread, unlike the lambdas below, so its count is
    // read only after that thread is joined.
    QSignalSpy chosen(&nodes, &NodesOptionDialogDataController::requestEnterGame);
    QSignalSpy entered(&costTips, &CostTipsDialogDataController::requestEnterGame);
    dispatcher::NodeInfo node;
    node.set_node_id("node-7");
    node.set_node_alias("华东");
    QObject receiver;
    QString receivedId;
    QPair<QString, QString> receivedPair;
    // Starts at a value other than the one sent, so the check cannot pass without a delivery.
    GoodsPurchaseType receivedType = GoodsPurchaseNone;
    // The context object lives in the test thread, so an emission from another thread is queued.
    // Qt then has to copy the arguments by their registered meta type; with an unregistered type
    // the call would be dropped and receivedId would stay empty.
    QObject::connect(&nodes, &NodesOptionDialogDataController::requestEnterGame, &receiver,
                     [&](dispatcher::NodeInfo info) { receivedId = QString::fromStdString(info.node_id()); });
    QObject::connect(&costTips, &CostTipsDialogDataController::requestEnterGame, &receiver,
                     [&](QString, QString, QPair<QString, QString> pair) { receivedPair = pair; });
    QObject::connect(&goods, &GoodsPurchaseDataController::triggerShowGoodsPurchaseView, &receiver,
                     [&](BaseRoundedDialog*, GoodsPurchaseType type) { receivedType = type; });
    std::thread other([&] {
        emit nodes.requestEnterGame(node);
        emit costTips.requestEnterGame("param", "sid", qMakePair(QString("华东"), QString("node-7")));
        emit goods.triggerShowGoodsPurchaseView(nullptr, GoodsPurchaseCoin);
    });
    // Joining first guarantees that all three calls are already posted when the events are
    // processed, and that the locals captured by reference are no longer used by the thread.
    other.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(receivedId, "node-7");
    EXPECT_EQ(receivedPair, qMakePair(QString("华东"), QString("node-7")));
    EXPECT_EQ(receivedType, GoodsPurchaseCoin);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(QString::fromStdString(chosen.at(0).at(0).value<dispatcher::NodeInfo>().node_alias()), "华东");
    for (const char* type :
         {"dispatcher::NodeInfo", "dispatcher::DispatchQueueInfo", "dispatcher::QueueState",
          "dispatcher::GetDispatchTicketInfoResp", "gamer::Notification", "QPair<QString,QString>"}) {
        // The lookup goes by name at run time, so it succeeds only if the type was registered
        // under exactly this spelling, with no space after the comma in the pair.
        EXPECT_NE(QMetaType::type(type), QMetaType::UnknownType) << type;
    }
}

TEST_F(ViewDataControllers, TheControllersRunnersMakeComeFromReplaceableFactories) {
    QObject runner;
    QWidget home;
    {
        BusinessTest::Doubles doubles;
        CoinsQueueChooseDialogDataController* choice = CoinsQueueChooseDialogDataController::create(&runner);
        ReciveCurrencyComponentsDataController* notice =
            ReciveCurrencyComponentsDataController::create(&runner);
        UpdateInfoDialog* info = UpdateInfoDialog::create(&home);
        // Made without a parent, so the test owns it; the three objects above belong to runner or
        // home.
        std::unique_ptr<View::Updater::UpdateDialog> progress(View::Updater::UpdateDialog::create());
        EXPECT_EQ(choice->parent(), &runner);
        EXPECT_EQ(notice->parent(), &runner);
        EXPECT_EQ(info->parentWidget(), &home);
        EXPECT_EQ(progress->parentWidget(), nullptr);
        choice->showDialog(3, 40);
        notice->parseNotification("{}");
        info->setForceUpdate(true);
        progress->setProgress(42);
        EXPECT_EQ(doubles.log.texts(),
                  (QStringList{"CoinsQueueChooseDialogDataController::showDialog(3, 40)",
                               "ReciveCurrencyComponentsDataController::parseNotification({})",
                               "UpdateInfoDialog::setForceUpdate(true)", "UpdateDialog::setProgress(42)"}));
        // value(0) gives a default entry for an empty list, so a missing registration fails the
        // check instead of reading out of range.
        EXPECT_EQ(doubles.coinsQueueChoices.value(0).data(), choice);
        EXPECT_EQ(doubles.updateDialogs.value(0).data(), progress.get());
        // Without these deletes the parents would destroy the three objects only at the end of the
        // test, after the doubles are gone. The progress dialog needs none, as it is declared
        // after the doubles and so is destroyed before them.
        delete choice;
        delete notice;
        delete info;
    }
    // Afterwards the classes themselves are made again.
    std::unique_ptr<CoinsQueueChooseDialogDataController> plain(
        CoinsQueueChooseDialogDataController::create(nullptr));
    // A null cast shows that the factory no longer makes the double.
    EXPECT_EQ(dynamic_cast<BusinessTest::CoinsQueueChooseDialogDataControllerDouble*>(plain.get()), nullptr);
}

TEST_F(ViewDataControllers, DoublesStandInForTheApplicationsComponentsForTheirScope) {
    NimbraApp* app = NimbraApp::instance();
    ASSERT_EQ(app->ostrelSdkWrapper(), nullptr);
    {
        BusinessTest::Doubles doubles;
        EXPECT_EQ(app->ostrelSdkWrapper(), &doubles.facade);
        EXPECT_EQ(app->nimbraSdkWrapper(), &doubles.coreBridge);
        EXPECT_EQ(app->windowManager(), &doubles.windowManager);
        EXPECT_EQ(app->systemTray(), &doubles.tray);
        EXPECT_EQ(app->previewWindowController(), &doubles.preview);
        // A callback given to a double can be pressed by the test.
        int pressed = 0;
        app->windowManager()->showMessageBox(
            "标题", "内容", "好的", [&] { ++pressed; }, "", nullptr);
        const BusinessTest::Call box = doubles.log.last("NimbraWindowManager::showMessageBox");
        EXPECT_EQ(box.text(), "NimbraWindowManager::showMessageBox(标题, 内容, 好的, <action>, , <none>)");
        // press takes the position of the callback: 0 runs the lambda, while 1 has nothing to run
        // and returns false, so pressed ends at 1.
        EXPECT_TRUE(box.press(0));
        EXPECT_FALSE(box.press(1));
        EXPECT_EQ(pressed, 1);
    }
    EXPECT_EQ(app->ostrelSdkWrapper(), nullptr);
    EXPECT_EQ(app->windowManager(), nullptr);
    EXPECT_EQ(app->previewWindowController(), nullptr);
}

TEST_F(ViewDataControllers, TheFacadeAndCoreDoublesAnswerFromAnotherThreadAsTheirPeersMay) {
    BusinessTest::Doubles doubles;
    QObject receiver;
    QThread* gui = QThread::currentThread();
    QThread* initializedOn = nullptr;
    QThread* pingOn = nullptr;
    // With receiver as context the lambda runs in the test thread, directly if the signal is
    // emitted there and queued if it comes from elsewhere.
    QObject::connect(&doubles.facade, &OstrelSDKWrapper::initialized, &receiver,
                     [&] { initializedOn = QThread::currentThread(); });
    QObject::connect(doubles.coreBridge.eventHandler().data(),
                     &NimbraSDKWrapperSpace::NimbraEventHandler::triggerPingResultEvent, &receiver,
                     [&] { pingOn = QThread::currentThread(); });
    doubles.facade.emitInitialized("ok");
    doubles.coreBridge.handler->deliverPingResult(1000, QVector<corvell::PingTestResult>(2));
    // Still null because no events have been processed; an emission on the test thread would have
    // set it at once.
    EXPECT_EQ(initializedOn, nullptr);  // queued to the receiver's thread
    QCoreApplication::processEvents();
    EXPECT_EQ(initializedOn, gui);
    EXPECT_EQ(pingOn, gui);
    EXPECT_EQ(doubles.coreBridge.eventHandler()->pingResults().size(), 2);

    EXPECT_FALSE(doubles.facade.answerPay(R"({"ret": 0})"));  // nothing paid yet
    // Starts as true, so the later false proves both that the callback ran and that it ran off the
    // test thread.
    std::atomic<bool> callbackOnGui{true};
    QByteArray answer;
    doubles.facade.pay(R"({"amount":1})", [&](const char* text) {
        callbackOnGui = QThread::currentThread() == gui;
        // The assignment copies the characters, so the answer does not depend on the text
        // outliving the callback.
        answer = text;
    });
    // No events are processed after this, so the callback must have finished by the time answerPay
    // returns.
    ASSERT_TRUE(doubles.facade.answerPay(R"({"ret": -108})"));
    EXPECT_FALSE(callbackOnGui.load());
    EXPECT_EQ(answer, R"({"ret": -108})");
    EXPECT_EQ(doubles.log.texts(), QStringList{R"(OstrelSDKWrapper::pay({"amount":1}))"});
}

// No Doubles are made here, so a refused start shows only in the return value: the error signal
// must stay silent.
TEST_F(ViewDataControllers, WithoutACoreTheGameWindowStartsNothing) {
    GameWindowDataController controller;
    QSignalSpy failed(&controller, &GameWindowDataController::triggerStartGameErrorCode);
    EXPECT_FALSE(controller.startGame("param", "sid", qMakePair(QString("a"), QString("n"))));
    EXPECT_FALSE(controller.stopCoreGame());
    EXPECT_EQ(failed.count(), 0);
}

}  // namespace

namespace {

TEST_F(ViewDataControllers, TheSimplePagesGoToTheSdkWithTheirStepTextsAndNothingWithoutIt) {
    // Each row pairs a controller method with the SDK call it must make and the step text it must
    // log.
    const struct {
        void (WebViewDataController::*open)();
        const char* call;
        const char* step;
    } pages[] = {
        {&WebViewDataController::openLicenseUser, "OstrelSDKWrapper::showUserAgreement", "Open app user agreement."},
        {&WebViewDataController::openLicensePrivacy, "OstrelSDKWrapper::showPrivacyProtocol",
         "Open app privacy protocol."},
        {&WebViewDataController::openLicenseChild, "OstrelSDKWrapper::showMinorsPrivacyProtocol",
         "Open app minors privacy protocol."},
        {&WebViewDataController::openUserCenter, "OstrelSDKWrapper::openUserCenter", "Open app user center."},
    };
    // One controller, made while no SDK is set, serves all rounds, so it has to reach whichever
    // double exists at the time of the call.
    WebViewDataController controller;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.call);
        {
            TestSupport::LogCapture log;
            (controller.*page.open)();
            // Without an SDK the step must not be logged either, since nothing was opened.
            EXPECT_EQ(log.count(QString("OnActionStepMsg:") + page.step), 0);
        }
        // Lives until the end of the round, so the next page starts without an SDK again.
        BusinessTest::Doubles doubles;
        TestSupport::LogCapture log;
        (controller.*page.open)();
        // The whole log is compared, so an extra call fails too; for the last row it must be just
        // "OstrelSDKWrapper::openUserCenter()".
        EXPECT_EQ(doubles.log.texts(), QStringList{QString(page.call) + "()"});
        EXPECT_EQ(log.count(QString("OnActionStepMsg:") + page.step), 1);
    }
}

}  // namespace
