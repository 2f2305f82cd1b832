#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantAnimation>

#include "KitTestSupport.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/AdaptionTextLabel.h"
#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/OstrelSDKTooltip.h"
#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

class TooltipTest : public WidgetTest::HostTest {
protected:
    // A page with the target two containers deep.
    void SetUp() override {
        HostTest::SetUp();
        page = new QWidget(host.get());
        page->setGeometry(0, 0, 600, 400);
        auto* outer = new QWidget(page);
        outer->setGeometry(50, 120, 400, 200);
        auto* inner = new QWidget(outer);
        inner->setGeometry(30, 40, 300, 100);
        target = new QLabel(QStringLiteral("应用"), inner);
        target->setGeometry(10, 10, 80, 24);
        page->show();

        tooltip = new OstrelSDKTooltip(page);
        tooltip->setTarget(target);
        tooltip->setText(QStringLiteral("云游戏应用"));
        tooltip->hideTip();
        flush();
    }

    // Centred 3 px above the target, in the page's coordinates.
    QPoint expectedPlace() const {
        const QRect area = KitTest::geometryIn(target, page);
        return QPoint(area.x() + area.width() / 2 - tooltip->width() / 2, area.y() - tooltip->height() - 3);
    }

    void send(QWidget* to, QEvent::Type type) {
        QEvent event(type);
        QCoreApplication::sendEvent(to, &event);
    }

    QWidget* page = nullptr;
    QLabel* target = nullptr;
    OstrelSDKTooltip* tooltip = nullptr;
};

TEST_F(TooltipTest, EnterShowsItCentredAboveTheNestedTargetAndLeaveHidesIt) {
    EXPECT_FALSE(tooltip->isVisible());
    send(target, QEvent::Enter);
    flush();
    ASSERT_TRUE(tooltip->isVisible());
    EXPECT_EQ(tooltip->textLabel()->height(), 34);
    EXPECT_EQ(tooltip->height(), 41);
    EXPECT_EQ(tooltip->pos(), expectedPlace());
    EXPECT_EQ(tooltip->pos().y(), 120 + 40 + 10 - 41 - 3);
    EXPECT_EQ(tooltip->arrowLabel()->geometry(), QRect((tooltip->width() - 14) / 2, 41 - 7 - 1, 14, 7));

    send(target, QEvent::Leave);
    EXPECT_FALSE(tooltip->isVisible());
}

TEST_F(TooltipTest, BubbleLeavesEightPixelsBesideTheText) {
    send(target, QEvent::Enter);
    flush();
    QLabel* label = tooltip->textLabel();
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_NEAR(label->width(), textWidth + 2 * 8, 2);
}

TEST_F(TooltipTest, FollowsAMovedTargetOnceTheMoveIsHandled) {
    send(target, QEvent::Enter);
    flush();
    const QPoint before = tooltip->pos();
    target->move(150, 60);
    EXPECT_EQ(tooltip->pos(), before) << "placed after the move has been processed";
    flush();
    EXPECT_EQ(tooltip->pos(), expectedPlace());
    EXPECT_NE(tooltip->pos(), before);
}

TEST_F(TooltipTest, WithoutATargetItStaysAtTheOrigin) {
    auto* lone = new OstrelSDKTooltip(page);
    lone->setText(QStringLiteral("提示"));
    lone->move(200, 200);
    lone->showTip();
    flush();
    EXPECT_TRUE(lone->isVisible());
    EXPECT_EQ(lone->pos(), QPoint(0, 0));
}

class SpinnerTest : public WidgetTest::HostTest {};

TEST_F(SpinnerTest, WidePictureIsDrawnScaledAndCentred) {
    QPixmap wide(100, 40);
    wide.fill(QColor("#DEBC60"));
    auto* spinner = new LoadingWidget(host.get());
    spinner->show();
    spinner->setPixmap(wide);
    ASSERT_EQ(spinner->angle(), 0.0);
    const QImage painted = WidgetTest::render(spinner);
    EXPECT_EQ(spinner->size(), QSize(50, 50));
    EXPECT_EQ(KitTest::paintedBounds(painted, 127), QRect(0, 15, 50, 20));
    EXPECT_TRUE(spinner->isTurning());
}

