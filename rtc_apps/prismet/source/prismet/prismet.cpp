#include "prismet/prismet.h"

#include "prismet/prismet_impl.h"

namespace diagnose {

Prismet::~Prismet() = default;

std::shared_ptr<Prismet> Prismet::create(Observer* observer) {
    return std::make_shared<PrismetImpl>(observer);
}

}  // namespace diagnose

const char* prismetBriefVersion() {
    return "prismet 1.0.0";
}
