// The factory: creation and release, the version texts, the log filter and the cloud log's start.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "common/log_stream.h"
#include "lumora_test_support.h"
#include "recording_logger.h"
#include "rivulet/rtc_engine.h"
#include "service/corvell_meta_impl.h"
#include "threads.h"
#include "wirefly/version.h"

namespace lumora::test {
namespace {

using corvell::IClientLogger;

// Exercises the factory from the client's side: creating and releasing cores, reading version
// texts, registering log callbacks and choosing the cloud log's target. Tests that create cores
// pass in factories whose settings come from the fixture, and read the outcome from the captured
// log and the recorded cloud log starts. The log filter tests push records through the common log
// stream and look at what a registered logger received. Cores come back as raw pointers and are
// handed back to the factory that made them.
class CorvellMetaTest : public CoreTest {};

TEST_F(CorvellMetaTest, ANullHandlerGivesNoCoreAndANullReleaseOnlyLogs) {
    corvell::CorvellMetaImpl meta(factories());
    EXPECT_EQ(meta.createCorvell(nullptr, corvell::ICorvell::Configuration{}), nullptr);
    // The order matters here: the allocation line is logged before the handler is checked.
    EXPECT_EQ(log_->messagesOf("corvell::CorvellMetaImpl::createCorvell"),
              (std::vector<std::string>{"Alloc CorvellImpl.", "handler is nullptr!"}));
    ASSERT_EQ(log_->count("handler is nullptr!"), 1u);
    EXPECT_EQ(log_->containing("handler is nullptr!")[0].type, corvell::kLogError);
    EXPECT_EQ(netEnginesMade_, 0) << "no core was even constructed";

    log_->clear();
    // After the clear above, the single line expected below can come from this call alone.
    meta.releaseCorvell(nullptr);
    const std::vector<LogCapture::Line> lines = log_->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("[corvell::CorvellMetaImpl::releaseCorvell] release CorvellImpl."),
              std::string::npos)
        << lines[0].text;
}

TEST_F(CorvellMetaTest, TheBriefVersionIsOneTextAtOneAddress) {
    const char* first = lumoraBriefVersion();
    const char* second = lumoraBriefVersion();
    // EXPECT_STREQ compares the characters, while EXPECT_EQ on the two pointers below compares
    // addresses, which shows that no new text is built for the second call.
    EXPECT_STREQ(first, "3.6.0.6");
    EXPECT_EQ(first, second);
}

TEST_F(CorvellMetaTest, TheSdkVersionIsOneBufferWithTheBuildAndBothEngines) {
    corvell::CorvellMetaImpl meta;
    const std::string text = meta.getSdkVersion();
    // rfind with position 0 can match at the start alone, so this is a prefix test that doesn't
    // search the rest of the text.
    EXPECT_EQ(text.rfind("corvell:\tversion:3.6.0.6 branch:v3.6.0.6 commit:", 0), 0u) << text;

    // Offset of the first commit digit; the build text is located from it too, 40 characters
    // further on.
    const size_t commit = text.find("commit:") + std::strlen("commit:");
    const std::string digits = text.substr(commit, 40);
    EXPECT_EQ(digits.size(), 40u);
    for (char c : digits) {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << digits;
    }
    // " build:YYYY-MM-DD HH:MM:SS"
    const std::string build = text.substr(commit + 40, 26);
    // The 26 characters are 7 for " build:", 10 for the date, 1 space and 8 for the time. The date
    // starts at index 7, which puts its dashes at 11 and 14, the space at 17 and the colons at 20
    // and 23.
    EXPECT_EQ(build.substr(0, 7), " build:") << build;
    EXPECT_EQ(build[11], '-');
    EXPECT_EQ(build[14], '-');
    EXPECT_EQ(build[17], ' ');
    EXPECT_EQ(build[20], ':');
    EXPECT_EQ(build[23], ':');

    // The number after MSC_VER is computed from the GCC macros: GCC 12.3.0 gives 12 * 10000 + 3 *
    // 100 + 0 = 120300. The test therefore has to be built with the same compiler version as the
    // library.
    const std::string toolchain =
        " MSC_VER:" + std::to_string(__GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__) +
        " WDK_NTDDI_VERSION:0x";
    EXPECT_NE(text.find(toolchain), std::string::npos) << text;
    const std::string engines = std::string("\n") + wirefly::version() + "\n" + rivulet::version();
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), engines.size());
    EXPECT_EQ(text.substr(text.size() - engines.size()), engines) << text;

    // Every caller, and every factory, gets the same buffer.
    corvell::CorvellMetaImpl other;
    EXPECT_EQ(meta.getSdkVersion(), meta.getSdkVersion());
    EXPECT_EQ(meta.getSdkVersion(), other.getSdkVersion());
}

