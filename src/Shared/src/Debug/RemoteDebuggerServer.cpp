/*
 * Opens a local TCP channel when the command line names a window, and turns the lines a tool sends
 * into setting changes and callback calls. parseArguments listens, announces the port and waits a
 * bounded time; OnNewConnection adopts the socket and greets it, OnReadyRead cuts the stream into
 * lines, and handleLine deciphers a line and acts on its command number. One connection is current
 * at a time, held in client, and sendMessage and the read and disconnect slots return at once
 * without it. Callbacks sit in one map under their id and command.
 */
#include "Debug/RemoteDebuggerServer.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTcpSocket>
#include <QVariant>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "System/AesHelper.h"

namespace Debug {

namespace {

constexpr uint64_t kCopyDataId = 9999;

// A function-local static is built on first use, so a sender can be stored before the server
// object exists.
std::atomic<RemoteDebuggerServer::WindowMessageSender>& windowMessageSender() {
    static std::atomic<RemoteDebuggerServer::WindowMessageSender> sender{nullptr};
    return sender;
}

void printLine(const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Flushed at once, because stdout is usually fully buffered when it is a pipe and the line
    // would otherwise sit there while start-up waits.
    std::fflush(stdout);
}

// Zero stands for "no window": text that is not wholly a decimal number, such as "0x1F", gives 0,
// and parseArguments then opens nothing.
int64_t windowHandleFrom(const char* text) {
    bool ok = false;
    const qlonglong value = QByteArray(text).toLongLong(&ok, 10);
    return ok ? value : 0;
}

// A number or numeric text, read as a decimal integer.
std::optional<int> integerFrom(const QJsonValue& data) {
    QString text;
    if (data.isString()) {
        text = data.toString();
    } else if (data.isDouble()) {
        // Going through text rejects fractions instead of truncating them: 3 becomes "3" and
        // passes, 2.5 becomes "2.5", which toInt refuses.
        text = data.toVariant().toString();
    } else {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

IDebugger* RemoteDebuggerServer::instance() {
    static RemoteDebuggerServer* server = new RemoteDebuggerServer();  // lives until the process ends
    return server;
}

void RemoteDebuggerServer::setWindowMessageSender(WindowMessageSender sender) {
    windowMessageSender() = sender;
}

RemoteDebuggerServer::RemoteDebuggerServer() {
    connect(&tcpServer, &QTcpServer::newConnection, this, &RemoteDebuggerServer::OnNewConnection);
}

RemoteDebuggerServer::~RemoteDebuggerServer() {
    if (client) {
        client->close();
    }
    callbacks.clear();
}

void RemoteDebuggerServer::parseArguments(QString commandLine) {
    const QStringList parts = commandLine.split(' ', Qt::KeepEmptyParts);
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    storage.reserve(parts.size());
    for (const QString& part : parts) {
        storage.push_back(part.toLocal8Bit());
    }
    // argv holds bare pointers into these arrays, so they are taken once storage is filled, and
    // storage must live until the call below returns.
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    parseArguments(static_cast<int>(argv.size()), argv.data());
}

void RemoteDebuggerServer::parseArguments(int argc, char** argv) {
    if (argc <= 0) {
        return;
    }
    int64_t window = 0;
    bool pause = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--debugger") {
            if (i + 1 < argc) {
                // Stepping i consumes the value, so it is not read as an option too: "--debugger
                // --pause" yields handle 0 and no pause. If the option is repeated, the last
                // handle wins.
                window = windowHandleFrom(argv[++i]);
            }
        } else if (arg == "--pause") {
            pause = true;
        }
    }
    // Without a handle no port is opened, and "--pause" alone has no effect.
    if (window == 0) {
        return;
    }
    // Port 0 lets the system pick a free one, which is why the address and port are read back
    // below. A repeated call keeps the port already open and announces it again.
    if (!tcpServer.isListening() && !tcpServer.listen(QHostAddress::LocalHost, 0)) {
        return;
    }
    const QString address = tcpServer.serverAddress().toString();
    const quint16 port = tcpServer.serverPort();
    printLine(QStringLiteral("Started at %1:%2\n").arg(address).arg(port).toUtf8());

    if (WindowMessageSender send = windowMessageSender().load()) {
        QByteArray text = QStringLiteral("%1:%2:%3").arg(address).arg(port).arg(pause ? 1 : 0).toUtf8();
        text.append('\0');
        send(window, kCopyDataId, text);
    }

    // Bounded, so a tool that never comes does not stall start-up; it may still connect later.
    tcpServer.waitForNewConnection(toolConnectTimeoutMs);

    // The wait above accepts through the newConnection signal, so OnNewConnection has already set
    // client if the tool came in time. The nested loop keeps socket events flowing, which lets
    // command 1 arrive and end the pause.
    if (pause && client) {
        if (!pauseLoop) {
            pauseLoop = std::make_unique<QEventLoop>();
        }
        pauseLoop->exec();
    }
}

void RemoteDebuggerServer::OnNewConnection() {
    QTcpSocket* next = tcpServer.nextPendingConnection();
    if (!next) {
        return;
    }
    if (client) {
        // The replaced connection is no longer read, and its end must not drop the new one.
        disconnect(client, nullptr, this, nullptr);
    }
    client = next;
    // Half a line left by the previous connection must not be joined to the first line of this
    // one.
    receiveBuffer.clear();
    printLine("Client connected.\n");
    connect(client, &QTcpSocket::readyRead, this, &RemoteDebuggerServer::OnReadyRead);
    connect(client, &QTcpSocket::disconnected, this, &RemoteDebuggerServer::OnDisconnected);
    sendMessage(1001, QString::fromLatin1(Config::CLIENT_VERSION));
    sendMessage(1002, false);
}

void RemoteDebuggerServer::OnReadyRead() {
    if (!client) {
        return;
    }
    // Handling a line runs callbacks, and these may let client be replaced or dropped. The size
    // check below must then not hit the new connection.
    QTcpSocket* const peer = client;
    receiveBuffer += client->readAll();
    // Everything up to the last line feed is complete: "ab\ncd\ne" gives the lines "ab" and "cd"
    // and leaves "e" for the next read. The lines leave the buffer before they are handled, so a
    // nested read cannot handle them twice.
    const int end = receiveBuffer.lastIndexOf('\n');
    QList<QByteArray> lines;
    if (end >= 0) {
        lines = receiveBuffer.left(end).split('\n');
        receiveBuffer.remove(0, end + 1);
    }
    const int pending = receiveBuffer.size();
    for (const QByteArray& line : lines) {
        handleLine(QString::fromUtf8(line));
    }
    // A peer that never ends its line would grow the buffer without bound.
    if (client == peer && pending > kMaxPendingBytes) {
        LOG_WARN("Debug tool dropped: {} bytes without a line end.", pending);
        OnDisconnected();
    }
}

void RemoteDebuggerServer::OnDisconnected() {
    if (!client) {
        return;
    }
    QTcpSocket* gone = client;
    // Cleared and disconnected before closing, since closing emits disconnected and would enter
    // this slot again. Deletion is deferred because the slot may be running from the socket's own
    // signal.
    client = nullptr;
    disconnect(gone, nullptr, this, nullptr);
    gone->disconnectFromHost();
    gone->close();
    gone->deleteLater();
    receiveBuffer.clear();
}

void RemoteDebuggerServer::sendMessage(int command, const QJsonValue& data) {
    if (!client) {
        return;
    }
    QJsonObject message;
    message.insert(QStringLiteral("cmd"), command);
    message.insert(QStringLiteral("data"), data);
    // Compact JSON holds no raw line feed, so the one added here marks the end of the message, as
    // in {"cmd":1002,"data":false}.
    client->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void RemoteDebuggerServer::handleLine(const QString& line) {
    std::string error;
    const QByteArray text =
        AesHelper::decryptBytes(QByteArray::fromBase64(line.toUtf8()), Config::debugToolKey().toUtf8(), &error);
    // An error is only printed; whether the line is dropped is decided by the JSON check that
    // follows.
    if (!error.empty()) {
        printLine(QByteArray::fromStdString(error) + '\n');
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject() || !document.object().contains(QStringLiteral("cmd"))) {
        return;
    }
    const QJsonObject message = document.object();
    const QJsonValue data = message.value(QStringLiteral("data"));
    switch (message.value(QStringLiteral("cmd")).toInt()) {
        case 1:
            // Outside a pause there is no running loop, and command 1 is ignored.
            if (pauseLoop && pauseLoop->isRunning()) {
                pauseLoop->exit(0);
            }
            break;
        case 3:
            if (data.isBool()) {
                httpDebug = data.toBool();
            }
            break;
        case 4:
            if (const auto level = integerFrom(data)) {
                // Stored before the calls, because callbacks of command 4 take no argument and
                // must find the new level in logLevel().
                debugLogLevel = *level;
                invokeCallbacks(4);
            }
            break;
        case 6:
            if (const auto value = integerFrom(data)) {
                // The value is passed straight on and not kept, so a callback added later does not
                // learn of it.
                invokeCallbacks(6, *value);
            }
            break;
        default:
            break;
    }
}

int64_t RemoteDebuggerServer::store(int command, std::shared_ptr<IBaseCallback> holder) {
    // Ids start at 1 and are shared by all commands, so an id alone is enough for removeCallback.
    const int64_t id = ++nextCallbackId;
    callbacks[{id, command}] = std::move(holder);
    return id;
}

int64_t RemoteDebuggerServer::addCallback(std::function<void()> callback) {
    return store(4, std::make_shared<Callback<>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addCallbackForCommand2(std::function<void()> callback) {
    return store(2, std::make_shared<Callback<>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addIntCallback(std::function<void(int)> callback) {
    // The holder type must match the arguments invokeCallbacks is given for the command: with an
    // int it finds Callback<int>, and a holder of another kind is silently skipped.
    return store(6, std::make_shared<Callback<int>>(std::move(callback)));
}

int64_t RemoteDebuggerServer::addCallbackForCommand7(std::function<void()> callback) {
    return store(7, std::make_shared<Callback<>>(std::move(callback)));
}

// An unknown id changes nothing. A callback removed while its command is being delivered is still
// called in that round, as the snapshot keeps it alive.
void RemoteDebuggerServer::removeCallback(int64_t id) {
    for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
        if (it->first.first == id) {
            callbacks.erase(it);
            return;
        }
    }
}

}  // namespace Debug
