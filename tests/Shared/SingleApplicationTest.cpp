/*
 * Starts real child processes that share an id and follows their output to see which one holds it,
 * who hands over to whom, and what happens after a kill or a release. Each Probe owns one process
 * and collects its output lines. The order matters: a test waits for the first probe's "instance
 * same" before it starts the next, or the two would race for the id.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <memory>

#include "App/QtSingleApplication.h"
#include "TempHome.h"

namespace {

// The limit applies to a single wait, so waitForLine() can take longer in total while output keeps
// coming.
constexpr int kWaitMs = 15000;

class Probe {
public:
    // start() does not report failure here; a program that cannot run shows up as a false
    // waitForLine(). Separate channels keep error output out of the line matching.
    explicit Probe(const QString& id, const QStringList& options = {}) {
        process_.setProgram(SINGLE_INSTANCE_PROBE);
        process_.setArguments(QStringList{id} + options);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    // Waits until stdout holds the line; false when the process ends or the wait times out first.
    bool waitForLine(const QByteArray& line) {
        // Lines are kept and not consumed, so one that arrived during an earlier wait is still
        // found. For the same reason, waiting twice for equal lines does not prove two of them.
        while (!lines_.contains(line)) {
            if (process_.canReadLine()) {
                lines_.append(process_.readLine().trimmed());
                continue;
            }
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs)) {
                lines_ += process_.readAllStandardOutput().trimmed().split('\n');
                return lines_.contains(line);
            }
        }
        return true;
    }
    bool finishedWithZero() {
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        return process_.waitForFinished(kWaitMs) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    void killHard() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    // Reading the error output empties it, so a second call returns only what came later; it is
    // also why process_ is mutable.
    QByteArray log() const { return lines_.join('\n') + "\n" + process_.readAllStandardError(); }

private:
    mutable QProcess process_;
    QList<QByteArray> lines_;
};

class SingleApplicationTest : public TestSupport::TempHomeTest {
protected:
    QString uniqueId() const { return "Ostrel_Nimbra_" + QUuid::createUuid().toString(QUuid::Id128); }
};

TEST_F(SingleApplicationTest, SecondStartHandsOverAndAKilledInstanceDoesNotBlock) {
    const QString id = uniqueId();
    auto first = std::make_unique<Probe>(id);
    ASSERT_TRUE(first->waitForLine("instance same")) << first->log().constData();

    Probe second(id);
    EXPECT_TRUE(second.waitForLine("second")) << second.log().constData();
    EXPECT_TRUE(second.finishedWithZero());
    EXPECT_TRUE(first->waitForLine("message:raise_window_noop")) << first->log().constData();

    // Killed without clean-up: its socket file stays behind.
    first->killHard();
    EXPECT_TRUE(QFileInfo::exists(QtSingleApplication::socketPathFor(id)));
    Probe successor(id);
    ASSERT_TRUE(successor.waitForLine("instance same")) << successor.log().constData();
    // A further start proves that the successor really listens on the id and did not just start
    // beside the stale socket file.
    Probe another(id);
    EXPECT_TRUE(another.waitForLine("second")) << another.log().constData();
    EXPECT_TRUE(another.finishedWithZero());
    EXPECT_TRUE(successor.waitForLine("message:raise_window_noop")) << successor.log().constData();
}

TEST_F(SingleApplicationTest, ReleasedInstanceLetsASuccessorTakeOverWhileItStillRuns) {
    const QString id = uniqueId();
    Probe first(id, {"--release-on-message"});
    ASSERT_TRUE(first.waitForLine("instance same")) << first.log().constData();
    Probe second(id);
    EXPECT_TRUE(second.finishedWithZero());
    // Without this wait the successor could start while the first instance still holds the id.
    ASSERT_TRUE(first.waitForLine("released")) << first.log().constData();

    Probe successor(id);
    EXPECT_TRUE(successor.waitForLine("instance same")) << successor.log().constData();
}

TEST_F(SingleApplicationTest, EmptyIdRunsEveryStart) {
    // Braces are needed: with round brackets this would declare a function.
    Probe a{QString()};
    Probe b{QString()};
    EXPECT_TRUE(a.waitForLine("instance same")) << a.log().constData();
    EXPECT_TRUE(b.waitForLine("instance same")) << b.log().constData();
}

TEST_F(SingleApplicationTest, SocketIsReachableOnlyByItsOwner) {
    const QString id = uniqueId();
    Probe first(id);
    ASSERT_TRUE(first.waitForLine("instance same")) << first.log().constData();
    const QFileInfo socket(QtSingleApplication::socketPathFor(id));
    EXPECT_TRUE(socket.absolutePath().startsWith(home().runtimeDir()));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(socket.permissions() & others, 0) << std::oct << int(socket.permissions());
}

TEST(SingleApplication, DistinctIdsGetDistinctSocketsWithSafeNames) {
    const QString a = QtSingleApplication::socketPathFor("Ostrel_Nimbra");
    // Replacing the slash by an underscore alone would give both ids the same name, so the paths
    // must differ in some further way.
    const QString b = QtSingleApplication::socketPathFor("Ostrel/Nimbra");
    EXPECT_NE(a, b);
    EXPECT_FALSE(QFileInfo(b).fileName().contains('/'));
    EXPECT_EQ(QFileInfo(b).absolutePath(), QFileInfo(a).absolutePath());
}

}  // namespace
