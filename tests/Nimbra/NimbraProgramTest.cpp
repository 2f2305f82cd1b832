/*
 * Runs the client program as a child process against a service simulator and judges it from
 * outside, by its exit code, its output, its log file and the requests the simulator received. The
 * fixture prepares a temporary home, the simulator and a settings file that leads to it. A test
 * then starts a client, waits for a known line, and usually sends an instance message and waits
 * for the exit before it reads the log. The log helpers cut off the line prefix, so that tests can
 * compare messages and their order by index. A client inherits the environment, so variables have
 * to be set before it starts.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

#include "ClientProcess.h"
#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"

namespace {

const QString kLogStart =
    QStringLiteral("*************************** Log Start ********************************");
const QString kLogEnd =
    QStringLiteral("*************************** Log End ********************************");

// The message part of every log line, in order.
QStringList logMessages(const QString& text) {
    // The trailing space belongs to the match, so capturedLength() is the offset at which the
    // message itself begins.
    static const QRegularExpression prefix(
        QStringLiteral(R"(^\[[^\]]*\] \[-\] \[\w+\] \[\d+\] \[[^\]]*\] )"));
    QStringList messages;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = prefix.match(line);
        // A line without the full prefix, such as the continuation of a message with a line break,
        // is dropped, so indexes count prefixed lines and not lines of the file.
        if (match.hasMatch()) {
            messages << line.mid(match.capturedLength());
        }
    }
    return messages;
}

// Gives the process id of each log line whose message equals the given one, in file order. A
// process that logged the message twice is listed twice, so the size counts lines, not processes.
QStringList pidsOf(const QString& text, const QString& message) {
    // With the multiline option the dollar sign matches at the end of every line; without it only
    // the last line of the log could match. The first group is the process id, the second the
    // message.
    static const QRegularExpression line(QStringLiteral(R"(\[-\] \[\w+\] \[(\d+)\] \[[^\]]*\] (.*)$)"),
                                         QRegularExpression::MultilineOption);
    QStringList pids;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) == message) {
            pids << match.captured(1);
        }
    }
    return pids;
}

// Polls a condition the test cannot wait on otherwise (a process it did not start).
template <typename Condition>
bool eventually(Condition condition) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so it runs at least once. It may run many times,
    // so a condition with side effects has to collect its results outside itself.
    while (!condition()) {
        if (elapsed.hasExpired(ClientProcess::kWaitMs)) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// Every client of a case runs against the service simulator through the shipped settings, whose hosts
// point at the simulator's port.
class NimbraProgramTest : public TestSupport::TempHomeTest {
protected:
    // The simulator has to run before the settings are written, because its port is known only
    // then. The shipped file is read twice: the simulator gets its path, the client gets a copy
    // with the addresses replaced.
    void SetUp() override {
        TempHomeTest::SetUp();
        home().seedReturningPlayer();
        HttpTest::clearProxyEnvironment();
        const QString shipped = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
        ASSERT_TRUE(simulator.start(QByteArray(), {"--deployment", shipped}))
            << simulator.errorOutput().toStdString();
        QFile source(shipped);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // The replaced text includes the final slash, so the simulator's address has to end with
        // one too, or the port and the path behind it would run together.
        deployment = std::make_unique<HttpTest::DeploymentFile>(
            source.readAll().replace("http://127.0.0.1:18080/", simulator.url().toUtf8()));
    }
    // A client this test left running (a restarted copy is nobody's child) is asked to go.
    void TearDown() override {
        // The result is ignored, since in many tests the client has already gone. The message goes
        // out before the base class restores the environment, through which the client is found.
        ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit"));
        deployment.reset();
        TempHomeTest::TearDown();
    }

    // The location is worked out at each call from this process's environment, so it lies in the
    // temporary home only while the fixture is set up. The file name has to stay spelled exactly
    // as the client writes it.
    static QString badNetworkRecord() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               "/VeyraNimbra/config/badnewwork.db";
    }

    ServiceSimProcess simulator;
    std::unique_ptr<HttpTest::DeploymentFile> deployment;
};

TEST_F(NimbraProgramTest, StartLogsTheVersionLinesFetchesTheRemoteConfigurationAndQuitsForTheInstaller) {
    ClientProcess client;
    ASSERT_TRUE(client.waitForStderr("Consent agreement and finished initialization."))
        << client.output().toStdString();
    // After the agreement: the box, the UI texts and the feature switches from the service; once the
    // account SDK is up, the start-up self-update check and the core patch check.
    QStringList paths;
    const QStringList wanted{"/combo/box/api/config/cloud_vy/cloud_config",
                             "/admin/ost18n/nmbr_cn/m12151035221861/m12151035221861-zh-cn.json",
                             "/bz6w_cn/nq/gamer/api/getFunctionShieldNew", "/halvern/api/getLatestRelease",
                             "/halvern/api/getPatch"};
    // The paths are gathered outside the lambda, so a request taken in an earlier poll still
    // counts in a later one. Order, repeats and further requests don't matter; the wait ends once
    // all five paths have been seen.
    EXPECT_TRUE(eventually([&] {
        for (const QJsonObject& request : simulator.takeRequests()) {
            paths << request.value("path").toString();
        }
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const QString& path) { return paths.contains(path); });
    })) << paths.join(' ').toStdString();

    EXPECT_EQ(ClientProcess::sendInstanceMessage("installer_quit"), 0);
    // The exit is awaited before the log is read; a client still shutting down would not have
    // written its closing line yet.
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(badNetworkRecord()));

    const QStringList messages = logMessages(ClientProcess::logText());
    ASSERT_GE(messages.size(), 5);
    // These are the very first entries, so a message logged ahead of the banner would fail here.
    EXPECT_EQ(messages.mid(0, 4),
              (QStringList{kLogStart, "Version: 3.6.1.743.", "Env: 4.", "Debug: false."}));
    // The first start on this fresh profile made the device id without a registry error.
    EXPECT_TRUE(messages.filter("Registry", Qt::CaseInsensitive).isEmpty())
        << messages.filter("Registry", Qt::CaseInsensitive).join('\n').toStdString();
    // indexOf() gives -1 for an absent message. Entries 0 to 3 are the banner, so an index above 3
    // proves both that the message is there and that it came later; each following comparison
    // builds on the one before in the same way.
    const int firstBusiness = messages.indexOf("Start first business.");
    const int quit = messages.indexOf("Request exit app code is 0.");
    EXPECT_GT(firstBusiness, 3);
    EXPECT_GT(quit, firstBusiness);
    EXPECT_EQ(messages.count("Start first business."), 1);
    // The launch screen's runner brought the home view and asked for the check.
    const int launched = messages.indexOf("OnActionStepMsg:Launch initial finish, webview sandbox value:1");
    const int checked = messages.indexOf("Business runner start BusinessOperator: SelfUpdateRunner.");
    EXPECT_GT(launched, firstBusiness);
    EXPECT_GT(checked, launched);
    EXPECT_EQ(messages.last(), kLogEnd);
}

// Without deployment settings there are no service hosts: the client says so at start, runs on,
// and sends nothing, in particular not its tokens in clear text to a built-in 127.0.0.1 host.
TEST_F(NimbraProgramTest, WithoutADeploymentFileTheClientSaysSoAtStartAndSendsNoRequest) {
    // The fixture's settings object goes before the variable is set, so nothing its destruction
    // does can change the value the client inherits.
    deployment.reset();
    const QString absent = homePath() + "/no-such-deployment.ini";
    qputenv("NIMBRA_DEPLOYMENT", QFile::encodeName(absent));
    // The log and the simulator tell: the former default host, 127.0.0.1:18080, is the shipped
    // deployment's, which other tests running beside this one reach.

    ClientProcess client;
    // The outcomes are kept and asserted only after the variable is removed. A failing ASSERT
    // returns from the test at once and would leave the variable set for the next test in this
    // process.
    const bool started = client.waitForStderr("Consent agreement and finished initialization.");
    ClientProcess::sendInstanceMessage("installer_quit");
    const bool ended = client.finishedWith(0);
    qunsetenv("NIMBRA_DEPLOYMENT");
    ASSERT_TRUE(started) << client.output().toStdString();
    ASSERT_TRUE(ended) << client.output().toStdString();

    const QStringList messages = logMessages(ClientProcess::logText());
    // The path is escaped because its dots would otherwise match any character. The reason in
    // brackets is left open. Index 4 is the first entry after the start line and the three banner
    // lines.
    const int said = messages.indexOf(
        QRegularExpression("^Deployment settings " + QRegularExpression::escape(absent) +
                           R"( cannot be read \(.*\): there are no service hosts, no service request is sent\.$)"));
    EXPECT_EQ(said, 4) << messages.mid(0, 8).join('\n').toStdString();  // right after the three banner lines
    // At least three requests got as far as being turned down, so the silence checked below isn't
    // just a client that had nothing to send.
    EXPECT_GE(messages.filter("has no service host, not sent.").size(), 3);
    EXPECT_TRUE(messages.filter("Http request").isEmpty()) << messages.filter("Http request").join('\n').toStdString();
    EXPECT_TRUE(simulator.takeRequests().isEmpty());
}

TEST_F(NimbraProgramTest, SecondStartEndsAtOnceWritesNoLogAndTheRunningClientRaisesItsWindow) {
    ClientProcess first;
    ASSERT_TRUE(first.waitForStderr("Start first business.")) << first.output().toStdString();
    // The running client may go on logging while the second one starts, so the later log is
    // compared as a continuation of this text and not for equality.
    const QString logBefore = ClientProcess::logText();

    ClientProcess second;
    ASSERT_TRUE(second.finishedWith(0)) << second.output().toStdString();
    // Waiting for this line proves that the second start reached the first client, and makes sure
    // the log is read after that.
    EXPECT_TRUE(first.waitForStderr("Single app message: raise_window_noop."))
        << first.output().toStdString();
    EXPECT_TRUE(second.standardError().isEmpty()) << second.output().toStdString();
    const QString logAfter = ClientProcess::logText();
    EXPECT_TRUE(logAfter.startsWith(logBefore));
    EXPECT_EQ(logAfter.count(kLogStart), 1);
    EXPECT_EQ(pidsOf(logAfter, "Version: 3.6.1.743.").size(), 1);

    EXPECT_EQ(ClientProcess::sendInstanceMessage("installer_quit"), 0);
    EXPECT_TRUE(first.finishedWith(0));
}

// The quit command from a second shell: no display, the shell's own home and runtime folder. The demo's
// folder finds the demo's client all the same; without it nothing is found, and nobody else is asked.
TEST_F(NimbraProgramTest, TheQuitMessageFromAShellWithoutADisplayFindsTheDemoClientByTheDemoFolder) {
    // The demo's layout: the client's runtime folder in the home under the run's folder.
    const QString demo = homePath() + "/demo";
    const QString runtime = demo + "/home/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The XDG base directory rules want a runtime folder that only its owner can access.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());  // the home folder fixture restores it
    ClientProcess client;
    ASSERT_TRUE(client.waitForStderr("Start first business.")) << client.output().toStdString();

    const QString shellHome = homePath() + "/shell";
    ASSERT_TRUE(QDir().mkpath(shellHome + "/runtime"));
    QFile::setPermissions(shellHome + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This copy is taken after the demo's runtime folder went into the environment, so it carries
    // that folder until the shell's own replaces it below. Without that, the first row would find
    // the client without the demo argument.
    QProcessEnvironment shell = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        shell.remove(QString::fromLatin1(name));
    }
    shell.insert("HOME", shellHome);
    shell.insert("XDG_RUNTIME_DIR", shellHome + "/runtime");

    // An empty text means that the command must print no error at all; otherwise the text has to
    // occur somewhere in the error output.
    struct Row {
        QStringList arguments;
        int exitCode;
        QString says;
    };
    // The successful row has to stand last because it ends the client. The rows before it must
    // fail while the client is running: one looks in the shell's own runtime folder, one names a
    // folder without the demo's layout, one lacks the message.
    const Row rows[] = {
        {{"installer_quit"}, 2, "no client runs with the runtime folder " + shellHome + "/runtime"},
        {{"--demo", shellHome, "installer_quit"}, 3, "is no demo folder"},
        {{"--demo", demo}, 3, "usage: instance_message [--demo DIR] MESSAGE"},
        {{"--demo", demo, "installer_quit"}, 0, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        QString errors;
        EXPECT_EQ(ClientProcess::runInstanceMessage(row.arguments, shell, &errors), row.exitCode)
            << errors.toStdString();
        if (row.says.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        } else {
            EXPECT_TRUE(errors.contains(row.says)) << errors.toStdString();
        }
    }
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    EXPECT_TRUE(client.output().contains("Single app message: installer_quit.")) << client.output().toStdString();
}

// The library is left out of a copied program folder, so the folder of the build stays as it is
// for other tests. The client is expected to end with code 0, not with an error code, and to
// explain itself in the log.
TEST_F(NimbraProgramTest, WithoutTheAccountSdkLibraryTheClientEndsWithoutAWindow) {
    // A copy of the program folder that lacks the account SDK library.
    const QString folder = homePath() + "/bin";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bin = QFileInfo(QString::fromLatin1(NIMBRA_PROGRAM)).absolutePath();
    for (const char* file : {"Nimbra", "libstarwick.so", "libcorvell.so", "libplatform_display.so", "deployment.ini"}) {
        ASSERT_TRUE(QFile::copy(bin + "/" + file, folder + "/" + file)) << file;
    }
    // Guards the premise: if the library were in the folder, the client would run on and the wait
    // for its exit would fail for a misleading reason.
    ASSERT_FALSE(QFileInfo::exists(folder + "/libOstrelSDK.so"));

    ClientProcess client(folder + "/Nimbra");
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    const QStringList messages = logMessages(ClientProcess::logText());
    const int failed = messages.indexOf("Ostrel sdk setup failed.");
    EXPECT_GT(messages.indexOf("ostrel sdk load failed."), 3);
    // The line before already proved that the load failure was logged, so this comparison can't
    // pass merely because an index is -1.
    EXPECT_GT(failed, messages.indexOf("ostrel sdk load failed."));
    EXPECT_EQ(messages.last(), kLogEnd);
    EXPECT_FALSE(messages.contains("Start first business."));
}

TEST_F(NimbraProgramTest, InstallerQuitWhileTheDebugToolHoldsStartUpEndsTheClient) {
    // The record is seeded with one entry from a minute ago and compared byte by byte at the end,
    // which shows that a client ended during the hold leaves the file as it found it.
    const QByteArray earlier = QByteArray(R"({"OneHourShownTimes": [)") +
                               QByteArray::number(QDateTime::currentSecsSinceEpoch() - 60) + "]}";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(badNetworkRecord()).absolutePath()));
    QFile record(badNetworkRecord());
    ASSERT_TRUE(record.open(QIODevice::WriteOnly) && record.write(earlier) == earlier.size());
    // Closing writes the buffered bytes out before the client starts, and lets the same object be
    // opened for reading later.
    record.close();

    ClientProcess client(QString::fromLatin1(NIMBRA_PROGRAM), {"--debugger", "4242", "--pause"});
    ASSERT_TRUE(client.waitForStdout("Started at 127.0.0.1:")) << client.output().toStdString();
    // The port is known only from the client's own output, so it is read back from the line
    // awaited above.
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral(R"(Started at 127\.0\.0\.1:(\d+))")).match(client.output());
    ASSERT_TRUE(port.hasMatch());
    QTcpSocket tool;
    tool.connectToHost(QStringLiteral("127.0.0.1"), port.captured(1).toUShort());
    ASSERT_TRUE(tool.waitForConnected(ClientProcess::kWaitMs));
    // The quit is sent only after the client has noticed the tool, so that it arrives during the
    // hold and not before it.
    ASSERT_TRUE(client.waitForStdout("Client connected.")) << client.output().toStdString();

    EXPECT_EQ(ClientProcess::sendInstanceMessage("installer_quit"), 0);
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();
    EXPECT_TRUE(client.output().contains("Request exit app code is 0.")) << client.output().toStdString();
    EXPECT_FALSE(client.output().contains("Start first business."));
    EXPECT_FALSE(ClientProcess::logText().contains("Start first business."));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), earlier);
}

TEST_F(NimbraProgramTest, RestartEndsThisProcessAndStartsTheSameProgramWithoutArguments) {
    ClientProcess client(QString::fromLatin1(NIMBRA_RESTART_PROBE), {"--restart-when-started"});
    ASSERT_TRUE(client.finishedWith(0)) << client.output().toStdString();

    // The successor writes into the same log; it is the same program, started with no argument.
    QStringList pids;
    // Both processes append to one log, so the first id belongs to the process that ended and the
    // second to its successor. The successor isn't a child of this test, so polling the log
    // replaces waiting for the process.
    ASSERT_TRUE(eventually([&] {
        pids = pidsOf(ClientProcess::logText(), "Start first business.");
        return pids.size() == 2;
    })) << ClientProcess::logText().toStdString();
    EXPECT_NE(pids[0], pids[1]);
    QFile commandLine("/proc/" + pids[1] + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    // Linux ends each argument in this file with a zero byte, so a lone program path splits into
    // the path and an empty part. Two parts, the second empty, therefore still mean no argument.
    const QList<QByteArray> arguments = commandLine.readAll().split('\0');
    // Canonical paths are compared, since the successor may have been started under another
    // spelling of the same path or through a symbolic link.
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(arguments.value(0))).canonicalFilePath(),
              QFileInfo(QString::fromLatin1(NIMBRA_RESTART_PROBE)).canonicalFilePath());
    EXPECT_TRUE(arguments.size() == 1 || (arguments.size() == 2 && arguments[1].isEmpty()));

    EXPECT_EQ(ClientProcess::sendInstanceMessage("installer_quit"), 0);
    // One closing line came from the first process and the second comes from its successor, whose
    // exit code this test cannot collect.
    EXPECT_TRUE(eventually([] { return ClientProcess::logText().count(kLogEnd) == 2; }));
}

}  // namespace
