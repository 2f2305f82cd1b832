// Virtual render endpoints drained at their sample rate on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>

#include "audio/render.h"
#include "common/time.h"

namespace {

class AudioRenderTest : public ::testing::Test {
protected:
    // The manual clock goes in before any endpoint is made, so buffers drain just as far as a test
    // advances it.
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override {
        // Endpoints are removed while the manual clock is still installed; then the clock is taken
        // out, before the fixture that created it goes away.
        audio::setEndpointsForTest({});
        common::setTimeSource(nullptr);
    }

    // Endpoint 0 activated and initialised with its own mix format.
    std::shared_ptr<audio::AudioClient> open(audio::EndpointSetup setup, int64_t duration = 5000000) {
        // Replaces the whole endpoint list, so the new one has index 0 in the calls ending in
        // ForTest. The duration counts units of 100 ns: the default 5000000 is half a second, or
        // 22050 frames at 44100 Hz.
        audio::setEndpointsForTest({setup});
        std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
        // Checks in this helper use EXPECT because the ASSERT macros return without a value and do
        // not compile in a function that has a result.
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
    // Four bytes per frame, two channels of 16 bits. The byte rate has to be changed together with
    // the sample rate to keep the format consistent.
    setup.mixFormat.avgBytesPerSec = 44100 * 4;
    auto client = open(setup);
    uint32_t size = 0;
    ASSERT_EQ(client->getBufferSize(&size), audio::kOk);
    EXPECT_EQ(size, 22050u) << "half a second";
    std::shared_ptr<audio::RenderClient> render;
    ASSERT_EQ(client->getRenderClient(&render), audio::kOk);

    uint8_t* data = nullptr;
    // Filling the whole buffer makes the padding start at size, so each later reading shows
    // directly how many frames have played.
    ASSERT_EQ(render->getBuffer(size, &data), audio::kOk);
    ASSERT_EQ(render->releaseBuffer(size, 0), audio::kOk);
    advanceMs(100);
    EXPECT_EQ(padding(*client), size) << "nothing plays before start";

    ASSERT_EQ(client->start(), audio::kOk);
    for (int i = 0; i < 10; ++i) {
        advanceMs(1);
        // At 44.1 frames per millisecond, 1 ms plays 44 and 10 ms play 441. Dropping the fraction
        // at each step would give 440, so the remainder has to be kept between readings.
        EXPECT_EQ(padding(*client), size - uint32_t((i + 1) * 441 / 10)) << "parts of a frame carry over";
    }
    // Exactly 441 frames have played, so 441 are free and 442 is one too many. The refusal is
    // counted but hands out no buffer, which is why the next request can succeed.
    EXPECT_EQ(render->getBuffer(442, &data), audio::kBufferTooLarge);
    EXPECT_EQ(audio::renderedForTest(0).refusedGetBuffers, 1u);
    EXPECT_EQ(render->getBuffer(441, &data), audio::kOk);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kOutOfOrder) << "the last buffer was not released";
    // A release larger than the request is refused and the buffer stays handed out, so the correct
    // release that follows is still accepted.
    EXPECT_EQ(render->releaseBuffer(442, 0), audio::kInvalidSize);
    ASSERT_EQ(render->releaseBuffer(441, 0), audio::kOk);

    // An empty buffer banks no time.
    advanceMs(2000);
    // A full buffer lasts 500 ms, so about 1500 ms pass with nothing to play. If that time were
    // credited to the endpoint, the 10 frames written next would be gone at once instead of
    // showing as padding.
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
    // Three frames of four bytes are written but two are released, so bytes 9 to 12 must not
    // appear in the record.
    for (int i = 0; i < 12; ++i) {
        data[i] = uint8_t(i + 1);
    }
    ASSERT_EQ(render->releaseBuffer(2, 0), audio::kOk) << "fewer frames than asked for";
    ASSERT_EQ(render->getBuffer(2, &data), audio::kOk);
    // The filler is there to be ignored: the record must hold zeros for a silent release, whatever
    // the buffer contains.
    std::memset(data, 0xEE, 8);
    ASSERT_EQ(render->releaseBuffer(2, 0x2), audio::kOk) << "a silent release writes zeros";
    const audio::Rendered rendered = audio::renderedForTest(0);
    // One entry per release, in frames, so a test can see how the caller divided its writing as
    // well as what it wrote.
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
    // Activation alone is not enough: buffer size, render client and start all need a successful
    // initialize first.
    EXPECT_EQ(client->getBufferSize(&frames), audio::kNotInitialized);
    EXPECT_EQ(client->getRenderClient(&render), audio::kNotInitialized);
    EXPECT_EQ(client->start(), audio::kNotInitialized);

