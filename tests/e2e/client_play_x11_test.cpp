// The client program under Xvfb against the service simulator and the in-process node: the account
// SDK stand-in signs in, the driver presses start, the dispatch names the node, the game window
// opens and shows the node's picture.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "ClientProcess.h"
#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"
#include "media.h"
#include "node_sim.h"
#include "window_pixels.h"

#include <X11/Xlib.h>

namespace {

namespace media = nodesim::media;
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Polls a condition of another process, bounded in real time.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

class ClientPlay : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        // The window belongs to another process: until it is mapped on the screen a read fails and
        // is tried again.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        TempHomeTest::SetUp();
        home().seedReturningPlayer();
        HttpTest::clearProxyEnvironment();
        nodesim::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.fps = 25;
        options.codec = nodesim::CodecOption::H264;
        std::string error;
        int exitCode = 0;
        node = nodesim::NodeSim::start(options, error, exitCode);
        ASSERT_TRUE(node) << error;
        const QString shipped = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
        const QString nodeAddress = QStringLiteral("127.0.0.1:%1:%2").arg(node->port()).arg(node->udpPort());
        ASSERT_TRUE(simulator.start(QByteArray(), {"--deployment", shipped, "--node", nodeAddress}))
            << simulator.errorOutput().toStdString();
        QFile source(shipped);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray text = source.readAll().replace("http://127.0.0.1:18080/", simulator.url().toUtf8());
        text += QStringLiteral("\n[core]\nBANDWIDTH_TEST_HOST=127.0.0.1:%1\nCLOUD_LOG_FILE=%2/cloud-log.jsonl\n")
                    .arg(node->httpPort())
                    .arg(homePath())
                    .toUtf8();
        deployment = std::make_unique<HttpTest::DeploymentFile>(text);
        // The player's earlier choices, which the launcher's dialogs would ask for.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               QStringLiteral("/VeyraNimbra/config");
        QDir().mkpath(config);
        QFile settings(config + QStringLiteral("/config.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[GAMEWINDOW]\ngame_window_size=@Size(1280 720)\ngame_window_exclusive_fullscreen=false\n"
                       "[HOME]\ndisplay_cost_tips=false\n");
        settings.close();
        qputenv("NIMBRA_TEST_DRIVER", "1");
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    void TearDown() override {
        if (node) {
            ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit"));
        }
        client.reset();
        qunsetenv("NIMBRA_TEST_DRIVER");
        qunsetenv("QT_QPA_PLATFORM");
        deployment.reset();
        node.reset();
        if (std::getenv("DISPLAY") != nullptr) {
            TempHomeTest::TearDown();
        }
    }

    int recordsOf(const std::string& kind, int cmd) const {
        int count = 0;
        for (const nodesim::Record& record : node->records()) {
            count += record.kind == kind && (cmd < 0 || record.cmd == cmd);
        }
        return count;
    }

    std::unique_ptr<nodesim::NodeSim> node;
    ServiceSimProcess simulator;
    std::unique_ptr<HttpTest::DeploymentFile> deployment;
    std::unique_ptr<ClientProcess> client;
    bool signedIn = false;
};

TEST_F(ClientPlay, TheDriversStartOpensTheGameWindowWithTheNodesPicture) {
    client = std::make_unique<ClientProcess>();
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Business runner start BusinessOperator: SelfUpdateRunner.")))
        << client->standardError().toStdString();
    // The account SDK's stand-in signs in at once; start is pressed once the service has the login.
    ASSERT_TRUE(eventually([&] {
        for (const QJsonObject& request : simulator.takeRequests()) {
            signedIn = signedIn || request.value(QStringLiteral("path")).toString().endsWith("/gamer/api/login");
        }
        return signedIn;
    })) << client->standardError().toStdString();
    QThread::msleep(500);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Received first frame.")))
        << client->standardError().toStdString();
    const QRegularExpressionMatch handle =
        QRegularExpression(QStringLiteral("Start game in window 0x([0-9a-f]+)\\.")).match(client->standardError());
    ASSERT_TRUE(handle.hasMatch());
    const unsigned long window = handle.captured(1).toULong(nullptr, 16);
    EXPECT_EQ(recordsOf("control", 20001), 1);

    // Two reads of the window: the bars, and a frame number that has grown in between.
    std::vector<uint32_t> last;
    std::vector<uint32_t> unreadable;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> numbers;
    int barError = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (numbers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(100);
        std::vector<uint32_t> pixels = windowPixels(window, &width, &height);
        if (pixels.empty()) {
            continue;
        }
        media::BgrxView view{reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height};
        const std::optional<uint32_t> number = media::readFrameNumber(view, kWidth, kHeight);
        if (!number) {
            unreadable = std::move(pixels);
            continue;
        }
        barError = media::barError(media::sampleBars(view, kWidth, kHeight), media::ColourMatrix::Bt601Limited);
        last = std::move(pixels);
        if (numbers.empty() || *number != numbers.back()) {
            numbers.push_back(*number);
        }
    }
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    if (!last.empty()) {
        QImage(reinterpret_cast<const uchar*>(last.data()), width, height, width * 4, QImage::Format_RGB32)
            .save(folder + "/nimbra-client-game-window.png");
    } else if (!unreadable.empty()) {
        // Kept for a look at what covered the picture.
        QImage(reinterpret_cast<const uchar*>(unreadable.data()), width, height, width * 4, QImage::Format_RGB32)
            .save(folder + "/nimbra-client-game-window-bad.png");
    }
    ASSERT_EQ(numbers.size(), 2u) << "no readable picture in the game window " << std::hex << window << "\n"
                                  << client->standardError().right(3000).toStdString();
    EXPECT_GT(numbers[1], numbers[0]);
    EXPECT_LE(barError, 16);

    // The quit ends the session at the node and the client.
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit")), 0);
    EXPECT_TRUE(client->finishedWith(0)) << client->standardError().toStdString();
}

TEST_F(ClientPlay, AClientStartedWithoutTheDriverSwitchIgnoresTheDriverMessage) {
    qunsetenv("NIMBRA_TEST_DRIVER");
    client = std::make_unique<ClientProcess>();
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Business runner start BusinessOperator: SelfUpdateRunner.")))
        << client->standardError().toStdString();
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Driver message ignored: this client takes no driver.")));
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit")), 0);
    EXPECT_TRUE(client->finishedWith(0));
    EXPECT_EQ(recordsOf("connection", -1), 0);
    EXPECT_FALSE(client->standardError().contains(QStringLiteral("StartGameRunner")));
}

}  // namespace
