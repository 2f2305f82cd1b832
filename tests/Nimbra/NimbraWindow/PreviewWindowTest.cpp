// The game-size preview window with the device pixel ratio at 1.5, as on a 150 % monitor; this
// program sets the scale before the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QVariantAnimation>

#include "LogCapture.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraPreviewWindow.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "View/MainWindowController.h"

// Runs during static initialisation, before main can create the application. Qt reads the variable
// when the application is constructed, so setting it in SetUp would come too late.
static const bool kScaled = [] {
    qputenv("QT_SCALE_FACTOR", "1.5");
    return true;
}();

// Both functions stay outside the anonymous namespace because the resource macros declare a
// function that has to be found in the global namespace.
static void removePictures() { Q_CLEANUP_RESOURCE(nimbra_images); }
static void restorePictures() { Q_INIT_RESOURCE(nimbra_images); }

namespace {

class PreviewWindow : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        ASSERT_TRUE(kScaled);
        // Every expected size below rests on this ratio, so a display with another one stops the
        // test here instead of failing each number.
        ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
        scope.setMainWindowController(&launcher).setWindowManager(&manager).setPreviewWindowController(&previews);
        manager.showMainWindow();
    }
    void TearDown() override {
        // Closed while the controllers are still alive; finishPictures then delivers the window's
        // deletion and the results of jobs still running.
        if (NimbraPreviewWindow* window = previews.previewWindow()) {
            window->close();
        }
        finishPictures();
        TempHomeTest::TearDown();
    }
    // Lets every picture job end and hands its result back.
    static void finishPictures() {
        // The workers must end first, as only then are their results all queued for this thread.
        // Several rounds follow because handling one event may post another. Deferred deletes are
        // sent explicitly, since processEvents leaves them waiting when no event loop is running.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    MainWindowController launcher;
    NimbraWindowManager manager;
    NimbraPreviewWindowController previews;
    // Declared last, so it is destroyed first, while the objects it was given still exist.
    NimbraApp::ComponentScope scope;
};

TEST_F(PreviewWindow, TheGameSizeBecomesAFixedLogicalSizeTitledWithTheGameSize) {
    previews.showPreviewWindow(QSize(1920, 1080));
    NimbraPreviewWindow* window = previews.previewWindow();
    ASSERT_NE(window, nullptr);
    finishPictures();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::PreviewWindow);
    EXPECT_EQ(manager.currentWindow(), window);
    EXPECT_EQ(manager.currentScreen(), window->screen());
    EXPECT_FALSE(launcher.isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parent(), nullptr);
    // 1920 / 1.5 = 1280 and 1080 / 1.5 = 720. Equal minimum and maximum sizes keep the user from
    // resizing the window.
    EXPECT_EQ(window->size(), QSize(1280, 720));
    EXPECT_EQ(window->minimumSize(), QSize(1280, 720));
    EXPECT_EQ(window->maximumSize(), QSize(1280, 720));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("窗口预览 1920*1080"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->pixmap().size(), QSize(1920, 1080)) << "the picture fills the physical pixels";

    // The fade-in runs once: from nothing to full over 500 ms, slow at first.
    auto* fade = window->findChild<QVariantAnimation*>("fadeAnimation");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 500);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::InCubic);
    // Sets the time by hand instead of waiting. Halfway through, the cubic curve gives 0.5 x 0.5 x
    // 0.5 = 0.125.
    fade->setCurrentTime(250);
    EXPECT_NEAR(window->windowOpacity(), 0.125, 0.01);
    fade->setCurrentTime(500);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    // Reaching the end has stopped the animation, so a running state after this call would mean
    // that showing the window again restarted the fade.
    manager.showActivatedWindow();
    EXPECT_NE(fade->state(), QAbstractAnimation::Running);

    // A display or DPI change of its screen applies the size again.
    window->setPreviewSize(QSize(960, 540));
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    // The signal is emitted by hand with the geometry unchanged, so the new limits can only come
    // from the stored preview size: 960 / 1.5 = 640 and 540 / 1.5 = 360.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(window->minimumSize(), QSize(640, 360));
    window->setPreviewSize(QSize(1920, 1080));
    emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
    EXPECT_EQ(window->minimumSize(), QSize(1280, 720));

    // Odd sizes round half away from zero: 1001 / 1.5 = 667.33, 999 / 1.5 = 666.
    window->setPreviewSize(QSize(1001, 999));
    window->applyPreviewSize(1.5);
    EXPECT_EQ(window->minimumSize(), QSize(667, 666));
    EXPECT_EQ(window->maximumSize(), QSize(667, 666));
    window->setPreviewSize(QSize(1281, 3));
    // The ratio is passed in, so 2.0 can be tried on a 1.5 screen. Both sides land on an exact
    // half: 1281 / 2 = 640.5 becomes 641 and 3 / 2 = 1.5 becomes 2, where truncation would give
    // 640 and 1.
    window->applyPreviewSize(2.0);
    EXPECT_EQ(window->minimumSize(), QSize(641, 2));
    EXPECT_EQ(window->maximumSize(), QSize(641, 2));
}

