/*
 * The helpers form a loop around an encoder: a test picture is drawn in YUV, converted to BGRA and
 * put in a texture, and the encoded unit is decoded and compared with the same picture drawn
 * afresh. EncoderRig has to come first, since it installs the adapter table and resets the
 * capabilities checker that Checker then probes. Producer passes its texture back and forth by
 * keyed mutex, with key 1 for the consumer and key 0 for itself. AutoClock replaces the global
 * time source for as long as it lives.
 */
#include "encoder_test_support.h"

#include <libyuv/compare.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <gtest/gtest.h>

#include <cstring>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpuenc/seam.h"
#include "media.h"
#include "orvane.h"
#include "system/library.h"
#include "video/presenter/decoder_capabilities_checker.h"

namespace encoder_test {

namespace media = nodesim::media;

// The live object count is taken before anything is created, as the baseline for the destructor.
// The adapter table has to be set before the factory enumerates it, or the device would land on
// another vendor.
EncoderRig::EncoderRig(uint32_t vendorId) : liveObjects_(gpu::liveObjectsForTest()) {
    gpu::Adapter adapter;
    adapter.vendorId = vendorId;
    gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter});
    orvane::GpuCapabilitiesChecker::instance()->resetForTest();
    gpuenc::seam::reset();
    sys::setLibraryFolderForTest(std::string());
    gpu::DxgiFactory* factory = nullptr;
    gpu::DxgiFactory::create(&factory);
    gpu::DxgiAdapter* dxgi = nullptr;
    factory->enumAdapters1(0, &dxgi);
    gpu::createDevice11(dxgi, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion, &device_,
                        nullptr, &context_);
    dxgi->release();
    factory->release();
}

// The count is compared only after the rig has dropped its own references and reset the checker.
// Whatever a test made on the device must be gone by then, so such objects are declared after the
// rig or released by hand.
EncoderRig::~EncoderRig() {
    gpu::safeRelease(context_);
    gpu::safeRelease(device_);
    orvane::GpuCapabilitiesChecker::instance()->resetForTest();
    EXPECT_EQ(gpu::liveObjectsForTest(), liveObjects_) << "every object of the layer released";
    gpu::setAdapterTable(std::nullopt);
    gpuenc::seam::reset();
    sys::setLibraryFolderForTest(std::string());
}

// libyuv's ARGB is B, G, R, A in memory, which matches the b8g8r8a8 textures. The chroma strides
// are width / 2, so the width has to be even.
std::vector<uint8_t> testPicture(uint64_t n, uint32_t width, uint32_t height) {
    media::I420Image image{int(width), int(height)};
    media::drawPattern(image, n);
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    libyuv::I420ToARGBMatrix(image.y(), int(width), image.u(), int(width / 2), image.v(), int(width / 2), bgra.data(),
                             int(width) * 4, &libyuv::kYuvH709Constants, int(width), int(height));
    return bgra;
}

Producer::Producer(gpu::Device11* device, uint32_t width, uint32_t height, const std::wstring& name)
    : width_(width), height_(height) {
    gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = gpu::Format::b8g8r8a8Unorm;
    desc.bindFlags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
    desc.miscFlags = gpu::kResourceMiscSharedKeyedMutex | gpu::kResourceMiscSharedNtHandle;
    device->createTexture2D(&desc, nullptr, &texture_);
    texture_->getSharedHandle(&handle_);
    // With a name, the handle from getSharedHandle is overwritten by the named one, and handle()
    // gives out the latter.
    if (!name.empty()) {
        texture_->createSharedHandle(name.c_str(), &handle_);
    }
    texture_->queryKeyedMutex(&mutex_);
}

Producer::~Producer() {
    release();
}

// A mutex still held goes back with key 0 before the pointers are released. The producer cannot
// draw after this.
void Producer::release() {
    if (holding_) {
        mutex_->releaseSync(0);
        holding_ = false;
    }
    gpu::safeRelease(mutex_);
    gpu::safeRelease(texture_);
}

// After a takeBack the mutex is already held and is not acquired again. The copy is one block, so
// it needs rows of exactly width * 4 bytes.
void Producer::drawAndHold(uint64_t n) {
    if (!holding_) {
        holding_ = mutex_->acquireSync(0, 0) == gpu::kOk;
    }
    const std::vector<uint8_t> bgra = testPicture(n, width_, height_);
    std::memcpy(texture_->sliceData(0), bgra.data(), bgra.size());
}

