// The device's queue: work runs on it in order while the caller goes on, and whatever reads or frees
// the pixels waits for the work queued before. A gate (a job that waits for the test) holds the
// queue, so what a caller must not see yet is checked without timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/gpu_queue.h"
#include "gpu/shader_code.h"
#include "gpu/swap_chain.h"
#include "gpu/window_surfaces.h"

namespace {

using namespace gpu;

// Work that holds its queue until opened.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    std::function<void()> job() {
        return [f = open] { f.wait(); };
    }
};

template <typename T>
bool ready(const std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(GpuQueue, RunsWorkInOrderAndFinishWaitsForWhatWasQueuedBefore) {
    detail::GpuQueue queue;
    Gate gate;
    std::vector<int> order;  // written on the queue's thread only
    queue.submit(gate.job());
    for (int i = 0; i < 3; ++i) {
        queue.submit([&order, i] { order.push_back(i); });
    }
    auto finished = std::async(std::launch::async, [&] { queue.finish(); });
    EXPECT_FALSE(ready(finished)) << "the gate still holds the queue";
    gate.opened.set_value();
    finished.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    queue.finish();  // nothing queued: at once
}

TEST(GpuQueue, ACallerStaysAtMostTheDepthAhead) {
    detail::GpuQueue queue;
    Gate gate;
    queue.submit(gate.job());
    for (size_t i = 1; i < detail::GpuQueue::kDepth; ++i) {
        queue.submit([] {});
    }
    bool ran = false;
    auto submitted = std::async(std::launch::async, [&] { queue.submit([&ran] { ran = true; }); });
    EXPECT_FALSE(ready(submitted)) << "the queue is full";
    gate.opened.set_value();
    submitted.get();
    queue.finish();
    EXPECT_TRUE(ran);
}

TEST(GpuQueue, WorkOnTheQueuesOwnThreadNeitherWaitsForItselfNorQueuesBehindItself) {
    detail::GpuQueue queue;
    std::vector<int> order;
    queue.submit([&] {
        queue.finish();
        queue.submit([&order] { order.push_back(1); });
        finishGpuWork();
        order.push_back(2);
    });
    queue.finish();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A device with an NV12 picture of one colour and a B, G, R, X target for the compute conversion.
class DeviceQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DxgiFactory::create(&factory_), kOk);
        ASSERT_EQ(factory_->enumAdapters1(0, &adapter_), kOk);
        ASSERT_EQ(createDevice11(adapter_, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion,
                                 &device_, nullptr, &context_),
                  kOk);
        picture_ = texture(16, 16, Format::nv12, kBindShaderResource);
        Plane luma;
        Plane chroma;
        picture_->plane(Format::r8Unorm, 0, &luma);
        picture_->plane(Format::r8g8Unorm, 0, &chroma);
        for (uint32_t y = 0; y < 16; ++y) {
            std::fill(luma.row(y), luma.row(y) + 16, 200);
        }
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                chroma.row(y)[2 * x] = 60;
                chroma.row(y)[2 * x + 1] = 90;
            }
        }
        target_ = texture(16, 16, Format::b8g8r8a8Unorm, kBindUnorderedAccess);
        ViewDesc view;
        view.format = Format::r8Unorm;
        ASSERT_EQ(device_->createShaderResourceView(picture_, &view, &resources_[0]), kOk);
        view.format = Format::r8g8Unorm;
        ASSERT_EQ(device_->createShaderResourceView(picture_, &view, &resources_[1]), kOk);
        ASSERT_EQ(device_->createUnorderedAccessView(target_, nullptr, &output_), kOk);
        float stretch[4] = {1, 1, 0, 0};
        BufferDesc bufferDesc;
        bufferDesc.byteWidth = sizeof stretch;
        bufferDesc.bindFlags = kBindConstantBuffer;
        SubresourceData initial{stretch, 0, 0};
        ASSERT_EQ(device_->createBuffer(&bufferDesc, &initial, &constants_), kOk);
        // r, g, b = y, u, v: the target shows the planes' own bytes.
        std::vector<float> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::vector<uint8_t> bytes = shaderBytes(ShaderKind::nv12Compute, identity);
        ASSERT_EQ(device_->createComputeShader(bytes.data(), bytes.size(), nullptr, &shader_), kOk);
    }
    void TearDown() override {
        finishGpuWork();
        for (Object* o : std::initializer_list<Object*>{shader_, constants_, output_, resources_[1], resources_[0],
                                                        target_, picture_, context_, device_, adapter_, factory_}) {
            if (o) {
                o->release();
            }
        }
    }

    Texture2D* texture(uint32_t w, uint32_t h, Format format, uint32_t bind, uint32_t slices = 1) {
        Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.arraySize = slices;
        desc.format = format;
        desc.bindFlags = bind;
        Texture2D* t = nullptr;
        EXPECT_EQ(device_->createTexture2D(&desc, nullptr, &t), kOk);
        return t;
    }

    void convert() {
        UnorderedAccessView* views[3] = {nullptr, nullptr, output_};
        context_->csSetConstantBuffers(0, 1, &constants_);
        context_->csSetShaderResources(0, 2, resources_);
        context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
        context_->csSetShader(shader_, nullptr, 0);
        context_->dispatch(1, 1, 1);
    }

    // The B, G, R, X word at (x, y) of a texture, read as a caller reads it.
    static std::vector<int> pixel(Texture2D* t, uint32_t x, uint32_t y) {
        Plane p;
        t->plane(Format::unknown, 0, &p);
        const uint8_t* q = p.row(y) + x * 4;
        return {q[0], q[1], q[2], q[3]};
    }

    DxgiFactory* factory_ = nullptr;
    DxgiAdapter* adapter_ = nullptr;
    Device11* device_ = nullptr;
    Context11* context_ = nullptr;
    Texture2D* picture_ = nullptr;
    Texture2D* target_ = nullptr;
    ShaderResourceView* resources_[2] = {nullptr, nullptr};
    UnorderedAccessView* output_ = nullptr;
    Buffer* constants_ = nullptr;
    ComputeShader* shader_ = nullptr;
};

