/*
 * Runs a simulator process for each test that asks for one and writes the deployment settings that
 * lead the client to it. The simulator needs its keys before its port is known, so startSim makes
 * two files in turn: one with port 0 for the process to read, then one with the real port for the
 * client. pointAtClosedPort replaces both with settings that lead nowhere.
 */
#include "ServiceSimFixture.h"

#include <gtest/gtest.h>

#include "Config/ServerEnvironment.h"

namespace BusinessTest {

const char* const kComboTokenKeys[4] = {
    "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
    "00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"};
const char kDispatchSignKey[] = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
const char kDispatchSignKeyDev[] = "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5";
const char kKibanaCipherKey[] = "k1b4n4-t3st-k3y&w1th#s1gns@0123!";
const char kEventReportSignSecret[] = "t3stsecret0000";
const char kFallbackUserIp[] = "10.20.30.40";
const int kOrderPollMs = 1000;

namespace {

QByteArray deploymentText(int port, const QByteArray& extraSecrets, bool orderAtSim) {
    // Each section gets the same hosts, so a test reaches the simulator whichever environment is
    // selected.
    const ServerEnvironment sections[] = {
        ServerEnvironment::Dev,  ServerEnvironment::Beta, ServerEnvironment::Pre, ServerEnvironment::Sandbox,
        ServerEnvironment::Prod, ServerEnvironment::Pts,  ServerEnvironment::Exam};
    const char* hosts[] = {"ANNOUNCEMENT_API_HOST", "NIMBRA_API_HOST",   "ACCOUNT_API_HOST",
                           "UPDATE_API_HOST",       "KIBANA_HOST",       "EVENT_UPLOAD_URL",
                           "BOX_CONFIG_URL",        "LANGUAGE_JSON_URL", "FEEDBACK_PAGE_URL"};
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port) + "/";
    QByteArray text;
    for (ServerEnvironment section : sections) {
        text += "[" + serverEnvironmentName(section).toUtf8() + "]\n";
        for (const char* host : hosts) {
            text += QByteArray(host) + "=" + origin + "\n";
        }
        text += "FUNCTION_SHIELD_API_HOST=" + origin + "Rokuza/\n";
        // The order service is only named to the payment SDK; the client never calls it.
        text += orderAtSim ? "ORDER_API_HOST=" + origin + "\n"
                           : "ORDER_API_HOST=https://order." + serverEnvironmentName(section).toLower().toUtf8() +
                                 ".test/\n";
    }
    // The account SDK's own host: its password sign-in goes to the same simulator.
    text += "[account_sdk]\nHOST=" + origin + "\nQR_POLL_MS=20\nORDER_POLL_MS=" +
            QByteArray::number(kOrderPollMs) + "\n";
    text += "[secrets]\n";
    // Key names count from 1 while the array counts from 0: kComboTokenKeys[0] becomes
    // COMBO_TOKEN_KEY_1.
    for (int i = 0; i < 4; ++i) {
        text += "COMBO_TOKEN_KEY_" + QByteArray::number(i + 1) + "=" + kComboTokenKeys[i] + "\n";
    }
    // The QByteArray around the first literal is needed because two character arrays cannot be
    // added. extraSecrets comes last in this section, before the [client] header would put its
    // lines elsewhere.
    text += QByteArray("DISPATCH_SIGN_KEY=") + kDispatchSignKey +
            "\nDISPATCH_SIGN_KEY_DEV=" + kDispatchSignKeyDev + "\nKIBANA_CIPHER_KEY=" + kKibanaCipherKey +
            "\nEVENT_REPORT_SIGN_SECRET=" + kEventReportSignSecret + "\n" + extraSecrets + "\n";
    return text +
           "[client]\nAPP_WEB_ORIGIN=https://"
           "web.nimbra.test\nACCOUNT_COOKIE_DOMAIN=.web.nimbra.test\nFALLBACK_USER_IP=" +
           kFallbackUserIp + "\n[network]\nDNS_SERVER=\n";
}

}  // namespace

TestDeployment::TestDeployment(int port, const QByteArray& extraSecrets, bool orderAtSim)
    : DeploymentFile(deploymentText(port, extraSecrets, orderAtSim)) {}

// The settings go before the process they point at, and the base class cleans up once both are
// gone.
void ServiceSimFixture::TearDown() {
    deployment.reset();
    simulator.reset();
    TempHomeTest::TearDown();
}

bool ServiceSimFixture::startSim(const QByteArray& scenario, const QByteArray& clientSecrets) {
    HttpTest::clearProxyEnvironment();
    // A restart drops the former settings first, so that their end cannot clear those of the keys
    // file made below.
    deployment.reset();
    simulator = std::make_unique<ServiceSimProcess>();
    {
        // The simulator reads its keys at its start; the hosts follow once its port is known.
        TestDeployment keys(0);
        // On failure the test is marked failed and no deployment is left in place, so callers
        // should stop when they get false.
        if (!simulator->start(scenario, {"--deployment", keys.path()})) {
            ADD_FAILURE() << "service-sim did not start: " << simulator->errorOutput().toStdString();
            return false;
        }
    }
    // The keys file ended with the block above. Were it still alive here, its destructor would
    // clear the setting this new file has just made.
    deployment = std::make_unique<TestDeployment>(simulator->port(), clientSecrets, orderServiceAtSim);
    return true;
}

// Leaves no simulator: takeRequests() then gives an empty list, and sim() must not be called.
void ServiceSimFixture::pointAtClosedPort() {
    HttpTest::clearProxyEnvironment();
    // One deployment file at a time: the old one's end clears the setting the new one made.
    deployment.reset();
    simulator.reset();
    deployment = std::make_unique<TestDeployment>(HttpTest::closedPort());
}

}  // namespace BusinessTest
