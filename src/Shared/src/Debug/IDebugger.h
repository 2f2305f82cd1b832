#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace Debug {

// What the client asks of the debug tool's settings. Only the log level and the HTTP debug flag can
// change at run time; every other value keeps its initial one.
class IDebugger {
public:
    virtual ~IDebugger() = default;

    virtual void parseArguments(QString commandLine) = 0;
    virtual void parseArguments(int argc, char** argv) = 0;
    virtual int32_t environment() = 0;
    virtual bool httpDebugFlag() = 0;
    virtual int32_t logLevel() = 0;
    virtual bool hasDispatchHint() = 0;
    virtual bool isDebugStartGame() = 0;
    virtual QString dispatchHintRegionId() = 0;
    virtual QString dispatchHintIp() = 0;
    virtual int32_t sdkEnvironmentOverride() = 0;
    virtual bool isPreview() = 0;
    virtual bool launchParamFlag() = 0;
    virtual bool hasLaunchParamsOverride() = 0;
    virtual QString launchParamsOverride() = 0;
    virtual int64_t addCallback(std::function<void()> callback) = 0;
    virtual int64_t addCallbackForCommand2(std::function<void()> callback) = 0;
    virtual int64_t addIntCallback(std::function<void(int)> callback) = 0;
    virtual int64_t addCallbackForCommand7(std::function<void()> callback) = 0;
    virtual void removeCallback(int64_t id) = 0;
};

}  // namespace Debug
