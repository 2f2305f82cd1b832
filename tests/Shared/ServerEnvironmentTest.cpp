/*
 * Checks how a number selects a server environment and how hosts and keys are taken from a
 * deployment file with one section per environment. The fixture writes a text to a temporary home,
 * names it in an environment variable and reloads the process-wide settings, which Config::host()
 * and Config::paymentKey() then read. Bad lines, missing hosts and an unreadable file must lead to
 * empty values and an exact number of log lines. Where a capture starts therefore matters: before
 * useFile() it also sees messages from loading, after it only those from lookups.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "LogCapture.h"
#include "TempHome.h"

namespace {

// Numbers without an environment of their own, here 5, 8, -1 and 100, fall back to Prod, the same
// result as for 0.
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
    // The enum's value is not the selector: Prod is 4, while selector 4 means Beta. Casting a
    // selector to the enum would pick the wrong environment.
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
        // The two checks overlap on combo/box/. The tail is the same for each environment, and
        // only the leading folder depends on it.
        EXPECT_EQ(path.startsWith("Rokuza/combo/box/"), prefixed) << path.toStdString();
        EXPECT_TRUE(path.endsWith("combo/box/api/config/cloud_vy/cloud_config?cloud_config=config"));
    }
}

class HostsFromDeployment : public TestSupport::TempHomeTest {
protected:
    // The loaded settings outlive a test. The variable has to be unset before reload(), which
    // would otherwise read the test's file again.
    void TearDown() override {
        qunsetenv("NIMBRA_DEPLOYMENT");
        Deployment::reload();
        TempHomeTest::TearDown();
    }
    // Closing the file before reload() puts its buffered bytes on disk. A failed ASSERT_TRUE
    // leaves only this helper; the calling test goes on with whatever was loaded before.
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
    // The text also covers a comment line, spaces around the equals sign, which must not end up in
    // the host, and a key with nothing after it.
    useFile(
        "; hosts\n[Dev]\nNIMBRA_API_HOST = https://dev.example/\nFUNCTION_SHIELD_API_HOST=https://static.dev/Rokuza/\n"
        "[Prod]\nNIMBRA_API_HOST=https://api.example/\nKIBANA_HOST=\n[Exam]\nKIBANA_HOST=https://log.exam/\n");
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
        // Missing from the file, or empty there: no host at all, nothing built in.
        {HostSetting::NIMBRA_API_HOST, ServerEnvironment::Beta, ""},
        {HostSetting::KIBANA_HOST, ServerEnvironment::Prod, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Config::host(row.setting, row.env), QString(row.expected))
            << Config::hostSettingName(row.setting).toStdString() << " in "
            << serverEnvironmentName(row.env).toStdString();
    }
    // Without an environment argument the current one is used, which is Prod here.
    EXPECT_EQ(Config::host(HostSetting::NIMBRA_API_HOST), QString("https://api.example/"));
}

TEST_F(HostsFromDeployment, AMissingHostIsOneErrorLineNamingIt) {
    useFile("[Prod]\nNIMBRA_API_HOST=https://api.example/\nKIBANA_HOST=\n");
    // Capturing starts after loading, so only lookups count. Three rounds over two missing hosts
    // give 2 lines and not 6, since a host is reported once.
    TestSupport::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Config::host(Config::HostSetting::UPDATE_API_HOST).isEmpty());
        EXPECT_TRUE(Config::host(Config::HostSetting::KIBANA_HOST).isEmpty());
        EXPECT_EQ(Config::host(Config::HostSetting::NIMBRA_API_HOST), QString("https://api.example/"));
    }
    EXPECT_EQ(log.lines().size(), 2) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("Deployment host UPDATE_API_HOST of [Prod] is not set, its requests are not sent."), 1);
    EXPECT_EQ(log.count("Deployment host KIBANA_HOST of [Prod] is not set, its requests are not sent."), 1);
}

// One garbage line in the shipped file costs that line only: every host and key of the file stays.
TEST_F(HostsFromDeployment, AMalformedLineIsSkippedWithItsNumberAndTheRestIsKept) {
    QFile shippedFile(QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini"));
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    const QByteArray shippedText = shippedFile.readAll();
    const Deployment shipped = Deployment::parse(shippedText, nullptr);
    QList<QByteArray> lines = shippedText.split('\n');
    const int prod = lines.indexOf("[Prod]");
    // indexOf() gives -1 when no line is exactly [Prod], and the garbage would then land in the
    // wrong place.
    ASSERT_GT(prod, 0);
    const struct {
        const char* name;
        QByteArray garbage;
        const char* reason;
    } cases[] = {
        {"no =", "garbage in the middle of a section", "not a key=value pair"},
        {"empty key", "=https://nowhere.example/", "not a key=value pair"},
        {"binary", QByteArray("\x01\x02\xff\xfe", 4), "not a key=value pair"},
    };
    for (const auto& c : cases) {
        QList<QByteArray> broken = lines;
        broken.insert(prod + 3, c.garbage);  // line prod + 4, counted from 1
        const QString path = homePath() + "/deployment.ini";
        // Capturing has to start before useFile(), because the bad line is reported while the file
        // is being loaded.
        TestSupport::LogCapture log;
        useFile(broken.join('\n'));
        const auto loaded = Deployment::instance();
        EXPECT_TRUE(loaded->isLoaded()) << c.name;
        EXPECT_EQ(log.count(QStringLiteral("Deployment settings %1: line %2: %3, skipped.")
                                .arg(path)
                                .arg(prod + 4)
                                .arg(c.reason)),
                  1)
            << c.name << ": " << log.lines().join('\n').toStdString();
        for (auto env : {ServerEnvironment::Dev, ServerEnvironment::Beta, ServerEnvironment::Pre,
                         ServerEnvironment::Sandbox, ServerEnvironment::Prod, ServerEnvironment::Pts,
                         ServerEnvironment::Exam}) {
            // The loop relies on settings numbered from 0 without gaps and on FEEDBACK_PAGE_URL
            // being the last; one added after it would go unchecked.
            for (int h = 0; h <= static_cast<int>(Config::HostSetting::FEEDBACK_PAGE_URL); ++h) {
                const auto setting = static_cast<Config::HostSetting>(h);
                EXPECT_EQ(Config::host(setting, env), shipped.host(env, Config::hostSettingName(setting)))
                    << c.name << " " << Config::hostSettingName(setting).toStdString();
            }
        }
        for (const char* key : {"CRASH_REPORT_ID", "PAYMENT_KEY_DEV", "PAYMENT_KEY", "FUNCTION_SHIELD_CACHE_KEY",
                                "DEBUG_TOOL_KEY", "EVENT_REPORT_SIGN_SECRET", "DISPATCH_SIGN_KEY_DEV",
                                "DISPATCH_SIGN_KEY"}) {
            EXPECT_EQ(loaded->secret(key), shipped.secret(key)) << c.name << " " << key;
            // The comparison above would also hold with both sides empty, so the key must be shown
            // to exist as well.
            EXPECT_FALSE(loaded->secret(key).isEmpty()) << key;
        }
        EXPECT_EQ(loaded->value("client", "APP_WEB_ORIGIN"), shipped.value("client", "APP_WEB_ORIGIN"));
        EXPECT_EQ(log.lines().size(), 1) << c.name;  // no host or key went missing
    }
}

TEST_F(HostsFromDeployment, ABrokenSectionHeaderDropsItsKeysNotTheFile) {
    useFile("[Dev]\nNIMBRA_API_HOST=https://dev.example/\n[Prod\nNIMBRA_API_HOST=https://wrong.example/\n"
            "[Exam]\nNIMBRA_API_HOST=https://exam.example/\n");
    EXPECT_TRUE(Deployment::instance()->isLoaded());
    EXPECT_EQ(Config::host(Config::HostSetting::NIMBRA_API_HOST, ServerEnvironment::Dev),
              QString("https://dev.example/"));
    EXPECT_EQ(Config::host(Config::HostSetting::NIMBRA_API_HOST, ServerEnvironment::Exam),
              QString("https://exam.example/"));
    // The key under the broken header would otherwise have gone into [Dev].
    EXPECT_TRUE(Config::host(Config::HostSetting::NIMBRA_API_HOST, ServerEnvironment::Prod).isEmpty());
    QStringList errors;
    Deployment::parse("KEY=before any section\n[Dev]\nA=1\n[Prod\nB=2\n", &errors);
    EXPECT_EQ(errors, (QStringList{"line 1: outside a section", "line 4: not a section header",
                                   "line 5: outside a section"}));
}

TEST_F(HostsFromDeployment, AnUnreadableFileIsOneErrorNamingItAndLeavesNoHosts) {
    const QString absent = homePath() + "/absent.ini";
    TestSupport::LogCapture log;
    qputenv("NIMBRA_DEPLOYMENT", absent.toLocal8Bit());
    Deployment::reload();
    EXPECT_FALSE(Deployment::instance()->isLoaded());
    EXPECT_EQ(Deployment::instance()->path(), absent);
    // Four lookups follow, yet the log must hold one line in total: when no file could be loaded,
    // missing hosts are not reported one by one.
    for (auto env : {ServerEnvironment::Dev, ServerEnvironment::Prod}) {
        EXPECT_TRUE(Config::host(Config::HostSetting::UPDATE_API_HOST, env).isEmpty());
        EXPECT_TRUE(Config::host(Config::HostSetting::NIMBRA_API_HOST, env).isEmpty());
    }
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    // The text between the brackets is left unchecked, so the test does not depend on how the
    // cause is worded.
    EXPECT_TRUE(log.lines()[0].contains("Deployment settings " + absent + " cannot be read ("));
    EXPECT_TRUE(log.lines()[0].endsWith("): there are no service hosts, no service request is sent."));
}

TEST_F(HostsFromDeployment, MissingSecretIsEmptyAndLoggedByNameOnly) {
    useFile("[secrets]\nPAYMENT_KEY=abcdef0123456789abcdef0123456789\n");
    // Both output streams are captured and joined, so the test holds whichever of them the log
    // uses.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const QString present = Config::paymentKey(ServerEnvironment::Prod);
    const QString absent = Config::paymentKey(ServerEnvironment::Dev);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(present, QString("abcdef0123456789abcdef0123456789"));
    EXPECT_TRUE(absent.isEmpty());
    EXPECT_NE(out.find("PAYMENT_KEY_DEV"), std::string::npos);
    // Searching for half of the value also catches a message that shows only part of it.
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
            // An empty value does not end in a slash, so this also proves that the host is set.
            EXPECT_TRUE(value.endsWith('/')) << name.toStdString() << " in " << serverEnvironmentName(env).toStdString();
        }
    }
    // Only lengths are compared, so a failure prints a number and not the key.
    EXPECT_EQ(shipped.secret("FUNCTION_SHIELD_CACHE_KEY").size(), 16);
    EXPECT_EQ(shipped.secret("PAYMENT_KEY").size(), 32);
    EXPECT_EQ(shipped.secret("PAYMENT_KEY_DEV").size(), 32);
    EXPECT_EQ(shipped.secret("CRASH_REPORT_ID").size(), 10);
}

}  // namespace
