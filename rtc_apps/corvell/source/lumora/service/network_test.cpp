#include "service/network_test.h"

namespace corvell {

int NetworkTest::startTest(const std::vector<common::PingSvrInfo>& servers, int /*timeoutMs*/) {
    starts_.push_back(servers);
    return -5;
}

}  // namespace corvell
