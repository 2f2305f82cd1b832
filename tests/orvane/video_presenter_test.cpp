/*
 * Checks the presenter interface without a real device: what a minimal subclass inherits, the text
 * for each error code, which implementation the factory picks, and the version strings. The
 * factory's choice depends on a super resolution switch held outside the presenters, so the test
 * sets that switch before each creation and then reads both the dynamic type and the captured log.
 * Presenters made on the heap go back through the static release call, whose result is checked
 * too. The full version text holds parts that change from build to build, so it is compared with a
 * character pattern instead of a fixed string.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "orvane.h"
#include "orvane_test_support.h"
#include "version.h"
#include "video/presenter/deprecated_windows_presenter2.h"
#include "video/presenter/video_presenter.h"
#include "video/presenter/windows_presenter2.h"

namespace {

using orvane::IVideoPresenter;
using Statistics = orvane::IVideoPresenter::Statistics;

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
    // Texts are compared character by character, so a change of wording has to be made here as
    // well. 6 is the first code after the named ones and 0xFFFFFFFF the largest; both must reach
    // the fallback text.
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
    // BarePresenter overrides none of the operations called below, so these calls run the bodies
    // the interface itself supplies. Those without an expectation pass by returning.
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

TEST(VideoPresenter, CreateChoosesByTheSuperResolutionSwitchAtCreation) {
    orvane_test::LogCapture log;
    // The capture has to exist before the two creations, because the record count and indexes
    // below rely on one line per creation, in order.
    IVideoPresenter::WindowConfiguration window;
    orvane::enableSuperResolution(false);
    IVideoPresenter* older = IVideoPresenter::create(window, nullptr);
    orvane::enableSuperResolution(true);
    IVideoPresenter* newer = IVideoPresenter::create(window, nullptr);
    EXPECT_NE(dynamic_cast<orvane::DeprecatedWindowsPresenter2*>(older), nullptr)
        << "switching on afterwards does not change it";
    EXPECT_NE(dynamic_cast<orvane::WindowsPresenter2*>(newer), nullptr);
    std::vector<orvane_test::LogCapture::Record> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "using DeprecatedWindowsPresenter2");
    EXPECT_EQ(records[1].message, "using WindowsPresenter2");
    EXPECT_EQ(records[1].function, "orvane::IVideoPresenter::create");
    EXPECT_EQ(records[1].type, 1);
    // Neither presenter has been initialised and both have a null handler, so these queries must
    // give usable answers in that state too.
    for (IVideoPresenter* presenter : {older, newer}) {
        EXPECT_EQ(presenter->videoCodec(), 2) << "before any init";
        EXPECT_EQ(presenter->deviceInfo(), "no device");
        Statistics statistics;
        EXPECT_TRUE(presenter->statistics(statistics));
        EXPECT_EQ(IVideoPresenter::release(presenter), 0);
    }
}

// In the form '%' stands for a lowercase hex digit and '#' for a decimal one; others are themselves.
bool matchesForm(const std::string& text, const std::string& form) {
    // Equal lengths are settled first, so the loop can index text with the positions of form.
    if (text.size() != form.size()) {
        return false;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        char c = text[i];
        // The cast is needed because isdigit is undefined for negative char values. Uppercase hex
        // digits do not match '%'.
        bool ok = form[i] == '%'   ? (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))
                  : form[i] == '#' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                   : c == form[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

TEST(Version, BriefAndFullTexts) {
    EXPECT_STREQ(orvaneBriefVersion(), "3.6.0.6");
    const char* text = orvane::version();
    // On two const char pointers EXPECT_EQ compares addresses, not characters, which is what shows
    // that both calls return the same buffer.
    EXPECT_EQ(text, orvane::version()) << "one buffer, formatted once";
    // Packs the compiler's three numbers into one: parts 9, 4 and 1 would give 90401.
    const std::string toolchain =
        std::to_string(__GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__);
    const std::string form = "orvane:\tversion:3.6.0.6 branch:v3.6.0.6 commit:" + std::string(40, '%') +
                             " build:####-##-## ##:##:## MSC_VER:" + toolchain + "\n";
    EXPECT_TRUE(matchesForm(text, form)) << text;
}

}  // namespace
