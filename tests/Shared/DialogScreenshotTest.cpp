/*
 * Shows dialogs and controls on a painted window, saves a picture of each scene for viewing by
 * eye, and checks that the dialog really drew something. Each test builds its widgets on the host,
 * shows them and hands one to shoot(), which compares that widget's area with a backdrop rendered
 * alone. Where a test has two scenes, the first dialog is closed and flushed before the next is
 * built, so that it does not appear in the second picture. Time is in the hands of ManualTicks,
 * which no test here advances.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

#include "Dialogs/BaseBlurBgDialog.h"
#include "Dialogs/BaseInformationDialog.h"
#include "Dialogs/BaseMessageBox.h"
#include "Dialogs/BasePopupDialog.h"
#include "Dialogs/LoadingPopupDialog.h"
#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "Widgets/CountButton.h"
#include "Widgets/CustomTooltip.h"
#include "Widgets/DirectoryLineEdit.h"
#include "Widgets/SwitchButton.h"
#include "Widgets/TextTriggerButton.h"
#include "Widgets/ToastMessageBox.h"

namespace {

using WidgetTest::flush;

// A busy window behind the dialogs, so that the mask and the blur show.
class Backdrop : public QWidget {
protected:
    // The picture depends on the widget's size alone. It has to, because shoot() renders a second
    // Backdrop of the same size and compares the two pixel by pixel.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor("#2E6BD0"));
        gradient.setColorAt(1, QColor("#D06B33"));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(28);
        painter.setFont(font);
        for (int row = 0; row < height(); row += 60) {
            painter.drawText(20, row + 40, "游戏大厅 Game Lobby 游戏大厅 Game Lobby");
        }
    }
};

// A stand-alone loading picture: three quarters of a ring on a transparent ground.
QPixmap spinner(const QColor& color) {
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree: the arc starts at the top (90) and runs 270
    // degrees counter-clockwise. The 6 pixel pen is centred on the outline, so the inset of 6
    // leaves 3 clear pixels at the border.
    painter.drawArc(QRect(6, 6, 52, 52), 90 * 16, 270 * 16);
    return picture;
}

class DialogScreenshotTest : public WidgetTest::HostTest {
protected:
    DialogScreenshotTest() : HostTest(QSize(720, 480)) {}
    std::unique_ptr<QWidget> makeHost() override { return std::make_unique<Backdrop>(); }

    // Writes the host's picture under build/screenshots, to be looked at by eye. What is checked:
    // the dialog lies inside the host, and over the dialog's area the picture is no longer the
    // backdrop's alone and holds more than one colour (the dialog painted something of its own).
    void shoot(QWidget* dialog, const QString& name) {
        // Layout and painting have to be finished before the geometry is read and the picture
        // taken.
        WidgetTest::settle(dialog);
        const QString path = WidgetTest::saveScreenshot(host.get(), name);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // The geometry is relative to the parent, so the dialog must be a direct child of the host
        // for this area to fit the host's picture.
        const QRect area = dialog->geometry();
        EXPECT_TRUE(host->rect().contains(area)) << name.toStdString();

        const QImage shot = WidgetTest::render(host.get());
        // Never shown; it only provides the picture the host would have without a dialog. It needs
        // the host's size because the gradient and the rows of text depend on it.
        Backdrop bare;
        bare.resize(host->size());
        const QImage backdrop = WidgetTest::render(&bare);
        int changed = 0;
        QSet<QRgb> colours;
        // Every second pixel in both directions is enough and cuts the work to about a quarter.
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                const QRgb pixel = shot.pixel(x, y);
                colours.insert(pixel);
                changed += pixel != backdrop.pixel(x, y) ? 1 : 0;
            }
        }
        // Rounds up to match the loops: a width of 5 is sampled at offsets 0, 2 and 4, and (5 + 1)
        // / 2 = 3.
        const int sampled = ((area.width() + 1) / 2) * ((area.height() + 1) / 2);
        // More than half of the samples must differ, so a few changed pixels at the edge do not
        // pass for a dialog.
        EXPECT_GT(changed, sampled / 2) << name.toStdString() << ": the dialog's area shows the backdrop";
        EXPECT_GT(colours.size(), 1) << name.toStdString() << ": the dialog's area is one flat colour";
    }

    ManualTicks ticks;
};

TEST_F(DialogScreenshotTest, RoundedAndPopupDialogs) {
    // The host owns the dialogs made here as their parent, hence the plain pointers.
    auto* rounded = new BaseRoundedDialog(host.get());
    auto* text = new QLabel("圆角对话框：遮罩覆盖整个窗口", rounded);
    text->setStyleSheet("QLabel{padding:40px;font-size:16px;color:#1E1F20;}");
    rounded->layout()->addWidget(text);
    rounded->setCloseButton({16, 16}, ":/images/close_dialog.png", ":/images/close_dialog.png",
                            ":/images/close_dialog.png", 10, 10);
    rounded->show();
    shoot(rounded, "rounded_dialog");
    rounded->closeDialog();
    flush();

    auto* popup = new BasePopupDialog(host.get(), 1);
    popup->layout()->setContentsMargins(24, 24, 24, 24);
    popup->layout()->setSpacing(20);
    auto* question = new QLabel("确定要退出游戏吗？未保存的进度将会丢失。", popup);
    // Moves the label into the second widget of the popup's child list. The index depends on the
    // order in which the popup creates its children, so a change there can put the question in the
    // wrong place.
    question->setParent(popup->findChildren<QWidget*>().at(1));
    auto* centre = new QVBoxLayout(question->parentWidget());
    centre->addWidget(question);
    popup->addPureWhiteButton("取消", {120, 36}, nullptr, true, 14);
    popup->addGrayDarkButton("退出游戏", {120, 36}, nullptr, true, 14);
    popup->show();
    shoot(popup, "popup_dialog");
}

TEST_F(DialogScreenshotTest, MessageBoxWithTips) {
    auto* box = new BaseMessageBox(host.get(), 1);
    box->setFixedWidth(380);
    box->addPureWhiteButton("取消", {140, 36}, nullptr, true, 14);
    box->addGrayDarkButton("确定", {140, 36}, nullptr, true, 14);
    box->setTips("提示：余额不足时游戏将自动结束，请及时充值。");
    box->show();
    shoot(box, "message_box");
}

TEST_F(DialogScreenshotTest, InformationDialogWithScrollingContent) {
    auto* dialog = new BaseInformationDialog(host.get());
    dialog->setTitle("计费说明");
    // Six repeats make the text long enough to need scrolling.
    dialog->setContent(QString("游戏时长按分钟计算，未满一分钟按一分钟计算。排队期间不计费，"
                               "网络中断后五分钟内重新连接不会重复计费。")
                           .repeated(6));
    dialog->show();
    shoot(dialog, "information_dialog");
}

TEST_F(DialogScreenshotTest, LoadingDialogInBothStyles) {
    auto* white = new LoadingPopupDialog(host.get());
    white->setLoadingImage(spinner(QColor("#D06B33")), {50, 50});
    white->setText("正在为您分配游戏节点，请稍候……");
    white->show();
    shoot(white, "loading_dialog_white");
    white->closeDialog();
    flush();

    auto* black = new LoadingPopupDialog(host.get());
    black->setBlackStyle();
    // A white ring, since the coloured one used above is meant for the light style.
    black->setLoadingImage(spinner(QColor("#FFFFFF")), {50, 50});
    black->setText("正在连接服务器");
    black->show();
    shoot(black, "loading_dialog_black");
}

TEST_F(DialogScreenshotTest, ToastAndBlurDialog) {
    auto* toast = new ToastMessageBox(host.get());
    toast->setMaximumWidth(420);
    toast->setText("网络不稳定，已为您切换到更流畅的画质");
    toast->show();
    shoot(toast, "toast_message");
    toast->closeDialog();
    flush();

    auto* blur = new BaseBlurBgDialog(host.get());
    auto* layout = new QVBoxLayout(blur);
    auto* notice = new QLabel("恭喜获得 100 金币", blur);
    notice->setStyleSheet(
        "QLabel{color:#FFFFFF;font-size:28px;background-color:#99000000;padding:24px;"
        "border-radius:8px;}");
    layout->addWidget(notice, 0, Qt::AlignCenter);
    blur->showDialog();
    shoot(blur, "blur_dialog");
}

TEST_F(DialogScreenshotTest, Controls) {
    auto* panel = new QWidget(host.get());
    panel->setObjectName("panel");
    panel->setStyleSheet("QWidget#panel{background-color:#FFFFFF;border-radius:8px;}");
    // The panel ends at x 660 and y 420, inside the host's 720 by 480, so the backdrop stays
    // visible around it.
    panel->setGeometry(60, 60, 600, 360);
    auto* off = new SwitchButton(panel);
    off->setGeometry(30, 200, 40, 20);
    auto* on = new SwitchButton(panel);
    on->setGeometry(90, 200, 40, 20);
    on->setChecked(true);
    auto* link = new TextTriggerButton(panel);
    link->setGeometry(160, 190, 160, 40);
    link->setLinkText("忘记密码？");
    auto* count = new CountButton(panel);
    count->setGeometry(340, 190, 160, 40);
    count->setButtonText("重新发送");
    count->setCount(60);
    // The ticks stand still, so the picture shows the count at its start value of 60.
    count->startCount();
    auto* folder = new DirectoryLineEdit(panel);
    folder->setGeometry(30, 280, 300, 32);
    panel->show();
    // The path is far longer than the 300 pixel field can show, so the picture reveals how the
    // field deals with it.
    folder->setDirectory("/home/玩家/图片/游戏截图/二〇二四年/很长很长的文件夹名字");
    auto* tooltip = new CustomTooltip(host.get());
    tooltip->setTextColor("#FFFFFF").setBackgroundColor("#FF393B40").refreshStyle();
    tooltip->setFixedWidth(220);
    tooltip->setText("开启后将优先使用低延迟线路");
    tooltip->setTarget(on);
    // Hidden first, so that its appearance is left to the Enter event sent to its target. The
    // event is made by hand because no real pointer moves over the switch.
    tooltip->hide();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(on, &enter);
    // Only the tooltip's area is checked by pixels; the other controls are in the saved picture to
    // be judged by eye.
    shoot(tooltip, "controls");
}

}  // namespace
