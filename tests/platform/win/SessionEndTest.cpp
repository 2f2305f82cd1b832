#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

#include "win/session_end.h"

namespace {

using winplatform::SessionEndSource;

// Runs the GUI thread's events until the condition holds or a bound of rounds passes.
template <typename Condition>
bool processUntil(Condition condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return condition();
}

TEST(SessionEnd, SigtermEndsTheSessionAsAShutDownOnTheGuiThreadOncePerSignal) {
    SessionEndSource* source = SessionEndSource::instance();
    ASSERT_NE(source, nullptr);
    QSignalSpy ending(source, &SessionEndSource::sessionEnding);
    ASSERT_EQ(std::raise(SIGTERM), 0) << "the process survives: the signal only asks";
    ASSERT_TRUE(processUntil([&] { return ending.count() >= 1; }));
    EXPECT_EQ(ending.at(0).at(0).value<SessionEndSource::Kind>(), SessionEndSource::Kind::ShutDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(ending.count(), 1);

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(processUntil([&] { return ending.count() >= 2; }));
    EXPECT_EQ(ending.count(), 2);
}

// Last in the file: the quit stays asked for the rest of the process.
TEST(SessionEnd, SigtermWithNobodyListeningStillQuitsTheProgram) {
    SessionEndSource* source = SessionEndSource::instance();
    ASSERT_NE(source, nullptr);
    QEventLoop loop;
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer bound;  // a bound only, should the quit never come
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    bound.start(10000);
    EXPECT_EQ(loop.exec(), 0) << "the loop ends by the application's quit";
}

}  // namespace
