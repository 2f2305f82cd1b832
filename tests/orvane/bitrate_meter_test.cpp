// The encoders' output-rate meter and the encoder API's records.
#include <gtest/gtest.h>

#include <cstddef>

#include "video/encoder/bitrate_meter.h"
#include "video/encoder/video_encoder.h"

namespace {

TEST(BitrateMeter, CountsTheLastSecondAndForgetsPastTheWindow) {
    struct Step {
        uint64_t bytes;
        int64_t atUs;
        uint64_t rateAfter;  // rate(atUs)
        size_t samplesAfter;
    };
    const Step steps[] = {
        {1000, 1000000, 8000, 1},
        {1000, 1000000, 8000, 1},      // the same microsecond counts once
        {500, 1500000, 12000, 2},
        {250, 2000000, 14000, 3},      // 1000000 lies exactly one second back: still in
        {100, 2000001, 6800, 4},       // now it is out of the last second
        {0, 11000000, 0, 5},           // 1000000 is exactly 10 s back: kept
        {10, 11000001, 80, 5},         // 1000000 pruned
        {10, 30000000, 80, 1},
    };
    orvane::BitrateMeter meter(10000);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atUs);
        meter.add(step.bytes, step.atUs);
        EXPECT_EQ(meter.rate(step.atUs), step.rateAfter);
        EXPECT_EQ(meter.samples(), step.samplesAfter);
    }
    meter.clear();
    EXPECT_EQ(meter.rate(30000000), 0u);
}

TEST(EncoderRecords, TheConfigurationHasTheLayoutCallersFill) {
    EXPECT_EQ(sizeof(orvane::IVideoEncoder::Configuration), 36u);
    EXPECT_EQ(offsetof(orvane::IVideoEncoder::Configuration, bitrateProfile), 32u);
    EXPECT_EQ(int(orvane::VideoFrameType::NonRefP), 8);
    EXPECT_EQ(int(orvane::VideoCodecFramework::Intel), 3);
    orvane::EncodedVideoFrame frame;
    EXPECT_EQ(frame.index, 0u);
    EXPECT_EQ(frame.frameType, orvane::VideoFrameType::Unknown);
}

}  // namespace
