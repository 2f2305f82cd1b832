/*
 * Receives notices of shared textures from a game hook over a TCP link and hands the pictures on.
 * VideoHookProxy speaks the protocol: a new connection registers for video, sends the frame rate
 * and starts the keep-alive, and received packets become frame or jank callbacks under mutex_.
 * VideoHookProxyWrapper takes those callbacks, makes a D3D11 device from the first frame's handle,
 * then opens each texture and either describes it to the handler or, while paused, gives it back.
 * Frames pass between start and stop, jank notices at any time. The proxy has to end before the
 * device its callbacks use.
 */
#include "video/capture/video_hook_proxy.h"

#include "common/time.h"
#include "gpu/d3d11.h"
#include "gpu/entry_points.h"
#include "gpu/shared_texture.h"
#include "gpu/texture.h"
#include "log.h"
#include "system/library.h"
#include "wirefly/packet.h"
#include "wirefly/proto/game_hook.pb.h"

namespace orvane {

namespace {
// kDeviceSync and kStateSync are sent, kFeedbackSync is received, and kKeepAlive goes both ways.
constexpr uint16_t kDeviceSync = 63201;
constexpr uint16_t kStateSync = 63202;
constexpr uint16_t kFeedbackSync = 63203;
constexpr uint16_t kKeepAlive = 10010;
constexpr uint32_t kVideo = 10;
constexpr uint32_t kKeepAliveMs = 1000;

// Gives -1 for a missing client or a packet that could not be built, otherwise the result of send;
// callers take a negative value as failure. The null check lets the destructor call
// unregisterVideo even if init never got a client.
int sendMessage(wirefly::ITcpClient* client, uint16_t cmd, const google::protobuf::MessageLite& message) {
    if (!client) {
        return -1;
    }
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    return packet ? client->send(packet) : -1;
}
}  // namespace

VideoHookProxy::VideoHookProxy() {
    engine_ = wirefly::INetEngine::createNetEngine(this);
    ORVANE_LOG(kLogDebug, "calloc VideoHookProxy");
}

VideoHookProxy::~VideoHookProxy() {
    ORVANE_LOG(kLogDebug, "enter %s ", "orvane::VideoHookProxy::~VideoHookProxy");
    // The order matters: stop() waits out a frame callback in progress, the video disconnect goes
    // out while client_ still exists, and the client is released before the engine that made it.
    stop();
    unregisterVideo();
    // keepAliveTimer_ has no lock and is otherwise changed in the engine's callback
    // onTcpClientConnected, so the cancelling is handed to the engine as a task too.
    engine_->runTask([this] {
        if (keepAliveTimer_ != 0) {
            engine_->cancelTimer(keepAliveTimer_);
            keepAliveTimer_ = 0;
        }
    });
    engine_->releaseTcpClient(client_);
    client_ = nullptr;
    wirefly::INetEngine::releaseNetEngine(engine_);
    ORVANE_LOG(kLogDebug, "quit %s ", "orvane::VideoHookProxy::~VideoHookProxy");
}

bool VideoHookProxy::init(const std::string& host, uint16_t port, FrameCallback frameCallback,
                          JankCallback jankCallback) {
    ORVANE_LOG(kLogInfo, "initializing VideoHookProxy[%s:%d]", host.c_str(), int(port));
    client_ = engine_ ? engine_->createTcpClient(this) : nullptr;
    if (!client_) {
        return false;
    }
    // Address and callbacks are stored before connect, because the engine's callbacks read them
    // and may run as soon as the connection is made. Registration is not done here but in
    // onTcpClientConnected.
    host_ = host;
    port_ = port;
    frameCallback_ = std::move(frameCallback);
    jankCallback_ = std::move(jankCallback);
    if (client_->connect(host_.c_str(), port_, 1) < 0) {
        ORVANE_LOG(kLogError, "connect to VideoHook[%s:%u] failed.", host_.c_str(), unsigned(port_));
        return false;
    }
    return true;
}

void VideoHookProxy::start() {
    ORVANE_LOG(kLogDebug, "%s", "orvane::VideoHookProxy::start");
    std::lock_guard<std::mutex> lock(mutex_);
    // Opens the gate that onPacketReceived checks. The hook is told nothing: registration follows
    // the connection, not start and stop.
    stopped_ = false;
}

void VideoHookProxy::stop() {
    {
        // A frame callback runs with this lock held, so taking it waits until that callback is
        // done. The mutex is not recursive, which is why stop cannot be called from inside a
        // callback.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    ORVANE_LOG(kLogDebug, "%s", "orvane::VideoHookProxy::stop");
}

void VideoHookProxy::setTargetFps(int fps) {
    if (fps <= 0) {
        ORVANE_LOG(kLogError, "invalid fps [%d],ignored", fps);
        return;
    }
    // Stored before sending, so a rate set while the link is down is not lost:
    // onTcpClientConnected sends it with the next connection.
    targetFps_ = fps;
    setVideoFps();
}

void VideoHookProxy::onTcpClientConnected() {
    ORVANE_LOG(kLogInfo, "connected with VideoHook[%s:%u]", host_.c_str(), unsigned(port_));
    // Done on every connection, not just the first, so that a hook reached again after a break
    // gets the registration and the frame rate anew.
    registerVideo();
    setVideoFps();
    // The timer of an earlier connection is still set, as a disconnect does not cancel it. Without
    // this each reconnect would add another stream of keep-alives.
    if (keepAliveTimer_ != 0) {
        engine_->cancelTimer(keepAliveTimer_);
    }
    keepAliveTimer_ = engine_->addTimer(kKeepAliveMs, 0, false);
}

void VideoHookProxy::onTcpClientDisconnected() {
    ORVANE_LOG(kLogInfo, "disconnected with VideoHook[%s:%u], reconnecting (video).", host_.c_str(),
               unsigned(port_));
}

// Returns -1 for data that cannot be parsed. Unknown commands and feedback for a type other than
// kVideo are ignored with 0.
int VideoHookProxy::onPacketReceived(const char* data, size_t length) {
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, length);
    if (!packet) {
        ORVANE_LOG(kLogWarning, "parse packet failed.");
        return -1;
    }
    if (packet->cmd() == kFeedbackSync) {
        msg::ControllerFeedbackSync notice;
        if (!packet->getProto(notice)) {
            ORVANE_LOG(kLogWarning, "fail to parse ControllerFeedbackSync");
            return -1;
        }
        if (notice.description().type() == kVideo) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Jank is tested before stopped_, so jank notices still reach the handler while frames
            // are stopped. One notice is either jank or a frame, not both.
            if (notice.jank()) {
                if (jankCallback_) {
                    jankCallback_(int64_t(notice.jank_value1()), int64_t(notice.jank_value2()),
                                  int64_t(notice.jank_value3()), int64_t(notice.jank_value4()));
                }
            } else if (!stopped_ && frameCallback_) {
                // Filled by position: frame_value2 becomes sharedHandle, the value the wrapper
                // opens. Reordering the fields of VideoFrame would compile and mix up the values,
                // since all four have the same type.
                frameCallback_(VideoFrame{notice.frame_value1(), notice.frame_value2(), notice.frame_value3(),
                                          notice.frame_value4()});
            }
        }
        return 0;
    }
    if (packet->cmd() == kKeepAlive) {
        msg::InternalKeepAlive alive;
        if (!packet->getProto(alive)) {
            ORVANE_LOG(kLogWarning, "fail to parse InternalKeepAlive");
            return -1;
        }
        ORVANE_LOG(kLogDebug, "received keep-alive[%s:%llu]", alive.from().c_str(),
                   static_cast<unsigned long long>(alive.counter()));
    }
    return 0;
}

