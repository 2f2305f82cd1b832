#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "display/window_handle.h"
#include "orvane.h"
#include "video/presenter/video_presenter.h"

namespace orvane {

// One proven (adapter, API, codec) triple.
struct DecoderCapability {
    uint64_t pos = 0;  // 0 for Direct3D 9, the DXGI enumeration index for Direct3D 11
    uint64_t luid = 0;
    uint64_t deviceId = 0;
    bool isD3d11 = false;
    std::string description;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t codec = 0;  // 1 H.264, 2 H.265

    // "pos:0, luid:0x000013a1, <description>, codec:h264, d3d9"
    std::string text() const;
};

// An adapter to try for a codec, in the order availableAdapter gives.
struct AvailableAdapter {
    uint64_t pos = 0;
    uint64_t luid = 0;
    uint64_t deviceId = 0;
    bool isD3d11 = false;
    std::string description;
};

// One adapter of the origin/result log line: the capabilities of one LUID merged.
struct AdapterSummary {
    std::string desc;
    uint64_t device_id = 0;
    uint64_t luid = 0;
    uint64_t pos = 0;
    uint8_t d3d = 0;    // 1 Direct3D 9, 2 Direct3D 11
    uint8_t codec = 0;  // 1 H.264, 2 H.265

    // A JSON object; the description is escaped.
    std::string text() const;
};

// The process-wide judge of the graphics hardware. Once per process init identifies the adapters
// and proves, with a real renderer and decoder on a hidden window, which adapter decodes which
// codec through which API; the block list then removes capabilities. Every operation takes the
// checker's mutex for its whole run. Exported for the tests of the libraries over the engine, which
// start over with resetForTest.
class ORVANE_API GpuCapabilitiesChecker {
public:
    static GpuCapabilitiesChecker* instance();

    bool init();
    void applyGpuBlacklist(const std::vector<BadGpu>& list);
    // Appends to out the adapters to try for the codec, in order.
    void availableAdapter(uint8_t codec, std::vector<AvailableAdapter>& out);
    ErrorCode error();
    // Whether H.265 can be decoded.
    bool isSupport();
    std::vector<std::string> descriptions();
    std::vector<GpuIdentity> identities();

    // The merged summaries of a capability list, ordered by LUID, as "[...]".
    static std::string summaryOf(const std::vector<DecoderCapability>& capabilities);

    // Back to the state before the first init, so that tests start over.
    void resetForTest();

private:
    GpuCapabilitiesChecker() = default;

    void identifyD3d9();
    void identifyDxgi();
    bool findDecoders();
    bool checkCodecByD3d9(WindowHandle window, DecoderCapability& capability);
    std::vector<DecoderCapability> checkCodecByD3d11(WindowHandle window, uint8_t codec);
    static bool isBasicRenderDriver(uint64_t vendorId, uint64_t deviceId);

    bool initialized_ = false;
    bool initResult_ = false;
    bool d3d9Available_ = false;
    GpuIdentity d3d9Identity_;
    std::vector<GpuIdentity> identities_;
    std::vector<GpuIdentity> d3d11Adapters_;
    // The index in identities_ of each DXGI adapter's record: the Direct3D 9 default adapter's when
    // it is the same adapter (the same LUID), else its own.
    std::vector<uint64_t> d3d11Identities_;
    bool d3d9NoH264_ = false;
    bool d3d9NoH265_ = false;
    std::vector<std::pair<uint8_t, uint8_t>> d3d11Flags_;  // {noH264, noH265} per DXGI adapter
    std::mutex mutex_;
    std::map<uint64_t, BadGpu> badGpus_;
    std::vector<DecoderCapability> capabilities_;
    std::vector<DecoderCapability> availableCapabilities_;
    std::vector<std::string> descriptions_;
};

}  // namespace orvane
