#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "netif/netif.h"

namespace corvell {

// Connectivity changes, reported by the monitor on its own thread.
class IConnectivityMonitorEvents {
public:
    virtual void onNetworkInterfaceStatusChanged(bool someInterfaceDisconnected, bool internetReachable) = 0;

protected:
    ~IConnectivityMonitorEvents() = default;
};

class ConnectivityMonitor {
public:
    virtual ~ConnectivityMonitor() = default;
};

// The event sink given to the Network List Manager; reference counted, destroyed by its last
// release.
class NetworkConnectionEventImpl : public netif::NetworkConnectionEvents {
public:
    explicit NetworkConnectionEventImpl(std::function<void()> changed) : changed_(std::move(changed)) {}

    netif::HResult queryInterface(const netif::Guid& iid, void** object) override;
    uint32_t addRef() override;
    uint32_t release() override;
    netif::HResult networkConnectionConnectivityChanged(const netif::Guid& connectionId,
                                                        uint32_t connectivity) override;
    netif::HResult networkConnectionPropertyChanged(const netif::Guid& connectionId, uint32_t flags) override;

    // No further calls of the bound function once this returns; waits for one that is running.
    void detach();
    uint32_t referencesForTest() const { return references_.load(); }

private:
    ~NetworkConnectionEventImpl() override = default;

    std::atomic<uint32_t> references_{0};
    std::mutex mutex_;
    std::function<void()> changed_;
};

// Watches the machine's network connections during a play and tells the observer when one with
// internet access went away or lost it, or when internet access as a whole changed.
class ConnectivityMonitorWin : public ConnectivityMonitor {
public:
    using InterfaceMap = std::unordered_map<std::string, bool>;

    explicit ConnectivityMonitorWin(IConnectivityMonitorEvents* observer);
    ~ConnectivityMonitorWin() override;

    bool getInterfaceMap(InterfaceMap& map);
    // Run by the sink on every connectivity event.
    void onNetworkConnectionStatusChanged();

    bool advisedForTest() const { return cookie_ != 0; }
    const InterfaceMap& mapForTest() const { return connections_; }
    NetworkConnectionEventImpl* sinkForTest() const { return sink_; }

private:
    IConnectivityMonitorEvents* observer_;
    std::shared_ptr<netif::NetworkListManager> manager_;
    NetworkConnectionEventImpl* sink_ = nullptr;
    uint32_t cookie_ = 0;
    InterfaceMap connections_;
};

}  // namespace corvell
