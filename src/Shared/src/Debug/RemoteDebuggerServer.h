#pragma once

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Debug/IDebugger.h"

namespace Debug {

// The process-wide holder of the debug settings. The tool channel itself is not wired yet:
// parsing the command line changes nothing, so every setting keeps its production value.
class RemoteDebuggerServer : public QObject, public IDebugger {
    Q_OBJECT
public:
    static IDebugger* instance();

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

protected:
    RemoteDebuggerServer() = default;

    // Calls every callback of the command whose kind matches, in id order.
    template <typename... Args>
    void invokeCallbacks(int command, Args... args) {
        for (const auto& [key, holder] : callbacks) {
            if (key.second != command) {
                continue;
            }
            if (auto* cb = dynamic_cast<Callback<Args...>*>(holder.get())) {
                cb->function(args...);
            }
        }
    }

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
