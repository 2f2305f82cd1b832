/*
 * Drives Debug::RemoteDebuggerServer over real local sockets, with a fake debug tool at the other
 * end. The server takes a window handle from its arguments and sends its address to the local
 * socket named after that handle; the tool connects back over TCP, reads the greeting and sends
 * encrypted command lines. The tool lives in its own thread because parsing the arguments holds
 * the test thread until the tool has connected or a timeout passes. Commands arrive
 * asynchronously, so the tests turn the event loop until a state shows, or send a marker command
 * and wait for its value.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Config/ConfigHeader.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Logging/DailyFileSink.h"
#include "Logging/Logging.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "win/copy_data.h"

namespace {

// Unlike the commands, the greeting travels as plain JSON lines. greeted() waits for this many
// bytes, so a change in length here also changes when the tests go on.
const QByteArray kGreeting = R"({"cmd":1001,"data":"3.6.1.743"})"
                             "\n"
                             R"({"cmd":1002,"data":false})"
                             "\n";

// What the debug tool sends: Base64 of AES-128-ECB ciphertext, PKCS#7-padded unless told otherwise.
QByteArray encipher(const QByteArray& plain, const QByteArray& key, bool pad = true) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()), nullptr);
    // With padding off, the input must fill whole 16-byte blocks, or the final step fails and adds
    // nothing.
    EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough for any input.
    QByteArray out(plain.size() + 32, '\0');
    int n = 0;
    int tail = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    // For a 20-byte command the update writes one block (n = 16) and the final step the padded
    // rest (tail = 16), which leaves 32 bytes.
    out.resize(n + tail);
    return out.toBase64();
}

// The line end stays outside the cipher text. Base64 from Qt holds no line breaks, so this one is
// the only line end the server sees for a command.
QByteArray command(const QByteArray& json) {
    return encipher(json, Config::debugToolKey().toUtf8()) + '\n';
}

// Processes events while it waits, so the server, which lives in the calling thread, keeps
// working. Gives false if the condition still fails after five seconds.
bool pumpUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 5000);
}

// A debug tool in its own thread: its window is a local socket named after its handle; when it
// is told the port it connects and collects what the client sends.
class FakeTool {
public:
    explicit FakeTool(int64_t window, bool attach = true) : attach_(attach) {
        thread_.start();
        // run() posts to context_, so the object has to belong to the started thread before the
        // first call.
        context_.moveToThread(&thread_);
        // The sockets are created inside the tool's thread because a Qt socket belongs to the
        // thread that makes it. The call blocks, so the window is already listening when the
        // constructor returns and the server may announce itself at once.
        run([this, window] {
            const QString path = win::copyDataSocketPath(window);
            // On Unix a socket file left by an aborted run would make listen() fail.
            QLocalServer::removeServer(path);
            windowSocket_ = new QLocalServer(&context_);
            listening_ = windowSocket_->listen(path);
            QObject::connect(windowSocket_, &QLocalServer::newConnection, &context_,
                             [this] { acceptMessage(); });
        });
    }
    ~FakeTool() {
        // The sockets must be deleted in their own thread, and while its event loop still runs;
        // after quit() this blocking call would never return.
        run([this] { qDeleteAll(context_.children()); });
        thread_.quit();
        thread_.wait();
    }

    // Needs no lock: the value is written once, inside the constructor's blocking call.
    bool listening() const { return listening_; }
    // Hands out a copy, since the tool's thread may append while the test is still reading.
    std::vector<win::CopyData> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    QByteArray received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    bool greeted() const { return received().size() >= kGreeting.size(); }
    // Lets a tool built with attach = false connect later. It returns once the attempt has begun,
    // not when the connection stands.
    void connectTo(const QString& address, quint16 port) {
        run([=] { connectNow(address, port); });
    }
    // Needs a tool that has begun to connect, because tool_ is null before that. Each call waits
    // for the tool's thread, so bytes go out in the order of the calls, and flush() starts writing
    // without waiting for the next turn of the event loop.
    void send(const QByteArray& bytes) {
        run([=] {
            tool_->write(bytes);
            tool_->flush();
        });
    }
    // disconnectFromHost() first writes out what is still queued, so a command sent just before is
    // not cut off.
    void hangUp() {
        run([=] { tool_->disconnectFromHost(); });
    }

private:
    // Waits until f has run, so the caller sees its effects. Called from the tool's own thread it
    // would deadlock, which is why acceptMessage() uses connectNow() directly.
    void run(std::function<void()> f) {
        QMetaObject::invokeMethod(&context_, std::move(f), Qt::BlockingQueuedConnection);
    }

    void connectNow(const QString& address, quint16 port) {
        tool_ = new QTcpSocket(&context_);
        QObject::connect(tool_, &QTcpSocket::readyRead, &context_, [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += tool_->readAll();
        });
        tool_->connectToHost(address, port);
    }

    void acceptMessage() {
        QLocalSocket* peer = windowSocket_->nextPendingConnection();
        // Shared with the lambda so that bytes of an unfinished frame are kept from one readyRead
        // to the next.
        auto buffer = std::make_shared<QByteArray>();
        auto drain = [this, peer, buffer] {
            *buffer += peer->readAll();
            win::CopyData message;
            int consumed = 0;
            // A frame may come in pieces; the buffer is left as it is until a whole one is there.
            if (win::decodeCopyData(*buffer, &message, &consumed) != win::DecodeResult::Complete) {
                return;
            }
            buffer->remove(0, consumed);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(message);
            }
            const QList<QByteArray> parts = message.data.split(':');
            if (attach_ && parts.size() == 3) {
                connectNow(QString::fromUtf8(parts[0]), static_cast<quint16>(parts[1].toUInt()));
            }
        };
        QObject::connect(peer, &QLocalSocket::readyRead, &context_, drain);
        // Bytes may have arrived before readyRead was connected, and no signal would follow for
        // them.
        drain();
    }

    const bool attach_;
    QThread thread_;
    QObject context_;
    QLocalServer* windowSocket_ = nullptr;
    QTcpSocket* tool_ = nullptr;
    bool listening_ = false;
    // Guards messages_ and received_, which the tool's thread fills and the test thread reads. The
    // two socket pointers need no lock because they are used in the tool's thread alone.
    mutable std::mutex mutex_;
    std::vector<win::CopyData> messages_;
    QByteArray received_;
};

// Opens up members of the server so that tests can watch the pause loop, the unfinished line and
// the listener, shorten the connect timeout, and deliver commands without a socket.
class ServerUnderTest : public Debug::RemoteDebuggerServer {
public:
    using RemoteDebuggerServer::pauseLoop;
    using RemoteDebuggerServer::receiveBuffer;
    using RemoteDebuggerServer::tcpServer;
    using RemoteDebuggerServer::toolConnectTimeoutMs;
    using RemoteDebuggerServer::invokeCallbacks;

    void parse(const std::vector<const char*>& args) {
        // argv needs writable characters, so the literals are copied. The pointers are taken once
        // the storage is complete and are valid only during this call.
        std::vector<QByteArray> storage(args.begin(), args.end());
        std::vector<char*> argv;
        for (QByteArray& arg : storage) {
            argv.push_back(arg.data());
        }
        parseArguments(static_cast<int>(argv.size()), argv.data());
    }
};

class DebugToolChannel : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The sender is process-wide state: it has to be set before any arguments are parsed, and
        // TearDown() takes it out again.
        Debug::RemoteDebuggerServer::setWindowMessageSender(&win::sendCopyData);
        server_ = std::make_unique<ServerUnderTest>();
        logLevelCallbacks_ = 0;
        // The plain callback counts the level commands (cmd 4), the int callback collects the
        // values of cmd 6.
        server_->addCallback([this] { ++logLevelCallbacks_; });
        server_->addIntCallback([this](int v) { intValues_.push_back(v); });
    }
    void TearDown() override {
        // The server goes first, while the sender and the temporary home it may use are still in
        // place.
        server_.reset();
        Debug::RemoteDebuggerServer::setWindowMessageSender(nullptr);
        TempHomeTest::TearDown();
    }

    // Starts the server with these arguments and a tool that attaches; returns once it is greeted.
    std::unique_ptr<FakeTool> attachTool(int64_t window, std::vector<const char*> args) {
        // The tool has to listen before the server parses, since the announcement goes out during
        // parsing.
        auto tool = std::make_unique<FakeTool>(window);
        // An ASSERT cannot be used here because it needs a function that returns void.
        EXPECT_TRUE(tool->listening());
        server_->parse(args);
        EXPECT_TRUE(pumpUntil([&] { return tool->greeted(); }));
        return tool;
    }
    // Sends an int command as a marker and waits until it has run, so everything sent earlier has too.
    void sync(FakeTool& tool, int marker) {
        // The marker must differ from the last value in intValues_, or the wait would end before
        // the command has run.
        tool.send(command(QByteArray(R"({"cmd":6,"data":)") + QByteArray::number(marker) + "}"));
        ASSERT_TRUE(pumpUntil([&] { return !intValues_.empty() && intValues_.back() == marker; }));
    }

    std::unique_ptr<ServerUnderTest> server_;
    int logLevelCallbacks_ = 0;
    std::vector<int> intValues_;
};

TEST_F(DebugToolChannel, ToolIsAnnouncedGreetedAndItsCommandsTakeEffect) {
    FakeTool tool(4242);
    ASSERT_TRUE(tool.listening());
    testing::internal::CaptureStdout();
    server_->parse({"Nimbra", "--debugger", "4242"});
    const std::string out = testing::internal::GetCapturedStdout();

    const quint16 port = server_->tcpServer.serverPort();
    ASSERT_TRUE(server_->tcpServer.isListening());
    EXPECT_EQ(server_->tcpServer.serverAddress(), QHostAddress(QHostAddress::LocalHost));
    // Both lines are present as soon as parsing returns, which shows that it waited for the tool.
    EXPECT_EQ(out, "Started at 127.0.0.1:" + std::to_string(port) + "\nClient connected.\n");
    ASSERT_TRUE(pumpUntil([&] { return tool.greeted(); }));
    EXPECT_EQ(tool.received(), kGreeting);
    const auto messages = tool.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].dwData, 9999u);
    // The last field is the pause flag, 0 here because --pause was not given; a zero byte closes
    // the text.
    EXPECT_EQ(messages[0].data, "127.0.0.1:" + QByteArray::number(port) + ":0" + QByteArray(1, '\0'));

    EXPECT_FALSE(server_->httpDebugFlag());
    EXPECT_EQ(server_->logLevel(), 0);
    tool.send(command(R"({"cmd":3,"data":true})"));
    tool.send(command(R"({"cmd":4,"data":"2"})"));
    // The flag command was sent first and commands run in order, so once the level is 2 the flag
    // must be set too.
    ASSERT_TRUE(pumpUntil([&] { return server_->logLevel() == 2; }));
    EXPECT_TRUE(server_->httpDebugFlag());
    EXPECT_EQ(logLevelCallbacks_, 1);

    // The level is accepted as a JSON number as well as a numeric string.
    tool.send(command(R"({"cmd":4,"data":5})"));
    tool.send(command(R"({"cmd":3,"data":false})"));
    sync(tool, 1);
    EXPECT_EQ(server_->logLevel(), 5);
    EXPECT_FALSE(server_->httpDebugFlag());
    EXPECT_EQ(logLevelCallbacks_, 2);
    // The settings no command can change keep their production values.
    EXPECT_EQ(server_->environment(), 0);
    EXPECT_FALSE(server_->hasDispatchHint());
    EXPECT_TRUE(server_->launchParamsOverride().isEmpty());
}

TEST_F(DebugToolChannel, PauseHoldsStartUpUntilTheToolReleasesIt) {
    FakeTool tool(77);
    bool returned = false;
    bool heldWhileLevelChanged = false;
    // Runs inside the pause, which is the only event loop turning while start-up is held.
    QTimer::singleShot(0, [&] {
        // A failed ASSERT leaves only this lambda; the pause then ends through the safety timer.
        ASSERT_TRUE(pumpUntil([&] { return tool.greeted(); }));
        tool.send(command(R"({"cmd":4,"data":"3"})"));
        ASSERT_TRUE(pumpUntil([&] { return server_->logLevel() == 3; }));
        // Read before the release is sent: the level has changed, yet parsing has not returned and
        // the pause loop is still running.
        heldWhileLevelChanged = !returned && server_->pauseLoop && server_->pauseLoop->isRunning();
        tool.send(command(R"({"cmd":1,"data":null})"));
    });
    // Ends a pause that nothing released, so the test fails instead of hanging. Its 20 seconds
    // outlast the two five-second waits above.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (server_->pauseLoop)
            server_->pauseLoop->exit(1);
    });
    safety.start(20000);
    testing::internal::CaptureStdout();
    server_->parse({"Nimbra", "--pause", "--debugger", "77"});
    testing::internal::GetCapturedStdout();
    returned = true;
    // A timer that is still active proves that command 1 ended the pause and not the fallback.
    ASSERT_TRUE(safety.isActive()) << "the pause was never released";
    EXPECT_TRUE(heldWhileLevelChanged);
    ASSERT_EQ(tool.messages().size(), 1u);
    EXPECT_TRUE(tool.messages()[0].data.endsWith(":1" + QByteArray(1, '\0')));

    // Without a pause running, command 1 does nothing.
    tool.send(command(R"({"cmd":1})"));
    sync(tool, 2);
    EXPECT_EQ(server_->logLevel(), 3);
}

TEST_F(DebugToolChannel, CommandsRunPerCompleteLineInOrder) {
    testing::internal::CaptureStdout();
    auto tool = attachTool(900, {"--debugger", "900"});
    // Two lines in one write must both run, and the int may be a number or a numeric string.
    tool->send(command(R"({"cmd":6,"data":7})") + command(R"({"cmd":6,"data":"8"})"));
    ASSERT_TRUE(pumpUntil([&] { return intValues_.size() == 2; }));
    EXPECT_EQ(intValues_, (std::vector<int>{7, 8}));

    // A line cut in two, its first part behind a whole line.
    const QByteArray split = command(R"({"cmd":6,"data":10})");
    tool->send(command(R"({"cmd":6,"data":9})") + split.left(10));
    // The 9 has run and exactly the 10 bytes of the cut line are waiting for their rest.
    ASSERT_TRUE(pumpUntil([&] { return intValues_.size() == 3 && server_->receiveBuffer.size() == 10; }));
    EXPECT_EQ(server_->receiveBuffer, split.left(10));
    tool->send(split.mid(10));
    sync(*tool, 11);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(intValues_, (std::vector<int>{7, 8, 9, 10, 11}));
    EXPECT_TRUE(server_->receiveBuffer.isEmpty());
}

// Up to 64 KiB may wait for their line end; a tool that sends more without one is dropped, and a new
// tool is served as before.
TEST_F(DebugToolChannel, AToolThatNeverEndsItsLineIsDroppedPast64KiB) {
    testing::internal::CaptureStdout();
    auto tool = attachTool(902, {"--debugger", "902"});
    testing::internal::GetCapturedStdout();
    // Four of these make 65536 bytes, exactly the limit, which must still be accepted.
    const QByteArray filler(16 * 1024, 'A');
    for (int i = 0; i < 4; ++i) {
        tool->send(filler);
    }
    ASSERT_TRUE(pumpUntil([&] { return server_->receiveBuffer.size() == 64 * 1024; }));
    // Accepted sockets are children of the listener, so finding one means the tool was not dropped
    // at the limit.
    ASSERT_NE(server_->tcpServer.findChild<QTcpSocket*>(), nullptr);
    // A line end still arrives in time: the long line is handled (and refused as bad Base64).
    tool->send("\n");
    sync(*tool, 1);
    EXPECT_TRUE(server_->receiveBuffer.isEmpty());

    TestSupport::LogCapture log;
    for (int i = 0; i < 4; ++i) {
        tool->send(filler);
    }
    // The buffer was empty before this round, so this byte is number 65537 and the first one past
    // the limit.
    tool->send("A");
    ASSERT_TRUE(pumpUntil([&] { return log.count("Debug tool dropped: 65537 bytes without a line end.") == 1; }))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(server_->receiveBuffer.isEmpty());
    tool->send(command(R"({"cmd":6,"data":5})"));
    // Nothing is expected to change, so there is no condition to wait for; the pause gives a
    // wrongly accepted command time to show.
    QTest::qWait(100);
    EXPECT_EQ(intValues_, (std::vector<int>{1}));  // the dropped tool is no longer read

    auto next = std::make_unique<FakeTool>(903);
    server_->parseArguments(QStringLiteral("--debugger 903"));
    ASSERT_TRUE(pumpUntil([&] { return next->greeted(); }));
    sync(*next, 2);
}

TEST_F(DebugToolChannel, MalformedLinesChangeNothing) {
    const QByteArray key = Config::debugToolKey().toUtf8();
    // The command is 20 bytes long, so 12 spaces fill two blocks. The last byte is then 32, while
    // PKCS#7 allows 1 to 16 here. Trailing spaces are valid JSON, so only the padding check can
    // refuse this line.
    QByteArray twoBlocks = R"({"cmd":4,"data":"6"})";
    twoBlocks.append(QByteArray(32 - twoBlocks.size(), ' '));  // a last byte no padding has
    const QByteArray unpadded = encipher(twoBlocks, key, false);
    ASSERT_EQ(QByteArray::fromBase64(unpadded).size(), 32);
    const struct {
        const char* name;
        QByteArray line;
        // True where the line fails before its JSON is read; those failures print to stdout, while
        // a refused JSON command prints nothing.
        bool cipherError;
    } cases[] = {
        {"bad Base64", "%%% not base64 %%%\n", true},
        {"bad padding", unpadded + '\n', true},
        {"other key", encipher(R"({"cmd":4,"data":"6"})", "0123456789abcdef") + '\n', true},
        {"not JSON", command("cmd 4 data 6"), false},
        {"JSON array", command("[4, 6]"), false},
        {"missing cmd", command(R"({"data":"6"})"), false},
        {"cmd as text", command(R"({"cmd":"4","data":"6"})"), false},
        {"fractional cmd", command(R"({"cmd":4.5,"data":"6"})"), false},
        {"flag as text", command(R"({"cmd":3,"data":"true"})"), false},
        {"flag missing", command(R"({"cmd":3})"), false},
        {"level as bool", command(R"({"cmd":4,"data":true})"), false},
        {"level not numeric", command(R"({"cmd":4,"data":"6x"})"), false},
        {"level fractional", command(R"({"cmd":4,"data":6.5})"), false},
        {"level out of range", command(R"({"cmd":4,"data":"99999999999"})"), false},
        {"int as array", command(R"({"cmd":6,"data":[6]})"), false},
        {"unknown cmd", command(R"({"cmd":42,"data":6})"), false},
    };
    testing::internal::CaptureStdout();
    auto tool = attachTool(901, {"--debugger", "901"});
    // The flag starts out false, so it is set first; a bad flag command that cleared it would
    // otherwise go unnoticed.
    tool->send(command(R"({"cmd":3,"data":true})"));
    sync(*tool, 0);
    testing::internal::GetCapturedStdout();

    int marker = 100;
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        tool->send(c.line);
        sync(*tool, ++marker);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(server_->httpDebugFlag()) << c.name;
        EXPECT_EQ(server_->logLevel(), 0) << c.name;
        EXPECT_EQ(logLevelCallbacks_, 0) << c.name;
        EXPECT_EQ(intValues_.back(), marker) << c.name;
        // One value comes from the first sync and one from each case so far: the first case has
        // marker 101 and expects 2 values. A bad int command that got through would make it one
        // more.
        EXPECT_EQ(intValues_.size(), static_cast<size_t>(marker - 99)) << c.name;
        EXPECT_EQ(!out.empty(), c.cipherError) << c.name << ": " << out;
    }
}

TEST_F(DebugToolChannel, NoValidHandleOpensNoListener) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"Nimbra"},
        {"Nimbra", "--pause"},
        {"Nimbra", "--debugger"},
        {"Nimbra", "--pause", "--debugger"},
        {"Nimbra", "--debugger", "0"},
        {"Nimbra", "--debugger", "window"},
        {"Nimbra", "--debugger", "12abc"},
        {"Nimbra", "--debugger", "--pause"},
    };
    // The cases with --pause must return as well, since nothing in this test would release a
    // pause.
    for (const auto& args : cases) {
        testing::internal::CaptureStdout();
        server_->parse(args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << args.size();
        EXPECT_FALSE(server_->tcpServer.isListening()) << args.size();
    }
    server_->parseArguments(QStringLiteral("--debugger"));
    server_->parseArguments(QString());
    EXPECT_FALSE(server_->tcpServer.isListening());
}

TEST_F(DebugToolChannel, AToolThatNeverConnectsDoesNotHoldStartUp) {
    server_->toolConnectTimeoutMs = 50;
    FakeTool silent(31, /*attach=*/false);
    bool paused = false;
    // If this finds the pause loop running, it notes that and ends it, so the test fails rather
    // than hangs.
    QTimer::singleShot(0, [&] {
        if (server_->pauseLoop && server_->pauseLoop->isRunning()) {
            paused = true;
            server_->pauseLoop->exit(1);
        }
    });
    testing::internal::CaptureStdout();
    server_->parse({"Nimbra", "--debugger", "31", "--pause"});
    server_->parse({"Nimbra", "--debugger", "32"});  // no window listens under this handle
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(pumpUntil([&] { return silent.messages().size() == 1; }));
    ASSERT_TRUE(server_->tcpServer.isListening());
    EXPECT_FALSE(paused);

    // A tool that comes late is still served.
    testing::internal::CaptureStdout();
    silent.connectTo(QStringLiteral("127.0.0.1"), server_->tcpServer.serverPort());
    ASSERT_TRUE(pumpUntil([&] { return silent.greeted(); }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent.received(), kGreeting);
}

