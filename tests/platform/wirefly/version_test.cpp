#include "wirefly/version.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WireflyVersionTest, TheLoaderFindsTheBriefVersionByItsExactName) {
    using BriefVersion = const char* (*)();
    auto lookedUp = reinterpret_cast<BriefVersion>(dlsym(RTLD_DEFAULT, "wireflyBriefVersion"));
    ASSERT_NE(lookedUp, nullptr);
    EXPECT_STREQ(lookedUp(), wireflyBriefVersion());
    EXPECT_NE(std::string(wirefly::version()).find(wireflyBriefVersion()), std::string::npos);
}

}  // namespace