    audio::WaveFormat other;
    // The rate is the one field changed before this attempt, so the refusal comes from a rate that
    // differs from the endpoint's mix format.
    other.samplesPerSec = 44100;
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, other), audio::kUnsupportedFormat);
    audio::WaveFormat stereo;
    EXPECT_EQ(client->initialize(1, 0, 5000000, 0, stereo), audio::kUnsupportedFormat) << "exclusive mode";
    audio::WaveFormat floats = stereo;
    floats.formatTag = audio::kWaveFormatIeeeFloat;
    floats.bitsPerSample = 32;
    floats.blockAlign = 8;
    // The refused attempts left the client uninitialised, so it can still be set up. The sample
    // type may differ from the 16-bit mix format while the rate may not. After one success a
    // second call is refused, even with the same format.
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, floats), audio::kOk);
    EXPECT_EQ(client->initialize(audio::kShareModeShared, 0, 5000000, 0, floats), audio::kAlreadyInitialized);

    std::shared_ptr<audio::PropertyStore> store;
    ASSERT_EQ(endpoints[0]->openPropertyStore(&store), audio::kOk);
    // A non-empty start value shows that the call really writes the empty name.
    std::wstring name = L"x";
    EXPECT_EQ(store->friendlyName(&name), audio::kOk);
    EXPECT_EQ(name, L"");
    uint32_t mask = 0;
    EXPECT_EQ(store->physicalSpeakers(&mask), audio::kOk);
    EXPECT_EQ(mask, 0x3u);

    audio::setEndpointsForTest({});
    // The vector still holds the earlier endpoint, so ending up empty shows that enumeration
    // replaces the contents and does not append. Finding no endpoint counts as success.
    EXPECT_EQ(audio::enumRenderEndpoints(&endpoints), audio::kOk);
    EXPECT_TRUE(endpoints.empty()) << "no endpoint without a test";
}

TEST_F(AudioRenderTest, GetBufferFailsAsOftenAsAsked) {
    auto client = open(audio::EndpointSetup());
    std::shared_ptr<audio::RenderClient> render;
    ASSERT_EQ(client->getRenderClient(&render), audio::kOk);
    // Two failures on endpoint 0, used up one per call. A failed call leaves no buffer
    // outstanding, or the third would be out of order.
    audio::failGetBufferForTest(0, 2);
    uint8_t* data = nullptr;
    EXPECT_EQ(render->getBuffer(1, &data), audio::kFail);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kFail);
    EXPECT_EQ(render->getBuffer(1, &data), audio::kOk);
}

// ---- loopback capture ----

audio::WaveFormat floatStereo48k() {
    // Sets the fields that depend on the sample type and leaves channels and rate at their
    // defaults. Two channels of four bytes give a block of 8.
    audio::WaveFormat format;
    format.formatTag = audio::kWaveFormatIeeeFloat;
    format.bitsPerSample = 32;
    format.blockAlign = 8;
    format.avgBytesPerSec = 48000 * 8;
    return format;
}

// Keeps the channels and rate of the mix and recomputes what follows from 16-bit samples. For
// 48000 Hz stereo the block is 2 * 2 = 4 bytes and the byte rate 192000. The argument is a copy,
// so the caller's format stays as it was.
audio::WaveFormat pcm16Of(audio::WaveFormat mix) {
    mix.formatTag = audio::kWaveFormatPcm;
    mix.bitsPerSample = 16;
    mix.blockAlign = uint16_t(mix.channels * 2);
    mix.avgBytesPerSec = mix.blockAlign * mix.samplesPerSec;
    return mix;
}

// One captured packet, copied out of the client. Samples are interleaved, left then right, so
// frame f starts at index f * 2.
struct Taken {
    uint32_t frames = 0;
    uint32_t flags = 0;
    std::vector<int16_t> samples;
};

