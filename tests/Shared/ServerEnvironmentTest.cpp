#include <gtest/gtest.h>

#include <QFile>

#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "TempHome.h"

namespace {

TEST(ServerEnvironment, SelectorMapsToEnvironment) {
    const std::pair<int, ServerEnvironment> table[] = {
        {0, ServerEnvironment::Prod},  {1, ServerEnvironment::Dev},  {2, ServerEnvironment::Sandbox},
        {3, ServerEnvironment::Pre},   {4, ServerEnvironment::Beta}, {5, ServerEnvironment::Prod},
        {6, ServerEnvironment::Pts},   {7, ServerEnvironment::Exam}, {8, ServerEnvironment::Prod},
        {-1, ServerEnvironment::Prod}, {100, ServerEnvironment::Prod},
    };
    for (const auto& [selector, env] : table) {
        EXPECT_EQ(serverEnvironmentFromSelector(selector), env) << "selector " << selector;
    }
}

TEST(ServerEnvironment, StartsInProduction) {
    EXPECT_EQ(currentServerEnvironment(), ServerEnvironment::Prod);
    EXPECT_EQ(static_cast<int>(currentServerEnvironment()), 4);
}

TEST(ServerEnvironment, BoxPathIsPrefixedInDevSandboxAndPts) {
    const std::pair<ServerEnvironment, bool> table[] = {
        {ServerEnvironment::Dev, true},   {ServerEnvironment::Sandbox, true}, {ServerEnvironment::Pts, true},
        {ServerEnvironment::Beta, false}, {ServerEnvironment::Pre, false},    {ServerEnvironment::Prod, false},
        {ServerEnvironment::Exam, false},
    };
    for (const auto& [env, prefixed] : table) {
        const QString path = Config::boxConfigPath(env);
        EXPECT_EQ(path.startsWith("Rokuza/combo/box/"), prefixed) << path.toStdString();
        EXPECT_TRUE(path.endsWith("combo/box/api/config/cloud_vy/cloud_config?cloud_config=config"));
    }
}

class HostsFromDeployment : public TestSupport::TempHomeTest {
protected:
    void TearDown() override {
        qunsetenv("NIMBRA_DEPLOYMENT");
        Deployment::reload();
        TempHomeTest::TearDown();
    }
    void useFile(const QByteArray& text) {
        const QString path = homePath() + "/deployment.ini";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        qputenv("NIMBRA_DEPLOYMENT", path.toLocal8Bit());
        Deployment::reload();
    }
};

TEST_F(HostsFromDeployment, EachEnvironmentTakesItsOwnSection) {
    useFile(
        "; hosts\n[Dev]\nNIMBRA_API_HOST = https://dev.example/\nFUNCTION_SHIELD_API_HOST=https://static.dev/Rokuza/\n"
        "[Prod]\nNIMBRA_API_HOST=https://api.example/\n[Exam]\nKIBANA_HOST=https://log.exam/\n");
    using Config::HostSetting;
    struct Row {
        HostSetting setting;
        ServerEnvironment env;
        const char* expected;
    } rows[] = {
        {HostSetting::NIMBRA_API_HOST, ServerEnvironment::Dev, "https://dev.example/"},
        {HostSetting::NIMBRA_API_HOST, ServerEnvironment::Prod, "https://api.example/"},
        {HostSetting::FUNCTION_SHIELD_API_HOST, ServerEnvironment::Dev, "https://static.dev/Rokuza/"},
        {HostSetting::KIBANA_HOST, ServerEnvironment::Exam, "https://log.exam/"},
        // Absent from the file: the built-in default.
        {HostSetting::NIMBRA_API_HOST, ServerEnvironment::Beta, Deployment::kDefaultHost},
        {HostSetting::KIBANA_HOST, ServerEnvironment::Prod, Deployment::kDefaultHost},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Config::host(row.setting, row.env), QString(row.expected))
            << Config::hostSettingName(row.setting).toStdString() << " in "
            << serverEnvironmentName(row.env).toStdString();
    }
    EXPECT_EQ(Config::host(HostSetting::NIMBRA_API_HOST), QString("https://api.example/"));
}

TEST_F(HostsFromDeployment, MissingOrMalformedFileGivesBuiltInHosts) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"no section header", QByteArray("NIMBRA_API_HOST=https://api.example/\n")},
        {"unterminated section", QByteArray("[Prod\nNIMBRA_API_HOST=https://api.example/\n")},
        {"line without =", QByteArray("[Prod]\nNIMBRA_API_HOST https://api.example/\n")},
    };
    for (const auto& [name, text] : cases) {
        useFile(text);
        EXPECT_FALSE(Deployment::instance()->isLoaded()) << name;
        EXPECT_EQ(Config::host(Config::HostSetting::NIMBRA_API_HOST), QString(Deployment::kDefaultHost)) << name;
    }
    qputenv("NIMBRA_DEPLOYMENT", (homePath() + "/absent.ini").toLocal8Bit());
    Deployment::reload();
    EXPECT_FALSE(Deployment::instance()->isLoaded());
    EXPECT_EQ(Config::host(Config::HostSetting::UPDATE_API_HOST, ServerEnvironment::Dev),
              QString(Deployment::kDefaultHost));
}

TEST_F(HostsFromDeployment, MissingSecretIsEmptyAndLoggedByNameOnly) {
    useFile("[secrets]\nPAYMENT_KEY=abcdef0123456789abcdef0123456789\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const QString present = Config::paymentKey(ServerEnvironment::Prod);
    const QString absent = Config::paymentKey(ServerEnvironment::Dev);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(present, QString("abcdef0123456789abcdef0123456789"));
    EXPECT_TRUE(absent.isEmpty());
    EXPECT_NE(out.find("PAYMENT_KEY_DEV"), std::string::npos);
    EXPECT_EQ(out.find("abcdef0123456789"), std::string::npos);
}

TEST(ShippedDeployment, NamesEveryHostOfEveryEnvironmentAndTheKeys) {
    const Deployment shipped = Deployment::load(QStringLiteral(NIMBRA_BINARY_DIR "/bin/deployment.ini"));
    ASSERT_TRUE(shipped.isLoaded());
    for (auto env : {ServerEnvironment::Dev, ServerEnvironment::Beta, ServerEnvironment::Pre,
                     ServerEnvironment::Sandbox, ServerEnvironment::Prod, ServerEnvironment::Pts,
                     ServerEnvironment::Exam}) {
        for (int s = 0; s <= static_cast<int>(Config::HostSetting::FEEDBACK_PAGE_URL); ++s) {
            const QString name = Config::hostSettingName(static_cast<Config::HostSetting>(s));
            const QString value = shipped.value(serverEnvironmentName(env), name);
            EXPECT_TRUE(value.endsWith('/')) << name.toStdString() << " in " << serverEnvironmentName(env).toStdString();
        }
    }
    EXPECT_EQ(shipped.secret("FUNCTION_SHIELD_CACHE_KEY").size(), 16);
    EXPECT_EQ(shipped.secret("PAYMENT_KEY").size(), 32);
    EXPECT_EQ(shipped.secret("PAYMENT_KEY_DEV").size(), 32);
    EXPECT_EQ(shipped.secret("CRASH_REPORT_ID").size(), 10);
}

}  // namespace
