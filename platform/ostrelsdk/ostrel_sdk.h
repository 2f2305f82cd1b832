#pragma once

#include <cstdint>
#include <functional>

// The account and payment SDK as its client sees it. The library "OstrelSDK" exports
// GetClassObject; texts are UTF-8, callbacks may run on the SDK's own thread.
namespace ostrel_sdk {

inline constexpr char kSdkClassGuid[] = "AB64D5EE-3356-4603-80BF-308C579D199D";
inline constexpr char kTelemetryPluginGuid[] = "1A47402E-7BE0-48F8-AADC-83AEC7CF0AA4";

using Callback = std::function<void(const char*)>;

class IOstrelSDKInternalPlugin {
public:
    virtual ~IOstrelSDKInternalPlugin() = default;
};

// Telemetry records handed over while a report is started; the SDK keeps them in its report folder.
class ITelemetryPlugin : public IOstrelSDKInternalPlugin {
public:
    virtual void setReportDirectory(const char* dir, const char* reserved1, const char* reserved2) = 0;
    virtual void startKibanaReport(const char* param) = 0;
    virtual void stopKibanaReport(const char* param) = 0;
    virtual void kibanaReport(const char* event, const char* json, const char* reserved, bool flag) = 0;
    virtual void startLogReport(const char* param) = 0;
    virtual void stopLogReport(const char* param) = 0;
    virtual void logReport(const char* event, const char* json, const char* reserved, bool flag) = 0;
};

class IOstrelSDK {
public:
    virtual void init(const char* appDir, const char* productName, const char* makerName,
                      const char* configDir, int clientKind) = 0;
    // The callback gets a message text once initialisation is done.
    virtual void initialize(Callback callback) = 0;
    // Synchronous command; the answer belongs to the SDK and goes back through freeResult.
    virtual const char* call(const char* name, const char* param) = 0;
    virtual void freeResult(const char* text) = 0;
    // Asynchronous command; its answer {"ret": int, "data": any} reaches the callback, which may be empty.
    virtual void invoke(const char* name, const char* param, Callback callback) = 0;
    // Null for an unknown plugin GUID.
    virtual IOstrelSDKInternalPlugin* plugin(const char* guid) = 0;
    // The SDK's notifications {"event": text, "param": text}, on the SDK's thread; replaces an earlier one.
    virtual void setNotificationCallback(Callback callback) = 0;
    virtual ~IOstrelSDK() = default;
};

}  // namespace ostrel_sdk

// Writes the object of the class GUID to *out (null for any other GUID); 0 on success.
extern "C" __attribute__((visibility("default"))) int GetClassObject(const char* guid, void** out);
using GetClassObjectFunction = int (*)(const char* guid, void** out);
