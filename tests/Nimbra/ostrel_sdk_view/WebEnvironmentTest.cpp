/*
 * Checks which web engine variables a probe program ends up with, depending on what lies beside it
 * on disk. Each case copies the probe into a fresh folder, creates the chosen neighbours, starts
 * it with a prepared environment and searches what it prints. The probe is a separate process, so
 * the variables of the test run itself stay as they are.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

namespace {

struct EnvironmentCase {
    const char* name;
    // This flag and the next two decide what is created beside the probe before it starts.
    bool processPresent;
    bool resources;
    bool translations;
    const char* earlierProcess;  // null: unset
    // Unlike earlierProcess this must not be null: the variable is set in each case, if only to an
    // empty text.
    const char* earlierFlags;
    const char* user;  // "root" or "user"
    // Expected; "@" stands for the application folder.
    const char* process;
    // The text <unset> stands for a variable that does not exist, which is different from one with
    // an empty value.
    const char* resourcesValue;
    const char* localesValue;
    const char* flags;
    const char* sandboxOff;  // QTWEBENGINE_DISABLE_SANDBOX
    const char* logLine;
};

const char kRootWarning[] = "Running as root: the web pages' render processes run without their sandbox.";

void PrintTo(const EnvironmentCase& c, std::ostream* os) {
    *os << c.name;
}

class WebEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

// With dir /tmp/x, "@/resources" becomes "/tmp/x/resources"; a text without the sign comes back
// unchanged.
QString expand(const char* text, const QString& dir) {
    return QString::fromUtf8(text).replace(QLatin1Char('@'), dir);
}

TEST_P(WebEnvironmentTest, SetsOnlyWhatExists) {
    const EnvironmentCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Running the copy makes the temporary folder the application folder, so the case controls
    // everything found there.
    const QString program = dir.filePath(QStringLiteral("web_env_probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WEB_ENV_PROBE), program));
    if (c.processPresent) {
        QFile process(dir.filePath(QStringLiteral("QtWebEngineProcess")));
        // Opening for writing creates an empty file. Its presence is all the case needs, as
        // nothing runs it.
        ASSERT_TRUE(process.open(QIODevice::WriteOnly));
    }
    if (c.resources) {
        QDir(dir.path()).mkdir(QStringLiteral("resources"));
    }
    if (c.translations) {
        QDir(dir.path()).mkdir(QStringLiteral("translations"));
    }
    // The rest of the environment is inherited, but the four names below are removed, so that a
    // value from the machine running the tests cannot pass for one the probe set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH",
                             "QTWEBENGINE_LOCALES_PATH", "QTWEBENGINE_DISABLE_SANDBOX"}) {
        env.remove(QString::fromLatin1(name));
    }
    if (c.earlierProcess != nullptr) {
        env.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QString::fromUtf8(c.earlierProcess));
    }
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromUtf8(c.earlierFlags));
    QProcess probe;
    probe.setProcessEnvironment(env);
    // With both channels merged, one search covers the log lines and the printed variables
    // wherever each was written.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, {QString::fromLatin1(c.user)});
    // A probe that does not start, or is still running after 20 seconds, ends the case here.
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QString output = QString::fromUtf8(probe.readAll());
    const QString path = dir.path();
    // The line break at the end makes the value exact: an expected --disable-gpu does not match
    // when another switch follows it.
    EXPECT_TRUE(output.contains(QStringLiteral("QTWEBENGINEPROCESS_PATH=") + expand(c.process, path) + "\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("QTWEBENGINE_RESOURCES_PATH=") + expand(c.resourcesValue, path) + "\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("QTWEBENGINE_LOCALES_PATH=") + expand(c.localesValue, path) + "\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=") + QString::fromUtf8(c.flags) + "\n")) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=") +
                                QString::fromUtf8(c.sandboxOff) + "\n"))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.logLine))) << output.toStdString();
    // The count is compared, not mere presence, so a warning given twice as root fails as well as
    // one given to an ordinary user.
    EXPECT_EQ(output.count(QString::fromLatin1(kRootWarning)), std::strcmp(c.user, "root") == 0 ? 1 : 0)
        << output.toStdString();
}

// The case "present" has the process file and the resources folder, so those two paths are set
// while the locales stay unset. "missingKeepsEarlier" is the reverse: without a process file the
// path from the environment survives, and just the locales are filled in.
INSTANTIATE_TEST_SUITE_P(
    Folders, WebEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"present", true, true, false, nullptr, "--single-process --disable-gpu", "user",
                        "@/QtWebEngineProcess", "@/resources", "<unset>", "--single-process --disable-gpu",
                        "<unset>", "Check putenv function finished, qputenv is work."},
        EnvironmentCase{"missingKeepsEarlier", false, false, true, "/earlier/QtWebEngineProcess",
                        "--single-process", "user", "/earlier/QtWebEngineProcess", "<unset>",
                        "@/translations", "--single-process", "<unset>",
                        "Check putenv function finished, unknow what is work."},
        EnvironmentCase{"missingStaysUnset", false, false, false, nullptr, "", "user", "<unset>", "<unset>",
                        "<unset>", "", "<unset>", "Check putenv function finished, unknow what is work."},
        // The web engine refuses its sandbox as root and ends the process; the user's switches stay.
        EnvironmentCase{"rootRunsUnsandboxed", true, false, false, nullptr, "--disable-gpu", "root",
                        "@/QtWebEngineProcess", "<unset>", "<unset>", "--disable-gpu", "1",
                        "Check putenv function finished, qputenv is work."}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

}  // namespace
