/*
 * Shows rounded, popup and blur dialogs inside a coloured host window and checks where they stand,
 * what covers the host and how they close. A test creates a dialog on the heap, shows it, lets
 * flush() process what is pending, and then reads geometry, pixels or signals. Closing ends in two
 * steps: the dialog disappears first and is destroyed during a later flush(), when a QPointer to
 * it turns null. The host starts at 800 by 600, from which the expected positions follow unless a
 * test resizes it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "Dialogs/BaseBlurBgDialog.h"
#include "Dialogs/BasePopupDialog.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "WidgetTestSupport.h"

namespace {

using WidgetTest::flush;

// A dialog of a fixed size, so that its place in the host is easy to tell.
class SizedDialog : public BaseRoundedDialog {
public:
    // The layout takes its size from the fixed body, so 300 by 200 here is also the dialog's size
    // in the sums below.
    SizedDialog(QWidget* parent, QSize size) : BaseRoundedDialog(parent) {
        auto* body = new QWidget(this);
        body->setFixedSize(size);
        mainLayout->addWidget(body);
    }
    using BaseRoundedDialog::closeButton;
    using BaseRoundedDialog::maskLabel;
};

class RoundedDialogTest : public WidgetTest::HostTest {
protected:
    // The style rule is tied to the object name, so the colour does not spread to child widgets as
    // a plain QWidget rule would.
    std::unique_ptr<QWidget> makeHost() override {
        auto window = std::make_unique<QWidget>();
        window->setObjectName("host");
        window->setStyleSheet("QWidget#host{background-color:#336699;}");
        return window;
    }

    QLabel* maskOf(QWidget* widget) const { return widget->findChild<QLabel*>("MaskLabel"); }
};

// A position is half of the space left over, in integers: 801 - 300 = 501 gives x = 250 and 601 -
// 200 = 401 gives y = 200, the same as in a host of 800 by 600.
TEST_F(RoundedDialogTest, ShownDialogCentresOverAMaskThatFollowsTheHost) {
    struct Case {
        QSize hostSize;
        QPoint expected;
    };
    for (const Case& c :
         {Case{{800, 600}, {250, 200}}, Case{{801, 601}, {250, 200}}, Case{{1000, 700}, {350, 250}}}) {
        host->resize(c.hostSize);
        QPointer<SizedDialog> dialog = new SizedDialog(host.get(), {300, 200});
        QSignalSpy shown(dialog, &BaseRoundedDialog::triggerShow);
        dialog->show();
        flush();
        EXPECT_EQ(shown.count(), 1);
        EXPECT_EQ(dialog->pos(), c.expected);
        QLabel* mask = maskOf(host.get());
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->geometry(), QRect(QPoint(0, 0), c.hostSize));
        // Host, then mask, then dialog, as painted.
        const QImage picture = WidgetTest::render(host.get());
        // This point lies outside the dialog, where the mask halves the host's colour: 0x66
        // becomes 0x33. Halving 0x33 = 51 gives 25.5, hence near() and not an exact comparison.
        EXPECT_TRUE(WidgetTest::near(picture.pixelColor(5, 5), QColor("#1a334c")))
            << picture.pixelColor(5, 5).name().toStdString();
        EXPECT_EQ(picture.pixelColor(c.expected + QPoint(150, 100)), QColor("#FFFFFF"));

        host->resize(c.hostSize + QSize(100, 50));
        flush();
        EXPECT_EQ(mask->size(), c.hostSize + QSize(100, 50));
        // Centring again moves the dialog by half of the growth, so 100 by 50 more gives 50 and
        // 25.
        EXPECT_EQ(dialog->pos(), c.expected + QPoint(50, 25));

        EXPECT_TRUE(dialog->closeDialog());
        flush();
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(maskOf(host.get()), nullptr);
    }
}

TEST_F(RoundedDialogTest, NoMaskWithoutHostOrWithTheMaskOff) {
    QPointer<SizedDialog> alone = new SizedDialog(nullptr, {300, 200});
    QSignalSpy shown(alone, &BaseRoundedDialog::triggerShow);
    alone->show();
    flush();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(alone->maskLabel, nullptr);
    alone->closeDialog();

    auto* unmasked = new SizedDialog(host.get(), {300, 200});
    unmasked->setMaskEnabled(false);
    unmasked->show();
    flush();
    EXPECT_EQ(maskOf(host.get()), nullptr);
    EXPECT_EQ(unmasked->pos(), QPoint(250, 200));
    // Without a mask the host's resizing alone does not move the dialog.
    host->resize(1000, 800);
    flush();
    EXPECT_EQ(unmasked->pos(), QPoint(250, 200));
    // The explicit call centres from the host's present size: (1000 - 300) / 2 = 350 and (800 -
    // 200) / 2 = 300.
    unmasked->adjustDialog();
    EXPECT_EQ(unmasked->pos(), QPoint(350, 300));
    flush();
}

TEST_F(RoundedDialogTest, DyingHostClosesItsDialog) {
    QPointer<SizedDialog> dialog = new SizedDialog(host.get(), {300, 200});
    dialog->show();
    flush();
    // Qt deletes the children of a dying widget, so the dialog has to leave its parent before that
    // point. Until the next flush() it is alive, hidden and without a parent.
    host.reset();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    flush();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(RoundedDialogTest, DialogMovedToAnotherHostSurvivesItsOldHost) {
    auto second = std::make_unique<QWidget>();
    second->resize(400, 300);
    WidgetTest::showActive(second.get());
    QPointer<SizedDialog> dialog = new SizedDialog(host.get(), {100, 100});
    dialog->show();
    flush();
    // In Qt setParent() hides the widget, so it has to be shown again. Its new place is (400 -
    // 100) / 2 = 150 and (300 - 100) / 2 = 100.
    dialog->setParent(second.get());
    dialog->show();
    flush();
    EXPECT_EQ(dialog->pos(), QPoint(150, 100));

    host.reset();
    flush();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->parentWidget(), second.get());
    EXPECT_TRUE(dialog->isVisible());

    // The new host is watched instead.
    second.reset();
    flush();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(RoundedDialogTest, CloseButtonKeepsItsFirstLookAndPlaceAndClosesAfterTellingTheOwner) {
    QPointer<SizedDialog> dialog = new SizedDialog(host.get(), {300, 200});
    dialog->setCloseButton({16, 16}, ":/images/close_dialog.png", ":/h.png", ":/p.png", 10, 12);
    QPushButton* button = dialog->closeButton;
    ASSERT_NE(button, nullptr);
    const QString look = button->styleSheet();
    EXPECT_TRUE(look.contains("url(:/p.png)"));
    // A button hidden explicitly stays hidden in Qt when only its parent is shown. If isHidden()
    // is false later, the dialog's own code brought the button back.
    button->hide();
    dialog->setCloseButton({30, 30}, ":/other.png", ":/other.png", ":/other.png", 50, 50);
    EXPECT_EQ(dialog->closeButton, button);
    EXPECT_EQ(button->styleSheet(), look);
    dialog->show();
    flush();
    EXPECT_FALSE(button->isHidden());
    // The margin of 10 counts from the right edge, which gives x = 274. The size and offsets of
    // the second call leave no trace.
    EXPECT_EQ(button->geometry(), QRect(300 - 10 - 16, 12, 16, 16));

    bool openWhenTold = false;
    // Visibility is read while the signal is delivered, which pins the order: the owner is told
    // first, then the dialog closes.
    QObject::connect(dialog, &BaseRoundedDialog::clickedClose, [&] { openWhenTold = dialog->isVisible(); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(openWhenTold);
    flush();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(maskOf(host.get()), nullptr);
}

TEST_F(RoundedDialogTest, PopupButtonsStandInCallOrderAndCloseByTheirFlag) {
    for (int mode : {1, 2}) {
        for (bool closeOnClick : {true, false}) {
            QPointer<BasePopupDialog> dialog = new BasePopupDialog(host.get(), mode);
            std::vector<QString> events;
            QPushButton* first = dialog->addPureWhiteButton(
                "取消", {120, 40}, [&] { events.push_back(dialog->isVisible() ? "open" : "closed"); },
                closeOnClick, 14);
            // A width of 0 leaves the width free, so the limits checked below stay at Qt's
            // defaults, while the height is fixed at 36.
            QPushButton* second = dialog->addGrayDarkButton("确定", {0, 36}, nullptr, false, 16);
            dialog->show();
            flush();
            if (mode == 1) {
                EXPECT_LE(first->geometry().right(), second->x());
            } else {
                EXPECT_LE(first->geometry().bottom(), second->y());
            }
            EXPECT_EQ(first->size(), QSize(120, 40));
            EXPECT_EQ(second->height(), 36);
            EXPECT_EQ(second->minimumWidth(), 0);
            EXPECT_EQ(second->maximumWidth(), QWIDGETSIZE_MAX);

            QTest::mouseClick(first, Qt::LeftButton);
            flush();
            // Exactly one entry, and "open", means that the callback ran once and before the
            // dialog closed, whatever the flag.
            EXPECT_EQ(events, std::vector<QString>{"open"});
            EXPECT_EQ(dialog.isNull(), closeOnClick) << mode;
            if (dialog) {
                dialog->closeDialog();
                flush();
            }
        }
    }
}

// The object name is also the selector in the style sheet, so the two must agree for the rules to
// apply. Colours use Qt's #AARRGGBB form, with FF first for full opacity, and the last argument
// becomes the font size.
TEST_F(RoundedDialogTest, PopupButtonFactoriesStyleTheirButtons) {
    auto* dialog = new BasePopupDialog(host.get(), 1);
    QPushButton* white = dialog->addPureWhiteButton("取消", {}, nullptr, true, 13);
    QPushButton* dark = dialog->addGrayDarkButton("确定", {}, nullptr, true, 15);
    EXPECT_EQ(white->objectName(), "PopupDialogPureWhiteButtonBuilder");
    EXPECT_EQ(dark->objectName(), "PopupDialogGrayDarkButtonBuilder");
    EXPECT_EQ(white->text(), "取消");
    EXPECT_TRUE(white->styleSheet().startsWith(
        "QPushButton#PopupDialogPureWhiteButtonBuilder{border:1px solid #FFCCCCCC;background-color:#FFFFFFFF;"
        "color:#FFDEBC60;font-size:13px;"));
    EXPECT_TRUE(
        white->styleSheet().contains("::pressed{border:1px solid #FFCCCCCC;background-color:#FFF5F0DF;"));
    EXPECT_TRUE(dark->styleSheet().startsWith(
        "QPushButton#PopupDialogGrayDarkButtonBuilder{border:0px solid #FF393B40;background-color:#FF393B40;"
        "color:#FFDEBC60;font-size:15px;"));
    EXPECT_TRUE(
        dark->styleSheet().contains("::hover{border:0px solid #FF4D4F53;background-color:#FF4D4F53;"));
    EXPECT_TRUE(dark->styleSheet().contains("border-bottom-left-radius:4px;"));
    // Anything but a button is refused and left to its owner.
    QLabel label;
    // The label lives on the stack; a dialog that took it as a child would try to delete it too.
    dialog->addButton(&label, {}, nullptr, true);
    EXPECT_EQ(label.parentWidget(), nullptr);
    dialog->closeDialog();
    flush();
}

class BlurDialogTest : public RoundedDialogTest {};

TEST_F(BlurDialogTest, CoversTheHostOverABlurredSnapshotUntilClosed) {
    QPointer<BaseBlurBgDialog> dialog = new BaseBlurBgDialog(host.get());
    QSignalSpy closed(dialog, &BaseBlurBgDialog::triggerClose);
    dialog->showDialog();
    flush();
    auto* blur = host->findChild<QLabel*>("BlurMaskWidget");
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->size(), host->size());
    EXPECT_FALSE(blur->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(dialog->size(), host->size());
    host->resize(900, 700);
    flush();
    EXPECT_EQ(dialog->size(), QSize(900, 700));
    // The snapshot keeps the host's size from the moment of showing, while the dialog itself
    // follows the host.
    EXPECT_EQ(blur->size(), QSize(800, 600));
    dialog->close();
    EXPECT_EQ(closed.count(), 1);
    // There is no flush() before this check: the snapshot must go during close() itself, earlier
    // than the dialog.
    EXPECT_EQ(host->findChild<QLabel*>("BlurMaskWidget"), nullptr);
    flush();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(BlurDialogTest, ClickedOncePerLeftPressAndRelease) {
    auto* dialog = new BaseBlurBgDialog(host.get());
    dialog->showDialog();
    flush();
    QSignalSpy clicked(dialog, &BaseBlurBgDialog::clicked);
    QTest::mouseClick(dialog, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(dialog, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    // A release without a press must not count, nor upset the next full click, which brings the
    // count to 2.
    QTest::mouseRelease(dialog, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(dialog, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    dialog->close();
    flush();
}

}  // namespace
