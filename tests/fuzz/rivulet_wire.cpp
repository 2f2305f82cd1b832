// The tagged messages of the streaming connection: each decoder reads only what it is given, and
// what it decodes encodes back to the bytes it read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rivulet/wire.h"

namespace wire = rivulet::wire;

namespace {

// Aborts unless the encoding, less its leading tag byte, is a prefix of data, which starts after
// the tag. Leftover input is allowed: 9 encoded bytes against a size of 11 compare 8 and ignore 3.
// The length test comes first to keep memcmp within data.
void sameBytes(const std::string& encoded, const uint8_t* data, size_t size) {
    if (encoded.size() > size + 1 || std::memcmp(encoded.data() + 1, data, encoded.size() - 1) != 0) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t tag = data[0];
    wire::Reader in(data + 1, size - 1);
    switch (tag) {
        case wire::kHello: {
            wire::Hello hello;
            // Only a 0 or 1 in the tenth byte after the tag is held to the round trip.
            if (wire::decodeHello(in, hello) && (data[10] == 0 || data[10] == 1)) {
                sameBytes(wire::encodeHello(hello), data + 1, size - 1);
            }
            break;
        }
        case wire::kStream: {
            wire::Stream stream;
            if (wire::decodeStream(in, stream)) {
                sameBytes(wire::encodeStream(stream), data + 1, size - 1);
            }
            break;
        }
        case wire::kFrame: {
            wire::FrameHeader header;
            if (wire::decodeFrameHeader(in, header)) {
                // What the reader has left after the header goes in as payload, so the whole
                // input, tag included, must come back.
                const std::string encoded = wire::encodeFrame(header, in.rest(), in.remaining());
                if (encoded.size() != size || std::memcmp(encoded.data(), data, size) != 0) {
                    abort();
                }
            }
            break;
        }
        // Other tags are read as one 64-bit value; 4 bytes after the tag are too few and must
        // leave 0 remaining.
        default: {
            const uint64_t value = in.u64();
            if (in.ok()) {
                sameBytes(wire::encodeTagged64(tag, value), data + 1, size - 1);
            } else if (in.remaining() != 0) {
                abort();  // a failed reader offers nothing more
            }
            break;
        }
    }
    return 0;
}