TEST_F(DeviceQueue, ADispatchReturnsBeforeItsKernelRunsAndAReadWaitsForIt) {
    Plane raw;  // the pixels themselves, looked at without waiting
    ASSERT_TRUE(target_->viewPlane(Format::unknown, 0, &raw));
    Gate gate;
    context_->submit(gate.job());
    convert();  // returns with the gate shut
    EXPECT_EQ(raw.row(7)[5 * 4 + 2], 0) << "the kernel is queued behind the gate, not run";
    gate.opened.set_value();
    EXPECT_EQ(pixel(target_, 5, 7), (std::vector<int>{90, 60, 200, 255}));
}

TEST_F(DeviceQueue, BindingsChangedAfterADispatchDoNotChangeWhatItRuns) {
    Gate gate;
    context_->submit(gate.job());
    convert();
    Texture2D* other = texture(16, 16, Format::b8g8r8a8Unorm, kBindUnorderedAccess);
    UnorderedAccessView* otherView = nullptr;
    ASSERT_EQ(device_->createUnorderedAccessView(other, nullptr, &otherView), kOk);
    UnorderedAccessView* views[3] = {nullptr, nullptr, otherView};
    context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
    context_->csSetShader(nullptr, nullptr, 0);
    gate.opened.set_value();
    EXPECT_EQ(pixel(target_, 0, 0), (std::vector<int>{90, 60, 200, 255}));
    EXPECT_EQ(pixel(other, 0, 0), (std::vector<int>{0, 0, 0, 0})) << "bound after the dispatch";
    otherView->release();
    other->release();
}

