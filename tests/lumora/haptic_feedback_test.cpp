// PS5 haptics: the packet decoding, the endpoint choice and format, and the render thread over
// virtual endpoints drained on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/render.h"
#include "gamepad/win/haptic_feedback_ps5.h"
#include "gamepad/win/hid_ps_gamepad_collection.h"
#include "gamepad/win/ps_gamepad.h"
#include "gamepad_fakes.h"
#include "threads.h"

namespace lumora::test {
namespace {

using corvell::HapticFeedbackPS5;
using Pair = std::pair<int16_t, int16_t>;

// Follows haptic packets from 16-bit words through decoding, the buffer queue and the render
// thread to the samples that reach a virtual audio endpoint. Helpers build the expected pairs,
// describe endpoints and read back what was rendered. Endpoints must be installed before init(),
// and nothing leaves the queue before start(). An endpoint drains as the manual clock moves, so
// output longer than its buffer needs the clock to be advanced. A frame keeps left in its low 16
// bits and right in its high 16: 0x00C80064 is (100, 200).
std::vector<Pair> pairsOf(const std::vector<HapticFeedbackPS5::Frame>& frames) {
    std::vector<Pair> pairs;
    for (HapticFeedbackPS5::Frame frame : frames) {
        // Each half goes through uint16_t and then int16_t to get its sign back: a half of 0xFFFF
        // becomes -1, not 65535.
        pairs.emplace_back(int16_t(uint16_t(frame & 0xFFFF)), int16_t(uint16_t(frame >> 16)));
    }
    return pairs;
}

// The 30 steps from one pair towards the next, as the interpolation must give them.
std::vector<Pair> steps(Pair from, Pair to) {
    // k runs from 0 to 29, so the starting pair is included and the target is not; where the
    // target itself is expected, the caller adds it.
    std::vector<Pair> out;
    for (int k = 0; k < 30; ++k) {
        const auto at = [&](int a, int b) {
            // The difference is taken as int, so it cannot wrap at 16 bits. The cast back cuts
            // towards zero: from -50 to -60 the last step is -59.67 and gives -59. Rounding
            // instead would shift many expected samples by one.
            return int16_t(int(float(a) + float(b - a) * float(k) / 30.0f));
        };
        out.emplace_back(at(from.first, to.first), at(from.second, to.second));
    }
    return out;
}

std::vector<Pair> concat(std::initializer_list<std::vector<Pair>> parts) {
    std::vector<Pair> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The haptic pairs written to an endpoint: channels 3 and 4 of its four 16-bit channels.
std::vector<Pair> renderedPairs(size_t endpoint, bool* silentFirstChannels = nullptr) {
    const audio::Rendered rendered = audio::renderedForTest(endpoint);
    std::vector<Pair> pairs;
    bool silent = true;
    // Four samples of two bytes make 8 bytes per frame, and a partial frame at the end is left
    // out.
    for (size_t at = 0; at + 8 <= rendered.bytes.size(); at += 8) {
        int16_t samples[4];
        // Copied rather than read through a cast pointer, since the byte buffer need not be
        // aligned for int16_t.
        std::memcpy(samples, rendered.bytes.data() + at, sizeof samples);
        // One non-zero sample in the first two channels turns this false for good; an endpoint
        // with no frames counts as silent.
        silent = silent && samples[0] == 0 && samples[1] == 0;
        pairs.emplace_back(samples[2], samples[3]);
    }
    if (silentFirstChannels) {
        *silentFirstChannels = silent;
    }
    return pairs;
}

// The sizes depend on each other: 4 channels of 4 bytes give a blockAlign of 16, and the bytes per
// second are the rate times 16. A test that changes the channels or the bits must adjust
// blockAlign as well.
audio::WaveFormat quadFloat(uint32_t rate = 48000) {
    audio::WaveFormat format;
    format.formatTag = audio::kWaveFormatExtensible;
    format.channels = 4;
    format.samplesPerSec = rate;
    format.bitsPerSample = 32;
    format.validBitsPerSample = 32;
    format.blockAlign = 16;
    format.avgBytesPerSec = rate * 16;
    format.cbSize = 22;
    format.channelMask = 0x33;
    format.subFormat = audio::SubFormat::IeeeFloat;
    return format;
}

// The name and the speaker mask are what the endpoint choice looks at. The rate also sets how fast
// the buffer drains: 10000 means 10 frames per millisecond of the manual clock.
audio::EndpointSetup padEndpoint(uint32_t bufferFrames = 0, uint32_t rate = 48000) {
    audio::EndpointSetup setup;
    setup.friendlyName = L"DualSense Wireless Controller";
    setup.speakerMask = 0x33;
    setup.mixFormat = quadFloat(rate);
    setup.bufferFrames = bufferFrames;
    return setup;
}

class HapticFeedbackTest : public GamepadTest {
protected:
    // Waits (bounded) until the endpoint holds `pairs` pairs, without moving the clock.
    static bool waitRendered(size_t endpoint, size_t pairs) {
        // The limit is on real time, since the manual clock stands still here and would never
        // reach a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (renderedPairs(endpoint).size() < pairs && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // Equal, not at least: extra pairs make the wait fail too.
        return renderedPairs(endpoint).size() == pairs;
    }
    // Moves the clock a millisecond at a time until the endpoint holds `pairs` pairs (bounded).
    bool renderUntil(size_t endpoint, size_t pairs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (renderedPairs(endpoint).size() < pairs && std::chrono::steady_clock::now() < deadline) {
            // Each millisecond frees room in the endpoint and moves the render thread's pause
            // along; the yield lets that thread run before the next look.
            advanceMs(1);
            std::this_thread::yield();
        }
        return renderedPairs(endpoint).size() == pairs;
    }
};

// The first two words are an absolute pair, giving 30 steps and the pair itself. Each later code
// adds 30 steps without a closing pair. A clear top bit means one signed 15-bit delta for both
// channels; top bits 10 mean two signed 7-bit deltas, left in the low bits; top bits 11 take a
// second word for two signed 15-bit deltas. A packet with just the pair leaves the last pair at
// (0, 0); otherwise it ends at the value reached.
TEST(HapticDecodeTest, PacketsDecodeIntoThirtyStepsPerPair) {
    struct Case {
        const char* what;
        Pair last;
        std::vector<uint16_t> packet;
        bool accepted;
        std::vector<Pair> frames;
        Pair lastAfter;
    } cases[] = {
        {"one pair from rest",
         {0, 0},
         {100, 200},
         true,
         concat({steps({0, 0}, {100, 200}), {{100, 200}}}),
         {0, 0}},
        {"a pair, then one-word delta 5",
         {0, 0},
         {0, 0, 0x0005},
         true,
         concat({steps({0, 0}, {0, 0}), {{0, 0}}, steps({0, 0}, {5, 5})}),
         {5, 5}},
        {"a negative one-word delta",
         {0, 0},
         {10, 10, 0x7FFF},
         true,
         concat({steps({0, 0}, {10, 10}), {{10, 10}}, steps({10, 10}, {9, 9})}),
         {9, 9}},
        {"the two-delta word: +1 left, -1 right",
         {0, 0},
         {0, 0, 0x8000 | (0x7F << 7) | 0x01},
         true,
         concat({steps({0, 0}, {0, 0}), {{0, 0}}, steps({0, 0}, {1, -1})}),
         {1, -1}},
        // (word << 16) | next = 0xFFFF0001: left 1 in bits 0-14, right 0x7FFE (-2) in bits 15-29.
        {"the two-word code: +1 left, -2 right",
         {0, 0},
         {0, 0, 0xFFFF, 0x0001},
         true,
         concat({steps({0, 0}, {0, 0}), {{0, 0}}, steps({0, 0}, {1, -2})}),
         {1, -2}},
        {"starts from the last pair of the packet before",
         {50, -50},
         {60, uint16_t(-60)},
         true,
         concat({steps({50, -50}, {60, -60}), {{60, -60}}}),
         {0, 0}},
        {"wrapping 16-bit arithmetic", {0, 0}, {0x7FFF, 0x7FFF, 0x0001}, true, {}, {-32768, -32768}},
        {"a two-word code without its second word ends the packet",
         {0, 0},
         {3, 4, 0xC000},
         true,
         concat({steps({0, 0}, {3, 4}), {{3, 4}}}),
         {3, 4}},
        {"one word is dropped", {7, 7}, {100}, false, {}, {7, 7}},
        {"an empty packet is dropped", {7, 7}, {}, false, {}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, because decoding updates the last pair in place.
        int16_t last[2] = {c.last.first, c.last.second};
        std::vector<HapticFeedbackPS5::Frame> frames;
        EXPECT_EQ(HapticFeedbackPS5::decodePacket(c.packet, last, frames), c.accepted);
        // An accepted case without listed frames, the wrapping one, is checked by its end pair
        // alone: 0x7FFF + 1 becomes -32768. A refused packet must produce no frames.
        if (!c.frames.empty() || !c.accepted) {
            EXPECT_EQ(pairsOf(frames), c.frames);
        }
        // A refused packet leaves the last pair as it was: (7, 7) stays (7, 7).
        EXPECT_EQ(Pair(last[0], last[1]), c.lastAfter);
    }
    // The first case in words: 30 frames from (0, 0), the last (96, 193), then the pair itself.
    int16_t last[2] = {0, 0};
    std::vector<HapticFeedbackPS5::Frame> frames;
    HapticFeedbackPS5::decodePacket({100, 200}, last, frames);
    const std::vector<Pair> pairs = pairsOf(frames);
    ASSERT_EQ(pairs.size(), 31u);
    EXPECT_EQ(pairs.front(), Pair(0, 0));
    EXPECT_EQ(pairs[29], Pair(96, 193));
    EXPECT_EQ(pairs[30], Pair(100, 200));
}

TEST_F(HapticFeedbackTest, TheEndpointIsChosenByItsNameAndFourSpeakers) {
    audio::EndpointSetup stereoPad = padEndpoint();
    stereoPad.friendlyName = L"Wireless Controller";
    stereoPad.speakerMask = 0x3;
    audio::EndpointSetup speakers = padEndpoint();
    speakers.friendlyName = L"Speakers";
    // Each endpoint misses on a different point: the first has the four-speaker mask 0x33 under
    // another name, the second a controller's name with just the mask 0x3.
    audio::setEndpointsForTest({speakers, stereoPad});
    {
        HapticFeedbackPS5 feedback;
        EXPECT_FALSE(feedback.init());
        EXPECT_EQ(log_->count("[PS5 Haptic Feedback] Audio endpoint count: 2"), 1u);
        EXPECT_EQ(log_->count("friendly_name: Wireless Controller, physical_speakers: 0x3"), 1u);
        EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Audio Device not found"), 1u);
    }
    // Two endpoints that match, at indexes 2 and 3 behind the two that do not, show which of
    // several is taken.
    audio::setEndpointsForTest({speakers, stereoPad, padEndpoint(), padEndpoint()});
    HapticFeedbackPS5 feedback;
    ASSERT_TRUE(feedback.init());
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] Found PS5 audio device"), 1u);
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Haptic Feedback initialized"), 1u);
    // The first match is the one opened.
    EXPECT_EQ(audio::renderedForTest(2).format.channels, 4);
    // Two channels is what an untouched endpoint shows, whereas init leaves four on the one it
    // opened.
    EXPECT_EQ(audio::renderedForTest(3).format.channels, 2) << "never initialised";
}

// A mix format is used as it is when it already has four 16-bit integer channels. Extensible float
// with four channels is rewritten: 32 bits become 16, blockAlign goes from 16 to 8 and the byte
// rate from 48000 * 16 to 48000 * 8. The other formats in the table are refused before the
// endpoint is initialised.
TEST_F(HapticFeedbackTest, OnlyFourChannelsOfSixteenBitsAreRendered) {
    struct Case {
        const char* what;
        audio::WaveFormat mix;
        bool accepted;
    } cases[] = {
        {"float extensible becomes 16-bit integer", quadFloat(), true},
        {"16-bit integer as it is",
         [] {
             audio::WaveFormat f;
             f.channels = 4;
             // 4 channels of 2 bytes each, the layout the renderer writes.
             f.blockAlign = 8;
             f.avgBytesPerSec = 48000 * 8;
             return f;
         }(),
         true},
        {"two channels",
         [] {
             audio::WaveFormat f = quadFloat();
             f.channels = 2;
             // Follows the channel count, 2 * 4 bytes, so the refusal comes from the number of
             // channels and not from a block size that does not fit.
             f.blockAlign = 8;
             return f;
         }(),
         false},
        {"24-bit integer, extensible",
         [] {
             audio::WaveFormat f = quadFloat();
             f.subFormat = audio::SubFormat::Pcm;
             f.bitsPerSample = 24;
             // 4 channels of 3 bytes each.
             f.blockAlign = 12;
             return f;
         }(),
         false},
        {"plain float is not converted",
         [] {
             audio::WaveFormat f = quadFloat();
             // The samples are laid out as in the accepted float case; the tag and the sub-format
             // differ, so the conversion depends on the extensible form.
             f.formatTag = audio::kWaveFormatIeeeFloat;
             f.subFormat = audio::SubFormat::None;
             return f;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Log counts are per case, so the lines of the case before must go first.
        log_->clear();
        audio::EndpointSetup setup = padEndpoint();
        setup.mixFormat = c.mix;
        audio::setEndpointsForTest({setup});
        HapticFeedbackPS5 feedback;
        EXPECT_EQ(feedback.init(), c.accepted);
        if (c.accepted) {
            const audio::WaveFormat used = audio::renderedForTest(0).format;
            EXPECT_EQ(used.bitsPerSample, 16);
            EXPECT_EQ(used.blockAlign, 8);
            EXPECT_EQ(used.avgBytesPerSec, 48000u * 8);
        } else {
            EXPECT_EQ(log_->count("[PS5 Haptic Feedback] Unsupported mix format"), 1u);
            EXPECT_EQ(audio::renderedForTest(0).format.channels, 2) << "never initialised";
        }
    }
}

// One fault per case. The error code is the same throughout, so the text in front of it is what
// tells which step gave up.
TEST_F(HapticFeedbackTest, EachFailingStepFailsInit) {
    struct Case {
        uint32_t fault;
        const char* error;
    } cases[] = {
        {audio::kFaultPropertyStore, "OpenPropertyStore failed: 0x80004005"},
        {audio::kFaultFriendlyName, "GetValue PKEY_Device_FriendlyName failed: 0x80004005"},
        {audio::kFaultSpeakers, "GetValue PKEY_AudioEndpoint_PhysicalSpeakers failed: 0x80004005"},
        {audio::kFaultActivate, "Activate IAudioClient failed: 0x80004005"},
        {audio::kFaultMixFormat, "GetMixFormat failed: 0x80004005"},
        {audio::kFaultInitialize, "Initialize failed: 0x80004005"},
        {audio::kFaultRenderClient, "GetService IAudioRenderClient failed: 0x80004005"},
        {audio::kFaultBufferSize, "GetBufferSize failed: 0x80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        log_->clear();
        audio::EndpointSetup setup = padEndpoint();
        setup.faults = c.fault;
        audio::setEndpointsForTest({setup});
        HapticFeedbackPS5 feedback;
        EXPECT_FALSE(feedback.init());
        const auto errors = log_->containing(c.error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].type, corvell::kLogError);
        // A caller may still send a packet after a failed init; it must not pile up in a queue
        // that no thread will empty.
        feedback.vibrate({1, 2});
        EXPECT_TRUE(feedback.queuedForTest().empty()) << "nothing is queued without init";
    }
    // A good endpoint is installed, so the failure can only come from the enumeration.
    audio::setEndpointsForTest({padEndpoint()});
    // Kept out of the table because this fault belongs to the enumeration as a whole and not to an
    // endpoint's setup.
    audio::setEnumerationFaultsForTest(audio::kFaultEnumerate);
    HapticFeedbackPS5 feedback;
    EXPECT_FALSE(feedback.init());
    EXPECT_EQ(log_->count("EnumAudioEndpoints failed: 0x80004005"), 1u);
}

TEST_F(HapticFeedbackTest, FramesReachTheEndpointInOrderInPiecesThatFit) {
    // 10 frames drain per millisecond; the buffer holds 40.
    audio::setEndpointsForTest({padEndpoint(40, 10000)});
    HapticFeedbackPS5 feedback;
    ASSERT_TRUE(feedback.init());
    feedback.start();
    feedback.vibrate({100, 200});
    // The pair (0, 0), then 5 for both channels to (5, 5), then +1 left and -1 right to (6, 4).
    feedback.vibrate({0, 0, 0x0005, 0x8000 | (0x7F << 7) | 0x01});
    // 31 + 31 + 30 + 30 = 122 pairs. The second packet starts from rest, because the first held a
    // pair and nothing else.
    const std::vector<Pair> expected = concat({steps({0, 0}, {100, 200}),
                                               {{100, 200}},
                                               steps({0, 0}, {0, 0}),
                                               {{0, 0}},
                                               steps({0, 0}, {5, 5}),
                                               steps({5, 5}, {6, 4})});
    ASSERT_TRUE(renderUntil(0, expected.size()));
    bool silent = false;
    EXPECT_EQ(renderedPairs(0, &silent), expected);
    EXPECT_TRUE(silent) << "channels 1 and 2 stay silent";
    const audio::Rendered rendered = audio::renderedForTest(0);
    EXPECT_EQ(rendered.refusedGetBuffers, 0u) << "no piece asked for more than the free room";
    // 122 frames cannot go through a buffer of 40 in one or two pieces, so a lower count would
    // mean the pieces were not recorded as written.
    EXPECT_GT(rendered.pieces.size(), 2u);
    for (uint32_t piece : rendered.pieces) {
        EXPECT_LE(piece, 40u);
    }
}

TEST_F(HapticFeedbackTest, AFailingGetBufferDropsOnlyTheRestOfThatBuffer) {
    audio::setEndpointsForTest({padEndpoint(10, 10000)});
    HapticFeedbackPS5 feedback;
    ASSERT_TRUE(feedback.init());
    feedback.start();
    feedback.vibrate({100, 200});  // 31 frames: pieces of 10
    // With the clock standing still, exactly the first piece of 10 goes in and the thread then
    // pauses on a full buffer. The failure set next therefore hits the second piece and not the
    // first.
    ASSERT_TRUE(waitRendered(0, 10));
    audio::failGetBufferForTest(0, 1);
    feedback.vibrate({7, 7});
    const std::vector<Pair> first = concat({steps({0, 0}, {100, 200}), {{100, 200}}});
    // The first packet keeps its 10 written frames and loses the other 21; the second comes whole,
    // which makes 10 + 31 = 41 pairs.
    const std::vector<Pair> expected =
        concat({std::vector<Pair>(first.begin(), first.begin() + 10), steps({0, 0}, {7, 7}), {{7, 7}}});
    ASSERT_TRUE(renderUntil(0, expected.size()));
    EXPECT_EQ(renderedPairs(0), expected);
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] render_client GetBuffer failed: 0x80004005"), 1u);
}

TEST_F(HapticFeedbackTest, TheStopEventEndsTheRenderThreadWhereverItWaits) {
    audio::setEndpointsForTest({padEndpoint(10, 10000)});
    // Both halves compare with this baseline; a thread left by the first would also upset the
    // second.
    const size_t threads = CoreTestSupport::threadCount();
    {
        HapticFeedbackPS5 idle;
        ASSERT_TRUE(idle.init());
        idle.start();
        EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads + 1));
    }  // waiting for a buffer
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads));
    {
        HapticFeedbackPS5 busy;
        ASSERT_TRUE(busy.init());
        busy.start();
        busy.vibrate({100, 200});
        // 10 of the 31 frames fill the buffer and 21 are left, so the thread is held up in the
        // middle of a packet when the destructor runs.
        ASSERT_TRUE(waitRendered(0, 10));
    }  // pausing between pieces on a clock that no longer moves
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads));
}

