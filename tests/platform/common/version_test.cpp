/*
 * Checks that the dynamic loader finds the version function under its exact exported spelling and
 * that the function found returns the same non-empty text as a direct call.
 */
#include "common/version.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CommonVersionTest, TheLoaderFindsTheBriefVersionByItsExactName) {
    using BriefVersion = const char* (*)();
    auto lookedUp = reinterpret_cast<BriefVersion>(dlsym(RTLD_DEFAULT, "commonBrieftVersion"));
    ASSERT_NE(lookedUp, nullptr);
    EXPECT_STREQ(lookedUp(), commonBrieftVersion());
    EXPECT_GT(std::strlen(commonBrieftVersion()), 0u);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "commonBriefVersion"), nullptr);  // the family spells it "Brieft"
}

}  // namespace