void Producer::draw(uint64_t n) {
    drawAndHold(n);
    if (holding_) {
        mutex_->releaseSync(1);
        holding_ = false;
    }
}

// The timeout is 0, so it answers at once and belongs after the consumer's call has returned. On
// success the producer keeps the mutex.
bool Producer::takeBack() {
    holding_ = mutex_->acquireSync(0, 0) == gpu::kOk;
    return holding_;
}

// The caller owns the returned reference and has to release it before the rig's object count is
// checked.
gpu::Texture2D* pictureTexture(gpu::Device11* device, uint64_t n, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> bgra = testPicture(n, width, height);
    gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = gpu::Format::b8g8r8a8Unorm;
    desc.bindFlags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
    gpu::SubresourceData initial{bgra.data(), width * 4, 0};
    gpu::Texture2D* texture = nullptr;
    device->createTexture2D(&desc, &initial, &texture);
    return texture;
}

// The probe has to run before init, which otherwise finds no adapter to offer. If init fails the
// pair is dropped, and check then reports pictures as not decoded.
Checker::Checker(uint8_t codec, uint32_t width, uint32_t height) : width_(width), height_(height) {
    orvane::initHardwareEnv();
    window_ = display::createHiddenWindow(width, height);
    pair_ = orvane::IWin32DefaultGraphicsCapbility::create();
    orvane::IWin32DefaultGraphicsCapbility::Configuration configuration;
    configuration.window = window_;
    configuration.renderWidth = configuration.videoWidth = width;
    configuration.renderHeight = configuration.videoHeight = height;
    configuration.codec = codec;
    if (pair_->init(configuration) != 0) {
        pair_.reset();
    }
}

// The pair goes first because it was set up on this window.
Checker::~Checker() {
    pair_.reset();
    display::destroyWindow(window_);
}

Checker::Picture Checker::check(const std::vector<uint8_t>& unit, uint64_t drawn) {
    Picture picture;
    if (!pair_) {
        return picture;
    }
    const int64_t number = pair_->decoder()->decode(unit);
    std::vector<uint8_t> nv12;
    if (number < 0 || !pair_->decoder()->mapToMemory(number, nv12)) {
        return picture;
    }
    picture.decoded = true;
    // NV12 is a full luma plane followed by interleaved chroma at the same stride: at 1280x720 the
    // chroma starts at byte 921600.
    const size_t n = size_t(width_) * height_;
    media::I420Image decoded{int(width_), int(height_)};
    libyuv::NV12ToI420(nv12.data(), int(width_), nv12.data() + n, int(width_), decoded.y(), int(width_), decoded.u(),
                       int(width_ / 2), decoded.v(), int(width_ / 2), int(width_), int(height_));
    media::I420Image expected{int(width_), int(height_)};
    media::drawPattern(expected, drawn);
    picture.psnr = libyuv::I420Psnr(expected.y(), int(width_), expected.u(), int(width_ / 2), expected.v(),
                                    int(width_ / 2), decoded.y(), int(width_), decoded.u(), int(width_ / 2),
                                    decoded.v(), int(width_ / 2), int(width_), int(height_));
    picture.number = media::readFrameNumber(decoded.view(), int(width_), int(height_));
    return picture;
}

AutoClock::AutoClock() : clock_(std::make_shared<common::ManualClock>()) {
    common::setTimeSource(clock_);
    thread_ = std::thread([this] {
        while (!stop_) {
            // Time moves only while some thread sleeps, so work between sleeps costs none. A sleep
            // of 10 ms takes at least ten rounds.
            if (clock_->sleepers() > 0) {
                clock_->advance(std::chrono::milliseconds(1));
                ++advanced_;
            } else {
                std::this_thread::yield();
            }
        }
    });
}

AutoClock::~AutoClock() {
    // Once the thread is joined nothing moves this clock, so code under test must have finished
    // its sleeps by now.
    stop_ = true;
    thread_.join();
    common::setTimeSource(nullptr);
}

}  // namespace encoder_test
