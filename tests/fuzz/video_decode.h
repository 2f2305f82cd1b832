#pragma once

// Encoded video into orvane's decoder as the presenter drives it: each input is a few packets
// (u16 big-endian length, then that many bytes; the last takes the rest), decoded and copied into
// the renderer's surfaces by a decoder made for the input, every picture taken and given back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/cloud_logger.h"
#include "decoder_test_support.h"

namespace fuzz {

inline int decodePackets(uint8_t codec, const uint8_t* data, size_t size) {
    constexpr uint32_t kWidth = 320, kHeight = 180;
    static orvane_test::LayerState* layers = new orvane_test::LayerState;
    static orvane_test::ManualTime* time = new orvane_test::ManualTime;
    (void)layers;
    static const bool quiet = [] {
        common::SlsLogger::setExternalLogger([](int, const char*, size_t) {});
        return true;
    }();
    (void)quiet;
    // A decoder starts once, so each input gets a renderer and decoder of its own.
    auto rig = std::make_unique<orvane_test::DecoderRig>(orvane_test::DecoderKind::d3d11va, codec, kWidth,
                                                          kHeight, *time);
    if (!rig->ok() || !rig->init(orvane::VideoDecoderConfiguration{codec, kWidth, kHeight})) {
        fprintf(stderr, "the decoder does not start: ok %d\n", int(rig->ok()));
        abort();
    }
    int64_t last = 0;
    for (int packets = 0; size > 0 && packets < 16; ++packets) {
        size_t n = size;
        if (size >= 2 && packets < 15) {
            n = std::min(size - 2, size_t(data[0]) << 8 | data[1]);
            data += 2;
            size -= 2;
        }
        const std::vector<uint8_t> packet(data, data + n);
        data += n;
        size -= n;
        const int64_t serial = rig->decode(packet);
        if (serial > 0) {
            if (serial <= last) {
                abort();  // serials only grow
            }
            last = serial;
            orvane::DecodedPicture* picture = rig->frontFrame(serial);
            if (picture && (picture->width > 8192 || picture->height > 8192)) {
                abort();
            }
            rig->popFrame(serial);
        }
    }
    return 0;
}

}  // namespace fuzz
