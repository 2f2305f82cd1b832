#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Debug/IDebugger.h"

class QEventLoop;
class QJsonValue;
class QTcpSocket;

namespace Debug {

// The process-wide holder of the debug settings and the channel to a developer's debug tool:
// "--debugger <window handle>" makes it listen on 127.0.0.1, announce the port to that window and
// take enciphered commands from the tool. Without a tool every setting keeps its production value.
class RemoteDebuggerServer : public QObject, public IDebugger {
    Q_OBJECT
public:
    static IDebugger* instance();

    // Delivers a copy-data message to a window; installed by the program before the first
    // parseArguments. Without one the port is not announced.
    using WindowMessageSender = bool (*)(int64_t window, uint64_t dwData, const QByteArray& data);
    static void setWindowMessageSender(WindowMessageSender sender);

    void parseArguments(QString commandLine) override;
    void parseArguments(int argc, char** argv) override;
    int32_t environment() override { return environmentSelector; }
    bool httpDebugFlag() override { return httpDebug.load(); }
    int32_t logLevel() override { return debugLogLevel.load(); }
    bool hasDispatchHint() override { return dispatchHintEnabled && !debugStartGame; }
    bool isDebugStartGame() override { return dispatchHintEnabled && debugStartGame; }
    QString dispatchHintRegionId() override { return hintRegionId; }
    QString dispatchHintIp() override { return hintIp; }
    int32_t sdkEnvironmentOverride() override { return sdkEnvironment; }
    bool isPreview() override { return preview; }
    bool launchParamFlag() override { return launchParamLayout; }
    bool hasLaunchParamsOverride() override { return launchParamsOverridden; }
    QString launchParamsOverride() override { return launchParams; }
    int64_t addCallback(std::function<void()> callback) override;
    int64_t addCallbackForCommand2(std::function<void()> callback) override;
    int64_t addIntCallback(std::function<void(int)> callback) override;
    int64_t addCallbackForCommand7(std::function<void()> callback) override;
    void removeCallback(int64_t id) override;

    struct IBaseCallback {
        virtual ~IBaseCallback() = default;
    };
    template <typename... Args>
    struct Callback : IBaseCallback {
        explicit Callback(std::function<void(Args...)> f) : function(std::move(f)) {}
        std::function<void(Args...)> function;
    };

public slots:
    void OnNewConnection();
    void OnReadyRead();
    void OnDisconnected();

protected:
    RemoteDebuggerServer();
    ~RemoteDebuggerServer() override;

    void handleLine(const QString& line);
    void sendMessage(int command, const QJsonValue& data);

    // Calls every callback of the command whose kind matches, in id order.
    template <typename... Args>
    void invokeCallbacks(int command, Args... args) {
        // A snapshot: a callback may add or remove callbacks while it runs.
        std::vector<std::shared_ptr<IBaseCallback>> matching;
        for (const auto& [key, holder] : callbacks) {
            if (key.second == command) {
                matching.push_back(holder);
            }
        }
        for (const auto& holder : matching) {
            if (auto* cb = dynamic_cast<Callback<Args...>*>(holder.get())) {
                cb->function(args...);
            }
        }
    }

    // The most a line from the tool may hold before its end arrives; past it the tool is dropped.
    static constexpr int kMaxPendingBytes = 64 * 1024;

    QTcpSocket* client = nullptr;
    QTcpServer tcpServer;
    QByteArray receiveBuffer;
    // Made on the first pause, so the server can exist before the Qt application.
    std::unique_ptr<QEventLoop> pauseLoop;
    // How long start-up waits for the tool to connect after the announcement.
    int toolConnectTimeoutMs = 10000;

    int32_t environmentSelector = 0;
    std::atomic<bool> httpDebug{false};
    std::atomic<int32_t> debugLogLevel{0};
    bool dispatchHintEnabled = false;
    bool debugStartGame = false;
    QString hintRegionId;
    QString hintIp;
    int32_t sdkEnvironment = 0;
    bool preview = false;
    bool launchParamLayout = false;
    bool launchParamsOverridden = false;
    QString launchParams;
    std::atomic<int64_t> nextCallbackId{0};
    std::map<std::pair<int64_t, int>, std::shared_ptr<IBaseCallback>> callbacks;

private:
    int64_t store(int command, std::shared_ptr<IBaseCallback> holder);
};

}  // namespace Debug
