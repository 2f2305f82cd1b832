// The first picture: the node's frames through corvell, the streaming engine and the presenter
// proxy into orvane's presenter, decoded and shown in the game window (a registry window here).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "gpu/window_surfaces.h"
#include "media.h"

namespace e2e {
namespace {

namespace media = nodesim::media;

struct CodecCase {
    nodesim::CodecOption option;
    uint8_t codec;
    const char* name;
};

void PrintTo(const CodecCase& c, std::ostream* out) {
    *out << c.name;
}

class PresenterRoadTest : public SessionRoadTest, public ::testing::WithParamInterface<CodecCase> {
protected:
    // What the game window showed at each present it got, in order.
    struct Shown {
        std::optional<uint32_t> number;
        int barError = 0;
    };

    void startPlay() {
        startNode([](nodesim::Options& options) { options.codec = GetParam().option; });
        ASSERT_TRUE(createCore());
        startAccepted();
    }

    // Reads the window's image after each present it got.
    void look() {
        std::optional<gpu::WindowSurface> surface = gpu::windowSurface(window());
        if (!surface || surface->presents == presents_ || surface->bgra.empty()) {
            return;
        }
        presents_ = surface->presents;
        media::BgrxView view{surface->bgra.data(), int(surface->width) * 4, int(surface->width),
                             int(surface->height)};
        shown_.push_back(Shown{media::readFrameNumber(view, pictureWidth_, pictureHeight_),
                               media::barError(media::sampleBars(view, pictureWidth_, pictureHeight_),
                                               media::ColourMatrix::Bt601Limited)});
    }

    // The window is read every 8 ms of the clock, not at each step: a new picture comes every 40 ms,
    // and each read copies the whole window image.
    bool watchUntil(const std::function<bool()>& condition) {
        int step = 0;
        return stepClockUntil([&] {
            if (step++ % 8 == 0) {
                look();
            }
            return condition();
        });
    }

    size_t readable() const {
        return size_t(std::count_if(shown_.begin(), shown_.end(), [](const Shown& s) { return s.number; }));
    }

    std::vector<nodesim::Record> recordsOf(const std::string& kind) const {
        std::vector<nodesim::Record> found;
        for (const nodesim::Record& record : node_->records()) {
            if (record.kind == kind) {
                found.push_back(record);
            }
        }
        return found;
    }