// Pushes one record for each type from 0 to 3, in that order, straight into the common log stream.
// The fixed words "record of type" are the marker that typesOf searches for, so both must change
// together.
void logEveryType() {
    for (int type = 0; type < 4; ++type) {
        common::LogStream::push(type, __FILE__, __LINE__, "lumora::test", "record of type %d", type);
    }
}

// Looks at marked records alone, so other lines that reach the logger don't disturb the result.
// Order and repeats are kept, which lets the tests spot a record that is delivered twice.
std::vector<IClientLogger::Type> typesOf(const CoreTestSupport::RecordingLogger& logger) {
    std::vector<IClientLogger::Type> types;
    for (const auto& line : logger.linesContaining("record of type")) {
        types.push_back(line.type);
    }
    return types;
}

TEST_F(CorvellMetaTest, ALoggerGetsTheTypesEnabledWhenItIsRegistered) {
    // Listed in the order in which logEveryType pushes types 0 to 3, because the vectors are
    // compared element by element.
    const std::vector<IClientLogger::Type> all = {IClientLogger::Debug, IClientLogger::Info,
                                                  IClientLogger::Warning, IClientLogger::Error};
    corvell::CorvellMetaImpl meta;
    CoreTestSupport::RecordingLogger first;
    meta.setCallbackLog(&first);
    logEveryType();
    EXPECT_EQ(typesOf(first), all) << "a new factory lets every type through";
    // The text is common's record, passed on whole.
    ASSERT_FALSE(first.lines().empty());
    EXPECT_NE(first.lines()[0].text.find("[lumora::test] record of type 0"), std::string::npos);

    // The client's list replaces the set; an empty one changes nothing; a registered logger keeps
    // the set it was made with.
    IClientLogger::Type some[] = {IClientLogger::Info, IClientLogger::Warning, IClientLogger::Error};
    // Changes the set while first is registered. The next run still adds four records to it, Debug
    // among them, which makes eight.
    meta.setCallbackLogTypes(some, 3);
    logEveryType();
    EXPECT_EQ(typesOf(first), (std::vector<IClientLogger::Type>{IClientLogger::Debug, IClientLogger::Info,
                                                                IClientLogger::Warning, IClientLogger::Error,
                                                                IClientLogger::Debug, IClientLogger::Info,
                                                                IClientLogger::Warning, IClientLogger::Error}));
    // A null list with a count of 2 and a real list with a count of 0 are both ignored, so the
    // three types set above are what second is registered with.
    meta.setCallbackLogTypes(nullptr, 2);
    meta.setCallbackLogTypes(some, 0);
    CoreTestSupport::RecordingLogger second;
    meta.setCallbackLog(&second);
    logEveryType();
    EXPECT_EQ(typesOf(second), (std::vector<IClientLogger::Type>{IClientLogger::Info, IClientLogger::Warning,
                                                                 IClientLogger::Error}))
        << "no debug records for a client that asked for info, warning and error";
    // Four records from each of the first two runs; the third run went to second instead.
    EXPECT_EQ(typesOf(first).size(), 8u) << "the first logger was replaced";

    // The same type twice still acts as a set: one pushed Error record arrives once, not twice.
    IClientLogger::Type errors[] = {IClientLogger::Error, IClientLogger::Error};
    meta.setCallbackLogTypes(errors, 2);
    CoreTestSupport::RecordingLogger third;
    meta.setCallbackLog(&third);
    logEveryType();
    EXPECT_EQ(typesOf(third), std::vector<IClientLogger::Type>{IClientLogger::Error});

    // Also detaches third before it goes out of scope; as a later local it is destroyed before
    // meta.
    meta.setCallbackLog(nullptr);
    logEveryType();
    EXPECT_EQ(typesOf(third).size(), 1u) << "nothing reaches a logger after setCallbackLog(nullptr)";
}

