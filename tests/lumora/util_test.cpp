// Base64, addresses and resolutions, the core's settings, and the display facts of a play.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/monitors.h"
#include "display/windows.h"
#include "service/candidate_address.h"
#include "service/core_settings.h"
#include "temp_dir.h"
#include "util/base64.h"
#include "util/device_util_win.h"

namespace lumora::test {
namespace {

using corvell::base64Decode;
using corvell::base64Encode;

// Malformed text gives an empty string, the same result as empty input, so the result alone cannot
// tell the two apart.
TEST(Base64Test, DecodingTable) {
    struct Case {
        // Held as std::string so the last row can carry a zero byte: its explicit length of 9
        // counts 4 + 1 + 4 characters. A decoder that took the zero for an end mark would return
        // "foo" there instead of nothing.
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYg", "foob"},  // padding may be left out
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},   // a lone final character gives nothing
        {"Zm9v\n", "foo"},  // trailing whitespace is accepted
        {"Zm9vYg== \r\n\t", "foob"},
        {"Zm9vYg==garbage", "foob"},  // reading stops at the padding
        {"+/+/", "\xfb\xff\xbf"},
        {"", ""},
        {"=", ""},
        {"Zm9v YmFy", ""},  // a character outside the alphabet before the padding
        {" Zm9v", ""},
        {"Zm9v$", ""},
        {"Zm-_", ""},  // the URL alphabet is not this one
        {std::string("Zm9v\0YmFy", 9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

// The fixed strings cover the three padding cases: one byte leaves two '=', two bytes leave one,
// three bytes leave none.
TEST(Base64Test, EncodingPadsAndRoundTrips) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    std::string bytes;
    // The string grows by one byte per pass, so lengths 1 to 300 go through each remainder modulo
    // 3. Because 7 is odd, i * 7 + 3 cut to eight bits reaches all 256 byte values within the
    // first 256 passes; i = 37 gives 262, which becomes 6.
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(char(i * 7 + 3));
        const std::string text = base64Encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(base64Decode(text), bytes) << i;
    }
}

// The whole text must be the number: signs, blanks, leading zeros and trailing letters are
// refused, not skipped.
TEST(AddressTest, PortsAreFullDecimalTextFrom1To65535) {
    struct Case {
        std::string text;
        bool valid;
        uint16_t port;
    } cases[] = {
        {"1", true, 1},       {"65535", true, 65535},
        {"08080", false, 0},  {"0", false, 0},
        {"65536", false, 0},  {"70000", false, 0},
        {"", false, 0},       {"8080x", false, 0},
        {"-80", false, 0},    {"+80", false, 0},
        {" 80", false, 0},    {"80 ", false, 0},
        {"000080", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No valid row uses 7, so finding 7 afterwards shows that refused text left the output
        // alone.
        uint16_t port = 7;
        EXPECT_EQ(corvell::parsePort(c.text, port), c.valid);
        EXPECT_EQ(port, c.valid ? c.port : 7);
    }
}

TEST(AddressTest, HostAndPortSplitAtTheFirstColon) {
    corvell::CandidateAddress address;
    ASSERT_TRUE(corvell::splitHostPort("127.0.0.1:9000", address));
    EXPECT_EQ(address, (corvell::CandidateAddress{"127.0.0.1", 9000}));
    ASSERT_TRUE(corvell::splitHostPort("node.example:1", address));
    EXPECT_EQ(address.host, "node.example");
    for (const char* bad :
         {"127.0.0.1", ":9000", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:9000:4000", "127.0.0.1:70000", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(corvell::splitHostPort(bad, address));
    }
}

// More lenient than ports: "1280x720p" is accepted and the trailing letter ignored. "0x1080" is
// not read as hexadecimal; it splits into width 0 and height 1080, and a zero side is refused.
TEST(AddressTest, ResolutionsSplitAtTheFirstX) {
    struct Case {
        std::string text;
        bool valid;
        uint32_t width, height;
    } cases[] = {
        {"1920x1080", true, 1920, 1080},
        {"1280x720p", true, 1280, 720},
        {"1x1", true, 1, 1},
        {"1920", false, 0, 0},
        {"x1080", false, 0, 0},
        {"1920*1080", false, 0, 0},
        {"0x1080", false, 0, 0},
        {"1920x", false, 0, 0},
        {"1920x0", false, 0, 0},
        {"", false, 0, 0},
        {"axb", false, 0, 0},
        {"99999999999x10", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(corvell::parseResolution(c.text, width, height), c.valid);
        // The sizes are compared on success only; what refused text leaves in them is not laid
        // down here.
        if (c.valid) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

TEST(CoreSettingsTest, TheCoreSectionWithDefaultsForWhatIsMissing) {
    // Without a host the token URL is the bare path, so a caller has to look at the host before
    // using it.
    const corvell::CoreSettings none = corvell::CoreSettings::fromText("");
    EXPECT_EQ(none.cloudLogProject, "vqz");
    EXPECT_EQ(none.cloudLogStore, "vqz-rtcapp-log");
    EXPECT_EQ(none.tokenUrl(), "/gen_safe_sts_token");
    EXPECT_TRUE(none.cloudLogEndpoint.empty());

    // The text mixes both comment marks, blanks around '=' and at the line end, wrong values in
    // foreign sections, an empty value, and a second [core] whose endpoint replaces log.local.
    const corvell::CoreSettings settings = corvell::CoreSettings::fromText(
        "; comment\n[Prod]\nTOKEN_SERVICE_HOST=http://wrong/\n"
        "[core]\nTOKEN_SERVICE_HOST = http://tokens.local:8080/ \nCLOUD_LOG_ENDPOINT=log.local\n"
        "# another\nCLOUD_LOG_STORE=\nBANDWIDTH_TEST_HOST=127.0.0.1:8000\n"
        "[secrets]\nCLOUD_LOG_PROJECT=wrong\n"
        "[core]\nCLOUD_LOG_FILE=/tmp/cloud.jsonl\nCLOUD_LOG_ENDPOINT=later.local\n");
    EXPECT_EQ(settings.tokenServiceHost, "http://tokens.local:8080/");
    // The host here ends in a slash and the one of the bare settings below does not; both must
    // give one slash before the path.
    EXPECT_EQ(settings.tokenUrl(), "http://tokens.local:8080/gen_safe_sts_token");
    EXPECT_EQ(settings.cloudLogEndpoint, "later.local") << "a repeated section adds to the first";
    EXPECT_EQ(settings.cloudLogProject, "vqz") << "keys of other sections are not read";
    EXPECT_EQ(settings.cloudLogStore, "vqz-rtcapp-log") << "an empty value keeps the default";
    EXPECT_EQ(settings.cloudLogFile, "/tmp/cloud.jsonl");
    // The raw map keeps the key as written, beside the named field filled from the same line.
    EXPECT_EQ(settings.values.at("BANDWIDTH_TEST_HOST"), "127.0.0.1:8000");
    EXPECT_EQ(settings.bandwidthTestHost, "127.0.0.1:8000");
    EXPECT_TRUE(none.bandwidthTestHost.empty());

    corvell::CoreSettings bare;
    bare.tokenServiceHost = "https://sts.example";
    EXPECT_EQ(bare.tokenUrl(), "https://sts.example/gen_safe_sts_token");
}

// Changes the environment of the whole process, so the previous value has to be put back at the
// end.
TEST(CoreSettingsTest, TheDeploymentFileComesFromTheEnvironmentOrBesideTheProgram) {
    CoreTestSupport::TempDir dir;
    const std::string path = (dir.path() / "deployment.ini").string();
    CoreTestSupport::writeFile(path, "[core]\nCLOUD_LOG_PROJECT=from-file\n");
    const char* before = std::getenv("NIMBRA_DEPLOYMENT");
    // Copied at once, because the pointer from getenv may no longer hold after setenv or unsetenv.
    const std::string saved = before ? before : "";
    ::setenv("NIMBRA_DEPLOYMENT", path.c_str(), 1);
    EXPECT_EQ(corvell::CoreSettings::deploymentPath(), path);
    EXPECT_EQ(corvell::CoreSettings::fromDeployment().cloudLogProject, "from-file");
    ::unsetenv("NIMBRA_DEPLOYMENT");
    // With the variable unset the folder depends on where the test program lies, so only the file
    // name is compared.
    const std::string beside = corvell::CoreSettings::deploymentPath();
    EXPECT_EQ(beside.substr(beside.rfind('/') + 1), "deployment.ini");
    // A file that is not there gives the defaults and no error.
    EXPECT_EQ(corvell::CoreSettings::fromFile((dir.path() / "missing.ini").string()).cloudLogProject, "vqz");
    // A variable that was not set before simply stays unset.
    if (before) {
        ::setenv("NIMBRA_DEPLOYMENT", saved.c_str(), 1);
    }
}

// The description is made from the adapter name, "A" giving "A card". Callers pass different
// effective and raw DPI values where a test must tell which one was read.
display::MonitorInfo monitor(const std::string& adapter, const std::string& name, display::Rect rect,
                             uint32_t hz, uint32_t effective, uint32_t raw, bool primary) {
    display::MonitorInfo info;
    info.adapterName = adapter;
    info.adapterDescription = adapter + " card";
    info.monitorName = name;
    info.rect = rect;
    info.refreshHz = hz;
    info.effectiveDpi = effective;
    info.rawDpi = raw;
    info.primary = primary;
    return info;
}

// Rectangles are edges, not sizes: {1920, 0, 3200, 1024} is 1280 wide and 1024 high. "B-other"
// matches no adapter name, so adapter B gets its mode text but no actual size. The first monitor
// reports its effective 144, not its raw 100.
TEST(DeviceMonitorTest, OneEntryPerAdapterWithItsMonitorAppended) {
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("A", "A", {0, 0, 1920, 1080}, 60, 144, 100, true),
        monitor("A", "A", {1920, 0, 3200, 1024}, 75, 96, 90, false),
        monitor("B", "B-other", {0, 1080, 800, 1680}, 30, 96, 96, false),
    });
    // The second monitor of adapter A replaces the first's mode text; each monitor whose name is
    // an adapter's appends its size and DPI.
    EXPECT_EQ(corvell::DeviceMonitor::getAllDisplayMonitorInfo(),
              "[A]-[A card] freq:75 bits:32 pixel_size:(1280, 1024) actual_size:(1920, 1080) dpi(144, 144);"
              "actual_size:(1280, 1024) dpi(96, 96);"
              "[B]-[B card] freq:30 bits:32 pixel_size:(800, 600) ");
    // The list is kept outside the test, so leaving it set would carry these monitors into later
    // tests.
    display::setMonitorsForTest(std::nullopt);
}

TEST(DeviceMonitorTest, TheDpiOfTheWindowsMonitor) {
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("A", "A", {0, 0, 1920, 1080}, 60, 144, 100, true),
    });
    const WindowHandle window = display::windowHandleFromId(0x7010);
    ASSERT_TRUE(display::registerWindow(window, 640, 480));
    // A null window gives 96 even though the only monitor has 144.
    EXPECT_EQ(corvell::getDpiForWindow(nullptr, 0), 96u);
    // Kind 0 reads the effective DPI and kind 2 the raw one, hence the distinct 144 and 100.
    EXPECT_EQ(corvell::getDpiForWindow(window, 0), 144u);
    EXPECT_EQ(corvell::getDpiForWindow(window, 2), 100u);
    // The window is registered outside the test too, so it is removed together with the monitor
    // list.
    display::destroyWindow(window);
    display::setMonitorsForTest(std::nullopt);
}

}  // namespace
}  // namespace lumora::test
