// The client program under Xvfb against the service simulator and the in-process node: the player
// signs in on the account SDK's password page (xdotool types the demo account's password), the driver
// presses start, the dispatch names the node, the game window opens and shows the node's picture.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
// The demo account of tools/service-sim/scenarios/demo-account.json.
constexpr char kDemoPhone[] = "13800000000";
constexpr char kDemoPassword[] = "veyra-demo-1";
// The password field's middle in the launcher window: the 448 x 400 page centred in 1080 x 620.
constexpr int kPasswordFieldX = 540;
constexpr int kPasswordFieldY = 278;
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

std::string codecName(nodesim::CodecOption codec) {
    switch (codec) {
    case nodesim::CodecOption::H264: return "H264";
    case nodesim::CodecOption::H265: return "H265";
    default: return "Default";
    }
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
        home().seedReturningPlayer(QString::fromLatin1(kDemoPhone));
        HttpTest::clearProxyEnvironment();
        nodesim::Options options;
        options.pattern = nodesim::PatternOption::Still;  // the tests compare pixels
        options.width = kWidth;
        options.height = kHeight;
        options.fps = 25;
        options.codec = codec();
        std::string error;
        int exitCode = 0;
        node = nodesim::NodeSim::start(options, error, exitCode);
        ASSERT_TRUE(node) << error;
        const QString shipped = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
        const QString nodeAddress = QStringLiteral("127.0.0.1:%1:%2").arg(node->port()).arg(node->udpPort());
        ASSERT_TRUE(simulator.start(scenario(), {"--deployment", shipped, "--node", nodeAddress, "--scenario",
                                                 QStringLiteral(NIMBRA_SOURCE_DIR "/tools/service-sim/scenarios/demo-account.json")}))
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
        // The first-use guide is done: its mask would cover the picture read back.
        settings.write("[GAMEWINDOW]\ngame_window_size=@Size(1280 720)\ngame_window_exclusive_fullscreen=false\n"
                       "hover_board_guide_visible=false\n"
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

    virtual QByteArray scenario() const { return QByteArray(); }
    // The node's codec option: its default, as the demo starts it.
    virtual nodesim::CodecOption codec() const { return nodesim::CodecOption::Auto; }

    // The password page comes up over the launcher window with the demo account and the focus in
    // the password field; the player clicks there, types the password and presses Return.
    void signInThroughThePage() {
        ASSERT_TRUE(client->waitForStderr(QStringLiteral("Start invoke login.")))
            << client->standardError().toStdString();
        QString window;
        ASSERT_TRUE(eventually([&] {
            window = xdotool({"search", "--onlyvisible", "--pid", QString::number(client->processId()), "--name",
                              QStringLiteral("云·Veyra")})
                         .section('\n', 0, 0);
            return !window.isEmpty();
        })) << client->standardError().toStdString();
        QThread::msleep(1000);  // the page's show and paint
        QMap<QString, int> geometry;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
            geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        }
        // The page is centred in the 1080 x 620 window; its password field's middle, scaled.
        const int x = geometry["X"] + kPasswordFieldX * geometry["WIDTH"] / 1080;
        const int y = geometry["Y"] + kPasswordFieldY * geometry["HEIGHT"] / 620;
        // "type" takes every argument after it as text: Return is a command of its own.
        xdotool({"mousemove", QString::number(x), QString::number(y), "click", "1", "type", "--delay", "30",
                 QString::fromLatin1(kDemoPassword)});
        xdotool({"key", "Return"});
        signInTrace = QStringLiteral("window %1 at %2,%3 %4x%5, clicked %6,%7")
                          .arg(window)
                          .arg(geometry["X"])
                          .arg(geometry["Y"])
                          .arg(geometry["WIDTH"])
                          .arg(geometry["HEIGHT"])
                          .arg(x)
                          .arg(y);
    }
    QString signInTrace;
    static QString xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000)) {
            tool.kill();
            tool.waitForFinished();
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // Signs in on the page and waits until the service has the login; the driver's start is taken
    // from then on.
    void waitForSignIn() {
        signInThroughThePage();
        ASSERT_TRUE(eventually([&] {
            for (const QJsonObject& request : simulator.takeRequests()) {
                seen << request;
                signedIn = signedIn || request.value(QStringLiteral("path")).toString().endsWith("/gamer/api/login");
            }
            return signedIn;
        })) << signInTrace.toStdString() << "\n" << client->standardError().right(2000).toStdString();
    }
    // Every request the simulator has recorded so far.
    QList<QJsonObject> requests() {
        seen += simulator.takeRequests();
        return seen;
    }
    int requestsTo(const QString& pathEnd) {
        int count = 0;
        for (const QJsonObject& request : requests()) {
            count += request.value(QStringLiteral("path")).toString().endsWith(pathEnd);
        }
        return count;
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
    QList<QJsonObject> seen;
};

// The values of every member whose name holds "token", anywhere in the JSON value.
void collectTokens(const QJsonValue& value, QStringList* out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().contains(QStringLiteral("token"), Qt::CaseInsensitive) && it.value().isString() &&
                !it.value().toString().isEmpty()) {
                *out << it.value().toString();
            }
            collectTokens(it.value(), out);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            collectTokens(item, out);
        }
    }
}

