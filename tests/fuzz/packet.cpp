// The control-packet reader: whatever it accepts must encode again into a packet it reads back alike.
#include <cstdint>
#include <cstdlib>

#include "wirefly/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, size);
    if (!packet) {
        return 0;
    }
    const std::string again = packet->serialize();
    if (again.empty() || again.size() != packet->length()) {
        abort();
    }
    wirefly::PacketPtr back = wirefly::PacketUtils::createPacket(again.data(), again.size());
    if (!back || back->cmd() != packet->cmd() || back->body() != packet->body() ||
        back->head().seq() != packet->head().seq()) {
        abort();
    }
    return 0;
}
