#include "prismet/prismet.h"

namespace diagnose {

Prismet::~Prismet() = default;

// The self-test itself is not part of this library yet: no self-test is available.
std::shared_ptr<Prismet> Prismet::create(Observer* /*observer*/) {
    return nullptr;
}

}  // namespace diagnose

const char* prismetBriefVersion() {
    return "prismet 1.0.0";
}
