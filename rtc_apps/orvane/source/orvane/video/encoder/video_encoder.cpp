/*
 * Picks and builds the hardware encoder that matches the GPU vendor of a Direct3D device, and
 * holds the out-of-line bodies of the interface classes. createVideoEncoder reads the vendor from
 * the adapter, refuses codecs other than H.264 and H.265, constructs the matching wrapper and runs
 * init on it before handing it out. The caller then owns the encoder and gives it back through
 * releaseVideoEncoder.
 */
#include "video/encoder/video_encoder.h"

#include "gpu/d3d11.h"
#include "log.h"
#include "video/encoder/amf_h264_encoder.h"
#include "video/encoder/amf_h265_encoder.h"
#include "video/encoder/nv_h264_encoder.h"
#include "video/encoder/nv_h265_encoder.h"
#include "video/encoder/qcs_h264_encoder.h"
#include "video/encoder/qcs_h265_encoder.h"

namespace orvane {

IVideoEncodedFrameHandler::~IVideoEncodedFrameHandler() = default;

void IVideoEncodedFrameHandler::onEncodedVideoFrame(const EncodedVideoFrame&) {}

IVideoEncoder::IVideoEncoder() = default;
IVideoEncoder::IVideoEncoder(const IVideoEncoder&) = default;
IVideoEncoder& IVideoEncoder::operator=(const IVideoEncoder&) = default;
IVideoEncoder::~IVideoEncoder() = default;

// The vendor stays 0 when the device is null or a query fails, so those cases fall through to the
// default branch and yield Unknown.
VideoCodecFramework VideoEncoderFactory::selectVideoCodecFramework(void* device) {
    uint32_t vendor = 0;
    uint32_t deviceId = 0;
    if (device) {
        gpu::DxgiAdapter* adapter = nullptr;
        if (gpu::succeeded(static_cast<gpu::Device11*>(device)->getAdapter(&adapter)) && adapter) {
            gpu::AdapterDesc1 desc;
            if (gpu::succeeded(adapter->getDesc1(&desc))) {
                vendor = desc.vendorId;
                deviceId = desc.deviceId;
            }
            // Released whether or not getDesc1 succeeded, since the reference from getAdapter is
            // held either way.
            adapter->release();
        }
    }
    switch (vendor) {
    case 0x10DE:
        ORVANE_LOG(kLogInfo, "NVIDIA GPU Detected, Vendor ID: 0x%x, Device ID: 0x%x", vendor, deviceId);
        return VideoCodecFramework::Nvidia;
    case 0x1002:
    case 0x1022:
        ORVANE_LOG(kLogInfo, "AMD GPU Detected, Vendor ID: 0x%x, Device ID: 0x%x", vendor, deviceId);
        return VideoCodecFramework::Amd;
    case 0x8086:
    case 0x8087:
    case 0x163C:
        ORVANE_LOG(kLogInfo, "Intel GPU Detected, Vendor ID: 0x%x, Device ID: 0x%x", vendor, deviceId);
        return VideoCodecFramework::Intel;
    default:
        ORVANE_LOG(kLogError, "Unknown GPU Detected, Vendor ID: 0x%x, Device ID: 0x%x", vendor, deviceId);
        return VideoCodecFramework::Unknown;
    }
}

IVideoEncoder* VideoEncoderFactory::createVideoEncoder(const IVideoEncoder::Configuration* configuration,
                                                       void* device, IVideoEncodedFrameHandler* handler) {
    // The handler is not checked here; it goes to the wrapper as given, null included.
    if (!configuration || !device) {
        return nullptr;
    }
    const VideoCodecFramework framework = selectVideoCodecFramework(device);
    auto* d3d = static_cast<gpu::Device11*>(device);
    const VideoCodingFormat codec = configuration->codec;
    if (codec == VideoCodingFormat::AV1) {
        ORVANE_LOG(kLogError, "We don't support AV1 encoding yet");
        return nullptr;
    }
    if (codec != VideoCodingFormat::H264 && codec != VideoCodingFormat::H265) {
        ORVANE_LOG(kLogError, "Unknown video coding format: %hhu", static_cast<unsigned char>(codec));
        return nullptr;
    }
    const bool h264 = codec == VideoCodingFormat::H264;
    IVideoEncoder* encoder = nullptr;
    switch (framework) {
    case VideoCodecFramework::Nvidia:
        ORVANE_LOG(kLogInfo, h264 ? "Create Encoder: NVIDIA H264" : "Create Encoder: NVIDIA H265");
        // The two wrapper types have no common pointer type for the conditional operator to find,
        // so one arm is cast to the interface.
        encoder = h264 ? static_cast<IVideoEncoder*>(new NvH264EncoderWrapper(d3d, handler))
                       : new NvH265EncoderWrapper(d3d, handler);
        break;
    case VideoCodecFramework::Amd:
        ORVANE_LOG(kLogInfo, h264 ? "Create Encoder: AMD H264" : "Create Encoder: AMD H265");
        encoder = h264 ? static_cast<IVideoEncoder*>(new AmfH264EncoderWrapper(d3d, handler))
                       : new AmfH265EncoderWrapper(d3d, handler);
        break;
    case VideoCodecFramework::Intel:
        ORVANE_LOG(kLogInfo, h264 ? "Create Encoder: Intel H264" : "Create Encoder: Intel H265");
        encoder = h264 ? static_cast<IVideoEncoder*>(new QcsH264EncoderWrapper(d3d, handler))
                       : new QcsH265EncoderWrapper(d3d, handler);
        break;
    // Unknown ends here, before anything is allocated, so there is nothing to clean up.
    default:
        ORVANE_LOG(kLogError, "Unsupported video encoding framework: %hhu", static_cast<unsigned char>(framework));
        return nullptr;
    }
    // An encoder that fails init is deleted on the spot, so the caller receives either one that is
    // ready or null with nothing to release.
    if (!encoder->init(configuration)) {
        ORVANE_LOG(kLogError, "Initialize video encoder, failed");
        delete encoder;
        return nullptr;
    }
    return encoder;
}

int VideoEncoderFactory::releaseVideoEncoder(IVideoEncoder* encoder) {
    // The object was allocated in this module, so it is deleted here as well, through the virtual
    // destructor; deleting null does nothing.
    delete encoder;
    return 0;
}

}  // namespace orvane
