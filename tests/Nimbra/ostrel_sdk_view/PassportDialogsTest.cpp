/*
 * Covers the rounded dialog, the popup with a button bar and the loading popup, all shown inside a
 * host window of 1080 by 620. The dialog's mask and position are not settled by show() itself but
 * in a later turn of the event loop, so the tests flush before they read geometry, and in places
 * check the state before the flush as well. Guarded pointers tell whether closing a dialog or
 * destroying its parent deleted it. Two helpers build a dialog of known size and find the mask by
 * its object name.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/AdaptionTextLabel.h"
#include "ostrel_sdk_view/kit/BasePopupDialog.h"
#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

// A rounded dialog with a fixed-size body, so its own size is known.
BaseRoundedDialog* makeDialog(QWidget* parent, QSize body = QSize(300, 200)) {
    auto* dialog = new BaseRoundedDialog(parent);
    auto* content = new QWidget(dialog);
    content->setFixedSize(body);
    // The dialog has to bring its own QVBoxLayout, since findChild would give null without one.
    // The body's fixed size then decides the dialog's size.
    dialog->findChild<QVBoxLayout*>()->addWidget(content);
    return dialog;
}

QLabel* maskOf(QWidget* parent) {
    // Looks at direct children only, so a mask belonging to a dialog deeper in the tree is not
    // taken for this parent's. Null means there is no mask.
    return parent->findChild<QLabel*>(QStringLiteral("MaskLabel"), Qt::FindDirectChildrenOnly);
}

class PassportDialogsTest : public WidgetTest::HostTest {
protected:
    PassportDialogsTest() : HostTest(QSize(1080, 620)) {}
};

TEST_F(PassportDialogsTest, ShownDialogGetsTheMaskUnderItAndSitsCentredOneTurnLater) {
    BaseRoundedDialog* dialog = makeDialog(host.get());
    dialog->show();
    EXPECT_EQ(maskOf(host.get()), nullptr) << "the mask comes one event-loop turn after the show";

    flush();
    QLabel* mask = maskOf(host.get());
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->size(), QSize(1080, 620));
    EXPECT_EQ(mask->pos(), QPoint(0, 0));
    EXPECT_TRUE(mask->isVisible());
    EXPECT_TRUE(mask->styleSheet().contains(QStringLiteral("#80000000")));
    const QObjectList& stack = host->children();
    // Qt keeps child widgets in stacking order, the topmost last, so the mask's index plus one
    // being the dialog's means nothing lies between them.
    EXPECT_EQ(stack.indexOf(mask) + 1, stack.indexOf(dialog)) << "the mask lies directly under the dialog";
    EXPECT_EQ(dialog->size(), QSize(300, 200));
    // With 300 by 200 in 1080 by 620 this is (390, 210).
    EXPECT_EQ(dialog->pos(), QPoint((1080 - 300) / 2, (620 - 200) / 2));
}

TEST_F(PassportDialogsTest, ParentResizeResizesTheMaskAndRecentresAfterTheEvent) {
    // The odd size shows how the centring rounds: (1200 - 301) / 2 is 449 and (700 - 201) / 2 is
    // 249, both rounded down.
    BaseRoundedDialog* dialog = makeDialog(host.get(), QSize(301, 201));
    dialog->show();
    flush();
    host->resize(1200, 700);
    QLabel* mask = maskOf(host.get());
    ASSERT_NE(mask, nullptr);
    // The mask still has the old size at this point; reading it before the flush pins down that
    // order.
    EXPECT_EQ(mask->size(), QSize(1080, 620)) << "followed after the resize has been handled";
    flush();
    EXPECT_EQ(mask->size(), QSize(1200, 700));
    EXPECT_EQ(dialog->pos(), QPoint((1200 - 301) / 2, (700 - 201) / 2));
}

TEST_F(PassportDialogsTest, CloseDialogDeletesMaskAndDialog) {
    QPointer<BaseRoundedDialog> dialog = makeDialog(host.get());
    dialog->show();
    flush();
    QPointer<QLabel> mask = maskOf(host.get());
    ASSERT_TRUE(mask);
    dialog->closeDialog();
    flush();
    EXPECT_FALSE(mask);
    EXPECT_FALSE(dialog);
}

TEST_F(PassportDialogsTest, WithMaskingOffNoMaskIsMade) {
    QPointer<BaseRoundedDialog> dialog = makeDialog(host.get());
    dialog->setMaskEnabled(false);
    dialog->show();
    flush();
    EXPECT_EQ(maskOf(host.get()), nullptr);
    // Centring does not depend on the mask: these are the same figures as with masking on.
    EXPECT_EQ(dialog->pos(), QPoint(390, 210));
    dialog->closeDialog();
    flush();
    EXPECT_FALSE(dialog);
}

TEST_F(PassportDialogsTest, DestroyingTheParentLeavesNoDialogBehind) {
    auto* parent = new QWidget(host.get());
    parent->resize(640, 480);
    parent->show();
    QPointer<BaseRoundedDialog> dialog = makeDialog(parent);
    dialog->show();
    flush();
    QPointer<QLabel> mask = maskOf(parent);
    ASSERT_TRUE(mask);

    // The dialog and its mask are children of this widget and go with it. The flush afterwards
    // runs whatever they had queued, which must not reach the deleted objects.
    delete parent;
    flush();
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(mask);
}

TEST_F(PassportDialogsTest, MovedDialogNoLongerFollowsItsOldParent) {
    auto* first = new QWidget(host.get());
    auto* second = new QWidget(host.get());
    first->resize(400, 300);
    second->resize(500, 400);
    first->show();
    second->show();
    QPointer<BaseRoundedDialog> dialog = makeDialog(first, QSize(100, 100));
    dialog->setMaskEnabled(false);
    // With deletion on close turned off, the dialog would outlive a close, so the test can also
    // ask whether it is still visible after the old parent's end.
    dialog->setDeleteOnClose(false);
    dialog->setParent(second);
    dialog->show();
    flush();
    // The dialog was built for this widget and has since moved; destroying the widget must neither
    // close nor delete it.
    delete first;
    flush();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), second);
    EXPECT_TRUE(dialog->isVisible());
    // Centred in the second parent: (500 - 100) / 2 is 200 and (400 - 100) / 2 is 150.
    EXPECT_EQ(dialog->pos(), QPoint(200, 150));
}

TEST_F(PassportDialogsTest, SecondCloseButtonCallKeepsTheFirstButtonAndItsMargins) {
    BaseRoundedDialog* dialog = makeDialog(host.get());
    dialog->setCloseButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage, CloseButtonPressedImage,
                           QPoint(12, 12));
    QPushButton* first = dialog->closeButtonWidget();
    ASSERT_NE(first, nullptr);
    // Qt does not show a child that was hidden explicitly just because its parent is shown, so the
    // visibility check below proves that the dialog brings the button back itself.
    first->hide();
    // Size, pictures and margins all differ from the first call, so any of them taken over would
    // show in the checks below.
    dialog->setCloseButton(QSize(40, 40), BackButtonImage, BackButtonHoverImage, BackButtonPressedImage,
                           QPoint(30, 30));
    dialog->show();
    flush();

    EXPECT_EQ(dialog->closeButtonWidget(), first);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(24, 24));
    EXPECT_TRUE(first->styleSheet().contains(CloseButtonImage));
    EXPECT_FALSE(first->styleSheet().contains(BackButtonImage));
    // The margin is measured from the right edge: 300 - 12 - 24 puts the button at x 264, 12 down
    // from the top.
    EXPECT_EQ(first->pos(), QPoint(300 - 12 - 24, 12));

    QSignalSpy closed(dialog, &BaseRoundedDialog::clickedClose);
    QPointer<BaseRoundedDialog> alive(dialog);
    first->click();
    flush();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(alive);
    EXPECT_EQ(maskOf(host.get()), nullptr);
}

TEST_F(PassportDialogsTest, PopupButtonsStandCentredInCallOrderTwentyPixelsApart) {
    auto* dialog = new BasePopupDialog(host.get());
    dialog->contentWidget()->setFixedSize(420, 120);
    QPushButton* dark = dialog->addGrayDarkButton(QStringLiteral("取消"), QSize(90, 36));
    QPushButton* light = dialog->addPureWhiteButton(QStringLiteral("确定"), QSize(90, 36));
    QPushButton* own = dialog->addButton(new QPushButton(QStringLiteral("更多")), QSize(70, 36));
    dialog->show();
    flush();

    const std::vector<QPushButton*> buttons = {dark, light, own};
    for (size_t i = 1; i < buttons.size(); ++i) {
        // right() is the last column inside a button, hence the extra 1. A button at x 0 with
        // width 90 has right() 89, and the next one starts at 110.
        EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 20) << i;
    }
    const int left = dark->x();
    const int right = dialog->buttonBarWidget()->width() - (own->geometry().right() + 1);
    // The buttons and gaps take 90 + 90 + 70 + 2 * 20 = 290 pixels. If the rest of the bar is odd,
    // one side gets a pixel more, so a difference of 1 is allowed.
    EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
    EXPECT_EQ(dark->size(), QSize(90, 36));
    EXPECT_EQ(dark->objectName(), QStringLiteral("PopupDialogGrayDarkButtonBuilder"));
    EXPECT_EQ(light->objectName(), QStringLiteral("PopupDialogPureWhiteButtonBuilder"));
    EXPECT_TRUE(dark->styleSheet().contains(QStringLiteral("border-top-left-radius:8px")));
    // The caller's button was made without a parent and now belongs to the bar.
    EXPECT_EQ(own->parentWidget(), dialog->buttonBarWidget());
    dialog->closeDialog();
}

TEST_F(PassportDialogsTest, ClickCallbackRunsBeforeTheCloseAndCloseOnClickCanBeTurnedOff) {
    auto* dialog = new BasePopupDialog(host.get());
    QPointer<BasePopupDialog> alive(dialog);
    bool openDuringCallback = false;
    int keptClicks = 0;
    QPushButton* keep =
        dialog->addPureWhiteButton(QStringLiteral("保持"), QSize(80, 32), [&] { ++keptClicks; });
    // Must name a button that the popup already holds; the other button keeps closing the popup on
    // a click.
    dialog->setCloseOnClick(keep, false);
    QPushButton* done = dialog->addGrayDarkButton(QStringLiteral("完成"), QSize(80, 32),
                                                  [&] { openDuringCallback = alive && alive->isVisible(); });
    dialog->show();
    flush();

    keep->click();
    flush();
    EXPECT_EQ(keptClicks, 1);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(alive->isVisible());

    done->click();
    flush();
    EXPECT_TRUE(openDuringCallback);
    EXPECT_FALSE(alive);
}

TEST_F(PassportDialogsTest, LoadingPopupOfAnUnknownModeShowsAnEmptyPanel) {
    auto* popup = new LoadingPopupDialog(host.get(), 3);
    popup->show();
    flush();
    // Every widget below the popup is checked, at any depth, so neither spinner nor text may show
    // for mode 3.
    for (QWidget* child : popup->findChildren<QWidget*>()) {
        EXPECT_FALSE(child->isVisible()) << child->metaObject()->className();
    }
    // The loading popup is shown without a mask, though none was turned off here.
    EXPECT_EQ(maskOf(host.get()), nullptr);
    popup->closeDialog();
}

TEST_F(PassportDialogsTest, LoadingPopupModesPlaceSpinnerAndText) {
    struct Row {
        int mode;
        bool beside;  // text right of the spinner, else under it
    };
    // Mode 1 puts the text beside the spinner and mode 2 puts it below. Each row's popup is closed
    // and flushed away before the next is made.
    for (const Row& row : {Row{1, true}, Row{2, false}}) {
        auto* popup = new LoadingPopupDialog(host.get(), row.mode);
        popup->setLoadingImage(QPixmap(LoadingImage), QSize(20, 20));
        popup->setText(QStringLiteral("加载中"));
        popup->setBlackStyle();
        popup->show();
        flush();
        // The geometry is read after the flush, once the layout has placed both. The rectangles
        // can be compared directly only while the spinner and the text share one parent.
        const QRect spinner = popup->spinner()->geometry();
        const QRect text = popup->textLabel()->geometry();
        EXPECT_TRUE(popup->spinner()->isVisible()) << row.mode;
        EXPECT_TRUE(popup->textLabel()->isVisible()) << row.mode;
        if (row.beside) {
            EXPECT_GE(text.left(), spinner.right()) << row.mode;
        } else {
            EXPECT_GE(text.top(), spinner.bottom()) << row.mode;
        }
        EXPECT_TRUE(popup->styleSheet().contains(QStringLiteral("#99000000"))) << row.mode;
        popup->closeDialog();
        flush();
    }
}

}  // namespace