TEST_F(DebugToolChannel, ANewToolReplacesTheOldOneWhoseEndDoesNotDropIt) {
    testing::internal::CaptureStdout();
    auto first = attachTool(500, {"--debugger", "500"});
    const quint16 port = server_->tcpServer.serverPort();
    auto second = std::make_unique<FakeTool>(501);
    server_->parseArguments(QStringLiteral("--debugger 501"));
    ASSERT_TRUE(pumpUntil([&] { return second->greeted(); }));
    // The second tool is told the same port, so the listener is kept when a new tool is called in.
    EXPECT_EQ(second->messages()[0].data,
              "127.0.0.1:" + QByteArray::number(port) + ":0" + QByteArray(1, '\0'));

    // The first tool has been replaced by now, so its command must leave the level at 0.
    first->send(command(R"({"cmd":4,"data":1})"));
    first->hangUp();
    // The server has seen the first tool go.
    ASSERT_TRUE(pumpUntil([&] {
        // The sockets stay children of the listener, so the first tool's end shows as one of them
        // being unconnected.
        for (QTcpSocket* socket : server_->tcpServer.findChildren<QTcpSocket*>()) {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                return true;
        }
        return false;
    }));
    // Shows that the second tool is still served after the first has gone.
    sync(*second, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server_->logLevel(), 0);
    second->send(command(R"({"cmd":4,"data":2})"));
    ASSERT_TRUE(pumpUntil([&] { return server_->logLevel() == 2; }));
}

