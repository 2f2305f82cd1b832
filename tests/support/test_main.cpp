#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "TempHome.h"

// Every test executable: a Qt application on the offscreen platform (or the one named by
// NIMBRA_TEST_PLATFORM) and a throwaway home folder, so no test touches the real per-user files.
int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const QByteArray platform = qEnvironmentVariableIsSet("NIMBRA_TEST_PLATFORM")
                                    ? qgetenv("NIMBRA_TEST_PLATFORM")
                                    : QByteArray("offscreen");
    qputenv("QT_QPA_PLATFORM", platform);
    TestSupport::TempHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