// Without the wait the kernel would write into freed memory (the sanitizer build sees it), and the
// work queued behind it would not have run when the release returns.
TEST_F(DeviceQueue, ATargetReleasedWhileItsKernelIsQueuedLivesUntilTheKernelIsDone) {
    convert();
    std::atomic<bool> behind{false};
    context_->submit([&behind] { behind = true; });
    UnorderedAccessView* views[3] = {nullptr, nullptr, nullptr};
    context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
    output_->release();
    output_ = nullptr;
    target_->release();
    target_ = nullptr;
    EXPECT_TRUE(behind) << "the texture's end waited for the work queued before it";
}

// A present puts the back buffer behind the work drawn before it; the window's surface, read after
// the present, is the new picture.
TEST_F(DeviceQueue, APresentIsPutBehindTheKernelAndTheWindowShowsItWhenRead) {
    const WindowHandle window = display::createHiddenWindow(16, 16);
    SwapChainDesc1 desc;
    desc.width = 16;
    desc.height = 16;
    desc.format = Format::b8g8r8a8Unorm;
    desc.sampleDesc = {1, 0};
    desc.bufferUsage = kDxgiUsageRenderTargetOutput | kDxgiUsageUnorderedAccess;
    desc.bufferCount = 2;
    desc.swapEffect = SwapEffect::flipSequential;
    SwapChain* chain = nullptr;
    ASSERT_EQ(factory_->createSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), kOk);
    Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->getBuffer(0, &buffer), kOk);
    UnorderedAccessView* backBuffer = nullptr;
    ASSERT_EQ(device_->createUnorderedAccessView(buffer, nullptr, &backBuffer), kOk);
    output_->release();
    output_ = backBuffer;

    Gate gate;
    context_->submit(gate.job());
    convert();
    ASSERT_EQ(chain->present(0, 0), kOk) << "the present returns while the queue is held";
    std::optional<WindowSurface> seenBehind;  // what the window showed to the work after the put
    context_->submit([&] { seenBehind = windowSurface(window); });
    gate.opened.set_value();
    std::optional<WindowSurface> surface = windowSurface(window);
    for (const std::optional<WindowSurface>& s : {seenBehind, surface}) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->presents, 1u);
        ASSERT_EQ(s->bgra.size(), 16u * 16u * 4u);
        EXPECT_EQ(std::vector<int>(s->bgra.begin(), s->bgra.begin() + 4), (std::vector<int>{90, 60, 200, 255}))
            << "the put came after the kernel";
    }

    display::destroyWindow(window);
    EXPECT_EQ(chain->present(0, 0), kDxgiInvalidCall) << "the window is gone";
    buffer->release();
    chain->release();
}


// A decoder's surface is written while the frame before it is still being put: textures other than
// back buffers wait for the kernels only, not for the puts (a follower queue's work).
TEST_F(DeviceQueue, ATexturesPixelsWaitForTheKernelButNotForAHeldPut) {
    detail::GpuQueue puts(true);
    Gate gate;
    puts.submit(gate.job());
    convert();
    auto read = std::async(std::launch::async, [this] { return pixel(target_, 5, 7); });
    const bool readWithThePutHeld = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    auto all = std::async(std::launch::async, [] { finishGpuWork(); });
    const bool allDoneWithThePutHeld = ready(all);
    gate.opened.set_value();
    EXPECT_TRUE(readWithThePutHeld);
    EXPECT_EQ(read.get(), (std::vector<int>{90, 60, 200, 255})) << "the kernel ran first";
    EXPECT_FALSE(allDoneWithThePutHeld) << "the whole wait includes the put";
    all.get();
}

