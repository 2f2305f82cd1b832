#pragma once

#include <QByteArray>

#include <cstddef>

#include "dispatcher/dispatcher.pb.h"

namespace corvell {
struct PingTestResult;
}

// The client's network measurement that travels as text in GetNodesInfoReq.node.
namespace NodeMeasurement {

// `bandwidth` in bits per second as the core reports it; one ping result per record, in order.
// The records' texts are read up to their terminator or the end of their array, and invalid
// UTF-8 is replaced by U+FFFD, so the result always prints.
dispatcher::Node build(unsigned bandwidth, const corvell::PingTestResult* records, std::size_t count);

// The Node printed in the service JSON form.
QByteArray toText(unsigned bandwidth, const corvell::PingTestResult* records, std::size_t count);

}  // namespace NodeMeasurement