TEST_F(HapticFeedbackTest, TheQueueKeepsTheNewestBuffersAndTheCountMatchesIt) {
    audio::setEndpointsForTest({padEndpoint()});
    HapticFeedbackPS5 feedback;
    ASSERT_TRUE(feedback.init());  // not started: nothing is taken from the queue
    // The left value numbers the packets from 1 to 503, so the survivors can be told apart. The
    // limit is 500, and three more than that are sent.
    for (uint16_t i = 0; i < HapticFeedbackPS5::kMaxQueuedBuffers + 3; ++i) {
        feedback.vibrate({uint16_t(i + 1), 0});
    }
    const auto queued = feedback.queuedForTest();
    ASSERT_EQ(queued.size(), HapticFeedbackPS5::kMaxQueuedBuffers);
    // A dropped buffer must not leave its count behind, or the thread would later wake for a queue
    // that is already empty.
    EXPECT_EQ(feedback.semaphoreCountForTest(), long(HapticFeedbackPS5::kMaxQueuedBuffers));
    // The last frame of a packet with one pair is the pair itself, so back() gives the number it
    // was sent with.
    EXPECT_EQ(pairsOf(queued.front()).back(), Pair(4, 0)) << "the three oldest went";
    EXPECT_EQ(pairsOf(queued.back()).back(), Pair(503, 0));
    // Releasing a semaphore beyond its maximum fails and would be logged, so a full queue must not
    // release once more.
    EXPECT_EQ(log_->count("ReleaseSemaphore failed"), 0u);

    // Started now, the thread plays every queued buffer and then waits with a count of 0.
    feedback.start();
    // Each packet decodes to 31 frames, so 500 of them make 15500 pairs.
    ASSERT_TRUE(renderUntil(0, HapticFeedbackPS5::kMaxQueuedBuffers * 31));
    EXPECT_EQ(feedback.semaphoreCountForTest(), 0);
    EXPECT_TRUE(feedback.queuedForTest().empty());
}