// The stand-in decoder's output is queued like a kernel: it lands after the work before it, in
// bands over the pool (an odd height leaves a short last band), in its own slice only, and the
// picture's memory is held until the copy is done.
TEST_F(DeviceQueue, TheDecodersOutputLandsBehindTheQueuedWorkAndHoldsThePictureUntilCopied) {
    constexpr uint32_t kWidth = 64, kHeight = 41;
    Texture2D* surfaces = texture(kWidth, 48, Format::nv12, kBindDecoder | kBindShaderResource, 2);
    ASSERT_NE(surfaces, nullptr);
    struct Picture {
        std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight);
        std::vector<uint8_t> u = std::vector<uint8_t>(kWidth / 2 * ((kHeight + 1) / 2));
        std::vector<uint8_t> v = std::vector<uint8_t>(kWidth / 2 * ((kHeight + 1) / 2));
    };
    auto picture = std::make_shared<Picture>();
    for (size_t i = 0; i < picture->y.size(); ++i) {
        picture->y[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
    }
    for (size_t i = 0; i < picture->u.size(); ++i) {
        picture->u[i] = static_cast<uint8_t>(i * 3 + 1);
        picture->v[i] = static_cast<uint8_t>(i * 5 + 2);
    }
    const uint8_t* planes[3] = {picture->y.data(), picture->u.data(), picture->v.data()};
    const int strides[3] = {int{kWidth}, int{kWidth / 2}, int{kWidth / 2}};
    std::weak_ptr<Picture> held = picture;

    EXPECT_FALSE(context_->queueDecoderOutput(surfaces, 1, planes, strides, kWidth + 2, kHeight, picture))
        << "wider than the surface";
    EXPECT_FALSE(context_->queueDecoderOutput(surfaces, 2, planes, strides, kWidth, kHeight, picture))
        << "no such slice";
    Gate gate;
    context_->submit(gate.job());
    ASSERT_TRUE(context_->queueDecoderOutput(surfaces, 1, planes, strides, kWidth, kHeight, std::move(picture)));
    Plane raw;
    ASSERT_TRUE(surfaces->viewPlane(Format::r8Unorm, 1, &raw));
    EXPECT_EQ(raw.row(kHeight - 1)[kWidth - 1], 0) << "queued behind the gate, not copied";
    EXPECT_FALSE(held.expired()) << "the copy still needs the picture";
    gate.opened.set_value();

    Plane luma, chroma, other;
    ASSERT_TRUE(surfaces->plane(Format::r8Unorm, 1, &luma));  // waits for the copy
    ASSERT_TRUE(surfaces->plane(Format::r8g8Unorm, 1, &chroma));
    ASSERT_TRUE(surfaces->plane(Format::r8Unorm, 0, &other));
    std::shared_ptr<Picture> source = held.lock();
    ASSERT_FALSE(source) << "the picture went with the copy";
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            wrong += luma.row(y)[x] != static_cast<uint8_t>((y * kWidth + x) * 7 + y) ? 1 : 0;
            wrong += other.row(y)[x] != 0 ? 1 : 0;
        }
    }
    for (uint32_t y = 0; y < (kHeight + 1) / 2; ++y) {
        for (uint32_t x = 0; x < kWidth / 2; ++x) {
            const size_t i = y * (kWidth / 2) + x;
            wrong += chroma.row(y)[2 * x] != static_cast<uint8_t>(i * 3 + 1) ? 1 : 0;
            wrong += chroma.row(y)[2 * x + 1] != static_cast<uint8_t>(i * 5 + 2) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(luma.row(kHeight)[0], 0) << "below the picture";
    surfaces->release();
}

// Back buffers rotate at each present: buffer 0 is the next one from then on, and each put shows
// the frame drawn into its own buffer, not the one drawn after it.
class RotatingBackBuffers : public DeviceQueue, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RotatingBackBuffers, EachPresentShowsItsOwnFrameAndBufferZeroMovesOn) {
    const uint32_t count = GetParam();
    const WindowHandle window = display::createHiddenWindow(16, 16);
    SwapChainDesc1 desc;
    desc.width = 16;
    desc.height = 16;
    desc.format = Format::b8g8r8a8Unorm;
    desc.bufferUsage = kDxgiUsageRenderTargetOutput | kDxgiUsageUnorderedAccess;
    desc.bufferCount = count;
    desc.swapEffect = SwapEffect::flipSequential;
    SwapChain* chain = nullptr;
    ASSERT_EQ(factory_->createSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), kOk);
    Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->getBuffer(0, &buffer), kOk);
    UnorderedAccessView* backBuffer = nullptr;  // made once, as a renderer makes it
    ASSERT_EQ(device_->createUnorderedAccessView(buffer, nullptr, &backBuffer), kOk);
    output_->release();
    output_ = backBuffer;

    // Frame i is a picture whose luma is 20 + 30 × i, its chroma grey.
    constexpr int kFrames = 7;
    std::vector<Texture2D*> pictures;
    std::vector<ShaderResourceView*> views;
    for (int i = 0; i < kFrames; ++i) {
        Texture2D* p = texture(16, 16, Format::nv12, kBindShaderResource);
        Plane luma;
        p->plane(Format::r8Unorm, 0, &luma);
        for (uint32_t y = 0; y < 16; ++y) {
            std::fill(luma.row(y), luma.row(y) + 16, uint8_t(20 + 30 * i));
        }
        pictures.push_back(p);
        for (Format f : {Format::r8Unorm, Format::r8g8Unorm}) {
            ViewDesc view;
            view.format = f;
            ShaderResourceView* v = nullptr;
            EXPECT_EQ(device_->createShaderResourceView(p, &view, &v), kOk);
            views.push_back(v);
        }
    }
    ShaderResourceView* const fixtureViews[2] = {resources_[0], resources_[1]};
    std::vector<const uint8_t*> drawnInto;
    std::vector<std::vector<int>> shown(kFrames);  // written on the queue, read after its finish
    for (int i = 0; i < kFrames; ++i) {
        Plane pixels;
        ASSERT_TRUE(buffer->viewPlane(Format::unknown, 0, &pixels));
        drawnInto.push_back(pixels.data);
        resources_[0] = views[2 * i];
        resources_[1] = views[2 * i + 1];
        convert();
        ASSERT_EQ(chain->present(0, 0), kOk);
        // Behind the present on the queue, before the next frame's kernel: what the window shows.
        context_->submit([&shown, window, i] {
            std::optional<WindowSurface> s = windowSurface(window);
            if (s && s->bgra.size() >= 4) {
                shown[i].assign(s->bgra.begin(), s->bgra.begin() + 4);
            }
        });
    }
    // Then back to back, the puts overlapping the next kernels: every present is put, the last one
    // shows the last frame.
    for (int i = 0; i < kFrames; ++i) {
        resources_[0] = views[2 * i];
        resources_[1] = views[2 * i + 1];
        convert();
        ASSERT_EQ(chain->present(0, 0), kOk);
    }
    context_->finish();
    std::optional<WindowSurface> last = windowSurface(window);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->presents, uint64_t(2 * kFrames));
    EXPECT_EQ(std::vector<int>(last->bgra.begin(), last->bgra.begin() + 4),
              (std::vector<int>{128, 128, 20 + 30 * (kFrames - 1), 255}));
    resources_[0] = fixtureViews[0];
    resources_[1] = fixtureViews[1];
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(shown[i], (std::vector<int>{128, 128, 20 + 30 * i, 255})) << "frame " << i;
        EXPECT_EQ(drawnInto[i], drawnInto[i % count]) << "frame " << i;
        for (uint32_t j = 1; j < count && i >= int(j); ++j) {
            EXPECT_NE(drawnInto[i], drawnInto[i - j]) << "frame " << i << " drew into the buffer of frame " << i - j;
        }
    }

    for (ShaderResourceView* v : views) {
        v->release();
    }
    for (Texture2D* p : pictures) {
        p->release();
    }
    buffer->release();
    chain->release();
    display::destroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Counts, RotatingBackBuffers, ::testing::Values(2u, 3u));

}  // namespace