TEST_F(SpinnerTest, WithoutAPictureNothingIsPaintedAndNothingTurns) {
    auto* spinner = new LoadingWidget(host.get());
    spinner->show();
    flush();
    EXPECT_TRUE(KitTest::paintedBounds(WidgetTest::render(spinner)).isEmpty());
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_TRUE(spinner->findChildren<QVariantAnimation*>().isEmpty());
    spinner->setPixmap(QPixmap());
    EXPECT_TRUE(KitTest::paintedBounds(WidgetTest::render(spinner)).isEmpty());
}

TEST_F(SpinnerTest, NewPictureRestartsTheTurnFromZero) {
    QPixmap square(20, 20);
    square.fill(Qt::black);
    auto* spinner = new LoadingWidget(host.get());
    spinner->show();
    spinner->setPixmap(square);
    spinner->rotateVariantAnimation_valueChanged_slot(120.0);
    ASSERT_EQ(spinner->angle(), 120.0);
    spinner->setPixmap(square);
    EXPECT_EQ(spinner->angle(), 0.0);
    auto* rotation = spinner->findChild<QVariantAnimation*>();
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->duration(), 2000);
    EXPECT_EQ(rotation->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(spinner->findChildren<QVariantAnimation*>().size(), 1);
}

class AdaptionLabelTest : public WidgetTest::HostTest {};

TEST_F(AdaptionLabelTest, HeightModeGrowsOneLineHeightPerLineAndKeepsItsWidth) {
    auto* label = new AdaptionTextLabel(host.get(), AdaptionTextLabel::AdaptHeight);
    label->setStyleSheet(QStringLiteral("font-size:14px;"));
    label->setFixedWidth(240);
    label->show();
    QList<int> heights;
    for (const QString& text : {QStringLiteral("第一行"), QStringLiteral("第一行<br>第二行"),
                                QStringLiteral("第一行<br>第二行<br>第三行")}) {
        label->setText(text);
        WidgetTest::settle(label);
        heights << label->height();
        EXPECT_EQ(label->width(), 240);
    }
    const int line = heights[1] - heights[0];
    EXPECT_GT(line, 10);
    EXPECT_EQ(heights[2] - heights[1], line);
}

TEST_F(AdaptionLabelTest, WidthModeFitsTheTextAndOtherModesChangeNothing) {
    auto* label = new AdaptionTextLabel(host.get(), AdaptionTextLabel::AdaptWidth);
    label->resize(400, 30);
    label->setText(QStringLiteral("加载中"));
    label->show();
    WidgetTest::settle(label);
    const int fitted = label->width();
    EXPECT_LT(fitted, 400);
    label->setText(QStringLiteral("正在加载，请稍候"));
    WidgetTest::settle(label);
    EXPECT_GT(label->width(), fitted);

    auto* other = new AdaptionTextLabel(host.get(), 2);
    other->resize(400, 30);
    other->setText(QStringLiteral("加载中"));
    other->show();
    WidgetTest::settle(other);
    EXPECT_EQ(other->size(), QSize(400, 30));
}

class PageBaseTest : public WidgetTest::HostTest {};

TEST_F(PageBaseTest, ReportsItsResizeShowAndHide) {
    auto* page = new PassportBaseWidget(host.get());
    page->resize(400, 300);
    QSignalSpy resized(page, &PassportBaseWidget::triggerResize);
    QSignalSpy shown(page, &PassportBaseWidget::triggerShow);
    QSignalSpy hidden(page, &PassportBaseWidget::triggerHide);
    page->show();
    page->resize(420, 320);
    page->hide();
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<QWidget*>(), page);
    ASSERT_EQ(hidden.count(), 1);
    ASSERT_GE(resized.count(), 1);
    EXPECT_EQ(resized.last().at(0).toSize(), QSize(420, 320));
    EXPECT_EQ(resized.last().at(1).toSize(), QSize(400, 300));
    page->setBorderRadius(12);
    EXPECT_TRUE(page->styleSheet().contains(QStringLiteral("border-radius:12px")));
}

}  // namespace