class LoopbackTest : public AudioRenderTest {
protected:
    // A float render stream and a 16-bit loopback stream on the default endpoint.
    void openBoth(audio::EndpointSetup setup) {
        setup.mixFormat = floatStereo48k();
        // This must come before the default endpoint is looked up, because open() replaces the
        // endpoint list; both streams then share the one endpoint. 10000000 units are one second
        // of render buffer.
        render_ = open(setup, 10000000);
        ASSERT_EQ(render_->getRenderClient(&renderClient_), audio::kOk);
        std::shared_ptr<audio::Endpoint> endpoint;
        ASSERT_EQ(audio::defaultRenderEndpoint(&endpoint), audio::kOk);
        ASSERT_EQ(endpoint->activate(&loopback_), audio::kOk);
        // The mix is float and the capture 16-bit, so what is read back has been converted on the
        // way.
        ASSERT_EQ(loopback_->initialize(audio::kShareModeShared, audio::kStreamFlagsLoopback, 0, 0,
                                        pcm16Of(setup.mixFormat)),
                  audio::kOk);
        ASSERT_EQ(loopback_->getCaptureClient(&capture_), audio::kOk);
    }

    // Renders frames whose left sample is value/32768 and right sample its negative.
    void renderRamp(int first, int count) {
        uint8_t* data = nullptr;
        ASSERT_EQ(renderClient_->getBuffer(uint32_t(count), &data), audio::kOk);
        for (int i = 0; i < count; ++i) {
            // Dividing by 32768 makes the 16-bit capture return the number itself: 1000 comes back
            // as about 1000 on the left and -1000 on the right. Each captured sample therefore
            // tells which rendered frame it came from.
            const float left = float(first + i) / 32768.0f;
            const float right = -left;
            std::memcpy(data + i * 8, &left, 4);
            std::memcpy(data + i * 8 + 4, &right, 4);
        }
        ASSERT_EQ(renderClient_->releaseBuffer(uint32_t(count), 0), audio::kOk);
    }

    // Reads until the next packet size is 0, which is how the client says that nothing is due.
    // Each packet is fetched and released before the next is asked for, since a second getBuffer
    // without a release is refused.
    std::vector<Taken> takeAll() {
        std::vector<Taken> out;
        for (;;) {
            uint32_t next = 0;
            EXPECT_EQ(capture_->getNextPacketSize(&next), audio::kOk);
            if (next == 0) {
                return out;
            }
            uint8_t* data = nullptr;
            Taken taken;
            EXPECT_EQ(capture_->getBuffer(&data, &taken.frames, &taken.flags), audio::kOk);
            EXPECT_EQ(taken.frames, next);
            taken.samples.resize(taken.frames * 2);
            // The samples are copied before the release, because the pointer is valid just while
            // the packet is held. Four bytes per frame are two 16-bit samples.
            std::memcpy(taken.samples.data(), data, taken.frames * 4);
            EXPECT_EQ(capture_->releaseBuffer(taken.frames), audio::kOk);
            out.push_back(std::move(taken));
        }
    }

    std::shared_ptr<audio::AudioClient> render_;
    std::shared_ptr<audio::RenderClient> renderClient_;
    std::shared_ptr<audio::AudioClient> loopback_;
    std::shared_ptr<audio::CaptureClient> capture_;
};

TEST_F(LoopbackTest, OnePacketPerDevicePeriodOfWhatTheEndpointPlayed) {
    audio::EndpointSetup setup;
    // 100000 units of 100 ns are 10 ms, or 480 frames at 48000 Hz, the packet size expected below.
    setup.devicePeriod = 100000;
    openBoth(setup);
    int64_t period = 0;
    int64_t minimum = 0;
    ASSERT_EQ(loopback_->getDevicePeriod(&period, &minimum), audio::kOk);
    EXPECT_EQ(period, 100000);
    EXPECT_LE(minimum, period);

    // 200 frames last a little over 4 ms, so they have fully played within the 10 ms before the
    // loopback starts.
    renderRamp(0, 200);  // played before the loopback starts: not captured
    ASSERT_EQ(render_->start(), audio::kOk);
    advanceMs(10);
    ASSERT_EQ(loopback_->start(), audio::kOk);
    // 960 frames are exactly two periods, so both packets are full and neither carries the silent
    // flag.
    renderRamp(1000, 960);
    advanceMs(9);
    EXPECT_TRUE(takeAll().empty()) << "no packet before a whole period";
    advanceMs(1);
    std::vector<Taken> packets = takeAll();
    advanceMs(10);
    for (Taken& more : takeAll()) {
        packets.push_back(std::move(more));
    }
    ASSERT_EQ(packets.size(), 2u);
    // Runs on across the packets, so a gap, a repeat or a swap at their border would fail. The
    // tolerance of 1 allows for rounding in the conversion.
    int expected = 1000;
    for (const Taken& packet : packets) {
        EXPECT_EQ(packet.frames, 480u);
        EXPECT_EQ(packet.flags, 0u);
        for (uint32_t f = 0; f < packet.frames; ++f, ++expected) {
            ASSERT_NEAR(packet.samples[f * 2], expected, 1) << "frame " << f;
            ASSERT_NEAR(packet.samples[f * 2 + 1], -expected, 1);
        }
    }

    // Nothing rendered for a period: a silent packet whose bytes are not silence.
    advanceMs(10);
    packets = takeAll();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].flags, audio::kBufferFlagsSilent);
    // Not all samples are zero, so a reader has to go by the flag and supply silence itself; using
    // the bytes would add noise.
    EXPECT_NE(std::count(packets[0].samples.begin(), packets[0].samples.end(), int16_t(0)),
              ptrdiff_t(packets[0].samples.size()));

    // Packets come in order even when taken late; a stopped stream makes none.
    renderRamp(5000, 480);
    // 480 frames cover the first of the three periods and the other two pass without sound, so one
    // packet with data is followed by silent ones.
    advanceMs(30);
    packets = takeAll();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].flags, 0u);
    EXPECT_NEAR(packets[0].samples[0], 5000, 1);
    EXPECT_EQ(packets[1].flags, audio::kBufferFlagsSilent);
    ASSERT_EQ(loopback_->stop(), audio::kOk);
    advanceMs(30);
    EXPECT_TRUE(takeAll().empty());
}