void VideoHookProxy::onTimer(uint64_t /*timerId*/) {
    msg::InternalKeepAlive alive;
    alive.set_from("orvane::VideoHookProxy");
    // Counts attempts, starting from 0: a failed send uses up its number too.
    alive.set_counter(keepAliveCounter_++);
    if (sendMessage(client_, kKeepAlive, alive) < 0) {
        ORVANE_LOG(kLogWarning, "fail to send VideoHookProxy keep-alive");
    }
}

void VideoHookProxy::registerVideo() {
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kVideo);
    sync.set_connect(true);
    if (sendMessage(client_, kDeviceSync, sync) < 0) {
        ORVANE_LOG(kLogWarning, "send ControllerDeviceSync(video connect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(video connect)");
    }
}

void VideoHookProxy::unregisterVideo() {
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kVideo);
    sync.set_connect(false);
    if (sendMessage(client_, kDeviceSync, sync) < 0) {
        ORVANE_LOG(kLogWarning, "send ControllerDeviceSync(video disconnect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(video disconnect)");
    }
}

void VideoHookProxy::setVideoFps() {
    // Read once, so the message and the log line show the same rate even if setTargetFps changes
    // it meanwhile on another thread.
    const int fps = targetFps_;
    if (fps == 0) {
        ORVANE_LOG(kLogWarning, "invalid target fps, ignore");
        return;
    }
    msg::ControllerStateSync state;
    state.mutable_description()->set_type(kVideo);
    state.mutable_video_state()->set_fps(uint32_t(fps));
    state.mutable_video_state()->set_reserved(0);
    if (sendMessage(client_, kStateSync, state) < 0) {
        ORVANE_LOG(kLogWarning, "fail to send VideoHookProxy set-fps[%d]", fps);
    } else {
        ORVANE_LOG(kLogInfo, "send VideoHookProxy set-fps[%d]", fps);
    }
}

}  // namespace orvane


