#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSignalSpy>
#include <QString>

#include <memory>

#include "Config/ServerEnvironment.h"
#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"

namespace RequestTest {

extern const char kSignKey[];     // every environment but Dev and Pts
extern const char kSignKeyDev[];  // Dev and Pts
extern const char kWebOrigin[];

// The host a deployment file of this fixture gives a setting in an environment's section: a name of
// its own everywhere but in [Prod], whose hosts reach the simulator's port by four different ways.
QString hostIn(const char* setting, ServerEnvironment section, int port);

// Points the deployment settings at a file made by hostIn, with the test sign keys and web origin.
class Deployment : public HttpTest::DeploymentFile {
public:
    explicit Deployment(int port);
};

// One simulator for a suite, given the test keys; each case has a home folder of its own.
class SimBackedTest : public TestSupport::TempHomeTest {
protected:
    // The scenario of the suite's simulator; none by default.
    static void startSim(const QByteArray& scenario = QByteArray());
    static void TearDownTestSuite();
    void SetUp() override;

    static ServiceSimProcess& sim() { return *simulator; }
    // The one request the simulator received since the previous call.
    static QJsonObject lastRequest();

private:
    static std::unique_ptr<ServiceSimProcess> simulator;
    static std::unique_ptr<Deployment> deployment;
};

// Starts a request object and waits for its finished(bool); false when it did not start, or did
// not finish with exactly one signal.
template <typename T>
bool exchange(T& request, bool* succeeded) {
    QSignalSpy finished(&request, &T::finished);
    if (!request.request() || !finished.wait(10000) || finished.count() != 1) {
        return false;
    }
    *succeeded = finished.at(0).at(0).toBool();
    return true;
}

}  // namespace RequestTest