TEST_F(LoopbackTest, CallsAreCheckedAndTheDefaultEndpointCanBeMissing) {
    audio::EndpointSetup setup;
    openBoth(setup);
    std::shared_ptr<audio::RenderClient> render;
    // A stream hands out the client of its own direction: no render client from a loopback stream,
    // no capture client from a render stream.
    EXPECT_EQ(loopback_->getRenderClient(&render), audio::kWrongEndpointType);
    std::shared_ptr<audio::CaptureClient> capture;
    EXPECT_EQ(render_->getCaptureClient(&capture), audio::kWrongEndpointType);
    uint8_t* data = nullptr;
    // Started at 7 so that the zero checked below must have been written by the call that found no
    // packet.
    uint32_t frames = 7;
    uint32_t flags = 7;
    EXPECT_EQ(capture_->getBuffer(&data, &frames, &flags), audio::kBufferEmpty);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(capture_->releaseBuffer(0), audio::kOutOfOrder);
    ASSERT_EQ(loopback_->start(), audio::kOk);
    // The render stream has not been started, yet a packet is due after the period: loopback
    // delivers even when the endpoint plays nothing.
    advanceMs(10);
    ASSERT_EQ(capture_->getBuffer(&data, &frames, &flags), audio::kOk);
    EXPECT_EQ(capture_->getBuffer(&data, &frames, &flags), audio::kOutOfOrder);
    // A packet must be released whole, unlike a render buffer, which may be released with fewer
    // frames. The refused release leaves the packet held, so the full one still works.
    EXPECT_EQ(capture_->releaseBuffer(frames - 1), audio::kInvalidSize);
    EXPECT_EQ(capture_->releaseBuffer(frames), audio::kOk);
    // Streams are counted, not the objects that refer to them: four pointers are held here but
    // just two streams are alive.
    EXPECT_EQ(audio::liveClientsForTest(0), 2u);
    render_.reset();
    renderClient_.reset();
    loopback_.reset();
    EXPECT_EQ(audio::liveClientsForTest(0), 1u) << "the capture client keeps its stream";
    capture_.reset();
    EXPECT_EQ(audio::liveClientsForTest(0), 0u);

    // The mix format decides what a loopback stream may be; the seam refuses it.
    audio::EndpointSetup refusing;
    refusing.faults = audio::kFaultInitialize;
    audio::setEndpointsForTest({refusing});
    std::shared_ptr<audio::Endpoint> endpoint;
    ASSERT_EQ(audio::defaultRenderEndpoint(&endpoint), audio::kOk);
    std::shared_ptr<audio::AudioClient> client;
    ASSERT_EQ(endpoint->activate(&client), audio::kOk);
    EXPECT_EQ(client->initialize(audio::kShareModeShared, audio::kStreamFlagsLoopback, 0, 0, pcm16Of({})),
              audio::kFail);
    audio::setEndpointsForTest({});
    EXPECT_EQ(audio::defaultRenderEndpoint(&endpoint), audio::kNotFound);
    // The list is still empty, which alone would give kNotFound; the enumeration fault is answered
    // first, so a failed lookup can be told from a missing device.
    audio::setEnumerationFaultsForTest(audio::kFaultEnumerate);
    EXPECT_EQ(audio::defaultRenderEndpoint(&endpoint), audio::kFail);
}

}  // namespace
