/*
 * Builds a PrismetImpl behind the Prismet interface and gives out the library's version string.
 */
#include "prismet/prismet.h"

#include "prismet/graphics.h"

namespace diagnose {

Prismet::~Prismet() = default;

std::shared_ptr<Prismet> Prismet::create(Observer* observer) {
    return std::make_shared<PrismetImpl>(observer);
}

}  // namespace diagnose

const char* prismetBriefVersion() {
    return "3.6.0.6";
}
