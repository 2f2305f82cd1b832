/*
 * Passes encoded video frames and display settings to an orvane video presenter, and passes the
 * presenter's callbacks on to one observer, most of them tagged with the connection id.
 * initDecoder must succeed before frames are of use, and a reported init failure stops the frame
 * flow until initDecoder runs again. Gaps between accepted frames collect under gapLock_ until
 * getStatistics hands them out with the presenter's own figures.
 */
#include "service/presenter_proxy.h"

#include <utility>

#include "common/process_list.h"
#include "common/time.h"
#include "log.h"

namespace corvell {

PresenterProxy::PresenterProxy(const orvane::IVideoPresenter::WindowConfiguration& configuration,
                               int64_t connId, PresenterProxyObserver* observer, PresenterFactory create)
    : connId_(connId), configuration_(configuration), observer_(observer) {
    // The presenter receives this object as its callback, so it must be released before the object
    // goes away. If creation fails the proxy still exists: initDecoder and onVideoFrame return
    // false and the setters do nothing.
    presenter_ =
        create ? create(configuration_, this) : orvane::IVideoPresenter::create(configuration_, this);
    if (!presenter_) {
        LUMORA_ERROR("corvell::PresenterProxy::PresenterProxy", "fail to create presenter");
    }
}

PresenterProxy::~PresenterProxy() {
    if (presenter_) {
        orvane::IVideoPresenter::release(presenter_);
        presenter_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(gapLock_);
    std::vector<uint32_t>().swap(frameGaps_);
}

bool PresenterProxy::initDecoder(uint32_t width, uint32_t height, uint8_t codec) {
    if (!presenter_) {
        return false;
    }
    if (codec != 1 && codec != 2) {
        LUMORA_ERROR("corvell::PresenterProxy::initDecoder", "unknown codec type: %u", unsigned(codec));
        return false;
    }
    // Cleared before init, so that a failure reported while init runs is not wiped out. A rejected
    // codec returns earlier and leaves the flag as it was.
    presenterFailed_ = false;
    orvane::VideoDecoderConfiguration decoder;
    decoder.codec = codec;
    decoder.width = width;
    decoder.height = height;
    return presenter_->init(decoder);
}

// True means the presenter refused the frame. False covers both an accepted frame and one dropped
// because the presenter is missing or has failed.
bool PresenterProxy::onVideoFrame(const rivulet::VideoFrame& frame) {
    if (!presenter_ || presenterFailed_) {
        return false;
    }
    orvane::IVideoPresenter::EncodedFrame encoded;
    encoded.frameNumber = frame.frameNumber;
    encoded.timestamp = frame.timestamp;
    encoded.sendTime = frame.sendTime;
    encoded.data = frame.data;
    encoded.size = frame.size;
    encoded.reserved32[0] = frame.keyFrame;
    encoded.reserved32[1] = frame.codec;
    const bool ok = presenter_->pushFrame(encoded);
    if (ok) {
        const int64_t now = common::Timestamp::now(common::Timestamp::kMicroseconds) / 1000;
        // The first accepted frame is measured against itself, giving a gap of 0 that is not
        // recorded.
        if (lastFrameTime_ == 0) {
            lastFrameTime_ = now;
        }
        std::lock_guard<std::mutex> lock(gapLock_);
        const int64_t gap = now - lastFrameTime_;
        // In milliseconds: frames accepted at 1000, 1016 and 1056 give gaps of 16, ignored, and
        // 40, stored.
        if (gap > 26 && gap < 60000) {
            frameGaps_.push_back(static_cast<uint32_t>(gap));
            // Reaching the limit discards the whole list and its memory, which bounds growth when
            // nobody collects statistics.
            if (frameGaps_.size() >= kMaxFrameGaps) {
                std::vector<uint32_t>().swap(frameGaps_);
            }
        }
        lastFrameTime_ = now;
    }
    return !ok;
}

void PresenterProxy::uninitDecoder() {
    if (presenter_) {
        presenter_->uninit();
    }
}

void PresenterProxy::setSuperResolution(bool on) {
    if (presenter_) {
        presenter_->setSuperResolution(on);
    }
}

void PresenterProxy::setWatermark(unsigned width, unsigned height, const unsigned char* pixels) {
    if (presenter_) {
        presenter_->setWatermark(width, height, pixels);
    }
}

void PresenterProxy::dumpNextFrame(int64_t id) {
    if (presenter_) {
        presenter_->dumpNextFrame(id);
    }
}

void PresenterProxy::onVideoFrameRendered(uint64_t) {
    // initDecoder does not reset the count, so a later init brings no second first-frame call.
    if (++renderedFrames_ == 1 && observer_) {
        observer_->onFirstVideoFrameRendered(connId_);
    }
}

void PresenterProxy::onVideoFrameDecodeFailed(uint64_t frameNumber) {
    if (observer_) {
        observer_->onVideoFrameDecodeFailed(connId_, frameNumber);
    }
}

void PresenterProxy::onVideoPresenterInitFailed(unsigned int code, const std::string& text) {
    presenterFailed_ = true;
    // Code 2 becomes -1026, 3 becomes -1027 and any other value -1025.
    const int mapped = code == 2 ? -1026 : code == 3 ? -1027 : -1025;
    common::diagnosis::ProcessListReporter::logProcessList();
    if (observer_) {
        observer_->onPresenterInitFailed(connId_, mapped, text);
    }
}

void PresenterProxy::onVideoRenderingQueueDelay(int a, int b, int64_t c) {
    if (observer_) {
        observer_->onVideoRenderingQueueDelay(connId_, a, b, c);
    }
}

void PresenterProxy::onRenderQueueSkipped() {
    if (observer_) {
        observer_->onRenderQueueSkipped(connId_);
    }
}

void PresenterProxy::onVideoFrameDumped(int64_t id, const std::vector<unsigned char>& png) {
    if (observer_) {
        observer_->onVideoFrameDumped(id, png);
    }
}

void PresenterProxy::getStatistics(PresenterStatistics& out) {
    orvane::IVideoPresenter::Statistics statistics;
    // On failure the output stays untouched and the gaps are kept for the next call.
    if (!presenter_ || !presenter_->statistics(statistics)) {
        return;
    }
    out.renderFps = statistics.renderFps;
    out.decodeFps = statistics.decodeFps;
    out.receiveFps = statistics.receiveFps;
    out.queuedFrames = statistics.queuedFrames;
    out.decodeMs = statistics.decodeMs;
    out.traceDelay = statistics.traceDelay;
    out.janks = std::move(statistics.janks);
    out.rtcJanks = std::move(statistics.rtcJanks);
    std::lock_guard<std::mutex> lock(gapLock_);
    out.frameGaps = std::move(frameGaps_);
    // A moved-from vector has unspecified contents; clearing it ensures each gap is reported once.
    frameGaps_.clear();
}

}  // namespace corvell