TEST_F(HapticFeedbackTest, OnlyTheFirstPs5PadGetsHaptics) {
    audio::setEndpointsForTest({padEndpoint(), padEndpoint()});
    hid_->plug("/dev/hidraw0", 0x054C, 0x0CE6);
    hid_->plug("/dev/hidraw1", 0x054C, 0x0DF2);
    hid_->queueReport("/dev/hidraw0", std::vector<uint8_t>(64, 0x01));
    corvell::HidPsGamepadCollection collection;
    collection.getValidDeviceList();
    advanceMs(500);
    // The list is checked on the second query, half a second after the first, when both pads must
    // be in it.
    ASSERT_EQ(collection.getValidDeviceList().size(), 2u);
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Haptic Feedback initialized"), 1u)
        << "the first PS5 pad's open made the one renderer";

    // Played twice, the first packet would come twice before the second.
    collection.playHaptics({100, 200});
    collection.playHaptics({9, 9});
    // Two packets of 31 frames each. If both pads played them, 124 would come.
    ASSERT_TRUE(renderUntil(0, 62));
    EXPECT_EQ(renderedPairs(0),
              concat({steps({0, 0}, {100, 200}), {{100, 200}}, steps({0, 0}, {9, 9}), {{9, 9}}}));
    EXPECT_TRUE(renderedPairs(1).empty()) << "only the first matching endpoint is driven";
}

