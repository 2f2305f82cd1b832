// The core object: construction, init, unInit and teardown.
#include "service/corvell_impl.h"

#include "common/debounce_manager.h"
#include "log.h"
#include "util/device_util_win.h"
#include "wirefly/proto/datachannel_payload.pb.h"

namespace corvell {

// The handler is kept as a plain pointer that is never deleted here, so it must outlive the core.
// A failed COM start is only logged; construction still completes.
CorvellImpl::CorvellImpl(IEventHandler* handler, CoreFactories factories)
    : handler_(handler), factories_(std::move(factories)) {
    LUMORA_INFO("corvell::CorvellImpl::CorvellImpl", "corvell new!");
    com_.emplace();
    if (com_->result() < 0) {
        LUMORA_ERROR("corvell::CorvellImpl::CorvellImpl", "CoInitialize fail!");
    }
}

// unInit comes first because its engine tasks use the members, and COM is let go only after that
// teardown. Calling it after an explicit unInit is harmless, as it returns at once without a net
// engine.
CorvellImpl::~CorvellImpl() {
    unInit();
    com_.reset();
    // The owned members go in the reverse of their order, as the compiler destroys them.
}

// Returns 0 on success and -1 when an engine or channel cannot be made. The order matters: the
// cloud log starts before the engines, the net engine exists before the channels that are
// configured with it, and the gamepad manager comes last. Problems with the timer resolution or
// the cloud log do not fail the call.
int CorvellImpl::init(const ICorvell::Configuration& configuration) {
    constexpr const char* fn = "corvell::CorvellImpl::init";
    LUMORA_INFO(fn, "call init.");
    configuration_ = configuration;

    // Asks for the finest period the system reports, or for 1 when the capabilities cannot be
    // read.
    sys::TimerCaps caps;
    const uint32_t capsResult = sys::timerCaps(&caps);
    if (capsResult != sys::kTimerNoError) {
        LUMORA_WARN(fn, "set timer resolution to %u failed, err:%u", 1u, capsResult);
        sys::beginTimerPeriod(1);
    } else {
        const uint32_t result = sys::beginTimerPeriod(caps.periodMin);
        if (result == sys::kTimerNoError) {
            LUMORA_INFO(fn, "set timer resolution to %u", caps.periodMin);
        } else {
            LUMORA_WARN(fn, "set timer resolution to %u failed, err:%u", caps.periodMin, result);
        }
    }

    common::DebounceManager::getInstance().run();
    startCloudLog();

    netEngine_ = factories_.createNetEngine ? factories_.createNetEngine(this) : nullptr;
    // unInit returns immediately when there is no net engine, so this branch has to undo the
    // earlier steps itself.
    if (!netEngine_) {
        LUMORA_ERROR(fn, "createNetEngine fail!");
        // What this init started is undone, so a failed core leaves nothing running.
        common::DebounceManager::getInstance().stop();
        if (factories_.stopCloudLog) {
            factories_.stopCloudLog();
        }
        return -1;
    }

    // From here a failure only clears the flag. Later steps are skipped and the single block below
    // does the cleanup, whichever step failed.
    bool ok = true;
    rtcEngine_ = factories_.createRtcEngine ? factories_.createRtcEngine() : nullptr;
    if (!rtcEngine_) {
        LUMORA_ERROR(fn, "createRtcEngine fail!");
        ok = false;
    } else {
        rtcEngine_->observer = this;
    }
    if (ok) {
        setupGameDataChannel();
        if (!gameDataChannel_) {
            LUMORA_ERROR(fn, "create GameDataChannel fail!");
            ok = false;
        }
    }
    if (ok) {
        setupDataChannel();
        if (!dataChannel_) {
            LUMORA_ERROR(fn, "create RtcDataChannel fail!");
            ok = false;
        }
    }
    if (!ok) {
        // unInit releases whatever was created but leaves the cloud log running, so the log is
        // stopped separately.
        unInit();
        if (factories_.stopCloudLog) {
            factories_.stopCloudLog();
        }
        LUMORA_INFO(fn, "quit %s", fn);
        return -1;
    }

    // Created once both channels exist, since its poll thread sends on the data channel.
    gamepadManager_ = std::make_unique<GamepadManagerWin>(this);
    DeviceMonitor::init();
    LUMORA_INFO(fn, "quit %s", fn);
    return 0;
}

// The caller's token URL and project win over the deployment file when they are neither null nor
// empty; store, endpoint and local file come from the deployment settings alone. The loaded
// settings stay in settings_ after the call. The store name doubles as the topic.
void CorvellImpl::startCloudLog() {
    settings_ = factories_.loadSettings ? factories_.loadSettings() : CoreSettings();
    const CoreSettings& settings = settings_;
    common::SlsLogConfig config;
    if (configuration_.slsTokenUrl && *configuration_.slsTokenUrl) {
        config.stsTokenUrl = configuration_.slsTokenUrl;
    } else {
        config.stsTokenUrl = settings.tokenUrl();
    }
    config.project = configuration_.slsProject && *configuration_.slsProject ? configuration_.slsProject
                                                                             : settings.cloudLogProject;
    config.logstore = settings.cloudLogStore;
    config.endpoint = settings.cloudLogEndpoint;
    config.topic = settings.cloudLogStore;
    config.localFile = settings.cloudLogFile;
    if (factories_.startCloudLog) {
        factories_.startCloudLog(config);  // its result is not used
    }
}

// Leaves gameDataChannel_ null when the factory is unset or returns nothing, which init treats as
// a failure. Both callbacks capture this, so the channel must be destroyed before the core is;
// unInit sees to that.
void CorvellImpl::setupGameDataChannel() {
    wirefly::GameDataChannel::Configs configs;
    configs.version = 1;
    configs.maxMessageSize = 8388608;
    configs.maxInFlight = 20;
    configs.engine = netEngine_;
    // Sends through the guard, so the connection cannot be released halfway through a send.
    // Without a connection it reports false.
    configs.send = [this](const uint8_t* data, int length) {
        return connectionGuard_.with(
            [&](rivulet::IConnection* connection) { return connection->sendTcpData(data, size_t(length)); },
            false);
    };
    configs.recv = [this](const uint8_t* data, int length) {
        constexpr const char* fn = "corvell::CorvellImpl::setupGameDataChannel";
        // The message lives only for this call, so the name and data pointers given to the handler
        // are invalid once onGameData returns; a handler that needs them later must copy.
        common::SdkGameDataMessage message;
        if (!message.ParseFromArray(data, length)) {
            LUMORA_ERROR(fn, "fail to parse game data mesage, size:%u", unsigned(length));
            return;
        }
        LUMORA_DETAIL(fn, "game data recevied ,name:%s, size:%zu", message.name().c_str(),
                      message.data().size());
        if (handler_) {
            handler_->onGameData(message.name().c_str(), message.data().data(),
                                 uint32_t(message.data().size()));
        }
    };
    // Destroys an existing channel before building the next one; the assignment alone would
    // construct the new one while the old was still alive.
    gameDataChannel_.reset();
    gameDataChannel_ =
        factories_.createGameDataChannel ? factories_.createGameDataChannel(std::move(configs)) : nullptr;
    if (gameDataChannel_) {
        gameDataChannel_->enableRmq(true);
    }
}

void CorvellImpl::setupDataChannel() {
    if (!netEngine_) {
        return;
    }
    wirefly::RtcDataChannel::Configs configs;
    configs.engine = netEngine_;
    configs.recv = [this](const msg::RtcDataChannel& message) { return dispDataChannelMsg(message); };
    // Same guarding as the game data channel, but it sends with sendRtcData rather than
    // sendTcpData.
    configs.send = [this](const uint8_t* data, int length) {
        return connectionGuard_.with(
            [&](rivulet::IConnection* connection) {
                return connection->sendRtcData(data, size_t(length), true);
            },
            false);
    };
    dataChannel_ = factories_.createDataChannel ? factories_.createDataChannel(std::move(configs)) : nullptr;
    if (dataChannel_) {
        dataChannel_->enableRmq(true);
    }
}


// Can be called repeatedly: netEngine_ is cleared at the end, and a call without it does nothing.
// It must stay set until the teardown task has run, because runOnEngine and cancelTimer both check
// it.
void CorvellImpl::unInit() {
    constexpr const char* fn = "corvell::CorvellImpl::unInit";
    LUMORA_INFO(fn, "enter %s", fn);
    if (!netEngine_) {
        LUMORA_INFO(fn, "quit %s", fn);
        return;
    }
    connectivityMonitor_.reset();
    // A detector the client left running would call into a released core.
    stopNetworkDetect();
    // Other cores of the process may still use the debouncer: only this core's task goes.
    common::DebounceManager::getInstance().cancel(mouseKey_);
    common::DebounceManager::getInstance().stop();
    // The channels and the gamepad manager go on the engine thread, after the connections: a
    // task of the engine may still be using them until then. The manager goes before the data
    // channel, which its poll thread sends on.
    runOnEngine([this] {
        serverPingTest_.reset();
        cancelTimer(connectTimer_);
        cancelTimer(selectTimer_);
        cancelTimer(statsTimer_);
        // Connections go before the RTC engine, as they are released through it; with rtcEngine_
        // already null they would merely be forgotten.
        releaseCurrentConnection();
        releaseExtraConnections();
        if (rtcEngine_) {
            factories_.releaseRtcEngine(rtcEngine_);
            rtcEngine_ = nullptr;
        }
        if (gamepadManager_) {
            gamepadManager_->stop();
            gamepadManager_.reset();
        }
        dataChannel_.reset();
        gameDataChannel_.reset();
        // Only stopped here. The object itself is destroyed after the net engine has been
        // released.
        if (networkTest_) {
            networkTest_->stopTest();
        }
    });
    factories_.releaseNetEngine(netEngine_);
    networkTest_.reset();
    netEngine_ = nullptr;
    common::SlsLogger::clearSlsLogTag();
    LUMORA_INFO(fn, "quit %s", fn);
}

// Returns false without an engine, and fn is then not run. Callers that capture locals by
// reference, as the ForTest getters do, depend on runTask finishing fn before it returns.
bool CorvellImpl::runOnEngine(const std::function<void()>& fn) {
    return netEngine_ && netEngine_->runTask(fn);
}

// Without an engine the task is dropped silently, so nothing may rely on a posted task running
// after unInit. Unlike runOnEngine, the caller gets no result.
void CorvellImpl::post(std::function<void()> fn) {
    if (netEngine_) {
        netEngine_->postTask(std::move(fn));
    }
}

// Keeps two copies in step: connection_ for the engine thread and the guard's for other threads.
// Setting the same connection again leaves inputLinkUp_ alone; a different one, or null, clears it
// before the new pointer is visible through the guard.
void CorvellImpl::setConnection(rivulet::IConnection* connection) {
    if (connection != connection_) {
        inputLinkUp_.store(false);  // until this connection's stream is up
    }
    connection_ = connection;
    connectionGuard_.set(connection);
}

void CorvellImpl::releaseCurrentConnection() {
    if (!connection_) {
        return;
    }
    rivulet::IConnection* connection = connection_;
    // Must precede the release: taking the guard's lock waits out a send in progress, and later
    // senders find no connection. The local copy keeps the pointer for releaseConnection.
    setConnection(nullptr);
    if (rtcEngine_) {
        rtcEngine_->releaseConnection(connection);
    }
    setPresenterProxy(nullptr);
}

// Entries may hold a null connection, which is skipped. The map is emptied even when there is no
// RTC engine to release through.
void CorvellImpl::releaseExtraConnections() {
    for (auto& [id, extra] : extraConnections_) {
        if (rtcEngine_ && extra.connection) {
            rtcEngine_->releaseConnection(extra.connection);
        }
    }
    extraConnections_.clear();
}

// Zero means no timer. The caller's variable is reset through the reference, so a second cancel
// does nothing and a stale id is never cancelled.
void CorvellImpl::cancelTimer(uint64_t& timer) {
    if (timer != 0) {
        if (netEngine_) {
            netEngine_->cancelTimer(timer);
        }
        timer = 0;
    }
}

// connected_ follows whether a proxy is held, so change the proxy only through here or the two
// will disagree.
void CorvellImpl::setPresenterProxy(std::shared_ptr<PresenterProxy> proxy) {
    presenterProxy_ = std::move(proxy);
    connected_.store(presenterProxy_ != nullptr);
}

// False for any id while there is no current connection.
bool CorvellImpl::isCurrent(int64_t connId) const {
    return connection_ && connection_->id() == connId;
}

// Like most ForTest getters below, copies the state inside an engine task, so it is not read while
// the engine thread changes it. After unInit the task does not run and the initial empty value is
// returned.
std::vector<CandidateAddress> CorvellImpl::candidatesForTest() {
    std::vector<CandidateAddress> result;
    runOnEngine([&] { result = candidates_; });
    return result;
}

std::vector<GameServerPingTest::Start> CorvellImpl::serverPingTestStartsForTest() {
    std::vector<GameServerPingTest::Start> result;
    runOnEngine([&] {
        if (serverPingTest_) {
            result = serverPingTest_->startsForTest();
        }
    });
    return result;
}

// Zero can mean no forced stops, no ping test, or no engine.
int CorvellImpl::serverPingTestForcedStopsForTest() {
    int result = 0;
    runOnEngine([&] { result = serverPingTest_ ? serverPingTest_->forcedStopsForTest() : 0; });
    return result;
}

std::vector<common::PingSvrInfo> CorvellImpl::networkTestServersForTest() {
    std::vector<common::PingSvrInfo> result;
    runOnEngine([&] {
        if (networkTest_) {
            result = networkTest_->serversForTest();
        }
    });
    return result;
}

std::vector<uint32_t> CorvellImpl::gameStatisticsForTest() {
    std::vector<uint32_t> result;
    runOnEngine([&] { result.assign(std::begin(gameStatistics_), std::end(gameStatistics_)); });
    return result;
}

common::SdkConfig CorvellImpl::sessionConfigurationForTest() {
    common::SdkConfig result;
    runOnEngine([&] { result = sessionConfiguration_; });
    return result;
}

msg::SdkDeviceInfo CorvellImpl::deviceInfoForTest() {
    msg::SdkDeviceInfo result;
    runOnEngine([&] { result = deviceInfo_; });
    return result;
}

bool CorvellImpl::reconnectingForTest() {
    bool result = false;
    runOnEngine([&] { result = reconnecting_; });
    return result;
}

CorvellImpl::ConnectionSwitchState CorvellImpl::connectionSwitchForTest() {
    ConnectionSwitchState result;
    runOnEngine([&] { result = connectionSwitch_; });
    return result;
}

uint64_t CorvellImpl::statsTimerForTest() {
    uint64_t result = 0;
    runOnEngine([&] { result = statsTimer_; });
    return result;
}

uint8_t CorvellImpl::videoCodecForTest() {
    uint8_t result = 0;
    runOnEngine([&] { result = videoCodec_; });
    return result;
}

// Takes the state's own mutex instead of an engine task, so both values come from the same update
// and it still works after unInit.
void CorvellImpl::mouseStateForTest(double& dx, double& dy) {
    std::lock_guard<std::mutex> lock(mouseStateMutex_);
    dx = mouseState_[0];
    dy = mouseState_[1];
}

bool CorvellImpl::pausedForTest() {
    return paused_.load();
}

// Reads both limits in one task, so they belong together; {0, 0} comes back without an engine.
std::pair<uint32_t, uint32_t> CorvellImpl::bitrateForTest() {
    std::pair<uint32_t, uint32_t> result;
    runOnEngine([&] { result = {bitrateMin_, bitrateMax_}; });
    return result;
}

std::vector<int64_t> CorvellImpl::extraConnectionIdsForTest() {
    std::vector<int64_t> result;
    runOnEngine([&] {
        for (const auto& entry : extraConnections_) {
            result.push_back(entry.first);
        }
    });
    return result;
}

}  // namespace corvell
