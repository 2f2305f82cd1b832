/*
 * Starts a probe program that holds an application id, then builds a QtLocalPeer on the same id
 * and checks that it counts as a client and can deliver a message. The probe answers through its
 * standard output, so the test waits for a printed line after each step that the other process has
 * to finish.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

#include "TempHome.h"
#include "singleapp/QtLocalPeer.h"

namespace {

constexpr int kWaitMs = 15000;

// Reads the probe's lines until one equals line.
bool waitForLine(QProcess& process, const QByteArray& line) {
    // Lines read before the match are dropped on return, so callers must wait for lines in the
    // order the probe prints them.
    QList<QByteArray> lines;
    while (!lines.contains(line)) {
        if (process.canReadLine()) {
            lines.append(process.readLine().trimmed());
            continue;
        }
        // Reached when no full line is buffered, so output left by an ended process is still read
        // first. The time limit applies to one wait and starts again whenever data arrives.
        if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(kWaitMs)) {
            return false;
        }
    }
    return true;
}

class LocalPeerTest : public TestSupport::TempHomeTest {};

TEST_F(LocalPeerTest, APeerTellsAHeldIdAndDeliversToItsHolder) {
    const QString id = "Ostrel_Nimbra_" + QUuid::createUuid().toString(QUuid::Id128);
    QProcess holder;
    holder.start(SINGLE_INSTANCE_PROBE, {id});
    ASSERT_TRUE(waitForLine(holder, "instance same")) << holder.readAllStandardError().constData();

    QtLocalPeer peer(nullptr, id);
    EXPECT_EQ(peer.applicationId(), id);
    EXPECT_TRUE(peer.isClient());
    EXPECT_TRUE(peer.sendMessage("installer_quit", 250));
    EXPECT_TRUE(waitForLine(holder, "message:installer_quit"));
    EXPECT_TRUE(peer.isClient()) << "probing never takes the id";

    holder.kill();
    holder.waitForFinished(kWaitMs);
    QtLocalPeer free(nullptr, "Ostrel_Free_" + QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_FALSE(free.isClient());
    EXPECT_FALSE(free.sendMessage("installer_quit", 250));
}

}  // namespace