// Where the text holds the token: in clear, or inside a run of 16 or more Base64 characters that
// decodes to a text holding it (read from each of its first four characters, both alphabets).
QString tokenFoundIn(const QString& text, const QString& token) {
    if (text.contains(token)) {
        return QStringLiteral("in clear");
    }
    const QByteArray wanted = token.toUtf8();
    static const QRegularExpression run(QStringLiteral("[A-Za-z0-9+/_-]{16,}={0,2}"));
    auto found = run.globalMatch(text);
    while (found.hasNext()) {
        const QByteArray candidate = found.next().captured(0).toLatin1();
        for (int from = 0; from < 4; ++from) {
            for (auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
                if (QByteArray::fromBase64(candidate.mid(from), alphabet).contains(wanted)) {
                    return QStringLiteral("inside ") + QString::fromLatin1(candidate.left(40));
                }
            }
        }
    }
    return QString();
}

// The node started with each codec option: the client's hello offers only what the stand-in's adapter
// presents (H.265 is on the block list for its unknown vendor), the node streams that, and it plays.
class ClientPlayWithCodec : public ClientPlay, public ::testing::WithParamInterface<nodesim::CodecOption> {
protected:
    nodesim::CodecOption codec() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(NodeCodecs, ClientPlayWithCodec,
                         ::testing::Values(nodesim::CodecOption::Auto, nodesim::CodecOption::H264,
                                           nodesim::CodecOption::H265),
                         [](const ::testing::TestParamInfo<nodesim::CodecOption>& info) {
                             return codecName(info.param);
                         });

TEST_P(ClientPlayWithCodec, TheDriversStartOpensTheGameWindowWithTheNodesPicture) {
    client = std::make_unique<ClientProcess>();
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Business runner start BusinessOperator: SelfUpdateRunner.")))
        << client->standardError().toStdString();
    // Start is pressed once the service has the login.
    waitForSignIn();
    // The password went to the account service, masked in its record, before the player service's login.
    int passwordAt = -1;
    int loginAt = -1;
    for (int i = 0; i < seen.size(); ++i) {
        const QString path = seen[i].value(QStringLiteral("path")).toString();
        if (path.endsWith(QStringLiteral("/account/sdk/api/loginByPassword")) && passwordAt < 0) {
            passwordAt = i;
            EXPECT_EQ(QJsonDocument::fromJson(seen[i].value(QStringLiteral("body")).toString().toUtf8())
                          .object()
                          .value(QStringLiteral("password"))
                          .toString(),
                      QStringLiteral("***"));
        } else if (path.endsWith(QStringLiteral("/gamer/api/login")) && loginAt < 0) {
            loginAt = i;
        }
    }
    EXPECT_GE(passwordAt, 0);
    EXPECT_LT(passwordAt, loginAt);
    QThread::msleep(500);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Received first frame.")))
        << client->standardError().toStdString();
    const QRegularExpressionMatch handle =
        QRegularExpression(QStringLiteral("Start game in window 0x([0-9a-f]+)\\.")).match(client->standardError());
    ASSERT_TRUE(handle.hasMatch());
    const unsigned long window = handle.captured(1).toULong(nullptr, 16);
    EXPECT_EQ(recordsOf("control", 20001), 1);
    std::vector<std::string> hellos;
    for (const nodesim::Record& record : node->records()) {
        if (record.kind == "connection" && record.message.find("\"hello\"") != std::string::npos) {
            hellos.push_back(record.message);
        }
    }
    // A connection of the start, or more when the core tries again.
    ASSERT_FALSE(hellos.empty());
    for (const std::string& hello : hellos) {
        EXPECT_NE(hello.find("\"h265_allowed\":false"), std::string::npos) << hello;
    }
    EXPECT_TRUE(client->standardError().contains(QStringLiteral("offers h264.")))
        << "the core's log names the offer";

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
            .save(folder + "/nimbra-client-game-window-" + QString::fromStdString(codecName(codec())) +
                  ".png");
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

namespace {

constexpr char kDispatchPath[] = "/dispatcher/api/paasDispatch";

// A second press once ran a second whole start chain: two dispatches, two sessions on the node.
TEST_F(ClientPlay, TwoStartPressesApartDispatchOneSessionAndRefuseTheSecond) {
    client = std::make_unique<ClientProcess>();
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Business runner start BusinessOperator: SelfUpdateRunner.")))
        << client->standardError().toStdString();
    waitForSignIn();
    QThread::msleep(500);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    QThread::msleep(350);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Received first frame.")))
        << client->standardError().toStdString();
    // The second press met the self-update check, the chain or the session of the first.
    const QRegularExpression refusal(QStringLiteral(
        "Start game refused, the start game chain is running\\.|Start game refused, a game session is live\\.|"
        "Check self update runner is running, opportunity: StartGame\\."));
    ASSERT_TRUE(eventually([&] { return client->standardError().contains(refusal); }))
        << client->standardError().toStdString();
    EXPECT_EQ(client->standardError().count(refusal), 1);
    EXPECT_EQ(requestsTo(kDispatchPath), 1);
    EXPECT_EQ(client->standardError().count(QRegularExpression(QStringLiteral("Start game in window 0x"))), 1);
    EXPECT_EQ(client->standardError().count(QStringLiteral("Launch game window.")), 1);
    EXPECT_EQ(recordsOf("control", 20001), 1);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit")), 0);
    EXPECT_TRUE(client->finishedWith(0)) << client->standardError().toStdString();
    EXPECT_EQ(requestsTo(kDispatchPath), 1);
    EXPECT_EQ(recordsOf("control", 20001), 1);
}

// The dispatch item in sdk_param holds the session's game token; it once reached the Kibana batches
// inside the HTTP layer's record of the dispatch reply.
TEST_F(ClientPlay, APlayLeavesNoGameTokenInTheTelemetryFilesOrBatches) {
    client = std::make_unique<ClientProcess>();
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Business runner start BusinessOperator: SelfUpdateRunner.")))
        << client->standardError().toStdString();
    waitForSignIn();
    QThread::msleep(500);
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("driver_start_game")), 0);
    ASSERT_TRUE(client->waitForStderr(QStringLiteral("Received first frame.")))
        << client->standardError().toStdString();
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit")), 0);
    EXPECT_TRUE(client->finishedWith(0)) << client->standardError().toStdString();

    // The token as the node received it.
    QStringList tokens;
    for (const nodesim::Record& record : node->records()) {
        if (record.kind == "control" && record.cmd == 20001) {
            collectTokens(QJsonDocument::fromJson(QByteArray::fromStdString(record.message)).object(), &tokens);
        }
    }
    ASSERT_FALSE(tokens.isEmpty()) << "no game token in the connect request";
    const QString token = tokens.first();
    ASSERT_GE(token.size(), 16);

    // The telemetry files (the account SDK's telemetry keeps its records in the data folder) and
    // whatever reached the simulator's telemetry endpoints.
    QStringList texts;
    for (const QJsonObject& line : simulator.takeTelemetry()) {
        texts << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDirIterator files(data + QStringLiteral("/VeyraNimbra"), {QStringLiteral("*.jsonl")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            texts << QString::fromUtf8(file.readAll());
        }
    }
    QFile cloudLog(homePath() + QStringLiteral("/cloud-log.jsonl"));
    if (cloudLog.open(QIODevice::ReadOnly)) {
        texts << QString::fromUtf8(cloudLog.readAll());
    }
    // The record of the dispatch reply is among them, so the leak it once was is looked at.
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("paasDispatch"))) << texts.join('\n').left(3000).toStdString();
    for (const QString& text : texts) {
        const QString where = tokenFoundIn(text, token);
        EXPECT_TRUE(where.isEmpty()) << where.toStdString() << ": " << text.left(600).toStdString();
    }

