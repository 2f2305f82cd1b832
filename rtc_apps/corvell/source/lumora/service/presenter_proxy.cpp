#include "service/presenter_proxy.h"

#include "log.h"

namespace corvell {

PresenterProxy::PresenterProxy(const orvane::IVideoPresenter::WindowConfiguration& configuration,
                               int64_t connId, PresenterProxyObserver* observer)
    : connId_(connId), configuration_(configuration), observer_(observer) {
    LUMORA_ERROR("corvell::PresenterProxy::PresenterProxy", "fail to create presenter");
}

bool PresenterProxy::initDecoder(uint32_t, uint32_t, uint8_t) {
    return false;
}

bool PresenterProxy::onVideoFrame(const rivulet::VideoFrame&) {
    return false;
}

void PresenterProxy::getStatistics(PresenterStatistics&) {}

}  // namespace corvell
