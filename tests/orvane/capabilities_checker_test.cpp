/*
 * Exercises the hardware probe, and the answers built on its outcome, against tables of made-up
 * adapters. A test installs a table and the Windows 10 answer, runs initHardwareEnv, then reads
 * the singleton checker and the orvane functions that consult it. The checker, the table and the
 * super resolution switch are process-wide, so the fixture resets the checker and both switches
 * around the tests. A finished probe is kept, so the checker has to be reset before a new table
 * can take effect. Block lists and the switch, in contrast, act on the stored outcome without a
 * new probe.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/adapters.h"
#include "gpu/os_version.h"
#include "orvane.h"
#include "orvane_test_support.h"
#include "video/presenter/decoder_capabilities_checker.h"

namespace {

using namespace orvane_test;
using orvane::AvailableAdapter;
using orvane::BadGpu;
using orvane::ErrorCode;
using orvane::GpuCapabilitiesChecker;

// The codec arguments are bit masks per API: 1 is H.264, 2 is H.265, so the default 3 is both. An
// adapter made with kApiD3d11, 0, 2 decodes H.265 through Direct3D 11 and nothing else. Faults are
// not an argument here; a test sets them on the returned value before it installs the table.
gpu::Adapter adapter(const char* description, uint64_t luid, uint32_t apis = gpu::kApiD3d9 | gpu::kApiD3d11,
                     uint8_t codecsD3d9 = 3, uint8_t codecsD3d11 = 3) {
    gpu::Adapter a;
    a.description = description;
    a.luid = luid;
    a.apis = apis;
    a.codecsD3d9 = codecsD3d9;
    a.codecsD3d11 = codecsD3d11;
    return a;
}

// "d3d9:0" or "d3d11:1" for each adapter offered for the codec, in order.
std::vector<std::string> offered(uint8_t codec) {
    std::vector<AvailableAdapter> adapters;
    GpuCapabilitiesChecker::instance()->availableAdapter(codec, adapters);
    std::vector<std::string> names;
    for (const AvailableAdapter& a : adapters) {
        // The position counts within its own API, so "d3d9:0" and "d3d11:0" can be the same
        // physical adapter reached in two ways.
        names.push_back(std::string(a.isD3d11 ? "d3d11:" : "d3d9:") + std::to_string(a.pos));
    }
    return names;
}

// Members are destroyed in reverse order, after TearDown has run, so TearDown can still log and
// reset while the log capture, the manual clock and the layer state exist.
class CheckerTest : public ::testing::Test {
protected:
    // Another test in the process may have left a probe outcome behind, and a test that expects
    // nothing to be known would then see it.
    void SetUp() override { GpuCapabilitiesChecker::instance()->resetForTest(); }
    // Puts back what tests change and leave changed: several end with super resolution off or with
    // Windows 10 denied, and the next test relies on both being on.
    void TearDown() override {
        GpuCapabilitiesChecker::instance()->resetForTest();
        gpu::setWindows10ForTest(true);
        orvane::enableSuperResolution(true);
    }

    // A fresh probe of the table.
    static bool probe(std::vector<gpu::Adapter> table, bool windows10 = true) {
        // The reset has to precede initHardwareEnv, which otherwise answers with the earlier
        // outcome and does not look at the new table.
        GpuCapabilitiesChecker::instance()->resetForTest();
        gpu::setAdapterTable(std::move(table));
        gpu::setWindows10ForTest(windows10);
        return orvane::initHardwareEnv();
    }

    LayerState layers_;
    ManualTime time_;
    LogCapture log_;
};

TEST_F(CheckerTest, BeforeAnyProbeNothingIsKnown) {
    // checkHardwareEnv answers 0 when H.264 can be decoded and a non-zero code otherwise; 1 goes
    // with unknownError, which is also the state before any probe.
    EXPECT_EQ(orvane::checkHardwareEnv(), 1);
    EXPECT_TRUE(orvane::getGpuIdentities().empty());
    EXPECT_FALSE(orvane::isH265DecoderSupported());
    EXPECT_EQ(GpuCapabilitiesChecker::instance()->error(), ErrorCode::unknownError);
    EXPECT_TRUE(offered(1).empty());
    EXPECT_TRUE(GpuCapabilitiesChecker::instance()->descriptions().empty());
    orvane::uninitHardwareEnv();
    orvane::uninit();
    // Both teardown calls ran without an init before them. uninit still logs its line, and neither
    // call may set off a probe, which the next expectation checks.
    EXPECT_EQ(log_.count("orvane uninitialized.", 1), 1u);
    EXPECT_FALSE(log_.has("try to find decoders"));
}

// One record per adapter: the Direct3D 9 default adapter's, then each DXGI adapter that is not the
// same adapter (by LUID).
TEST_F(CheckerTest, TheDirect3d9AdapterComesFirstThenEveryOtherDxgiAdapter) {
    gpu::Adapter a = adapter("Adapter A", 0x100);
    a.driver = "a_drv";
    // Four 16-bit version fields packed into one number; the record has to return it whole, not
    // split or reordered.
    a.driverVersion = 0x001E000F000D0C0Bull;
    a.vendorId = 0x10DE;
    a.deviceId = 0x2204;
    a.subSysId = 0x1111;
    a.revision = 0xA1;
    a.whqlLevel = 7;
    // The upper half of this LUID is set, so a record or a log line that kept just 32 bits would
    // show 0x200 and fail. The non-ASCII description likewise has to come through unchanged.
    gpu::Adapter b = adapter("Ünïcode B", 0xFFFFFFFF00000200ull, gpu::kApiD3d11);
    b.vendorId = 0x8086;
    b.deviceId = 0x9A49;
    ASSERT_TRUE(probe({a, b}));

    std::vector<orvane::GpuIdentity> ids = orvane::getGpuIdentities();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].index, 0u);
    EXPECT_EQ(ids[0].driver, "a_drv");
    EXPECT_EQ(ids[0].description, "Adapter A");
    EXPECT_EQ(ids[0].deviceName, "TEST1");
    EXPECT_EQ(ids[0].driverVersion, 0x001E000F000D0C0Bull);
    EXPECT_EQ(ids[0].subSysId, 0x1111u);
    EXPECT_EQ(ids[0].revision, 0xA1u);
    EXPECT_EQ(ids[0].whqlLevel, 7u);
    EXPECT_EQ(ids[0].luid, 0x100u);
    EXPECT_EQ(ids[1].index, 1u);
    // DXGI offers no driver name, device name, driver version or WHQL level, so a record made from
    // it alone carries "d3d11-unknown" for the strings and 0 for the numbers. The description, the
    // ids and the LUID are the real ones.
    EXPECT_EQ(ids[1].driver, "d3d11-unknown");
    EXPECT_EQ(ids[1].deviceName, "d3d11-unknown");
    EXPECT_EQ(ids[1].driverVersion, 0u);
    EXPECT_EQ(ids[1].whqlLevel, 0u);
    EXPECT_EQ(ids[1].description, "Ünïcode B");
    EXPECT_EQ(ids[1].vendorId, 0x8086u);
    EXPECT_EQ(ids[1].deviceId, 0x9A49u);
    EXPECT_EQ(ids[1].luid, 0xFFFFFFFF00000200ull);

    // The line of the Direct3D 9 record has the LUID in it and the DXGI one does not. Both end in
    // a space, which the exact comparison below includes.
    const std::vector<std::string> lines = {
        "gpu 0[0x00000100][Adapter A] vendor id: 0x000010de, device id: 0x00002204 ",
        "gpu 1[Ünïcode B] vendor id: 0x00008086, device id: 0x00009a49 ",
    };
    EXPECT_EQ(GpuCapabilitiesChecker::instance()->descriptions(), lines);
    // The DXGI line of the log counts the enumeration.
    EXPECT_EQ(
        log_.count("gpu 1[0xffffffff00000200][Ünïcode B] vendor id: 0x00008086, device id: 0x00009a49 ", 1),
        1u);
    // Without this the lines logged by the probe would be counted too, and the single record
    // expected below could not be put down to checkHardwareEnv.
    log_.clear();
    EXPECT_EQ(orvane::checkHardwareEnv(), 0);
    for (const std::string& line : lines) {
        std::vector<LogCapture::Record> logged = log_.matching(line, 1);
        ASSERT_EQ(logged.size(), 1u) << line;
        EXPECT_EQ(logged[0].function, "orvane::checkHardwareEnv");
    }

    // Without Direct3D 9 the DXGI adapters count from 0.
    a.faults = gpu::fault::direct3dCreate;
    log_.clear();
    ASSERT_TRUE(probe({a, b}));
    // The second argument is the type of the log record: 1 information, 2 warning, 3 error. Losing
    // Direct3D 9 is a warning, as the probe goes on with DXGI and still succeeds.
    EXPECT_EQ(log_.count("fail to create d3d9ex, hr:0x8876086a", 2), 1u);
    ids = orvane::getGpuIdentities();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].index, 0u);
    // The same adapter A as before, but its record now comes from DXGI, so its driver name is no
    // longer known.
    EXPECT_EQ(ids[0].driver, "d3d11-unknown");
    EXPECT_EQ(ids[1].index, 1u);
    EXPECT_EQ(ids[1].description, "Ünïcode B");

    // A default adapter DXGI does not list keeps its record beside DXGI's.
    gpu::Adapter only9 = adapter("Adapter A", 0x100, gpu::kApiD3d9);
    ASSERT_TRUE(probe({only9, b}));
    ids = orvane::getGpuIdentities();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].driver, "nimbra_swvideo");
    EXPECT_EQ(ids[1].description, "Ünïcode B");
    // B is the first adapter DXGI lists here, yet its index is 1: indexes number the records, and
    // the Direct3D 9 record has taken 0.
    EXPECT_EQ(ids[1].index, 1u);
}

TEST_F(CheckerTest, BeforeWindows10OnlyDirect3d9IsProbedAndOnce) {
    ASSERT_TRUE(probe({adapter("Adapter A", 0x100)}, false));
    EXPECT_EQ(orvane::getGpuIdentities().size(), 1u);
    EXPECT_FALSE(log_.has("is windows10 or greater, try d3d11"));
    // The adapter supports Direct3D 11 as well; it is the Windows version that keeps "d3d11:0" out
    // of the list.
    EXPECT_EQ(offered(1), std::vector<std::string>{"d3d9:0"});
    EXPECT_EQ(log_.count("push 0 d3d11 adapters, 1 d3d9 dapters", 1), 1u);
    EXPECT_EQ(offered(2), std::vector<std::string>{"d3d9:0"});

    // Later calls keep the first outcome, whatever changed since.
    gpu::setWindows10ForTest(true);
    // Set without resetForTest on purpose: neither the second adapter nor the new Windows answer
    // may show up in the offers below.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter("Adapter A", 0x100), adapter("B", 0x200)});
    EXPECT_TRUE(orvane::initHardwareEnv());
    EXPECT_TRUE(orvane::init());
    // One probe serves three calls: the one inside probe(), the direct initHardwareEnv and the one
    // init makes or relies on.
    EXPECT_EQ(log_.count("try to find decoders"), 1u);
    EXPECT_EQ(log_.count("start to initialize orvane...", 1), 1u);
    EXPECT_EQ(log_.count("orvane  initialized successfully.", 1), 1u);
    EXPECT_EQ(offered(1), std::vector<std::string>{"d3d9:0"});

    // No adapter at all: the probe fails, init still succeeds.
    gpu::Adapter unknown = adapter("A", 0x100);
    // An adapter that cannot be identified gets no record, and with Windows 10 denied there is no
    // DXGI enumeration to make up for it.
    unknown.faults = gpu::fault::adapterIdentifier;
    EXPECT_FALSE(probe({unknown}, false));
    EXPECT_EQ(log_.count("can not find any gpu exists", 3), 1u);
    // Asking again still answers false, while init answers true: it does not pass the probe's
    // failure on to its caller.
    EXPECT_FALSE(orvane::initHardwareEnv());
    EXPECT_TRUE(orvane::init());
}

TEST_F(CheckerTest, TheBlockListTable) {
    // A is reachable through both APIs and B through Direct3D 11 alone, which makes two records
    // but three offers.
    ASSERT_TRUE(probe({adapter("Adapter A", 0x100), adapter("B", 0x200, gpu::kApiD3d11)}));
    // With the switch off the Direct3D 9 offer comes first, with it on the Direct3D 11 ones do;
    // the expected lists below are written for off.
    orvane::enableSuperResolution(false);
    const std::vector<std::string> everything = {"d3d9:0", "d3d11:0", "d3d11:1"};
    EXPECT_EQ(offered(1), everything);
    EXPECT_EQ(offered(2), everything);

    struct Case {
        const char* name;
        // An entry reads index, codec, color, width, height, fps. The index is that of the
        // adapter's record and the codec is the mask again, so 2 takes away H.265 and 3 takes away
        // both.
        std::vector<BadGpu> list;
        std::vector<std::string> h264;
        std::vector<std::string> h265;
    };
    // With {0, 2, ...}, record 0 is A. Its LUID matches under both APIs, so H.265 loses "d3d9:0"
    // and "d3d11:0" and keeps "d3d11:1", while H.264 keeps all three. With {1, 1} followed by {1,
    // 2}, the second entry has no effect and H.265 stays complete. There are two records, so
    // indexes 2 and 9 name nothing and are passed over.
    const Case cases[] = {
        // The default adapter is DXGI adapter 0 as well: its record stands for both.
        {"index 0 is the default adapter under both", {{0, 2, 255, 0, 0, 0}}, everything, {"d3d11:1"}},
        {"index 1 is DXGI adapter 1", {{1, 2, 255, 0, 0, 0}}, everything, {"d3d9:0", "d3d11:0"}},
        {"the first entry of an index wins",
         {{1, 1, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}},
         {"d3d9:0", "d3d11:0"},
         everything},
        {"both codecs of the default adapter", {{0, 3, 0, 0, 0, 0}}, {"d3d11:1"}, {"d3d11:1"}},
        {"an index past the list",
         {{1, 1, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0}, {9, 3, 0, 0, 0, 0}},
         {"d3d9:0", "d3d11:0"},
         everything},
        {"an empty list restores everything", {}, everything, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the list before it rather than adding to it; otherwise the second
        // case would still lack the offers removed by the first, and the empty list could not
        // bring everything back.
        orvane::applyGpuBlackList(c.list);
        EXPECT_EQ(offered(1), c.h264);
        EXPECT_EQ(offered(2), c.h265);
    }
    EXPECT_EQ(log_.count("add bad gpu[index: 0,codec :2,color: 255,width: 0, height: 0, fps: 0]", 1), 1u);
    // Named by the two cases of index 0, under both APIs.
    EXPECT_EQ(log_.count("ignore ability[pos:0, luid:0x00000100, Adapter A, codec:h265, d3d11]", 1), 2u);
    EXPECT_EQ(log_.count("ignore ability[pos:0, luid:0x00000100, Adapter A, codec:h265, d3d9]", 1), 2u);
    EXPECT_EQ((BadGpu{7, 3, 1, 1920, 1080, 60}.text()),
              "index: 7,codec :3,color: 1,width: 1920, height: 1080, fps: 60");

    // With H.264 gone everywhere the engine answers with the checker's error.
    orvane::applyGpuBlackList({{0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}});
    // Both records had to be listed, since B alone would have kept H.264 available. H.265 was not
    // blocked, so the next check still finds it.
    EXPECT_EQ(orvane::checkHardwareEnv(), 1);
    EXPECT_TRUE(orvane::isH265DecoderSupported());

    // Without a Direct3D 9 adapter the indexes are the DXGI positions.
    gpu::Adapter noD3d9 = adapter("Adapter A", 0x100);
    noD3d9.faults = gpu::fault::direct3dCreate;
    ASSERT_TRUE(probe({noD3d9, adapter("B", 0x200, gpu::kApiD3d11)}));
    orvane::applyGpuBlackList({{0, 2, 0, 0, 0, 0}});
    EXPECT_EQ(offered(1), (std::vector<std::string>{"d3d11:0", "d3d11:1"}));
    // Index 0 now removes "d3d11:0" alone, as there is no Direct3D 9 offer tied to the same
    // record.
    EXPECT_EQ(offered(2), std::vector<std::string>{"d3d11:1"});
}

TEST_F(CheckerTest, AvailableAdaptersFollowTheSwitchAndTheSummaryMergesAdapters) {
    // A's LUID is the higher one although it stands first in the table, so an order by LUID can be
    // told from the table's order.
    gpu::Adapter a = adapter("Adapter A", 0x300);
    a.deviceId = 0x2204;
    // The quotes and the backslash would break the summary's JSON if the description were not
    // escaped. The masks 0 and 1 leave this adapter H.264 through Direct3D 11 and nothing else.
    gpu::Adapter b = adapter("Board \"X\" \\ 2", 0x200, gpu::kApiD3d11, 0, 1);
    b.deviceId = 0x9A49;
    ASSERT_TRUE(probe({a, b}));

    log_.clear();
    // The switch is on, as the fixture leaves it, so the Direct3D 11 offers come before the
    // Direct3D 9 one.
    EXPECT_EQ(offered(1), (std::vector<std::string>{"d3d11:0", "d3d11:1", "d3d9:0"}));
    EXPECT_EQ(log_.count("push 2 d3d11 adapters, 1 d3d9 dapters", 1), 1u);
    // The summary has one object per adapter, with A's two offers merged into "d3d9,d3d11". It
    // names both codecs although H.264 alone was asked for. Numbers are decimal: device 0x2204 is
    // 8708 and LUID 0x300 is 768.
    const std::string adapterA =
        "{\"pos\": 0, \"desc\":\"Adapter A\",\"device_id\": 8708, \"luid\": 768, \"d3d\": \"d3d9,d3d11\", "
        "\"codec\": \"h264,h265\"}";
    const std::string boardX =
        "{\"pos\": 1, \"desc\":\"Board \\\"X\\\" \\\\ 2\",\"device_id\": 39497, \"luid\": 512, \"d3d\": "
        "\"d3d11\", "
        "\"codec\": \"h264\"}";
    // Ordered by LUID; the description escaped.
    EXPECT_EQ(
        log_.count(
            "{\"origin\":[" + boardX + "," + adapterA + "],\"result\":[" + boardX + "," + adapterA + "]}", 1),
        1u);

    orvane::enableSuperResolution(false);
    orvane::applyGpuBlackList({{0, 2, 0, 0, 0, 0}});
    // Leaves just the summary of the next call in the log, so that exactly one can be expected.
    log_.clear();
    EXPECT_EQ(offered(1), (std::vector<std::string>{"d3d9:0", "d3d11:0", "d3d11:1"}));
    EXPECT_FALSE(log_.has("push "));
    std::vector<LogCapture::Record> summary = log_.matching("{\"origin\":");
    ASSERT_EQ(summary.size(), 1u);
    Json::Value parsed;
    std::istringstream in(summary[0].message);
    std::string errors;
    // Parsing proves that the text is valid JSON and that the escaped description reads back as it
    // was given, which comparing strings cannot show.
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, &errors)) << errors;
    // A has lost H.265 but still offers H.264, so it keeps its place in the result.
    ASSERT_EQ(parsed["result"].size(), 2u);
    EXPECT_EQ(parsed["result"][0]["desc"].asString(), "Board \"X\" \\ 2");
    EXPECT_EQ(parsed["result"][1]["d3d"].asString(), "d3d9,d3d11");
    EXPECT_EQ(parsed["result"][1]["codec"].asString(), "h264") << "its H.265 gone under both";
    // "origin" is what the probe found and "result" is what the block list leaves of it, so the
    // lost codec is still named here.
    EXPECT_EQ(parsed["origin"][1]["codec"].asString(), "h264,h265");
}

TEST_F(CheckerTest, TheErrorAndH265Tables) {
    gpu::Adapter basic9 = gpu::basicRenderAdapter();
    basic9.apis = gpu::kApiD3d9 | gpu::kApiD3d11;
    gpu::Adapter basic11 = gpu::basicRenderAdapter();
    basic11.faults = gpu::fault::device11;  // no Direct3D 11 renderer on it
    // Direct3D 11 decodes nothing on this adapter and the Direct3D 9 renderer cannot be made. That
    // ends in unknownError, whereas a working Direct3D 9 renderer without a decoder ends in
    // hardwareNotSupported.
    gpu::Adapter noRenderer9 = adapter("A", 0x100, gpu::kApiD3d9 | gpu::kApiD3d11, 3, 0);
    noRenderer9.faults = gpu::fault::device9;
    struct Case {
        const char* name;
        std::vector<gpu::Adapter> table;
        bool windows10;
        ErrorCode error;
        // Returned by checkHardwareEnv: 0 when H.264 can be decoded, otherwise 1 for unknownError,
        // 2 for noGpuDriver and 3 for hardwareNotSupported.
        int hardwareEnv;
        // With the switch off gpu 0 has the say if it decodes H.264: lacking H.265, it makes the
        // answer false even when another adapter has it. If gpu 0 decodes neither codec, an H.265
        // decoder on another adapter is enough.
        bool h265Off;  // isH265DecoderSupported with the switch off
        bool h265On;
        std::vector<const char*> lines;
    };
    // In "gpu 0 decodes only H.264", A has mask 1 and B has 3, so H.265 is false with the switch
    // off and true with it on. In the last case A has 0 and B has 2: H.265 is true either way, but
    // checkHardwareEnv answers 1 for want of H.264.
    const Case cases[] = {
        {"every path works",
         {adapter("A", 0x100)},
         true,
         ErrorCode::unknownError,
         0,
         true,
         true,
         {"add capalibity:[pos:0, luid:0x00000100, A, codec:h264, d3d9]", "render cost: "}},
        {"no vendor driver on the default adapter",
         {basic9},
         true,
         ErrorCode::noGpuDriver,
         2,
         false,
         false,
         {"no gpu drivers installed on adapter 0", "[D3D9] not support h264", "[D3D11 0] not support h265"}},
        {"neither codec anywhere",
         {adapter("A", 0x100, gpu::kApiD3d9 | gpu::kApiD3d11, 0, 0), basic11},
         true,
         ErrorCode::hardwareNotSupported,
         3,
         false,
         false,
         {"hardware not support", "[D3D9] not support h265"}},
        {"neither codec before Windows 10",
         {adapter("A", 0x100, gpu::kApiD3d9, 0, 0)},
         false,
         ErrorCode::hardwareNotSupported,
         3,
         false,
         false,
         {"hardware not support"}},
        {"a DXGI adapter decodes H.264",
         {adapter("A", 0x100, gpu::kApiD3d9 | gpu::kApiD3d11, 0, 1), basic11},
         true,
         ErrorCode::unknownError,
         0,
         false,
         false,
         {"[D3D11 0] not support h265"}},
        {"no Direct3D 9 renderer", {noRenderer9}, true, ErrorCode::unknownError, 1, false, false, {}},
        {"gpu 0 decodes only H.264",
         {adapter("A", 0x100, gpu::kApiD3d9, 1, 0), adapter("B", 0x200, gpu::kApiD3d11)},
         true,
         ErrorCode::unknownError,
         0,
         false,
         true,
         {"[D3D9] not support h265"}},
        {"only Direct3D 11 decodes H.265",
         {adapter("A", 0x100, gpu::kApiD3d9, 0, 0), adapter("B", 0x200, gpu::kApiD3d11, 0, 2)},
         true,
         ErrorCode::unknownError,
         1,
         true,
         true,
         {"[D3D11 1] not support h264"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        ASSERT_TRUE(probe(c.table, c.windows10));
        // The previous round left the switch off, and a new probe does not turn it back on.
        orvane::enableSuperResolution(true);
        EXPECT_EQ(GpuCapabilitiesChecker::instance()->error(), c.error);
        EXPECT_EQ(orvane::checkHardwareEnv(), c.hardwareEnv);
        for (const char* line : c.lines) {
            EXPECT_TRUE(log_.has(line)) << line;
        }
        EXPECT_EQ(orvane::isH265DecoderSupported(), c.h265On);
        orvane::enableSuperResolution(false);
        // Drops what the call with the switch on may have logged, so the count below is that of
        // the next call alone.
        log_.clear();
        EXPECT_EQ(orvane::isH265DecoderSupported(), c.h265Off);
        // The case is recognised by its name, so renaming it in the table without changing this
        // string makes the expected count 0 and the test fail.
        bool onlyH264 = std::string(c.name) == "gpu 0 decodes only H.264";
        EXPECT_EQ(log_.count("gpu 0 not support h265, using h264", 1), onlyH264 ? 1u : 0u);
    }
}

}  // namespace
