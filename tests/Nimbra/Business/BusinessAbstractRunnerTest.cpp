/*
 * Checks the life of a business runner: check, build the operator, start it, then turn the
 * operator's outcome into the runner's own signals and its end. ScriptedOperator does no work, so
 * each test emits the outcome by hand. ScriptedRunner notes the hooks it receives, and
 * recordSignals() adds the runner's signals to the same list, so a single comparison covers both
 * what happened and in which order. Other cases cover refused builds, the flags that stop
 * forwarding, and who owns the runner.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "LogCapture.h"

namespace {

// An operator whose outcome the test emits itself.
class ScriptedOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    using BusinessAbstractOperator::BusinessAbstractOperator;
    // Only counts the call, so the operator stays pending until the test emits an outcome.
    void start() override { ++starts; }
    bool handleRetcode(int, QString) override { return false; }
    int starts = 0;
};

// Q_OBJECT gives the class its own name at run time; the log lines expected below contain
// "ScriptedRunner".
class ScriptedRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    explicit ScriptedRunner(QObject* parent = nullptr) : BusinessAbstractRunner(parent) {}
    bool check() override { return checkResult; }
    // makeOperator() returns null when an operator already exists, and that becomes the failed
    // build step of run().
    bool buildOperator() override { return makeOperator<ScriptedOperator>(false) != nullptr; }
    void startOperator() override { businessOperator->start(); }
    // The three hooks write to the list that recordSignals() also fills, which lets the tests see
    // that a hook runs before finishedBusiness.
    void onOperatorSucceed() override { events << "onOperatorSucceed"; }
    void onOperatorFailed(QString errorMsg) override { events << "onOperatorFailed " + errorMsg; }
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override {
        events << QStringLiteral("onOperatorNetworkError %1 %2").arg(networkErrorCode).arg(statusErrorCode);
    }
    // The cast holds because buildOperator() creates no other type. Before a successful build it
    // gives null.
    ScriptedOperator* op() const { return static_cast<ScriptedOperator*>(businessOperator); }

    // What check() answers; it must be changed before run() to have an effect.
    bool checkResult = true;
    QStringList events;
};

// Every signal of the runner, in the order they came, into the runner's own event list.
void recordSignals(ScriptedRunner& runner) {
    // The lambdas keep a pointer to the runner's own list. The runner is also the sender, so the
    // connections end together with it.
    QStringList* events = &runner.events;
    QObject::connect(&runner, &BusinessAbstractRunner::finishedBusiness,
                     [events] { *events << "finishedBusiness"; });
    QObject::connect(&runner, &BusinessAbstractRunner::hittingLoginStateFailed,
                     [events](QString msg) { *events << "hittingLoginStateFailed " + msg; });
    QObject::connect(&runner, &BusinessAbstractRunner::hittingAppMaintenance,
                     [events](QString msg) { *events << "hittingAppMaintenance " + msg; });
    QObject::connect(&runner, &BusinessAbstractRunner::hittingGloalAppMaintenance,
                     [events](QString msg) { *events << "hittingGloalAppMaintenance " + msg; });
    QObject::connect(&runner, &BusinessAbstractRunner::hittingRegisterLimit,
                     [events](QString msg) { *events << "hittingRegisterLimit " + msg; });
    QObject::connect(&runner, &BusinessAbstractRunner::hittingGameMaintenance,
                     [events](QString title, QString content) {
                         *events << "hittingGameMaintenance " + title + " " + content;
                     });
}

TEST(BusinessAbstractRunner, NetworkErrorTextsAndTooManyRequests) {
    // In these rows a zero in either code gives the lost-connection text, even beside status 429.
    // With both codes set, 429 has a text of its own, and the other statuses share the
    // slow-network one.
    const struct {
        int networkErrorCode;
        int statusErrorCode;
        const char* text;
    } table[] = {
        {0, 429, "似乎与网络失去了连接"},   {1, 429, "前方拥堵，请稍后再试"},
        {7, 502, "网络不给力，请稍后再试"}, {0, 0, "似乎与网络失去了连接"},
        {3, 0, "似乎与网络失去了连接"},     {2, 200, "网络不给力，请稍后再试"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(BusinessAbstractRunner::networkErrorText(row.networkErrorCode, row.statusErrorCode),
                  QString::fromUtf8(row.text))
            << row.networkErrorCode << " " << row.statusErrorCode;
    }
    // 428 and 430 are the direct neighbours of 429, so a test for a range of codes would fail
    // here.
    for (int status : {0, 200, 428, 430, 500, 503}) {
        EXPECT_FALSE(BusinessAbstractRunner::isTooManyRequests(status)) << status;
    }
    EXPECT_TRUE(BusinessAbstractRunner::isTooManyRequests(429));
}

TEST(BusinessAbstractRunner, AFailingCheckLogsTheClassAndBuildsNothing) {
    TestSupport::LogCapture log;
    ScriptedRunner runner;
    recordSignals(runner);
    runner.checkResult = false;
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(log.count("Business runner pointer check failed: ScriptedRunner."), 1);
    EXPECT_EQ(runner.currentOperator(), nullptr);
    // A failed check reports only through the return value and the log. Not even finishedBusiness
    // is emitted, so a caller waiting for that signal must look at the result of run().
    EXPECT_TRUE(runner.events.isEmpty());
    EXPECT_EQ(log.count("Business runner start BusinessOperator"), 0);
}

TEST(BusinessAbstractRunner, RunStartsOneOperatorAndASecondBuildIsRefused) {
    TestSupport::LogCapture log;
    ScriptedRunner runner;
    EXPECT_TRUE(runner.run());
    ASSERT_NE(runner.op(), nullptr);
    // The runner is the operator's parent, so the operator is destroyed with it.
    EXPECT_EQ(runner.op()->parent(), &runner);
    EXPECT_EQ(runner.op()->starts, 1);
    EXPECT_EQ(log.count("Business runner start BusinessOperator: ScriptedRunner."), 1);

    ScriptedOperator* first = runner.op();
    EXPECT_FALSE(runner.buildOperator());
    EXPECT_EQ(log.count("Business operator exist."), 1);
    // The refused build must leave the running operator in place, neither replaced nor cleared.
    EXPECT_EQ(runner.op(), first);
    // run() again fails at the build step, and the first operator is still the one.
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(log.count("Business runner operator build failed: ScriptedRunner."), 1);
    // Counts the children as well, since a second operator could have been created under the
    // runner without becoming the current one.
    EXPECT_EQ(runner.findChildren<ScriptedOperator*>().size(), 1);
}

TEST(BusinessAbstractRunner, EveryOutcomeEndsTheRunnerAfterItsOwnSignal) {
    using Emit = std::function<void(ScriptedOperator*)>;
    // Success, failure and network error go to the runner's hooks, while the other outcomes are
    // passed on as signals. In each row finishedBusiness comes last, so a listener can still use
    // the runner while it handles the outcome.
    const struct {
        const char* name;
        Emit emitOutcome;
        QStringList events;
    } table[] = {
        {"success",
         [](ScriptedOperator* op) { emit op->operatorSucceed(); },
         {"onOperatorSucceed", "finishedBusiness"}},
        {"failure",
         [](ScriptedOperator* op) { emit op->operatorFailed("bad"); },
         {"onOperatorFailed bad", "finishedBusiness"}},
        {"network error",
         [](ScriptedOperator* op) { emit op->operatorNetworkError(7, 502); },
         {"onOperatorNetworkError 7 502", "finishedBusiness"}},
        {"login state",
         [](ScriptedOperator* op) { emit op->hittingLoginStateFailed("m"); },
         {"hittingLoginStateFailed m", "finishedBusiness"}},
        {"app maintenance",
         [](ScriptedOperator* op) { emit op->hittingAppMaintenance("m"); },
         {"hittingAppMaintenance m", "finishedBusiness"}},
        {"global maintenance",
         [](ScriptedOperator* op) { emit op->hittingGlobalApplicationMaintenance("m"); },
         {"hittingGloalAppMaintenance m", "finishedBusiness"}},
        {"register limit",
         [](ScriptedOperator* op) { emit op->hittingRegisterLimit("m"); },
         {"hittingRegisterLimit m", "finishedBusiness"}},
    };
    for (const auto& row : table) {
        // A new runner for each row, since an outcome ends the one it reaches.
        ScriptedRunner runner;
        recordSignals(runner);
        ASSERT_TRUE(runner.run()) << row.name;
        row.emitOutcome(runner.op());
        // Can be checked straight away: the connections are direct within one thread, so the hooks
        // and signals have run by the time the emit returns.
        EXPECT_EQ(runner.events, row.events) << row.name;
    }
}

TEST(BusinessAbstractRunner, ClearedForwardFlagsSwallowTheirSignalButStillFinish) {
    using Setter = void (BusinessAbstractRunner::*)(bool);
    using Emit = std::function<void(ScriptedOperator*)>;
    // Each row pairs a setter with the one signal it governs. The setters share a signature, so a
    // member pointer can pick them.
    const struct {
        const char* name;
        Setter clear;
        Emit emitOutcome;
    } table[] = {
        {"login state", &BusinessAbstractRunner::setForwardLoginStateFailed,
         [](ScriptedOperator* op) { emit op->hittingLoginStateFailed("m"); }},
        {"app maintenance", &BusinessAbstractRunner::setForwardAppMaintenance,
         [](ScriptedOperator* op) { emit op->hittingAppMaintenance("m"); }},
        {"global maintenance", &BusinessAbstractRunner::setForwardGlobalAppMaintenance,
         [](ScriptedOperator* op) { emit op->hittingGlobalApplicationMaintenance("m"); }},
    };
    for (const auto& row : table) {
        ScriptedRunner runner;
        recordSignals(runner);
        (runner.*row.clear)(false);
        ASSERT_TRUE(runner.run()) << row.name;
        row.emitOutcome(runner.op());
        // The list must hold this one entry: the outcome's own signal is held back, but the runner
        // still ends.
        EXPECT_EQ(runner.events, QStringList{"finishedBusiness"}) << row.name;
    }
}

TEST(BusinessAbstractRunner, WithFinishOnSuccessClearedTheRunnerOutlivesASuccess) {
    // Made on the heap because it is deleted through deleteLater. The QPointer turns null on
    // deletion, which is how the test sees it happen.
    QPointer<ScriptedRunner> runner = new ScriptedRunner();
    recordSignals(*runner);
    // As the business process wires it.
    QObject::connect(runner, &BusinessAbstractRunner::finishedBusiness, runner, &QObject::deleteLater);
    // Set before run(). Success then calls the hook but does not emit finishedBusiness, so the
    // deletion wired above is not triggered.
    runner->setFinishOnOperatorSucceed(false);
    ASSERT_TRUE(runner->run());
    emit runner->op()->operatorSucceed();
    // No event loop runs here, so pending deletions are carried out by hand. Without this call the
    // runner would survive in either case and the next check would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(runner.isNull());
    EXPECT_EQ(runner->events, QStringList{"onOperatorSucceed"});

    // Its own end comes later, and then it goes.
    emit runner->op()->operatorFailed("later");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(runner.isNull());
}

TEST(BusinessAbstractRunner, GameMaintenanceIsForwardedBeforeTheEnd) {
    TestSupport::LogCapture log;
    ScriptedRunner runner;
    recordSignals(runner);
    // Called directly without run(), so forwarding a game maintenance needs no operator.
    runner.handleGameMaintenance("维护", "稍后再来");
    EXPECT_EQ(runner.events, (QStringList{"hittingGameMaintenance 维护 稍后再来", "finishedBusiness"}));
    EXPECT_EQ(log.count("Handle hitting game maintenance."), 1);
}

TEST(BusinessAbstractRunner, TheParentGivenToARunnerIsIgnored) {
    QObject owner;
    ScriptedRunner runner(&owner);
    // Whoever creates a runner must see to its deletion, as passing a parent does not tie it to
    // that object. The deletion test above does this through finishedBusiness and deleteLater.
    EXPECT_EQ(runner.parent(), nullptr);
    EXPECT_TRUE(owner.children().isEmpty());
}

}  // namespace

#include "BusinessAbstractRunnerTest.moc"