namespace orvane {

namespace {
constexpr int64_t kPausedLogIntervalUs = 3000000;
constexpr int64_t kSlowDeviceMs = 1000;
}  // namespace

VideoHookProxyWrapper::VideoHookProxyWrapper(IVideoCapturerEventHandler* handler) : handler_(handler) {}

VideoHookProxyWrapper::~VideoHookProxyWrapper() {
    // Has to come first: the proxy's callbacks hold a bare this and use the device, so they must
    // have ended before anything below is released.
    proxy_.reset();
    gpu::Context11* context = context_.exchange(nullptr);
    gpu::Device11* device = device_.exchange(nullptr);
    gpu::safeRelease(context);
    gpu::safeRelease(device);
    gpu::safeRelease(adapter_);
    gpu::safeRelease(factory_);
}

bool VideoHookProxyWrapper::init(const std::string& host, uint16_t port) {
    proxy_ = std::make_shared<VideoHookProxy>();
    return proxy_->init(
        host, port, [this](const VideoHookProxy::VideoFrame& frame) { onVideoFrameArrival(frame); },
        [this](int64_t a, int64_t b, int64_t c, int64_t d) {
            if (handler_) {
                handler_->onCapturedVideoRenderJank(a, b, c, d);
            }
        });
}

int VideoHookProxyWrapper::start() {
    proxy_->start();
    return 0;
}

int VideoHookProxyWrapper::stop() {
    proxy_->stop();
    return 0;
}

bool VideoHookProxyWrapper::pause() {
    // exchange gives the former value, so repeated calls log just the first change. The flag takes
    // effect with the next frame; the link and the hook's registration stay as they are.
    if (!paused_.exchange(true)) {
        ORVANE_LOG(kLogInfo, "pause video stream");
    }
    return true;
}

bool VideoHookProxyWrapper::resume() {
    if (paused_.exchange(false)) {
        ORVANE_LOG(kLogInfo, "resume video stream");
    }
    return true;
}

void VideoHookProxyWrapper::setTargetFps(int fps) {
    proxy_->setTargetFps(fps);
}

void VideoHookProxyWrapper::onVideoFrameArrival(const VideoHookProxy::VideoFrame& frame) {
    // The device waits for the first frame because its handle tells which adapter to use. If that
    // fails the frame is dropped and device_ stays null, so the next frame tries again. Frames
    // arrive under the proxy's lock, so two creations cannot overlap.
    if (!device_.load()) {
        const int64_t startMs = common::Timestamp::now(common::Timestamp::kMilliseconds);
        if (!createD3d11(frame.sharedHandle)) {
            ORVANE_LOG(kLogError, "createD3d11 fail");
            return;
        }
        const int64_t tookMs = common::Timestamp::now(common::Timestamp::kMilliseconds) - startMs;
        if (tookMs >= kSlowDeviceMs) {
            ORVANE_LOG(kLogWarning, "createD3d11 tasks too long +++++ %llims.", static_cast<long long>(tookMs));
        }
    }
    gpu::Texture2D* texture = nullptr;
    // Opened anew for each frame and released at the end. The handler is given the handle, not
    // this pointer, and opens the texture for itself.
    const gpu::HResult opened = device_.load()->openSharedResource(frame.sharedHandle, &texture);
    if (opened != gpu::kOk || !texture) {
        ORVANE_LOG(kLogWarning, "fail to open shared resource, ret: 0x%08lx, ptr: %p", hrValue(opened),
                   static_cast<void*>(texture));
        gpu::safeRelease(texture);
        return;
    }
    if (paused_) {
        const int64_t nowUs = common::Timestamp::now(common::Timestamp::kMicroseconds);
        // Limits the message to one in three seconds: after a log at 10000000 us, a frame at
        // 12900000 is dropped silently and one at 13000000 logs again.
        if (nowUs - lastPausedLogTime_ >= kPausedLogIntervalUs) {
            ORVANE_LOG(kLogInfo, "video stream paused, drop video frame");
            lastPausedLogTime_ = nowUs;
        }
        gpu::KeyedMutex* mutex = nullptr;
        if (texture->queryKeyedMutex(&mutex) == gpu::kOk && mutex) {
            // Takes key 1 and releases key 0, as a handler would, so that the hook can go on using
            // the texture during a pause. The wait is 0 because this runs on the link's thread
            // with its lock held.
            const gpu::HResult acquired = mutex->acquireSync(1, 0);
            if (acquired == gpu::kOk) {
                mutex->releaseSync(0);  // only a mutex that is held is released
            } else {
                ORVANE_LOG(kLogWarning, "[pause video] failed to get mutex synced, hr:0x%lx", hrValue(acquired));
            }
            mutex->release();
        }
    } else if (handler_) {
        gpu::Texture2DDesc desc;
        // The notice carries no size, so it is read from the texture itself.
        texture->getDesc(&desc);
        CapturedVideoFrame captured;
        captured.width = desc.width;
        captured.height = desc.height;
        captured.hookData1 = frame.hookData1;
        captured.hookData2 = frame.hookData2;
        captured.sharedHandle = frame.sharedHandle;
        handler_->onCapturedVideoFrame(captured);
    }
    texture->release();
}

// Makes the factory, finds the adapter that owns the shared texture, and creates the device on it.
// device_ and context_ are set only when all of it has worked; until then each new frame calls
// this again.
bool VideoHookProxyWrapper::createD3d11(uint64_t sharedHandle) {
    // Loaded on each attempt and kept: the loader counts references, and a retry sees the files
    // as they are now.
    sys::LibraryHandle dxgi = sys::loadLibrary("dxgi.dll");
    if (!dxgi) {
        ORVANE_LOG(kLogError, "fail to load dxgi.dll");
        return false;
    }
    sys::LibraryHandle d3d11 = sys::loadLibrary("d3d11.dll");
    if (!d3d11) {
        ORVANE_LOG(kLogError, "fail to load d3d11.dll");
        return false;
    }
    auto createFactory = reinterpret_cast<gpu::CreateDxgiFactory2Function>(sys::getProcAddress(dxgi, "CreateDXGIFactory2"));
    if (!createFactory) {
        ORVANE_LOG(kLogError, "fail to get proc address of CreateDXGIFactory2");
        return false;
    }
    auto createDevice = reinterpret_cast<gpu::D3d11CreateDeviceFunction>(sys::getProcAddress(d3d11, "D3D11CreateDevice"));
    if (!createDevice) {
        ORVANE_LOG(kLogError, "fail to get proc address of D3D11CreateDevice");
        return false;
    }
    gpu::Device11* device = nullptr;
    gpu::Context11* context = nullptr;
    // Captures by reference, so it releases whatever exists at the moment it is called. The
    // returns above need no clean-up of this kind, as no graphics object has been made yet.
    auto fail = [&] {
        ORVANE_LOG(kLogError, "fail to D3D11CreateDevice");
        gpu::safeRelease(context);
        gpu::safeRelease(device);
        gpu::safeRelease(adapter_);
        gpu::safeRelease(factory_);
        return false;
    };
    void* factory = nullptr;
    if (createFactory(0, nullptr, &factory) != gpu::kOk || !factory) {
        ORVANE_LOG(kLogError, "fail to CreateDXGIFactory2");
        return fail();
    }
    factory_ = static_cast<gpu::DxgiFactory*>(factory);
    gpu::Luid luid;
    // A shared handle of this kind opens on the adapter that made the texture, so on a machine
    // with two adapters the first one listed may be wrong. The LUID tells them apart.
    const bool haveLuid = factory_->getSharedResourceAdapterLuid(sharedHandle, &luid) == gpu::kOk;
    // Has no bound of its own: enumAdapters1 fails past the last adapter, and that ends the search
    // as a failure. Without a LUID nothing can match, so the loop runs to that same end.
    for (uint32_t index = 0;; ++index) {
        gpu::DxgiAdapter* adapter = nullptr;
        if (factory_->enumAdapters1(index, &adapter) != gpu::kOk) {
            ORVANE_LOG(kLogError, "fail to EnumAdapters");
            return fail();
        }
        gpu::AdapterDesc1 desc;
        if (haveLuid && adapter->getDesc1(&desc) == gpu::kOk && desc.adapterLuid.lowPart == luid.lowPart &&
            desc.adapterLuid.highPart == luid.highPart) {
            ORVANE_LOG(kLogDebug, "d3d11 adapter matched");
            // The matching adapter keeps its reference, which the destructor or fail() gives back;
            // the others are released in the loop.
            adapter_ = adapter;
            break;
        }
        adapter->release();
    }
    gpu::AdapterDesc1 desc;
    if (adapter_->getDesc1(&desc) != gpu::kOk) {
        ORVANE_LOG(kLogError, "fail to GetDesc");
        return fail();
    }
    // D3D11 demands the unknown driver type when an adapter is passed; naming a hardware driver
    // along with one is rejected.
    if (createDevice(adapter_, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion, &device,
                     nullptr, &context) != gpu::kOk ||
        !device) {
        return fail();
    }
    // The context is stored before the device, so a thread that sees a device through device()
    // also finds its context.
    context_.store(context);
    device_.store(device);
    return true;
}

}  // namespace orvane
