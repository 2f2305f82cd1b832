/*
 * Gives the presenter interfaces their default behaviour, turns error codes into text, and creates
 * and destroys presenters. create reads the super-resolution switch once, so a later change of the
 * switch does not alter the class of a presenter already made. The caller owns the returned object
 * and ends it with release.
 */
#include "video/presenter/video_presenter.h"

#include "log.h"
#include "orvane.h"
#include "video/presenter/deprecated_windows_presenter2.h"
#include "video/presenter/windows_presenter2.h"

namespace orvane {

const char* errorCodeText(uint32_t code) {
    // The switch has no default: a value outside the enum, such as 6, matches no case and falls
    // through to the final return. The cast is well defined for such values because the enum's
    // underlying type is fixed as uint32_t.
    switch (static_cast<ErrorCode>(code)) {
        case ErrorCode::unknownError:
            return "unkown error";
        case ErrorCode::noGpuDriver:
            return "no gpu driver find";
        case ErrorCode::hardwareNotSupported:
            return "hardware not suppport";
        case ErrorCode::presenterInitFailed:
            return "failed to initialize video presenter";
        case ErrorCode::decoderInitFailed:
            return "failed to initialize video decoder";
        case ErrorCode::ok:
            return "";
    }
    return "unknown";
}

// The empty bodies let a handler override just the events it wants.
IVideoPresenterHandler::~IVideoPresenterHandler() = default;
void IVideoPresenterHandler::onVideoFrameDecoded(uint64_t, unsigned int) {}
void IVideoPresenterHandler::onVideoFrameRendered(uint64_t) {}
void IVideoPresenterHandler::onVideoFrameDecodeFailed(uint64_t) {}
void IVideoPresenterHandler::onVideoPresenterInitFailed(unsigned int, const std::string&) {}
void IVideoPresenterHandler::onVideoRenderingQueueDelay(int, int, int64_t) {}
void IVideoPresenterHandler::onRenderQueueSkipped() {}
void IVideoPresenterHandler::onVideoFrameDumped(int64_t, const std::vector<unsigned char>&) {}

IVideoPresenter::~IVideoPresenter() = default;
void IVideoPresenter::setSuperResolution(bool) {}
std::string IVideoPresenter::deviceInfo() {
    return "unknown";
}
void IVideoPresenter::setWatermark(unsigned int, unsigned int, const unsigned char*) {}
void IVideoPresenter::dumpNextFrame(int64_t) {}

IVideoPresenter* IVideoPresenter::create(const WindowConfiguration& configuration,
                                         IVideoPresenterHandler* handler) {
    if (superResolutionEnabled()) {
        ORVANE_LOG(kLogInfo, "using WindowsPresenter2");
        return new WindowsPresenter2(configuration, handler);
    }
    ORVANE_LOG(kLogInfo, "using DeprecatedWindowsPresenter2");
    return new DeprecatedWindowsPresenter2(configuration, handler);
}

int IVideoPresenter::release(IVideoPresenter* presenter) {
    // The virtual destructor makes this right for either presenter class, and deleting null does
    // nothing.
    delete presenter;
    return 0;
}

}  // namespace orvane
