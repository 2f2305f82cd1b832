#pragma once

// Inside librivulet: the engine, one private network engine (the I/O thread) and its connections.

#include <map>
#include <memory>

#include "rivulet/rtc_engine.h"
#include "wirefly/net_engine.h"

namespace rivulet {

class ConnectionImpl;

class RtcEngineImpl final : public IRtcEngine, public wirefly::INetEngineCallback {
public:
    RtcEngineImpl() = default;
    ~RtcEngineImpl() override;

    bool start();
    void stop();

    IConnection* connect(const std::string& host, uint16_t port) override;
    void releaseConnection(IConnection* connection) override;
    void onTimer(uint64_t) override {}

private:
    wirefly::INetEngine* net_ = nullptr;
    // I/O thread only. A connection stays alive while a task or callback of it still runs.
    std::map<IConnection*, std::shared_ptr<ConnectionImpl>> connections_;
};

}  // namespace rivulet
