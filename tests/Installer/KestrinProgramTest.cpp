/*
 * Starts the built installer as a separate process and checks that a second start gives way to the
 * first and that a later run adds to the log. start() waits for the program's first line of
 * output, waitForInitLines() polls the log file, and stop() ends the process.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "TempHome.h"

namespace {

const QString kImage = QStringLiteral(NIMBRA_BINARY_DIR "/installer/Kestrin_setup");
constexpr int kWaitMs = 15000;

class KestrinProgramTest : public TestSupport::TempHomeTest {
protected:
    // Starts the shipped image on the offscreen platform; returns once its single instance answers
    // (the --info line is printed after the application exists).
    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        // The copy is made at each start, so variables set in this process by then are passed on
        // to the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(environment);
        process->start(kImage, {"--info"});
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        QByteArray out;
        // waitForReadyRead() also returns false when the process ends, so a program that dies
        // early does not use up the whole wait.
        while (!out.contains('\n') && process->waitForReadyRead(kWaitMs)) {
            out += process->readAllStandardOutput();
        }
        EXPECT_TRUE(out.startsWith("AppId=")) << out.constData() << process->readAllStandardError().constData();
        return process;
    }
    QStringList initLines() {
        QFile log(home().dataHome() + "/NimbraInstaller/installer.log");
        if (!log.open(QIODevice::ReadOnly)) {
            // A log that is not there yet counts as no lines, which lets the polling go on.
            return {};
        }
        // Static because polling comes here every 20 ms and the pattern needs compiling just once.
        static const QRegularExpression line(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[Info\] Kestrin_setup init success$)"));
        QStringList found;
        for (const QString& l : QString::fromLocal8Bit(log.readAll()).split('\n')) {
            if (line.match(l).hasMatch()) {
                found << l;
            }
        }
        return found;
    }
    // The log is written by another process: looked at until it shows count lines, within a bound.
    bool waitForInitLines(int count) {
        QDeadlineTimer deadline(kWaitMs);
        while (initLines().size() < count) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }
    static void stop(QProcess* process) {
        process->terminate();
        // Asks the program to quit first and kills it if it has not ended in time. The second wait
        // lets the process finish before its QProcess is destroyed.
        if (!process->waitForFinished(kWaitMs)) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }
};

TEST_F(KestrinProgramTest, OneInstanceRunsAndEveryRunAppendsToTheLog) {
    auto first = start();
    ASSERT_TRUE(waitForInitLines(1));

    QProcess second;
    second.start(kImage, QStringList());
    ASSERT_TRUE(second.waitForFinished(5000)) << "a second start ends within 5 seconds";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(initLines().size(), 1) << "the second start opens no window of its own";
    // The first instance must be gone before the next start, or that one would end like the second
    // and add no line.
    stop(first.get());

    auto again = start();
    EXPECT_TRUE(waitForInitLines(2));
    stop(again.get());
}

}  // namespace
