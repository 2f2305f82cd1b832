/*
 * Sends a real status-check request through an operator and its runner to a simulated service,
 * then compares the signals raised, in order, with what that kind of reply should cause. The
 * runner builds the operator, hands it the unsendable flag and appends the signals of both to one
 * event list. The table test goes through scripted replies, a closed port and a request that
 * cannot be sent. A second test deletes a runner while its request is still open. Both tests watch
 * the request through a guarded pointer to see that it does not outlive its use.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>

#include "Apis/Dispatcher/StatusCheck.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Runner/BusinessAbstractRunner.h"
#include "Doubles.h"
#include "ServiceSimFixture.h"

namespace {

constexpr char kStatusCheck[] = "bz6w_nq_cn/dispatcher/api/statusCheck";

// One status check over the real request class; the codes every operator shares are its known ones.
class StatusCheckOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    using BusinessAbstractOperator::BusinessAbstractOperator;

    void start() override {
        auto* request = new Apis::Dispatcher::StatusCheck();
        request->req.set_biz_key("bz6w_cn");
        if (unsendable) {
            // A request object takes one exchange at a time, so this one cannot be sent again.
            request->request();
        }
        lastRequest = request;
        // The title is stored before operatorSucceed goes out, so whoever handles that signal
        // already finds it filled.
        sendRequest(request, [this](const Apis::Dispatcher::StatusCheck& done) {
            maintenanceTitle = QString::fromStdString(done.resp.maintenance_info().title());
            emit operatorSucceed();
        });
    }
    // Codes in this list end in a hitting signal, as 100005 does in hittingRegisterLimit. A code
    // outside it, such as 100006, ends in operatorFailed with the server's message.
    bool handleRetcode(int retcode, QString msg) override {
        return emitHitting(retcode, msg, {100, 100002, 100005, 104999});
    }
    // Counts before passing on to the base class, so a test can tell a business code from a
    // transport failure, which leaves the counter at 0.
    bool onApiError(int retcode, QString msg) override {
        ++apiErrors;
        return BusinessAbstractOperator::onApiError(retcode, msg);
    }

    bool unsendable = false;
    // Turns null when the request is destroyed, which lets the tests see the deletion without
    // owning the object.
    QPointer<QObject> lastRequest;
    int apiErrors = 0;
    QString maintenanceTitle;
};

// Records what its operator and itself signal, in order.
class StatusCheckRunner : public BusinessAbstractRunner {
    Q_OBJECT

public:
    bool check() override { return true; }
    bool buildOperator() override {
        StatusCheckOperator* made = makeOperator<StatusCheckOperator>();
        if (made == nullptr) {
            return false;
        }
        // Has to be copied before startOperator(), because start() reads it to decide whether to
        // use up the request first.
        made->unsendable = unsendable;
        connect(made, &BusinessAbstractOperator::operatorSucceed, this,
                [this] { events << "operatorSucceed"; });
        connect(made, &BusinessAbstractOperator::operatorFailed, this,
                [this](QString msg) { events << "operatorFailed " + msg; });
        connect(made, &BusinessAbstractOperator::operatorNetworkError, this, [this](int code, int status) {
            events << QStringLiteral("operatorNetworkError %1 %2").arg(code).arg(status);
        });
        connect(this, &BusinessAbstractRunner::finishedBusiness, this,
                [this] { events << "finishedBusiness"; });
        // The inner lambda copies the name pointer, so it stays valid after buildOperator()
        // returns; the names are string literals.
        const auto hitting = [this](const char* name) {
            return [this, name](QString msg) { events << QString::fromLatin1(name) + " " + msg; };
        };
        connect(this, &BusinessAbstractRunner::hittingLoginStateFailed, this,
                hitting("hittingLoginStateFailed"));
        connect(this, &BusinessAbstractRunner::hittingAppMaintenance, this, hitting("hittingAppMaintenance"));
        connect(this, &BusinessAbstractRunner::hittingGloalAppMaintenance, this,
                hitting("hittingGloalAppMaintenance"));
        connect(this, &BusinessAbstractRunner::hittingRegisterLimit, this, hitting("hittingRegisterLimit"));
        return true;
    }
    void startOperator() override { businessOperator->start(); }
    // The three outcome hooks stay empty because the outcomes are recorded from the operator's
    // signals in buildOperator().
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}
    StatusCheckOperator* op() const { return static_cast<StatusCheckOperator*>(businessOperator); }

    bool unsendable = false;
    QStringList events;
};

class BusinessOperatorSim : public BusinessTest::ServiceSimFixture {};

// The step is pasted in as raw JSON and must be a complete object: "{}" gives {"routes":
// {"bz6w_nq_cn/dispatcher/api/statusCheck": {}}}.
QByteArray routeTo(const char* step) {
    return QByteArray(R"({"routes": {")") + kStatusCheck + R"(": )" + step + "}}";
}

TEST_F(BusinessOperatorSim, EveryReplyKindEndsInItsOutcomeAndTheRequestIsGone) {
    enum class Peer { Sim, ClosedPort };
    // In the network error rows the first number is the error code and the second the HTTP status:
    // a 503 reply gives 3 and 503, a closed port 3 and 0. With forwarding off, code 100002 still
    // finishes the run but raises no maintenance signal.
    const struct {
        const char* name;
        Peer peer;
        const char* step;
        bool forwardAppMaintenance;
        bool unsendable;
        QStringList events;
    } table[] = {
        {"success",
         Peer::Sim,
         R"({"data": {"maintenance_info": {"title": "none"}}})",
         true,
         false,
         {"operatorSucceed", "finishedBusiness"}},
        {"login state",
         Peer::Sim,
         R"({"retcode": 100, "message": "m100"})",
         true,
         false,
         {"hittingLoginStateFailed m100", "finishedBusiness"}},
        {"app maintenance",
         Peer::Sim,
         R"({"retcode": 100002, "message": "m100002"})",
         true,
         false,
         {"hittingAppMaintenance m100002", "finishedBusiness"}},
        {"register limit",
         Peer::Sim,
         R"({"retcode": 100005, "message": "m100005"})",
         true,
         false,
         {"hittingRegisterLimit m100005", "finishedBusiness"}},
        {"global maintenance",
         Peer::Sim,
         R"({"retcode": 104999, "message": "m104999"})",
         true,
         false,
         {"hittingGloalAppMaintenance m104999", "finishedBusiness"}},
        {"app maintenance swallowed",
         Peer::Sim,
         R"({"retcode": 100002, "message": "m100002"})",
         false,
         false,
         {"finishedBusiness"}},
        {"unmapped code",
         Peer::Sim,
         R"({"retcode": 100006, "message": "服务器忙"})",
         true,
         false,
         {"operatorFailed 服务器忙", "finishedBusiness"}},
        {"HTTP 503",
         Peer::Sim,
         R"({"status": 503})",
         true,
         false,
         {"operatorNetworkError 3 503", "finishedBusiness"}},
        {"not JSON",
         Peer::Sim,
         R"({"body": "not json"})",
         true,
         false,
         {"operatorNetworkError 0 0", "finishedBusiness"}},
        {"closed port",
         Peer::ClosedPort,
         "{}",
         true,
         false,
         {"operatorNetworkError 3 0", "finishedBusiness"}},
        {"unsendable", Peer::Sim, "{}", true, true, {"operatorFailed unexpected error!", "finishedBusiness"}},
    };
    BusinessTest::Doubles doubles;
    // These sign-in values come back in the token header checked below: app_id 4 as ai=4,
    // channel_id 1 as ci=1, combo_token T as ct=T and open_id O as oi=O.
    doubles.facade.signIn =
        QJsonDocument::fromJson(R"({"app_id": 4, "channel_id": "1", "combo_token": "T", "open_id": "O"})")
            .object();
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        if (row.peer == Peer::Sim) {
            ASSERT_TRUE(startSim(routeTo(row.step)));
        } else {
            pointAtClosedPort();
        }
        StatusCheckRunner runner;
        runner.setForwardAppMaintenance(row.forwardAppMaintenance);
        runner.unsendable = row.unsendable;
        QSignalSpy finished(&runner, &BusinessAbstractRunner::finishedBusiness);
        ASSERT_TRUE(runner.run());
        // The signal may already have come during run(). wait() answers to a new emission alone,
        // so calling it then would sit out the 20 seconds and fail.
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(20000));
        }
        // Nothing further arrives after the end.
        QCoreApplication::processEvents();
        EXPECT_EQ(runner.events, row.events);
        EXPECT_EQ(finished.count(), 1);
        // The runner and its operator are still alive here, so the request was released by the end
        // of the exchange and not by their destruction.
        EXPECT_TRUE(runner.op()->lastRequest.isNull());
        // Rows whose scripted reply holds a retcode must pass through onApiError() exactly once,
        // and the others not at all.
        const bool business = QByteArray(row.step).contains("retcode");
        EXPECT_EQ(runner.op()->apiErrors, business ? 1 : 0);
        if (QString(row.name) == "success") {
            EXPECT_EQ(runner.op()->maintenanceTitle, "none");
            const QList<QJsonObject> seen = takeRequests();
            ASSERT_EQ(seen.size(), 1);
            const QJsonObject headers = seen[0].value("headers").toObject();
            EXPECT_EQ(headers.value("x-rpc-combo_token").toString(),
                      BusinessDataSource::instance()->comboToken());
            // The prefix pins the fields up to si=; what follows is covered by the comparison with
            // comboToken() above.
            EXPECT_TRUE(headers.value("x-rpc-combo_token")
                            .toString()
                            .startsWith("bi=bz6w_cn;ai=4;ci=1;ct=T;oi=O;si="));
            EXPECT_EQ(headers.value("x-rpc-device_model").toString(), BusinessDataOperator::getDeviceModel());
        }
    }
}

TEST_F(BusinessOperatorSim, ARequestOnItsWayDiesWithItsOperator) {
    // The delayed reply, and no turn of the event loop before the delete, keep the request open
    // when its runner goes.
    ASSERT_TRUE(startSim(routeTo(R"({"delay_ms": 300})")));
    auto* runner = new StatusCheckRunner();
    ASSERT_TRUE(runner->run());
    QPointer<QObject> request = runner->op()->lastRequest;
    ASSERT_FALSE(request.isNull());
    // A direct delete, so the request must be gone at once, without waiting for a deferred
    // deletion.
    delete runner;
    EXPECT_TRUE(request.isNull());
}

}  // namespace

#include "BusinessOperatorSimTest.moc"
