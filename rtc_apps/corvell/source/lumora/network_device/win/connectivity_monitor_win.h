#pragma once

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

// Watches nothing yet and never reports: the watching comes with the network-interface work.
class ConnectivityMonitorWin : public ConnectivityMonitor {
public:
    explicit ConnectivityMonitorWin(IConnectivityMonitorEvents* observer) : observer_(observer) {}

private:
    IConnectivityMonitorEvents* observer_;
};

}  // namespace corvell
