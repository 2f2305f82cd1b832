#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"

namespace BusinessTest {

// The keys of the test deployment files; none of them is a shipped value.
extern const char* const kComboTokenKeys[4];  // COMBO_TOKEN_KEY_1 to _4
extern const char kDispatchSignKey[];
extern const char kDispatchSignKeyDev[];
extern const char kKibanaCipherKey[];
extern const char kEventReportSignSecret[];
extern const char kFallbackUserIp[];
// The account SDK's order poll interval in the test deployment files.
extern const int kOrderPollMs;

// A deployment file whose every service host, in every environment, is 127.0.0.1 at the port, with
// the test keys; extraSecrets are more lines for [secrets] (a later line of a key replaces it).
class TestDeployment : public HttpTest::DeploymentFile {
public:
    // orderAtSim: the order service host is the simulator too, else an address of no server.
    explicit TestDeployment(int port, const QByteArray& extraSecrets = QByteArray(), bool orderAtSim = false);
};

// Each case with a home folder of its own and, once it calls startSim, tools/service-sim with the
// case's scenario and the deployment settings pointing at it.
class ServiceSimFixture : public TestSupport::TempHomeTest {
protected:
    void TearDown() override;

    // False (with the simulator's error output as a test failure) when it did not start. The
    // client's deployment file gets clientSecrets as further [secrets] lines; the simulator's does not.
    bool startSim(const QByteArray& scenario = QByteArray(), const QByteArray& clientSecrets = QByteArray());
    // Points the service hosts at a port nothing listens on.
    void pointAtClosedPort();
    ServiceSimProcess& sim() { return *simulator; }
    QList<QJsonObject> takeRequests() { return simulator ? simulator->takeRequests() : QList<QJsonObject>(); }

    // Set before startSim: the payment SDK's order URLs lead to the simulator.
    bool orderServiceAtSim = false;

private:
    std::unique_ptr<ServiceSimProcess> simulator;
    std::unique_ptr<TestDeployment> deployment;
};

}  // namespace BusinessTest