    // Each signed upload carries each header once, and its signature holds for what arrived.
    QByteArray secret;
    QFile shipped(QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    for (const QByteArray& line : shipped.readAll().split('\n')) {
        if (line.startsWith("EVENT_REPORT_SIGN_SECRET=")) {
            secret = line.mid(int(std::strlen("EVENT_REPORT_SIGN_SECRET="))).trimmed();
        }
    }
    ASSERT_FALSE(secret.isEmpty());
    int uploads = 0;
    for (const QJsonObject& request : requests()) {
        if (!request.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/nimbra/dataUpload"))) {
            continue;
        }
        ++uploads;
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QStringList lowered;
        QMap<QString, QString> byName;
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            lowered << it.key().toLower();
            byName[it.key().toLower()] = it.value().toString();
            // The record joins a repeated header's values with ", ".
            EXPECT_FALSE(it.value().toString().contains(QStringLiteral(", "))) << it.key().toStdString();
        }
        EXPECT_EQ(lowered.removeDuplicates(), 0) << lowered.join(',').toStdString();
        EXPECT_EQ(byName.value("content-type"), QStringLiteral("application/json"));
        const QByteArray body = request.value(QStringLiteral("body")).toString().toUtf8();
        const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
        EXPECT_EQ(byName.value("content-md5").toLatin1(), md5);
        const QByteArray signedText = "POST\n" + md5 + "\napplication/json\n" + byName.value("date").toUtf8() +
                                      "\n" + byName.value("cms-signature").toUtf8() + "\n" + secret;
        EXPECT_EQ(byName.value("authorization").toLatin1(),
                  QCryptographicHash::hash(signedText, QCryptographicHash::Sha1).toHex());
    }
    // With the account SDK's telemetry in use no upload of the client's own may come; each that
    // does is looked at.
    RecordProperty("signed_uploads", uploads);
}

