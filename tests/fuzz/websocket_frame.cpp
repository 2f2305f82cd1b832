// The websocket frame reader over a byte stream cut into pieces of varying size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wirefly/websocket_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // First byte: server or client side; second: the size of the pieces the stream arrives in.
    const bool masked = data[0] & 1;
    const size_t piece = 1 + data[1];
    constexpr size_t kLimit = 4096;  // small, so that the size check is reached
    data += 2;
    size -= 2;
    wirefly::websocket::FrameReader reader(masked, kLimit);
    std::vector<wirefly::websocket::Message> messages;
    uint16_t failed = 0;
    for (size_t at = 0; at < size && failed == 0; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        failed = reader.feed(data + at, n, messages);
        if (failed != 0 && failed != wirefly::websocket::kCloseProtocolError &&
            failed != wirefly::websocket::kCloseTooBig) {
            abort();
        }
    }
    for (const auto& message : messages) {
        if (message.payload.size() > kLimit) {
            abort();
        }
    }
    return 0;
}
