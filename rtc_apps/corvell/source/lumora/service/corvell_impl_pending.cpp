// The network detector comes with the device-side work. Until then it does not start.
#include "service/corvell_impl.h"

namespace corvell {

bool CorvellImpl::startNetworkDetect(bool) {
    return false;
}
void CorvellImpl::stopNetworkDetect() {}

}  // namespace corvell
