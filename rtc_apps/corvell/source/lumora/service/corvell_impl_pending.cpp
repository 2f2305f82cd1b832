// Session commands, input, settings and statistics: these come with the data-channel and input
// work. Until then each answers -1 (false for the bool ones) and does nothing.
#include "service/corvell_impl.h"

namespace corvell {

int CorvellImpl::pauseGame() {
    return -1;
}
int CorvellImpl::resumeGame() {
    return -1;
}
int CorvellImpl::keepPlaying() {
    return -1;
}
int CorvellImpl::sendGameData(const char*, const unsigned char*, unsigned) {
    return -1;
}
int CorvellImpl::sendImeString(const char*, unsigned) {
    return -1;
}
int CorvellImpl::sendClipboardString(const char*, unsigned) {
    return -1;
}
int CorvellImpl::setBitrate(unsigned, unsigned) {
    return -1;
}
int CorvellImpl::setDeviceStatsInfo(const char*, unsigned) {
    return -1;
}
int CorvellImpl::mouseMove(double, double, double, double) {
    return -1;
}
int CorvellImpl::mouseLeftDown(double, double) {
    return -1;
}
int CorvellImpl::mouseLeftUp(double, double) {
    return -1;
}
int CorvellImpl::mouseRightDown(double, double) {
    return -1;
}
int CorvellImpl::mouseRightUp(double, double) {
    return -1;
}
int CorvellImpl::mouseMiddleDown(double, double) {
    return -1;
}
int CorvellImpl::mouseMiddleUp(double, double) {
    return -1;
}
int CorvellImpl::mouseWheel(int) {
    return -1;
}
int CorvellImpl::keyboardDown(uint8_t) {
    return -1;
}
int CorvellImpl::keyboardUp(uint8_t) {
    return -1;
}
int CorvellImpl::setStatsInterval(unsigned) {
    return -1;
}
int CorvellImpl::sendTouchEventList(int, const int32_t*, const int32_t*, const float*, const float*,
                                    const float*, const float*, const uint8_t*) {
    return -1;
}
bool CorvellImpl::getSupportedVideoCodecs(uint8_t*) {
    return false;
}
bool CorvellImpl::setVideoCodec(uint8_t) {
    return false;
}
int CorvellImpl::setKeepaliveConfig(uint32_t, uint32_t) {
    return -1;
}
int CorvellImpl::setFps(uint32_t) {
    return -1;
}
int CorvellImpl::setQosPolicy(int32_t) {
    return -1;
}
void CorvellImpl::setSuperResolution(bool) {}
int CorvellImpl::sendImuEvent(uint32_t, int, const float*) {
    return -1;
}
void CorvellImpl::setWatermark(unsigned, unsigned, const unsigned char*) {}
void CorvellImpl::dumpNextFrame(int64_t) {}

}  // namespace corvell