// The process-wide server and the client log: level 2 from the tool turns on debug lines.
TEST_F(DebugToolChannel, LevelFromTheToolReachesTheClientLog) {
    const QString base = homePath() + "/logs/VeyraNimbra.log";
    auto log = std::make_shared<LogStructor>(base.toLocal8Bit().constData());
    LOG_DEBUG("hidden before");
    FakeTool tool(600);
    testing::internal::CaptureStdout();
    // This is the shared instance, not server_, so its level outlasts the test unless it is set
    // back, as the last command does.
    Debug::RemoteDebuggerServer::instance()->parseArguments(QStringLiteral("--debugger 600"));
    ASSERT_TRUE(pumpUntil([&] { return tool.greeted(); }));
    testing::internal::GetCapturedStdout();
    tool.send(command(R"({"cmd":4,"data":"2"})"));
    ASSERT_TRUE(pumpUntil([&] { return Debug::RemoteDebuggerServer::instance()->logLevel() == 2; }));
    LOG_DEBUG("shown after");
    tool.send(command(R"({"cmd":4,"data":"0"})"));
    ASSERT_TRUE(pumpUntil([&] { return Debug::RemoteDebuggerServer::instance()->logLevel() == 0; }));
    LOG_DEBUG("hidden again");
    // The log is released before its file is read.
    log.reset();

    // The name on disk is worked out from the base path and the current time; it is not the base
    // path itself.
    QFile file(QString::fromStdString(
        Logging::DailyFileSink::fileNameFor(base.toStdString(), spdlog::log_clock::now())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One search covers the lines before and after level 2, and the next check shows that the log
    // was written at all.
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_TRUE(text.contains("shown after"));
}

TEST(DebugCallbacks, ACallbackMayRemoveItselfWhileCommandsAreDelivered) {
    ServerUnderTest server;
    std::vector<int> calls;
    int64_t first = 0;
    // The id is captured by reference because it is known only after addCallback() returns, which
    // is before the first delivery.
    first = server.addCallback([&] {
        calls.push_back(1);
        server.removeCallback(first);
    });
    server.addCallback([&] { calls.push_back(2); });
    server.addIntCallback([&](int v) { calls.push_back(100 + v); });
    server.invokeCallbacks(4);
    server.invokeCallbacks(4);
    server.invokeCallbacks(6, 5);
    // The first delivery gives 1 and 2, although callback 1 removes itself on the way; the second
    // gives only 2; cmd 6 reaches just the int callback, as 100 + 5.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 105}));
}

TEST(CopyDataFrame, DecodesOnlyWholeFrames) {
    // The explicit length of 14 keeps the closing zero byte, at which a plain C string would end.
    const QByteArray frame = win::encodeCopyData({9999, QByteArray("127.0.0.1:5:0\0", 14)});
    win::CopyData message;
    int consumed = 0;
    // Tries every shorter prefix, the empty one included.
    for (int cut = 0; cut < frame.size(); ++cut) {
        EXPECT_EQ(win::decodeCopyData(frame.left(cut), &message, &consumed), win::DecodeResult::Incomplete)
            << cut;
    }
    // The extra bytes stand for the start of a following frame; consumed must stop at the end of
    // the first.
    ASSERT_EQ(win::decodeCopyData(frame + "next", &message, &consumed), win::DecodeResult::Complete);
    EXPECT_EQ(consumed, frame.size());
    EXPECT_EQ(message.dwData, 9999u);
    EXPECT_EQ(message.data, QByteArray("127.0.0.1:5:0\0", 14));

    QByteArray oversized = frame;
    // This one changed byte must give Invalid and not Incomplete, so a reader need not wait for
    // more bytes.
    oversized[11] = '\x7f';
    EXPECT_EQ(win::decodeCopyData(oversized, &message, &consumed), win::DecodeResult::Invalid);
    EXPECT_FALSE(win::sendCopyData(123456, 9999, "nobody listens"));
}

}  // namespace
