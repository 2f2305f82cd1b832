#pragma once

#include <cstdint>

namespace corvell {

// One measured ping server, as the core hands it to the client. A plain record shared across the
// library boundary: its layout is binding. The texts are NUL-terminated and cut to 255 bytes by
// the core; readers still stop at the array's end.
struct PingTestResult {
    uint32_t ping_server_id;
    char display_name[256];
    char region_id[256];
    char node_id[256];
    int64_t province_id;
    uint32_t isp_type;
    float rtt;  // milliseconds; -1 when the server never answered
    float jitter;
    float loss_rate;
    float out_of_order;
};

}  // namespace corvell
