/*
 * Runs one simulator process for a whole test suite and points the deployment settings at it.
 * startSim launches the process under a first settings file, asks it for its port, and then writes
 * the settings again with hosts that carry this port. SetUp empties the record of received
 * requests, so lastRequest sees just what the running test sent. The process and the settings are
 * static, shared by the tests of a suite until TearDownTestSuite releases them.
 */
#include "RequestTestSupport.h"

#include "HttpTestSupport.h"

namespace RequestTest {

const char kSignKey[] = "c0ffee00c0ffee00c0ffee00c0ffee00";
const char kSignKeyDev[] = "d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0";
const char kWebOrigin[] = "https://web.nimbra.test";

std::unique_ptr<ServiceSimProcess> SimBackedTest::simulator;
std::unique_ptr<Deployment> SimBackedTest::deployment;

QString hostIn(const char* setting, ServerEnvironment section, int port) {
    const QString key = QString::fromLatin1(setting);
    if (section != ServerEnvironment::Prod) {
        // The setting's own name becomes part of the host, so ACCOUNT_API_HOST gives a host that
        // starts with account_api_host. The port plays no part here.
        return QStringLiteral("https://%1.%2.test/")
            .arg(key.toLower(), serverEnvironmentName(section).toLower());
    }
    const char* ways[][2] = {{"NIMBRA_API_HOST", "http://127.0.0.1:%1/"},
                             {"FUNCTION_SHIELD_API_HOST", "http://127.0.0.1:%1/Rokuza/"},
                             {"ACCOUNT_API_HOST", "http://localhost:%1/"},
                             {"ANNOUNCEMENT_API_HOST", "http://localhost:%1/Rokuza/"}};
    for (const auto& way : ways) {
        if (key == QLatin1String(way[0])) {
            return QString::fromLatin1(way[1]).arg(port);
        }
    }
    // In Prod a setting outside the table gives an empty host.
    return QString();
}

namespace {

QByteArray deploymentText(int port) {
    const ServerEnvironment sections[] = {
        ServerEnvironment::Dev,  ServerEnvironment::Beta, ServerEnvironment::Pre, ServerEnvironment::Sandbox,
        ServerEnvironment::Prod, ServerEnvironment::Pts,  ServerEnvironment::Exam};
    QByteArray text;
    for (ServerEnvironment section : sections) {
        text += "[" + serverEnvironmentName(section).toUtf8() + "]\n";
        for (const char* key :
             {"NIMBRA_API_HOST", "FUNCTION_SHIELD_API_HOST", "ACCOUNT_API_HOST", "ANNOUNCEMENT_API_HOST"}) {
            text += QByteArray(key) + "=" + hostIn(key, section, port).toUtf8() + "\n";
        }
    }
    text += QByteArray("[secrets]\nDISPATCH_SIGN_KEY=") + kSignKey +
            "\nDISPATCH_SIGN_KEY_DEV=" + kSignKeyDev +
            "\nCOMBO_TOKEN_KEY_1=c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1\n";
    return text + QByteArray("[client]\nAPP_WEB_ORIGIN=") + kWebOrigin + "\n[network]\nDNS_SERVER=\n";
}

}  // namespace

Deployment::Deployment(int port) : DeploymentFile(deploymentText(port)) {}

void SimBackedTest::startSim(const QByteArray& scenario) {
    HttpTest::clearProxyEnvironment();
    simulator = std::make_unique<ServiceSimProcess>();
    {
        // The simulator reads its key at its start; the hosts follow once its port is known.
        Deployment keys(0);
        // ASSERT_TRUE returns from startSim on failure, so deployment is then not made. The inner
        // block ends the first settings before the second ones are built.
        ASSERT_TRUE(simulator->start(scenario, {"--deployment", keys.path()}))
            << simulator->errorOutput().toStdString();
    }
    deployment = std::make_unique<Deployment>(simulator->port());
}

void SimBackedTest::TearDownTestSuite() {
    // Released in the reverse order of their creation.
    deployment.reset();
    simulator.reset();
}

void SimBackedTest::SetUp() {
    TempHomeTest::SetUp();
    ASSERT_TRUE(simulator) << "the suite started no simulator";
    simulator->takeRequests();
}

QJsonObject SimBackedTest::lastRequest() {
    const QList<QJsonObject> seen = simulator->takeRequests();
    // EXPECT_EQ lets the test go on, so the next line must cope with an empty list.
    EXPECT_EQ(seen.size(), 1);
    return seen.isEmpty() ? QJsonObject() : seen.last();
}

}  // namespace RequestTest
