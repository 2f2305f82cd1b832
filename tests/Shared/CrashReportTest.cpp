/*
 * Starts a child program that crashes on purpose, then checks how it ended and what it left in the
 * dump folder. The crash needs a process of its own, since it would otherwise end the test run.
 * runChild() reports the exit, and the other helpers read the dumps, their index and the recorded
 * JSON back from disk. The last test needs no crash and calls the reporting library directly in
 * this process.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <signal.h>

#include "Config/ConfigHeader.h"
#include "Crash/CrashReport.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "starwick/starwick.h"

namespace {

// Exit code with which the traced child says that tracing is not possible here; the test is then
// skipped, not failed.
constexpr int kCannotTrace = 77;

struct ChildEnd {
    bool crashed = false;
    int code = -1;  // the signal when crashed
};

// A child that has not finished after 60 seconds is killed and noted as a failure. The second wait
// collects it, so that exit status and code are settled before they are read.
ChildEnd runChild(const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(CRASH_CHILD_PATH), args);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child did not end";
    }
    return {child.exitStatus() == QProcess::CrashExit, child.exitCode()};
}

// Asked anew on each call rather than kept, so the helpers follow a home that changes within a
// test.
QString dumpsDir() {
    return PathHelper::crashDumpsDir(QString::fromLatin1(Config::APPLICATION_NAME));
}

QStringList dumps() {
    return QDir(dumpsDir()).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
}

// A file that cannot be opened reads as empty, so a missing index gives no entries and a missing
// record an empty object.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList indexedDumps() {
    // Each line of the index is one dump path; skipping empty parts drops the piece after the
    // final newline.
    return QString::fromUtf8(readFile(dumpsDir() + "/" + kStarwickDumpIndexFile))
        .split('\n', Qt::SkipEmptyParts);
}

QJsonObject recorded() {
    return QJsonDocument::fromJson(readFile(dumpsDir() + "/" + kStarwickConfigFile)).object();
}

using CrashCapture = TestSupport::TempHomeTest;

TEST_F(CrashCapture, EachFatalSignalLeavesOneDumpNamedByTheLocalCrashTime) {
    const struct {
        const char* mode;
        int signal;
    } cases[] = {
        {"segv", SIGSEGV},     {"abort", SIGABRT},          {"ill", SIGILL}, {"fpe", SIGFPE}, {"bus", SIGBUS},
        {"overflow", SIGSEGV}, {"removed-folder", SIGSEGV},  // the folder is made again
    };
    const QRegularExpression name(R"(^VeyraNimbra-3\.6\.1\.743-(\d{8}-\d{6})\.dmp$)");
    for (const auto& c : cases) {
        // A new home for each case, so that exactly one dump is expected every time.
        TestSupport::TempHome home;
        // Cut to whole seconds because the file name holds no fraction: a crash at 12:34:56.7 is
        // named 123456, which would seem to lie before a start taken at 12:34:56.5.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        const ChildEnd end = runChild({c.mode});
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_TRUE(end.crashed) << c.mode;
        EXPECT_EQ(end.code, c.signal) << c.mode;

        const QStringList found = dumps();
        ASSERT_EQ(found.size(), 1) << c.mode;
        const auto match = name.match(found[0]);
        ASSERT_TRUE(match.hasMatch()) << found[0].toStdString();
        // The text carries no zone and is read as local time, so a name made from UTC would fall
        // outside the range on a machine in another zone.
        const QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        EXPECT_LE(before, at) << c.mode << " " << found[0].toStdString();
        EXPECT_LE(at, after) << c.mode << " " << found[0].toStdString();

        const QString path = dumpsDir() + "/" + found[0];
        const QByteArray dump = readFile(path);
        // The newlines on both sides make the number match as a whole, so 1 is not found in 11.
        EXPECT_TRUE(dump.contains("\nsignal: " + QByteArray::number(c.signal) + "\n")) << c.mode;
        EXPECT_TRUE(dump.contains("\nmaps:\n")) << c.mode;
        EXPECT_EQ(indexedDumps(), QStringList{path}) << c.mode;
    }
}

TEST_F(CrashCapture, ASecondCrashInTheSameSecondKeepsTheFirstDump) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child formats the fixed time in its own zone; UTC makes the name the same on every
    // machine.
    env.insert("TZ", "UTC");
    const QString at = QStringLiteral("1709210096");  // 2024-02-29 12:34:56 UTC
    for (int run = 0; run < 3; ++run) {
        const ChildEnd end = runChild({"segv", at}, env);
        EXPECT_TRUE(end.crashed);
        EXPECT_EQ(end.code, SIGSEGV);
    }
    const QString base = "VeyraNimbra-3.6.1.743-20240229-123456";
    // dumps() sorts by name, and '.' comes before '_', so the file without a suffix is first.
    ASSERT_EQ(dumps(), (QStringList{base + ".dmp", base + "_1.dmp", base + "_2.dmp"}));
    const QRegularExpression pid(R"(\npid: (\d+)\n)");
    QStringList pids;
    QStringList paths;
    for (const QString& file : {base + ".dmp", base + "_1.dmp", base + "_2.dmp"}) {
        paths << dumpsDir() + "/" + file;
        pids << pid.match(QString::fromUtf8(readFile(paths.back()))).captured(1);
    }
    // Three different process ids show that every run kept its own dump. A dump without a pid line
    // gives an empty text, and several of these would count as duplicates.
    EXPECT_EQ(pids.removeDuplicates(), 0) << pids.join(',').toStdString();
    EXPECT_EQ(indexedDumps(), paths);
}

TEST_F(CrashCapture, ATracedProcessLeavesTheCrashToItsDebugger) {
    const ChildEnd end = runChild({"traced"});
    if (!end.crashed && end.code == kCannotTrace) {
        GTEST_SKIP() << "this machine allows no tracing";
    }
    EXPECT_TRUE(end.crashed);
    EXPECT_EQ(end.code, SIGSEGV);
    // The process still ends by its signal, but neither a dump nor an index entry is written.
    EXPECT_TRUE(dumps().isEmpty());
    EXPECT_TRUE(indexedDumps().isEmpty());
}

TEST_F(CrashCapture, AnUnusableDumpFolderStillEndsTheProcessBySignal) {
    const ChildEnd end = runChild({"unusable-folder"});
    EXPECT_TRUE(end.crashed);
    EXPECT_EQ(end.code, SIGSEGV);
    // A plain file stands where the folder should be and must still be there after the crash. The
    // next check makes sure that no dump was put beside it instead.
    EXPECT_TRUE(QFileInfo(dumpsDir()).isFile());
    EXPECT_TRUE(QDir(QFileInfo(dumpsDir()).path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
}

TEST_F(CrashCapture, CrashReportLibraryRecordsTheClientsIdentity) {
    const ChildEnd end = runChild({"none"});
    ASSERT_FALSE(end.crashed);
    ASSERT_EQ(end.code, 0);
    const QJsonObject all = recorded();
    EXPECT_EQ(all.value("init").toObject().value("dump_dir").toString(), dumpsDir());
    // Comparing the compact JSON checks the order and the types of the arguments as well as their
    // values.
    EXPECT_EQ(
        QJsonDocument(all.value("init").toObject().value("args").toArray()).toJson(QJsonDocument::Compact),
        "[0,3,2000]");
    const QJsonObject expectedConfig{
        {"app_version", "3.6.1.743"},
        {"package_name", "VeyraNimbra"},
        {"channel", "ostrel"},
        {"app_id", Config::CRASH_REPORT_APP_ID()},
        {"area", "cn"},
        {"compile_type", "release"},
        {"user_device_id", "device-7"},
        {"user_id", "user-42"},
    };
    // Whole objects are compared, so an additional key fails as well as a missing or changed one.
    EXPECT_EQ(all.value("config").toObject(), expectedConfig);
    EXPECT_TRUE(Config::CRASH_REPORT_APP_ID().startsWith("nmbr_Windows_"));
    // The prefix above has 13 characters, which leaves 10 for the rest of the id.
    EXPECT_EQ(Config::CRASH_REPORT_APP_ID().size(), 23);
    const QJsonObject expectedReport{
        {"dump_path", dumpsDir()}, {"is_launch_report", false}, {"enable_catch_exception", false}};
    EXPECT_EQ(all.value("crash_report").toObject(), expectedReport);
    EXPECT_TRUE(all.value("started").toBool());
    EXPECT_TRUE(dumps().isEmpty());
}

TEST_F(CrashCapture, OnlyDevBuildsReportADebugCompile) {
    const std::pair<ServerEnvironment, const char*> table[] = {
        {ServerEnvironment::Dev, "debug"},       {ServerEnvironment::Prod, "release"},
        {ServerEnvironment::Sandbox, "release"}, {ServerEnvironment::Pts, "release"},
        {ServerEnvironment::Beta, "release"},    {ServerEnvironment::Pre, "release"},
        {ServerEnvironment::Exam, "release"},
    };
    ASSERT_EQ(Starwick_Init(QFile::encodeName(dumpsDir()).constData(), 0, 3, 2000), 0);
    for (const auto& [env, compileType] : table) {
        const QByteArray json =
            CrashReport::configurationJson("3.6.1.743", "VeyraNimbra", "nmbr_Windows_x", "ostrel", "cn", env);
        ASSERT_EQ(Starwick_SetConfig(json.constData()), 0);
        // The record is read back after every call, so each round has to replace the configuration
        // of the one before.
        const QJsonObject config = recorded().value("config").toObject();
        EXPECT_EQ(config.value("compile_type").toString(), compileType)
            << serverEnvironmentName(env).toStdString();
        EXPECT_EQ(config.value("package_name").toString(), "VeyraNimbra");
        // Two keys fewer than in the child's record above: the device and user ids are not part of
        // this JSON.
        EXPECT_EQ(config.size(), 6);
    }
}

}  // namespace
