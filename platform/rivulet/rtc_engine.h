#pragma once

// The streaming engine: connections to a streaming node, each carrying control packets, data-channel
// bytes and encoded video, with callbacks to one observer and one video sink per connection.
//
// Threads: every callback (observer and video sink) runs on the engine's own I/O thread, never on
// the caller's. The operations may be called from any thread; they run on the I/O thread and
// return when it has run them, so a callback must not wait for a thread that is inside one of
// them (the core only copies and posts in its callbacks).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rivulet/rivulet_export.h"

namespace rivulet {

class IConnection;

// 1 = H.264, 2 = H.265, as everywhere in the family.
enum class VideoCodec : uint8_t { Unknown = 0, H264 = 1, H265 = 2 };

// One encoded frame as the sink receives it; the bytes are valid during the call only.
struct VideoFrame {
    uint64_t frameNumber = 0;
    int64_t timestamp = 0;  // media timestamp, microseconds
    uint64_t reserved = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t keyFrame = 0;  // 1 for a key frame
    uint32_t codec = 0;     // the stream's codec number
    int64_t sendTime = 0;   // the sender's steady clock at sending, milliseconds
};

// The settings record a connection is configured with, in the order the core fills it. The engine
// stores it; of its fields only `h265Allowed` and `udpPort` travel to the node (in the hello).
struct ConnectionSettings {
    uint32_t value1 = 0;
    uint8_t flag2 = 0;
    uint8_t flag3 = 0;
    uint32_t value4 = 0;
    uint8_t flag5 = 0;
    uint32_t value6 = 0;
    uint32_t value7 = 0;
    uint32_t value8 = 0;
    uint32_t value9 = 0;
    float value10 = 0.0f;
    uint32_t value11 = 0;
    uint8_t flag12 = 0;
    uint8_t flag13 = 0;
    uint32_t value14 = 0;
    uint32_t value15 = 0;
    uint32_t value16 = 0;
    uint8_t flag17 = 0;
    uint8_t flag18 = 0;
    uint32_t value19 = 0;
    uint32_t value20 = 0;
    std::map<std::string, std::string> map21;
    std::map<std::string, std::string> map22;
    std::map<std::string, std::string> map23;
    uint8_t flag24 = 0;
    bool h265Allowed = false;
    std::string host;
    uint16_t udpPort = 0;
    std::string text28;
    bool superResolution = false;
};

// The answer to IConnection::requestStatistics.
struct ConnectionStatistics {
    uint32_t rtt = 0;          // milliseconds, from the last probe answered
    uint32_t receiveRate = 0;  // bits per second over the last second
    uint32_t sendRate = 0;     // bits per second over the last second
    float lossRate = 0.0f;     // 0..1; 0 here, the link is TCP
    float rate2 = 0.0f;
    uint64_t messages = 0;          // messages received
    uint64_t videoBytes = 0;        // encoded video bytes received
    uint64_t frames = 0;            // video frames received
    uint64_t keyFrameRequests = 0;  // key-frame requests sent
    uint32_t receiveFps = 0;        // frames received over the last second
    uint32_t width = 0;             // of the stream
    uint32_t height = 0;
    uint32_t codec = 0;
    uint32_t droppedFrames = 0;  // frames not handed to the sink (its decoder did not start)
    std::vector<uint32_t> audioJanks;
    std::array<uint32_t, 8> reserved{};
};

// The video sink of a connection.
class RIVULET_API IVideoPresenter {
public:
    virtual ~IVideoPresenter();
    // The stream's size and codec, before its first frame; false when no decoder could be made
    // (the connection then drops its frames).
    virtual bool initDecoder(uint32_t width, uint32_t height, uint8_t codec) = 0;
    // True when the sink refused the frame: the engine then asks the node for a key frame.
    virtual bool onVideoFrame(const VideoFrame& frame) = 0;
    // After the last frame of a stream.
    virtual void uninitDecoder();
    virtual void setSuperResolution(bool on);
    virtual void setWatermark(unsigned width, unsigned height, const unsigned char* pixels);
    virtual void dumpNextFrame(int64_t id);
};

// Callbacks of every connection of an engine; each carries the id of its connection.
class RIVULET_API IConnectionObserver {
public:
    virtual ~IConnectionObserver();
    virtual void onAccept(IConnection* connection);
    // The node welcomed the connection: control packets may be sent.
    virtual void onConnected(int64_t connId) = 0;
    // The media of a started connection is up (after the sink's initDecoder).
    virtual void onRtcStreamCreated(int64_t connId) = 0;
    // Once per connection, when its link ended or after disconnect().
    virtual void onDisconnected(int64_t connId) = 0;
    virtual void onRtcData(int64_t connId, const uint8_t* data, size_t size) = 0;
    // One whole control packet.
    virtual void onTcpData(int64_t connId, const uint8_t* data, size_t size) = 0;
    virtual void onRtcConnectionAddressChanged(int64_t connId, const std::string& localInterfaceAddress,
                                               const std::string& localAddress, uint16_t localPort,
                                               const std::string& serverSideAddress,
                                               const std::string& serverAddress, uint16_t serverPort) = 0;
    virtual void onConnectionStats(int64_t connId, const ConnectionStatistics& statistics) = 0;
    virtual void onReserved(int64_t connId);
    virtual void onVideoEncoderCodecUpdate(int64_t connId, VideoCodec codec);
    virtual void onVideoDecoderCodecUpdate(int64_t connId, VideoCodec codec) = 0;
    virtual void onChangeVideoResolutionRequest(int64_t connId, unsigned width, unsigned height);
};

// One connection to a node: one websocket on the path "/rtc".
class RIVULET_API IConnection {
public:
    virtual int64_t id() const = 0;
    // Stored; there is no UDP media.
    virtual void setPortRange(uint16_t low, uint16_t high) = 0;
    // Stored; H.265 allowed and the UDP port go to the node in the hello.
    virtual void applyConfig(const ConnectionSettings& settings) = 0;
    virtual void setVideoPresenter(std::shared_ptr<IVideoPresenter> presenter) = 0;
    // Asks the node to start the media; false before onConnected, after the link ended, or
    // without a video presenter.
    virtual bool start() = 0;
    // One control packet; true when it was handed to the link.
    virtual bool sendTcpData(const uint8_t* data, size_t length) = 0;
    // Data-channel bytes; the link is reliable whatever `reliable` says.
    virtual bool sendRtcData(const uint8_t* data, size_t length, bool reliable) = 0;
    // Answered later through IConnectionObserver::onConnectionStats.
    virtual void requestStatistics() = 0;
    // Closes the link; onDisconnected follows. The object stays until released.
    virtual void disconnect() = 0;

