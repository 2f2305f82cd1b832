/*
 * Keeps a map from connection id to internet access and turns raw connectivity events into
 * observer calls when that map changes in a way that matters. The constructor reads the first map
 * and then registers the sink; from there an event passes through the sink's callback, which reads
 * a fresh map, merges it into the stored one and decides whether to notify. The sink's mutex is
 * held during the callback, so it also keeps events from merging at the same time. Teardown
 * detaches the callback before anything else is released.
 */
#include "network_device/win/connectivity_monitor_win.h"

#include <cerrno>

#include "log.h"

namespace corvell {

netif::HResult NetworkConnectionEventImpl::queryInterface(const netif::Guid& iid, void** object) {
    if (!object) {
        return netif::kNoInterface;
    }
    if (iid == netif::kIidUnknown || iid == netif::kIidNetworkConnectionEvents) {
        *object = static_cast<netif::NetworkConnectionEvents*>(this);
        // The pointer handed out carries its own reference, which the receiver has to release.
        addRef();
        return netif::kOk;
    }
    *object = nullptr;
    return netif::kNoInterface;
}

uint32_t NetworkConnectionEventImpl::addRef() {
    return ++references_;
}

// The count is kept in a local because no member may be touched once delete this has run.
uint32_t NetworkConnectionEventImpl::release() {
    const uint32_t count = --references_;
    if (count == 0) {
        delete this;
    }
    return count;
}

netif::HResult NetworkConnectionEventImpl::networkConnectionConnectivityChanged(const netif::Guid&,
                                                                                uint32_t connectivity) {
    LUMORA_DETAIL("corvell::NetworkConnectionEventImpl::NetworkConnectionConnectivityChanged",
                  "NUL_CONNECTIVITY : %x", connectivity);
    // Held while the callback runs, which is what makes detach wait. The callback must therefore
    // not destroy the monitor: detach would lock this non-recursive mutex again on the same
    // thread.
    std::lock_guard<std::mutex> lock(mutex_);
    if (changed_) {
        changed_();
    }
    return netif::kOk;
}

netif::HResult NetworkConnectionEventImpl::networkConnectionPropertyChanged(const netif::Guid&, uint32_t) {
    return netif::kOk;
}

void NetworkConnectionEventImpl::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = nullptr;
}

ConnectivityMonitorWin::ConnectivityMonitorWin(IConnectivityMonitorEvents* observer) : observer_(observer) {
    const char* fn = "corvell::ConnectivityMonitorWin::ConnectivityMonitorWin";
    sink_ = new NetworkConnectionEventImpl([this] { onNetworkConnectionStatusChanged(); });
    // The count starts at 0; this reference belongs to the monitor and keeps the sink alive until
    // the destructor's release, whatever the manager does with its own.
    sink_->addRef();
    if (netif::NetworkListManager::create(&manager_) != netif::kOk || !manager_) {
        LUMORA_WARN(fn, "create CLSID_NetworkListManager failed.%lu", (unsigned long)errno);
        manager_.reset();
        return;
    }
    // Read before advise, so the first event has a baseline to be compared with.
    if (!getInterfaceMap(connections_)) {
        LUMORA_WARN(fn, "get interface list failed.%lu", (unsigned long)errno);
        manager_.reset();
        return;
    }
    uint32_t cookie = 0;
    if (manager_->advise(sink_, &cookie) != netif::kOk) {
        LUMORA_WARN(fn, "Advise failed.%lu", (unsigned long)errno);
        manager_.reset();
        return;
    }
    // A nonzero cookie marks a live registration; the failure paths above leave it 0, and the
    // destructor then skips unadvise.
    cookie_ = cookie;
    LUMORA_DETAIL(fn, "add NetworkListManager succ.");
}

ConnectivityMonitorWin::~ConnectivityMonitorWin() {
    // An event already running finishes before the monitor goes; none starts after this.
    sink_->detach();
    if (cookie_ != 0 && manager_) {
        // kNotInitialized gets one second attempt; other results are accepted as they are.
        if (manager_->unadvise(cookie_) == netif::kNotInitialized) {
            manager_->unadvise(cookie_);
        }
        cookie_ = 0;
    }
    manager_.reset();
    connections_.clear();
    sink_->release();
}

bool ConnectivityMonitorWin::getInterfaceMap(InterfaceMap& map) {
    const char* fn = "corvell::ConnectivityMonitorWin::getInterfaceMap";
    if (!manager_) {
        LUMORA_WARN(fn, "network list manager is null.");
        return false;
    }
    std::vector<netif::Connection> connections;
    if (manager_->getNetworkConnections(&connections) != netif::kOk) {
        LUMORA_WARN(fn, "GetNetworkConnections error : %lu", (unsigned long)errno);
        return false;
    }
    // Cleared after the query succeeded, so a failure leaves the caller's map as it was.
    map.clear();
    for (const netif::Connection& connection : connections) {
        map[netif::guidText(connection.id)] = connection.connectedToInternet;
    }
    return true;
}

void ConnectivityMonitorWin::onNetworkConnectionStatusChanged() {
    const char* fn = "corvell::ConnectivityMonitorWin::onNetworkConnectionStatusChanged";
    InterfaceMap fresh;
    if (!getInterfaceMap(fresh)) {
        LUMORA_WARN(fn, "getInterfaceMap failed");
        return;
    }
    bool someInterfaceDisconnected = false;
    // Connections that vanished count as a disconnection if they had internet access. Stored {A:
    // yes, B: no} against fresh {B: yes} drops A and reports (true, true).
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (fresh.count(it->first) == 0) {
            someInterfaceDisconnected |= it->second;
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    bool hadInternet = false;
    bool hasInternet = false;
    for (const auto& [id, flag] : fresh) {
        hasInternet |= flag;
        auto stored = connections_.find(id);
        if (stored != connections_.end()) {
            // Gathers the old flags of surviving connections, before the new flag overwrites them
            // below. A new connection with internet beside one that already had it leaves both
            // totals true, so the observer is not called.
            hadInternet |= stored->second;
            if (stored->second && !flag) {
                someInterfaceDisconnected = true;
            }
            stored->second = flag;
        } else {
            connections_.emplace(id, flag);
        }
    }
    LUMORA_DETAIL(fn, "has_conn_internet:%s some_interface_disconnected:%s", hasInternet ? "yes" : "no",
                  someInterfaceDisconnected ? "yes" : "no");
    if ((someInterfaceDisconnected || hadInternet != hasInternet) && observer_) {
        observer_->onNetworkInterfaceStatusChanged(someInterfaceDisconnected, hasInternet);
    }
}

}  // namespace corvell
