/*
 * Drives the container that holds the account pages: which page is visible, when the container
 * asks to be shown, and when it closes. The container has no parent at first and does not show
 * itself; it emits a request, and the fixture answers as a window would, by taking it in and
 * showing it. Closing lets go of the parent again but keeps the container and its pages for the
 * next request. Events are flushed after each step because results are read only once the event
 * loop has turned.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QSignalSpy>

#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"

namespace {

using namespace OstrelSdkQtView;

// The container with a launcher-sized window that takes it in whenever it asks to be shown.
class ContainerTest : public WidgetTest::HostTest {
protected:
    ContainerTest() : HostTest(QSize(1080, 620)) {}
    void SetUp() override {
        HostTest::SetUp();
        // The window keeps one size, so the container's geometry can be compared with hostSize
        // exactly.
        host->setFixedSize(hostSize);
        container = std::make_unique<PassportContainerDialog>();
        QObject::connect(container.get(), &PassportContainerAbstractClass::requestShow, host.get(), [this] {
            container->setParent(host.get());
            container->show();
            container->raise();
        });
    }
    void TearDown() override {
        // The container goes before the host. While shown it is the host's child, and a host
        // destroyed first would delete it, leaving the unique_ptr to delete it a second time.
        container.reset();
        HostTest::TearDown();
    }
    int visiblePages() const {
        int count = 0;
        // Stops at the first number without a page, so pages must be numbered without gaps from 0.
        // A page counts only if the container is visible as well, since Qt calls no child of a
        // hidden widget visible.
        for (int i = 0; container->pageAt(i) != nullptr; ++i) {
            count += container->pageAt(i)->isVisible() ? 1 : 0;
        }
        return count;
    }
    std::unique_ptr<PassportContainerDialog> container;
};

// Animations that tick the GUI thread right now, anywhere under the object.
int runningAnimations(const QObject* root) {
    int running = 0;
    // The search goes through all levels below the object but leaves out the object itself.
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
        running += animation->state() == QAbstractAnimation::Running ? 1 : 0;
    }
    return running;
}

TEST_F(ContainerTest, OnlyTheSpinnerOfAShownPageTurns) {
    // The pages are made hidden and live as long as the client: their spinners must not tick meanwhile.
    ASSERT_FALSE(container->findChildren<LoadingWidget*>().isEmpty());
    // Without this check on the untouched container, spinners already turning would pass unnoticed
    // into the counts below.
    EXPECT_EQ(runningAnimations(container.get()), 0);
    auto* qrPage = qobject_cast<OstrelSDKQRLoginWidget*>(container->pageAt(QRLoginPage));
    ASSERT_NE(qrPage, nullptr);
    // As the SDK's show does: the page with its code's sub-page.
    qrPage->setPage(1);
    container->showPage(QRLoginPage);
    WidgetTest::flush();
    ASSERT_TRUE(qrPage->information()->codeWidget()->isVisible());
    EXPECT_EQ(runningAnimations(container->pageAt(QRLoginPage)), 1) << "the code's spinner while it loads";
    container->showPage(AccountLoginPage);
    WidgetTest::flush();
    EXPECT_FALSE(container->pageAt(QRLoginPage)->isVisible());
    // Zero over the whole container: the spinner of the page just left has stopped, and the new
    // page starts none.
    EXPECT_EQ(runningAnimations(container.get()), 0);
    container->showPage(QRLoginPage);
    WidgetTest::flush();
    // Coming back starts the spinner again without a new setPage call, so the page keeps its
    // sub-page while hidden.
    EXPECT_EQ(runningAnimations(container.get()), 1);
    container->hide();
    WidgetTest::flush();
    EXPECT_EQ(runningAnimations(container.get()), 0);
}

TEST_F(ContainerTest, HoldsElevenPagesByNumber) {
    // Valid numbers run from 0 to 10; the checks after the loop take the first number outside on
    // either side, -1 and 11.
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NE(qobject_cast<PassportBaseWidget*>(container->pageAt(i)), nullptr) << i;
    }
    EXPECT_EQ(container->pageAt(-1), nullptr);
    EXPECT_EQ(container->pageAt(11), nullptr);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(container->parentWidget(), nullptr);
}

TEST_F(ContainerTest, TheFirstPageAsksToBeShownAndCoversTheWindowLaterPagesSwapInPlace) {
    QSignalSpy requested(container.get(), &PassportContainerAbstractClass::requestShow);
    container->showPage(AccountLoginPage);
    WidgetTest::flush();
    EXPECT_EQ(requested.count(), 1);
    ASSERT_TRUE(container->isVisible());
    EXPECT_EQ(container->geometry(), QRect(QPoint(0, 0), hostSize));
    EXPECT_TRUE(container->pageAt(AccountLoginPage)->isVisible());
    EXPECT_EQ(container->currentPageWidget(), container->pageAt(AccountLoginPage));
    // The page is centred in the window.
    EXPECT_EQ(container->pageAt(AccountLoginPage)->geometry().center(), container->rect().center());

    container->showPage(PhoneLoginPage);
    WidgetTest::flush();
    // Still the one request from the first page: a visible container swaps its pages without
    // asking the window again.
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(container->pageAt(AccountLoginPage)->isVisible());
    EXPECT_TRUE(container->pageAt(PhoneLoginPage)->isVisible());
    EXPECT_EQ(visiblePages(), 1);
}

TEST_F(ContainerTest, ANumberWithoutAPageStillAsksToBeShownButShowsNone) {
    QSignalSpy requested(container.get(), &PassportContainerAbstractClass::requestShow);
    container->showPage(11);
    WidgetTest::flush();
    EXPECT_EQ(requested.count(), 1);
    // The request went out and the container is shown, but 11 is one past the last page, so no
    // page is visible and none is current.
    EXPECT_EQ(visiblePages(), 0);
    EXPECT_EQ(container->currentPageWidget(), nullptr);
}

TEST_F(ContainerTest, HidingAnyPageWhileVisibleClosesTheDialogAndLeavesTheWindow) {
    // The first round hides the page that is shown, the second one that is not; both have to close
    // the container.
    for (int hidden : {UserAgreementPage, QRLoginPage}) {
        SCOPED_TRACE(hidden);
        container->showPage(UserAgreementPage);
        WidgetTest::flush();
        ASSERT_TRUE(container->isVisible());
        container->hidePage(hidden);
        WidgetTest::flush();
        EXPECT_FALSE(container->isVisible());
        // Without a parent the container no longer depends on the window's lifetime, and a later
        // request can put it into a window again.
        EXPECT_EQ(container->parentWidget(), nullptr);
        EXPECT_EQ(container->currentPageWidget(), nullptr);
        // Not deleted: the next page shows it again.
        QSignalSpy requested(container.get(), &PassportContainerAbstractClass::requestShow);
        container->showPage(VerifyMailPage);
        WidgetTest::flush();
        EXPECT_EQ(requested.count(), 1);
        EXPECT_TRUE(container->pageAt(VerifyMailPage)->isVisible());
        EXPECT_EQ(visiblePages(), 1);
        // Leaves the container closed and without a parent, so the second round starts from the
        // same state as the first.
        container->closeContainer();
        WidgetTest::flush();
        EXPECT_EQ(container->parentWidget(), nullptr);
        EXPECT_EQ(container->currentPageWidget(), nullptr);
    }
}

TEST_F(ContainerTest, TwoPagesAskedForWhileHiddenShowOnlyTheLast) {
    // Cuts the fixture's answer to the request, so both showPage calls meet a container that is
    // still hidden; the test then takes it in and shows it by hand.
    QObject::disconnect(container.get(), &PassportContainerAbstractClass::requestShow, host.get(), nullptr);
    container->showPage(AccountLoginPage);
    container->showPage(PhoneLoginPage);
    container->setParent(host.get());
    container->show();
    WidgetTest::flush();
    EXPECT_EQ(visiblePages(), 1);
    EXPECT_TRUE(container->pageAt(PhoneLoginPage)->isVisible());
}

}  // namespace
