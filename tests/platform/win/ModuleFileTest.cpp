/*
 * Checks that the module file name is the running program's canonical path, that a test can
 * override it, and that a null override gives an executable's path again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "win/module_file.h"

namespace {

TEST(ModuleFile, IsTheRunningProgramUnlessATestPointsItElsewhere) {
    EXPECT_EQ(win::moduleFileName(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    win::setModuleFileNameForTest("/tmp/image");
    EXPECT_EQ(win::moduleFileName(), QString("/tmp/image"));
    win::setModuleFileNameForTest(QString());
    EXPECT_TRUE(QFileInfo(win::moduleFileName()).isExecutable());
}

}  // namespace