// A notification list of entries without id once ran the stack out at every sign-in.
class ClientWithNotificationsWithoutId : public ClientPlay {
protected:
    static constexpr int kCount = 200000;
    QByteArray scenario() const override {
        QByteArray list;
        list.reserve(kCount * 3);
        for (int i = 0; i < kCount; ++i) {
            list += i == 0 ? "{}" : ",{}";
        }
        const QByteArray body = R"({"retcode": 0, "message": "", "data": {"list": [)" + list + "]}}";
        QJsonObject step{{"body", QString::fromLatin1(body)}};
        QJsonObject routes{{"bz6w_nq_cn/gamer/api/listNotifications", step}};
        return QJsonDocument(QJsonObject{{"routes", routes}}).toJson(QJsonDocument::Compact);
    }
};

TEST_F(ClientWithNotificationsWithoutId, TheClientSignsInSkipsThemWithOneLineAndStaysUp) {
    client = std::make_unique<ClientProcess>();
    waitForSignIn();
    const QString line = QStringLiteral("Skip %1 popup notifications without id.").arg(kCount);
    ASSERT_TRUE(client->waitForStderr(line)) << client->standardError().right(3000).toStdString();
    // Still up: it answers the quit.
    ASSERT_EQ(ClientProcess::sendInstanceMessage(QStringLiteral("installer_quit")), 0);
    EXPECT_TRUE(client->finishedWith(0)) << client->standardError().right(3000).toStdString();
    // Each refresh of the list skips them all in one line.
    const QString log = client->standardError();
    EXPECT_EQ(log.count(QStringLiteral("popup notifications without id.")), log.count(line));
    EXPECT_EQ(log.count(QStringLiteral("Skip popup notification")), 0);
    const QDir dumps(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/VeyraNimbra/CrashDumps"));
    EXPECT_TRUE(dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty())
        << dumps.entryList(QDir::Files).join(',').toStdString();
}

}  // namespace
