#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "orvane_test_support.h"
#include "version.h"
#include "video/presenter/super_resolution.h"
#include "video/presenter/video_presenter.h"

namespace {

using orvane::IVideoPresenter;

// The smallest presenter: only the pure operations.
class BarePresenter : public IVideoPresenter {
public:
    bool init(const orvane::VideoDecoderConfiguration&) override { return true; }
    void uninit() override {}
    bool pushFrame(const EncodedFrame&) override { return true; }
    bool statistics(Statistics&) override { return true; }
    uint8_t videoCodec() override { return 2; }
};

TEST(VideoPresenter, ReleaseOfNullIsZeroAndOfAPresenterToo) {
    EXPECT_EQ(IVideoPresenter::release(nullptr), 0);
    EXPECT_EQ(IVideoPresenter::release(new BarePresenter), 0);
}

TEST(VideoPresenter, ErrorCodeTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {{0, ""},
                          {1, "unkown error"},
                          {2, "no gpu driver find"},
                          {3, "hardware not suppport"},
                          {4, "failed to initialize video presenter"},
                          {5, "failed to initialize video decoder"},
                          {6, "unknown"},
                          {0xFFFFFFFF, "unknown"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(orvane::errorCodeText(c.code), c.text) << c.code;
    }
}

TEST(VideoPresenter, InterfaceDefaults) {
    BarePresenter presenter;
    IVideoPresenter& base = presenter;
    EXPECT_EQ(base.deviceInfo(), "unknown");
    base.setSuperResolution(true);
    const unsigned char pixel[4] = {1, 2, 3, 4};
    base.setWatermark(1, 1, pixel);
    base.dumpNextFrame(7);

    orvane::IVideoPresenterHandler handler;
    handler.onVideoPresenterInitFailed(1, "unkown error");
    handler.onVideoFrameDumped(1, {});
}

// Until the presenters exist the choice is made and logged, and no presenter comes back.
TEST(VideoPresenter, CreateChoosesByTheSuperResolutionSwitch) {
    orvane_test::LogCapture log;
    IVideoPresenter::WindowConfiguration window;
    orvane::enableSuperResolution(false);
    EXPECT_EQ(IVideoPresenter::create(window, nullptr), nullptr);
    orvane::enableSuperResolution(true);
    EXPECT_EQ(IVideoPresenter::create(window, nullptr), nullptr);
    std::vector<orvane_test::LogCapture::Record> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "using DeprecatedWindowsPresenter2");
    EXPECT_EQ(records[1].message, "using WindowsPresenter2");
    EXPECT_EQ(records[1].function, "orvane::IVideoPresenter::create");
    EXPECT_EQ(records[1].type, 1);
}

TEST(Version, BriefAndFullTexts) {
    EXPECT_STREQ(orvaneBriefVersion(), "3.6.0.6");
    const char* text = orvane::version();
    EXPECT_EQ(text, orvane::version()) << "one buffer, formatted once";
    std::regex form(
        "orvane:\tversion:3\\.6\\.0\\.6 branch:v3\\.6\\.0\\.6 commit:[0-9a-f]{40} "
        "build:\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} MSC_VER:\\d+\n");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_NE(std::string(text).find(
                  "MSC_VER:" + std::to_string(__GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__)),
              std::string::npos);
}

}  // namespace