    uint64_t presents_ = 0;
    std::vector<Shown> shown_;
    int pictureWidth_ = 320;  // the size the node draws at
    int pictureHeight_ = 180;
};

TEST_P(PresenterRoadTest, TheWindowShowsTheBarsAndStrictlyIncreasingFrameNumbers) {
    startPlay();
    ASSERT_TRUE(watchUntil([&] { return shown_.size() >= 8; })) << shown_.size() << " presents";
    uint32_t previous = 0;
    for (const Shown& shown : shown_) {
        ASSERT_TRUE(shown.number) << "an unreadable picture";
        EXPECT_GT(*shown.number, previous);
        previous = *shown.number;
        EXPECT_LE(shown.barError, 16);
    }
    const std::vector<nodesim::SentFrame> sent = node_->sentFrames();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().codec, GetParam().codec);
    EXPECT_EQ(sent.front().width, 320u);
    EXPECT_TRUE(recordsOf("keyframe_request").empty()) << "a clean stream is never refused";
    // The first rendered frame reaches the client once, however many follow.
    ASSERT_TRUE(handler_.waitFor("onFirstFrame", 1));
    EXPECT_EQ(handler_.count("onFirstFrame"), 1u);
}

TEST_P(PresenterRoadTest, ACorruptFrameIsRefusedOnceAKeyFrameFollowsAndTheNumbersGoOn) {
    startPlay();
    ASSERT_TRUE(watchUntil([&] { return readable() >= 3; }));
    ASSERT_TRUE(node_->corruptNextFrame());
    const std::vector<Shown> before = shown_;
    ASSERT_TRUE(watchUntil([&] { return !recordsOf("keyframe_request").empty(); }));

    // The cut frame failed to decode, so the first push after that was refused: that frame's
    // number is the one the request carries. It is the frame right after the cut when the decoder
    // keeps up; a slower one (a loaded machine, the thread sanitizer) has taken a few more into
    // its ring before it met the cut, and those were not refused.
    const std::vector<nodesim::Record> requests = recordsOf("keyframe_request");
    ASSERT_EQ(requests.size(), 1u);
    const std::string& message = requests[0].message;
    const uint64_t refused = std::stoull(message.substr(message.find(':') + 1));
    std::optional<uint64_t> cut;
    bool refusedWasSent = false;
    for (const nodesim::SentFrame& frame : node_->sentFrames()) {
        if (!frame.keyFrame && frame.data.size() < 32 && !cut) {
            cut = frame.number;
        }
        refusedWasSent = refusedWasSent || (frame.number == refused && !frame.keyFrame);
    }
    ASSERT_TRUE(cut) << "the node sent no cut frame";
    EXPECT_GT(refused, *cut);
    EXPECT_TRUE(refusedWasSent) << "the request names frame " << refused << ", which the node never sent";

    // The node answers with a key frame; the pictures after it read on in order. (What the window
    // shows between the cut frame and the key frame is what the decoder made of a broken reference.)
    std::optional<uint64_t> key;
    const auto goesOn = [&] {
        if (!key) {
            for (const nodesim::SentFrame& frame : node_->sentFrames()) {
                if (frame.keyFrame && frame.number > refused) {
                    key = frame.number;
                    break;
                }
            }
        }
        if (!key || shown_.size() < 3) {
            return false;
        }
        for (size_t i = shown_.size() - 3; i < shown_.size(); ++i) {
            const std::optional<uint32_t>& number = shown_[i].number;
            if (!number || *number < *key || (i > shown_.size() - 3 && *number <= *shown_[i - 1].number)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(watchUntil(goesOn));
    uint32_t previous = 0;
    for (const Shown& shown : before) {
        ASSERT_TRUE(shown.number);
        EXPECT_GT(*shown.number, previous) << "before the cut frame";
        EXPECT_LT(*shown.number, *cut);
        previous = *shown.number;
    }
    EXPECT_EQ(recordsOf("keyframe_request").size(), 1u) << "one request for one corrupt frame";
}

TEST_P(PresenterRoadTest, ANewResolutionMidPlaySetsTheDecoderUpAgainAndThePicturesGoOn) {
    startPlay();
    ASSERT_TRUE(watchUntil([&] { return readable() >= 3; }));
    ASSERT_TRUE(node_->changeResolution(640, 360));
    pictureWidth_ = 640;
    pictureHeight_ = 360;
    const size_t before = shown_.size();
    // The new stream counts from frame 1 again: three pictures of it in a row, in order.
    const auto goesOn = [&] {
        if (shown_.size() < before + 3) {
            return false;
        }
        for (size_t i = shown_.size() - 3; i < shown_.size(); ++i) {
            if (!shown_[i].number || shown_[i].barError > 16 ||
                (i > shown_.size() - 3 && *shown_[i].number <= *shown_[i - 1].number)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(watchUntil(goesOn)) << shown_.size() - before << " presents after the change";
    const std::vector<nodesim::SentFrame> sent = node_->sentFrames();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().width, 640u);
    EXPECT_EQ(sent.back().codec, GetParam().codec);
    EXPECT_TRUE(recordsOf("keyframe_request").empty()) << "no frame of the old stream reached the new decoder";
    EXPECT_EQ(handler_.count("onFirstFrame"), 1u);
}

TEST_P(PresenterRoadTest, AStatisticsTickCountsTheRenderedFramesOfTheLastSecond) {
    startPlay();
    ASSERT_EQ(core_->setStatsInterval(1), 1);
    // The clock moves a millisecond at a time, so a device thread that wakes late still finds the
    // frames of its last second when it counts them.
    ASSERT_TRUE(stepClockUntil([&] {
        const auto ticks = handler_.statistics();
        return std::any_of(ticks.begin(), ticks.end(), [](const auto& t) { return t.info.renderFps > 0; });
    })) << handler_.statistics().size() << " ticks";
    ASSERT_TRUE(handler_.waitFor("onFirstFrame", 1));
    EXPECT_EQ(handler_.count("onFirstFrame"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, PresenterRoadTest,
                         ::testing::Values(CodecCase{nodesim::CodecOption::H264, 1, "H264"},
                                           CodecCase{nodesim::CodecOption::H265, 2, "H265"}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