TEST_F(CorvellMetaTest, UtcTimeReachesBothLogs) {
    corvell::CorvellMetaImpl meta;
    meta.setUtcTime(true);
    EXPECT_TRUE(common::Alog::utcTime());
    // The flag is read through a static call and so isn't tied to meta; ending on false avoids
    // leaving UTC on for later tests.
    meta.setUtcTime(false);
    EXPECT_FALSE(common::Alog::utcTime());
}

TEST_F(CorvellMetaTest, TheCloudLogTakesTheConfigurationsTextsOrTheDefaults) {
    struct Case {
        const char* name;
        // Null and empty are both treated as not given, and the URL and the project fall back
        // independently of each other.
        const char* tokenUrl;
        const char* project;
        std::string expectedUrl;
        std::string expectedProject;
    } cases[] = {
        {"null texts", nullptr, nullptr, "http://tokens.test:8443/gen_safe_sts_token", "vqz"},
        {"empty texts", "", "", "http://tokens.test:8443/gen_safe_sts_token", "vqz"},
        {"given texts", "https://sts.example/token", "other", "https://sts.example/token", "other"},
        {"only a project", nullptr, "other", "http://tokens.test:8443/gen_safe_sts_token", "other"},
    };
    corvell::CorvellMetaImpl meta(factories());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that element 0 below is the start made by this row's core.
        cloudLogStarts_.clear();
        corvell::ICorvell::Configuration configuration{};
        configuration.slsTokenUrl = c.tokenUrl;
        configuration.slsProject = c.project;
        corvell::ICorvell* core = meta.createCorvell(&handler_, configuration);
        ASSERT_NE(core, nullptr);
        ASSERT_EQ(cloudLogStarts_.size(), 1u);
        const common::SlsLogConfig& config = cloudLogStarts_[0];
        EXPECT_EQ(config.stsTokenUrl, c.expectedUrl);
        EXPECT_EQ(config.project, c.expectedProject);
        EXPECT_EQ(config.logstore, "vqz-rtcapp-log");
        EXPECT_EQ(config.topic, "vqz-rtcapp-log");
        EXPECT_EQ(config.endpoint, "log.test");
        // Released within the row, so cores of different rows never exist side by side.
        meta.releaseCorvell(core);
    }
}

TEST_F(CorvellMetaTest, TheShippedDefaultsWithoutAnySetting) {
    // Replaces the fixture's settings before a core is created, so the defaults are taken from a
    // plain CoreSettings.
    settings_ = corvell::CoreSettings();
    corvell::CorvellMetaImpl meta(factories());
    corvell::ICorvell* core = meta.createCorvell(&handler_, corvell::ICorvell::Configuration{});
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(cloudLogStarts_.size(), 1u);
    // With no host in the settings the default URL shrinks to its fixed path, whereas the default
    // project is the same as with the fixture's settings.
    EXPECT_EQ(cloudLogStarts_[0].stsTokenUrl, "/gen_safe_sts_token");
    EXPECT_EQ(cloudLogStarts_[0].project, "vqz");
    meta.releaseCorvell(core);
}

TEST_F(CorvellMetaTest, AReleasedCoreLeavesTheThreadsItFound) {
    const size_t before = CoreTestSupport::threadCount();
    corvell::CoreFactories real;  // every engine real, the streaming engine's too
    // Hands out a copy of the fixture's settings when called; this is the one creator replaced
    // here.
    real.loadSettings = [this] { return settings_; };
    corvell::CorvellMetaImpl meta(real);
    corvell::ICorvell* core = meta.createCorvell(&handler_, corvell::ICorvell::Configuration{});
    ASSERT_NE(core, nullptr);
    // The net engine, the streaming engine's thread and the debouncer at least.
    EXPECT_GE(CoreTestSupport::threadCount(), before + 3);
    meta.releaseCorvell(core);
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(before))
        << CoreTestSupport::threadCount() << " vs " << before;
}

}  // namespace
}  // namespace lumora::test