    virtual ConnectionSettings settings() const = 0;
    virtual void portRange(uint16_t& low, uint16_t& high) const = 0;

protected:
    virtual ~IConnection();
};

class RIVULET_API IRtcEngine {
public:
    // Null when the engine's thread could not be started.
    static IRtcEngine* create();
    // Releases every connection of the engine (no callback follows) and ends its thread. Not from
    // inside one of its callbacks.
    static void release(IRtcEngine* engine);

    // Set right after create, before the first connect.
    IConnectionObserver* observer = nullptr;

    // Starts connecting to a node on the loopback network (127.0.0.0/8 or "localhost"); null for
    // any other host, port 0, or when the attempt cannot start. onConnected reports success; an
    // attempt that never reaches the node reports nothing.
    virtual IConnection* connect(const std::string& host, uint16_t port) = 0;
    // Closes and frees the connection. When it returns, no callback of that connection runs or
    // follows. From inside a callback of that connection it takes effect when the callback returns.
    virtual void releaseConnection(IConnection* connection) = 0;

protected:
    IRtcEngine() = default;
    virtual ~IRtcEngine();
};

// The library's version line.
RIVULET_API const char* version();

}  // namespace rivulet

// Short version text, looked up by this exact name by the core loader.
extern "C" RIVULET_API const char* rtcEngineBriefVersion();
