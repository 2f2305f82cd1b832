/*
 * Checks the configuration and builds the hook-based capturer behind the IVideoCapturer interface,
 * giving back null if its link cannot be set up.
 */
#include "video/capture/video_capturer.h"

#include "log.h"
#include "video/capture/video_hook_proxy.h"

namespace orvane {

IVideoCapturerEventHandler::~IVideoCapturerEventHandler() = default;

IVideoCapturer::IVideoCapturer() = default;
IVideoCapturer::IVideoCapturer(const IVideoCapturer&) = default;
IVideoCapturer& IVideoCapturer::operator=(const IVideoCapturer&) = default;
IVideoCapturer::~IVideoCapturer() = default;

IVideoCapturer* IVideoCapturer::create(const Configuration* configuration, IVideoCapturerEventHandler* handler) {
    if (!configuration || configuration->hookAddress.empty() || configuration->hookPort == 0) {
        return nullptr;
    }
    auto* capturer = new VideoHookProxyWrapper(handler);
    // init already begins connecting, but the proxy starts out stopped, so frame notices are
    // dropped until the caller uses start().
    if (!capturer->init(configuration->hookAddress, configuration->hookPort)) {
        ORVANE_LOG(kLogError, "fail to initialize VideoHookProxy");
        delete capturer;
        capturer = nullptr;
    }
    ORVANE_LOG(kLogInfo, "finish %s", "orvane::IVideoCapturer::create");
    return capturer;
}

// The virtual destructor ends the link and frees the device; null is accepted.
int IVideoCapturer::release(IVideoCapturer* capturer) {
    delete capturer;
    return 0;
}

}  // namespace orvane
