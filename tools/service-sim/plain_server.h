#pragma once

#include <httplib.h>

namespace ServiceSim {

// The plain-HTTP server of the simulator. cpp-httplib 0.11 drops a header line whose value is empty
// while it parses the request; this server reads the request head itself as it goes by and puts
// such headers back into the request with an empty value, so that the record shows what was sent.
class PlainServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace ServiceSim