TEST_F(HapticFeedbackTest, WithoutAnEndpointThereIsNoRendererAndEachPacketTriesAgain) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x0CE6);
    corvell::HidGamepadPS5 pad(0x054C, 0x0CE6, hid_);
    // No endpoint is installed yet, and the pad must open all the same: missing haptics do not
    // fail its init.
    ASSERT_TRUE(pad.init("/dev/hidraw0"));
    {
        // The current renderer is shared by the whole process, so it is read under its mutex.
        std::lock_guard<std::mutex> lock(HapticFeedbackPS5::currentMutex());
        EXPECT_EQ(HapticFeedbackPS5::current(), nullptr);
    }
    pad.playHaptics({100, 200});
    // One line from init and one from playHaptics, since each looks for an endpoint while there is
    // no renderer.
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Audio Device not found"), 2u);

    audio::setEndpointsForTest({padEndpoint()});
    pad.playHaptics({100, 200});
    // The packet that finds the new endpoint is itself played, 31 frames, and not spent on setting
    // up the renderer.
    ASSERT_TRUE(renderUntil(0, 31));
    {
        std::lock_guard<std::mutex> lock(HapticFeedbackPS5::currentMutex());
        EXPECT_NE(HapticFeedbackPS5::current(), nullptr);
    }
}