TEST_F(PreviewWindow, ASecondRequestRaisesTheSameWindowAtItsSize) {
    previews.showPreviewWindow(QSize(1920, 1080));
    QPointer<NimbraPreviewWindow> first = previews.previewWindow();
    // The second size is ignored while a preview is open: 2560 x 1440 would have made the window
    // 1707 x 960 with another title.
    previews.showPreviewWindow(QSize(2560, 1440));
    finishPictures();
    EXPECT_EQ(previews.previewWindow(), first.data());
    EXPECT_EQ(first->size(), QSize(1280, 720));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("窗口预览 1920*1080"));
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::PreviewWindow);
}

TEST_F(PreviewWindow, ClosingItBringsTheLauncherBack) {
    previews.showPreviewWindow(QSize(1920, 1080));
    QPointer<NimbraPreviewWindow> window = previews.previewWindow();
    finishPictures();
    window->close();
    finishPictures();
    // The QPointer turns null only when the window is destroyed, so this proves deletion and not
    // mere hiding.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(previews.previewWindow(), nullptr);
    EXPECT_EQ(previews.previewScreen(), nullptr);
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_TRUE(launcher.isVisible());
    EXPECT_TRUE(launcher.isActiveWindow()) << "the launcher has the focus again";
    EXPECT_EQ(QApplication::activeWindow(), &launcher);
}

// While a preview is open on a screen scaled above 100 %, the overlay's design values scaled to the
// game window are divided by that screen's ratio; without a preview they are not.
TEST_F(PreviewWindow, TheScalerDividesByThePreviewScreensRatioWhileAPreviewIsOpen) {
    NimbraWindowScaler scaler;
    scaler.setWindowSize(QSize(1280, 720));
    // Calculates afresh on each call, so the same four values can be compared before, during and
    // after the preview.
    const auto values = [&scaler] {
        return QList<int>{scaler.scaleByHeight(10), scaler.scaleByHeight(54, true, 720, 1080, 36),
                          scaler.scaleBySize(20, 10, 2147483647),
                          scaler.scaleByWidth(545, true, 1280, 545, 352)};
    };
    EXPECT_EQ(values(), (QList<int>{7, 36, 13, 352}));
    previews.showPreviewWindow(QSize(1920, 1080));
    finishPictures();
    ASSERT_NE(previews.previewScreen(), nullptr);
    ASSERT_DOUBLE_EQ(previews.previewScreen()->devicePixelRatio(), 1.5);
    // 7 / 1.5, 36 / 1.5, the larger of 13 / 1.5 and the minimum 10, 352 / 1.5; truncated.
    EXPECT_EQ(values(), (QList<int>{4, 24, 10, 234}));
    previews.previewWindow()->close();
    finishPictures();
    // The scaler was given no new size in between, so the change and the return both come from the
    // preview opening and closing.
    EXPECT_EQ(values(), (QList<int>{7, 36, 13, 352}));
}

TEST_F(PreviewWindow, AMissingPictureLeavesTheWindowBlackAtItsSize) {
    removePictures();
    TestSupport::LogCapture lines;
    previews.showPreviewWindow(QSize(1920, 1080));
    finishPictures();
    // Restored after the jobs have ended, so that none finds the picture again, and before the
    // first ASSERT, which could leave the test early and keep the pictures away from later tests.
    restorePictures();
    ASSERT_NE(previews.previewWindow(), nullptr);
    EXPECT_EQ(lines.count("Show game preview window rc background image error."), 1);
    EXPECT_TRUE(previews.previewWindow()->pixmap().isNull());
    EXPECT_EQ(previews.previewWindow()->size(), QSize(1280, 720));
}

TEST_F(PreviewWindow, APictureThatComesAfterTheCloseIsDropped) {
    previews.showPreviewWindow(QSize(1920, 1080));
    QPointer<NimbraPreviewWindow> first = previews.previewWindow();
    first->close();
    // Only the deletion is delivered here. finishPictures would also wait for the picture job and
    // so remove the overlap this test is about.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    // A new preview opens while the old picture may still be on its way.
    previews.showPreviewWindow(QSize(960, 540));
    finishPictures();
    ASSERT_NE(previews.previewWindow(), nullptr);
    // The old job's picture would be 1920 x 1080, so this size shows that the new window got its
    // own.
    EXPECT_EQ(previews.previewWindow()->pixmap().size(), QSize(960, 540));
    // The loading state has to end even though one of the two results had no window left to go to.
    EXPECT_FALSE(previews.isLoadingPicture());
}

}  // namespace
