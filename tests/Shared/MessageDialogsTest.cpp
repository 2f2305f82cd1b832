/*
 * Checks the size, position, text and painted look of the information dialog, the message box and
 * the loading popup. The tests build each dialog on a host widget of known size, let the layout
 * settle, and then compare geometry with sums worked out from that size. Where geometry can't
 * prove the point, the dialog is rendered to an image and its pixels are read. Small subclasses
 * open up the inner labels and the scroll area for these checks.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <memory>

#include "Dialogs/BaseInformationDialog.h"
#include "Dialogs/BaseMessageBox.h"
#include "Dialogs/LoadingPopupDialog.h"
#include "WidgetTestSupport.h"
#include "Widgets/AdaptionTextLabel.h"
#include "Widgets/TextScrollArea.h"

namespace {

using WidgetTest::flush;
using WidgetTest::settle;

class MessageDialogsTest : public WidgetTest::HostTest {
protected:
    // The centring sums in the tests below repeat this 900 by 700, so the two must change
    // together.
    MessageDialogsTest() : HostTest(QSize(900, 700)) {}
};

// The using-declarations make these base members public here, so the tests can read the inner
// widgets directly.
class ExposedInformationDialog : public BaseInformationDialog {
public:
    using BaseInformationDialog::BaseInformationDialog;
    using BaseInformationDialog::contentArea;
    using BaseInformationDialog::titleLabel;
};

TEST_F(MessageDialogsTest, InformationDialogKeepsItsWidthAndScrollsLongContent) {
    struct Case {
        QString content;
        bool scrolls;
    };
    const QString paragraph = "游戏时长将按分钟计算，未满一分钟按一分钟计算。";
    // One sentence, four and thirty copies of the paragraph: the first two must fit without
    // scrolling, and the last must overflow the tallest area allowed.
    for (const Case& c :
         {Case{"一句话。", false}, Case{paragraph.repeated(4), false}, Case{paragraph.repeated(30), true}}) {
        auto* dialog = new ExposedInformationDialog(host.get());
        dialog->setTitle("计费说明");
        dialog->setContent(c.content);
        dialog->show();
        settle(dialog);
        EXPECT_EQ(dialog->width(), 352);
        EXPECT_EQ(dialog->titleLabel->text(), "计费说明");
        const int areaHeight = dialog->contentArea->height();
        EXPECT_GE(areaHeight, 80);
        EXPECT_LE(areaHeight, 214);
        // A scroll bar whose maximum is 0 has nowhere to go, so a maximum above 0 means that the
        // content is taller than the area.
        EXPECT_EQ(dialog->contentArea->verticalScrollBar()->maximum() > 0, c.scrolls) << c.content.size();
        if (c.scrolls) {
            // Once the content scrolls, the area must have used all the height it may take, not
            // stopped somewhere between 80 and 214.
            EXPECT_EQ(areaHeight, 214);
        }
        // The x is always (900 - 352) / 2 = 274, while the y depends on the height that the
        // content led to.
        EXPECT_EQ(dialog->pos(), QPoint((900 - 352) / 2, (700 - dialog->height()) / 2));
        dialog->closeDialog();
        flush();
    }
}

TEST_F(MessageDialogsTest, InformationDialogHasACloseButtonInItsTopRightCorner) {
    QPointer<ExposedInformationDialog> dialog = new ExposedInformationDialog(host.get());
    dialog->show();
    settle(dialog);
    auto* button = dialog->findChild<QPushButton*>("IconButtonBuilder");
    ASSERT_NE(button, nullptr);
    // The left edge is 352 - 10 - 16 = 326: a 16 pixel button kept 10 pixels from the right and
    // from the top.
    EXPECT_EQ(button->geometry(), QRect(352 - 10 - 16, 10, 16, 16));
    EXPECT_TRUE(button->styleSheet().contains("url(:/images/close_dialog.png)"));
    // The style sheet would hold the same text if the image were absent from the resources, so the
    // image itself is looked up too.
    EXPECT_TRUE(QFile::exists(":/images/close_dialog.png"));
}

class ExposedMessageBox : public BaseMessageBox {
public:
    using BaseMessageBox::BaseMessageBox;
    using BaseMessageBox::contentLabel;
    using BaseMessageBox::tipsLabel;
    using BaseMessageBox::titleLabel;
};

TEST_F(MessageDialogsTest, MessageBoxTipsLineStaysHiddenUntilSet) {
    auto* box = new ExposedMessageBox(host.get(), 1);
    box->addGrayDarkButton("确定", {120, 36}, nullptr, true, 14);
    box->show();
    settle(box);
    // Neither title nor content has been set, so these are the texts the box starts with.
    EXPECT_EQ(box->titleLabel->text(), "标题");
    EXPECT_EQ(box->contentLabel->text(), "内容");
    EXPECT_FALSE(box->tipsLabel->isVisible());
    EXPECT_TRUE(box->titleLabel->styleSheet().contains("color:#1E1F20;font-size:16px;"));
    // Taken while the tips line is hidden; showing the line later must make the box taller, not
    // squeeze the other rows.
    const int before = box->height();

    box->setTips("余额不足时将自动结束游戏");
    settle(box);
    EXPECT_TRUE(box->tipsLabel->isVisible());
    EXPECT_EQ(box->tipsLabel->text(), "余额不足时将自动结束游戏");
    EXPECT_GT(box->height(), before);

    // The background colour comes first and the text colour second. The weight of 400 and the
    // padding of 10 are not passed in, yet must appear in the style.
    box->setTipsStyle(13, "#FF101010", "#FFFAFAFA");
    EXPECT_TRUE(
        box->tipsLabel->styleSheet().contains("background-color:#FF101010;color:#FFFAFAFA;font-size:13px;"
                                              "font-weight:400;padding:10px 10px 10px 10px;"));
    box->setTitleFontSize(20);
    EXPECT_TRUE(box->titleLabel->styleSheet().contains("color:#1E1F20;font-size:20px;"));
}

TEST_F(MessageDialogsTest, AMessageLongerThanTheCardWrapsInsideItAndNeverRunsPastItsSides) {
    const struct {
        const char* name;
        const char* text;
        int lines;  // at least
    } rows[] = {
        {"one word wider than the card", "nq_error_code_1025_msg_and_more_of_a_word_without_any_break", 2},
        {"Chinese", "游戏画面初始化失败，请重启客户端后重试，如仍无法启动请联系客服，并告知错误码", 2},
        {"two lines given", "短的第一行\n错误码：-1025", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* box = new ExposedMessageBox(host.get(), 1);
        // The width is fixed before the texts are set, so a long message can only grow downwards.
        box->setFixedWidth(280);
        box->setTitle("启动失败");
        box->setContent(QString::fromUtf8(row.text));
        box->addGrayDarkButton("退出游戏", {0, 36}, nullptr, true, 14);
        box->adjustDialog();
        box->show();
        settle(box);
        const QImage picture = WidgetTest::render(box);
        const QRect label(box->contentLabel->mapTo(box, QPoint(0, 0)), box->contentLabel->size());
        EXPECT_TRUE(box->rect().contains(label));
        // The bounds of what was really painted inside the label. The label's own rectangle would
        // look right even if its text were cut off.
        const QRect ink = WidgetTest::inkIn(picture, label);
        ASSERT_FALSE(ink.isEmpty());
        // Text cut off at a side or at the bottom runs into the label's edge.
        EXPECT_GT(ink.left(), label.left());
        EXPECT_LT(ink.right(), label.right());
        EXPECT_LT(ink.bottom(), label.bottom());
        // Ink is shorter than the full line height, as the space above the first line and below
        // the last stays empty. With a line height of 20, two lines must reach 2 * 20 * 3 / 4 =
        // 30, which one line of 20 cannot.
        EXPECT_GE(ink.height(), row.lines * QFontMetrics(box->contentLabel->font()).height() * 3 / 4);
        // A label that grew without pushing the buttons down would be painted under them.
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            EXPECT_GE(button->mapTo(box, QPoint(0, 0)).y(), label.bottom());
        }
        box->closeDialog();
        flush();
    }
}

class ExposedLoadingDialog : public LoadingPopupDialog {
public:
    using LoadingPopupDialog::LoadingPopupDialog;
    using LoadingPopupDialog::textLabel;
};

TEST_F(MessageDialogsTest, LoadingDialogSwitchesBetweenItsTwoStyles) {
    auto* dialog = new ExposedLoadingDialog(host.get());
    dialog->setText("正在加载");
    dialog->show();
    settle(dialog);
    // Mid-width and 8 pixels below the top edge, a spot where the dialog's background shows and
    // not its text.
    const QPoint inside(dialog->width() / 2, 8);
    EXPECT_EQ(WidgetTest::render(dialog).pixelColor(inside), QColor("#FFFFFF"));

    dialog->setBlackStyle();
    EXPECT_EQ(dialog->textLabel->styleSheet(), "QLabel{font-size: 16px;color: #FFFFFF;}");
    // Only a difference from white is asked for, so the exact dark shade can change without
    // breaking the test.
    const QColor black = WidgetTest::render(dialog).pixelColor(inside);
    EXPECT_NE(black, QColor("#FFFFFF"));

    dialog->setWhiteStyle();
    EXPECT_EQ(dialog->textLabel->styleSheet(), "QLabel{font-size: 16px;color: #5F6364;}");
    EXPECT_EQ(WidgetTest::render(dialog).pixelColor(inside), QColor("#FFFFFF"));
}

TEST_F(MessageDialogsTest, LongerLoadingTextEnlargesTheDialogWhichStaysCentred) {
    auto* dialog = new ExposedLoadingDialog(host.get());
    dialog->setText("正在加载");
    dialog->show();
    settle(dialog);
    const QSize before = dialog->size();
    dialog->setText(QString("正在为您分配游戏节点，请耐心等待。").repeated(3));
    settle(dialog);
    EXPECT_GT(dialog->height(), before.height());
    // Worked out from the new size: a dialog that grew but kept its old position would be off
    // centre.
    EXPECT_EQ(dialog->pos(), QPoint((900 - dialog->width()) / 2, (700 - dialog->height()) / 2));
    const QRect label = dialog->textLabel->geometry();
    EXPECT_TRUE(dialog->rect().contains(label)) << label.width() << "x" << label.height();
}

}  // namespace
