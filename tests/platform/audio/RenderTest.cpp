// Virtual render endpoints drained at their sample rate on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "audio/render.h"
#include "common/time.h"

namespace {

class AudioRenderTest : public ::testing::Test {
protected:
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override {
        audio::setEndpointsForTest({});
        common::setTimeSource(nullptr);
    }

    // Endpoint 0 activated and initialised with its own mix format.
    std::shared_ptr<audio::AudioClient> open(audio::EndpointSetup setup, int64_t duration = 5000000) {
        audio::setEndpointsForTest({setup});
        std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
        EXPECT_EQ(audio::enumRenderEndpoints(&endpoints), audio::kOk);
        EXPECT_EQ(endpoints.size(), 1u);
        std::shared_ptr<audio::AudioClient> client;
        EXPECT_EQ(endpoints[0]->activate(&client), audio::kOk);
        std::unique_ptr<audio::WaveFormat> mix;
        EXPECT_EQ(client->getMixFormat(&mix), audio::kOk);
        EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, duration, 0, *mix), audio::kOk);
        return client;
    }

    static uint32_t padding(audio::AudioClient& client) {
        uint32_t frames = 0;
        EXPECT_EQ(client.getCurrentPadding(&frames), audio::kOk);
        return frames;
    }

    void advanceMs(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
};

TEST_F(AudioRenderTest, AStartedEndpointDrainsAtItsSampleRate) {
    audio::EndpointSetup setup;
    setup.mixFormat.samplesPerSec = 44100;
    setup.mixFormat.avgBytesPerSec = 44100 * 4;
    auto client = open(setup);
    uint32_t size = 0;
    ASSERT_EQ(client->getBufferSize(&size), audio::kOk);
    EXPECT_EQ(size, 22050u) << "half a second";
    std::shared_ptr<audio::RenderClient> render;
    ASSERT_EQ(client->getRenderClient(&render), audio::kOk);

    uint8_t* data = nullptr;
    ASSERT_EQ(render->getBuffer(size, &data), audio::kOk);
    ASSERT_EQ(render->releaseBuffer(size, 0), audio::kOk);
    advanceMs(100);
    EXPECT_EQ(padding(*client), size) << "nothing plays before start";

    ASSERT_EQ(client->start(), audio::kOk);
    for (int i = 0; i < 10; ++i) {
        advanceMs(1);
        EXPECT_EQ(padding(*client), size - uint32_t((i + 1) * 441 / 10)) << "parts of a frame carry over";
    }
    EXPECT_EQ(render->getBuffer(442, &data), audio::kBufferTooLarge);
    EXPECT_EQ(audio::renderedForTest(0).refusedGetBuffers, 1u);
    EXPECT_EQ(render->getBuffer(441, &data), audio::kOk);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kOutOfOrder) << "the last buffer was not released";
    EXPECT_EQ(render->releaseBuffer(442, 0), audio::kInvalidSize);
    ASSERT_EQ(render->releaseBuffer(441, 0), audio::kOk);

    // An empty buffer banks no time.
    advanceMs(2000);
    EXPECT_EQ(padding(*client), 0u);
    ASSERT_EQ(render->getBuffer(10, &data), audio::kOk);
    ASSERT_EQ(render->releaseBuffer(10, 0), audio::kOk);
    EXPECT_EQ(padding(*client), 10u);
    ASSERT_EQ(client->stop(), audio::kOk);
    advanceMs(100);
    EXPECT_EQ(padding(*client), 10u) << "a stopped endpoint keeps what it holds";
}

TEST_F(AudioRenderTest, EveryReleasedFrameIsKeptInOrder) {
    audio::EndpointSetup setup;
    setup.bufferFrames = 8;
    auto client = open(setup);
    std::shared_ptr<audio::RenderClient> render;
    ASSERT_EQ(client->getRenderClient(&render), audio::kOk);
    uint8_t* data = nullptr;
    ASSERT_EQ(render->getBuffer(3, &data), audio::kOk);
    for (int i = 0; i < 12; ++i) {
        data[i] = uint8_t(i + 1);
    }
    ASSERT_EQ(render->releaseBuffer(2, 0), audio::kOk) << "fewer frames than asked for";
    ASSERT_EQ(render->getBuffer(2, &data), audio::kOk);
    std::memset(data, 0xEE, 8);
    ASSERT_EQ(render->releaseBuffer(2, 0x2), audio::kOk) << "a silent release writes zeros";
    const audio::Rendered rendered = audio::renderedForTest(0);
    EXPECT_EQ(rendered.pieces, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(rendered.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rendered.format.bitsPerSample, 16);
}

TEST_F(AudioRenderTest, FormatsAndOrderOfCallsAreChecked) {
    audio::setEndpointsForTest({audio::EndpointSetup()});
    std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
    ASSERT_EQ(audio::enumRenderEndpoints(&endpoints), audio::kOk);
    std::shared_ptr<audio::AudioClient> client;
    ASSERT_EQ(endpoints[0]->activate(&client), audio::kOk);
    uint32_t frames = 0;
    std::shared_ptr<audio::RenderClient> render;
    EXPECT_EQ(client->getBufferSize(&frames), audio::kNotInitialized);
    EXPECT_EQ(client->getRenderClient(&render), audio::kNotInitialized);
    EXPECT_EQ(client->start(), audio::kNotInitialized);

    audio::WaveFormat other;
    other.samplesPerSec = 44100;
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, other), audio::kUnsupportedFormat);
    audio::WaveFormat stereo;
    EXPECT_EQ(client->initialize(1, 0, 5000000, 0, stereo), audio::kUnsupportedFormat) << "exclusive mode";
    audio::WaveFormat floats = stereo;
    floats.formatTag = audio::kWaveFormatIeeeFloat;
    floats.bitsPerSample = 32;
    floats.blockAlign = 8;
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, floats), audio::kOk);
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, floats), audio::kAlreadyInitialized);

    std::shared_ptr<audio::PropertyStore> store;
    ASSERT_EQ(endpoints[0]->openPropertyStore(&store), audio::kOk);
    std::wstring name = L"x";
    EXPECT_EQ(store->friendlyName(&name), audio::kOk);
    EXPECT_EQ(name, L"");
    uint32_t mask = 0;
    EXPECT_EQ(store->physicalSpeakers(&mask), audio::kOk);
    EXPECT_EQ(mask, 0x3u);

    audio::setEndpointsForTest({});
    EXPECT_EQ(audio::enumRenderEndpoints(&endpoints), audio::kOk);
    EXPECT_TRUE(endpoints.empty()) << "no endpoint without a test";
}

TEST_F(AudioRenderTest, GetBufferFailsAsOftenAsAsked) {
    auto client = open(audio::EndpointSetup());
    std::shared_ptr<audio::RenderClient> render;
    ASSERT_EQ(client->getRenderClient(&render), audio::kOk);
    audio::failGetBufferForTest(0, 2);
    uint8_t* data = nullptr;
    EXPECT_EQ(render->getBuffer(1, &data), audio::kFail);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kFail);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kOk);
}

}  // namespace