TEST_F(HapticFeedbackTest, AGoingPs5PadReplacesTheRenderer) {
    audio::setEndpointsForTest({padEndpoint()});
    hid_->plug("/dev/hidraw0", 0x054C, 0x0CE6);
    auto pad = std::make_unique<corvell::HidGamepadPS5>(0x054C, 0x0CE6, hid_);
    ASSERT_TRUE(pad->init("/dev/hidraw0"));
    // Kept for the null check alone. The pad's end replaces the renderer, so this pointer must not
    // be used after that; the log lines prove the replacement.
    HapticFeedbackPS5* before = nullptr;
    {
        std::lock_guard<std::mutex> lock(HapticFeedbackPS5::currentMutex());
        before = HapticFeedbackPS5::current();
    }
    ASSERT_NE(before, nullptr);
    // Destroying the pad is what sets off the replacement.
    pad.reset();
    EXPECT_EQ(log_->count("Re-init haptic feedback"), 1u);
    EXPECT_EQ(log_->count("Re-init haptic feedback failed"), 0u);
    // One line from the pad's own init and one from the renderer made when it went.
    EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Haptic Feedback initialized"), 2u)
        << "the new renderer found the endpoint again";

    // When no endpoint is left, the replacement fails and leaves no renderer.
    audio::setEndpointsForTest({});
    // The same sequence again, now with no endpoint for the replacement to find.
    pad = std::make_unique<corvell::HidGamepadPS5>(0x054C, 0x0CE6, hid_);
    ASSERT_TRUE(pad->init("/dev/hidraw0"));
    pad.reset();
    // The earlier count of 0 makes this one failure belong to the second pad's end.
    EXPECT_EQ(log_->count("Re-init haptic feedback failed"), 1u);
    std::lock_guard<std::mutex> lock(HapticFeedbackPS5::currentMutex());
    // A failed replacement must leave null here, so that a later packet tries afresh and does not
    // reach a renderer that is gone.
    EXPECT_EQ(HapticFeedbackPS5::current(), nullptr);
}

}  // namespace
}  // namespace lumora::test
