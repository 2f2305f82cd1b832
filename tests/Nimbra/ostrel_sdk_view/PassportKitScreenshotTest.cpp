#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "KitTestSupport.h"
#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/kit/OstrelSDKTooltip.h"
#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

template <typename Field>
Field* styled(Field* field, const QString& placeholder) {
    field->borderColor = LineEditBorderColor;
    field->focusBorderColor = LineEditFocusBorderColor;
    field->backgroundColor = LineEditBackgroundColor;
    field->textColor = LineEditTextColor;
    field->borderRadius = 8;
    field->refreshStyle();
    field->setPlaceholderText(placeholder);
    field->setFixedSize(320, 44);
    return field;
}

QRCodeWidget* qrCode(QWidget* parent) {
    auto* widget = new QRCodeWidget(parent);
    widget->borderColor = QRLoginQRCodeBorderColor;
    widget->spinnerImage = QRLoginQRCodeLoadingImage;
    widget->refreshImage = QRLoginQRCodeRefreshImage;
    widget->refreshHoverImage = QRLoginQRCodeRefreshHoverImage;
    widget->refreshPressedImage = QRLoginQRCodeRefreshPressedImage;
    widget->init();
    widget->loadQRCode(QStringLiteral("https://example.invalid/qr?k=abc"));
    return widget;
}

class PassportKitScreenshotTest : public WidgetTest::HostTest {
protected:
    PassportKitScreenshotTest() : HostTest(QSize(1080, 620)) {}
    std::unique_ptr<QWidget> makeHost() override {
        auto page = std::make_unique<PassportBaseWidget>();
        page->setBackgroundColor(QStringLiteral("#F5F5F7"));
        return page;
    }
    ManualTicks ticks;
};

TEST_F(PassportKitScreenshotTest, SampleSheetOfTheKit) {
    auto* grid = new QGridLayout(host.get());
    grid->setContentsMargins(40, 40, 40, 40);
    grid->setHorizontalSpacing(60);
    grid->setVerticalSpacing(18);

    auto* account = styled(new LineEdit(), QStringLiteral("手机号/邮箱"));
    auto* password = styled(new PasswordLineEdit(), QStringLiteral("密码"));
    password->setPasswordMode(true);
    auto* phone = styled(new PhoneNumberLineEdit(), QStringLiteral("请输入手机号"));
    auto* code = styled(new VerificationCodeLineEdit(), QStringLiteral("请输入验证码"));
    code->setSendAreaWidth(106);

    WidgetBuilders::PushButtonBuilder primary;
    primary.setBackgroundColors(PrimaryButtonBackgroundColor, QString(), QString(), QString())
        .setBorderColors(PrimaryButtonBorderColor, QString(), QString(), QString())
        .setTextColor(PrimaryButtonTextColor)
        .setFontSize(16)
        .setRadius(8)
        .setFixedSize(QSize(320, 44));
    auto* enter = new PassportPushButton();
    enter->setClickGuard(true, 777);
    primary.applyTo(enter, QStringLiteral("EnterGameButton"));
    enter->setObjectName(QStringLiteral("EnterGameButton"));
    enter->setText(QStringLiteral("进入游戏"));

    auto* agreement = new PassportAgreeProtocolCheckBox();
    agreement->setChecked(true);

    grid->addWidget(account, 0, 0);
    grid->addWidget(password, 1, 0);
    grid->addWidget(phone, 2, 0);
    grid->addWidget(code, 3, 0);
    grid->addWidget(enter, 4, 0);
    grid->addWidget(agreement, 5, 0);

    auto* codes = new QWidget();
    auto* codesLayout = new QHBoxLayout(codes);
    codesLayout->setSpacing(24);
    QRCodeWidget* fresh = qrCode(codes);
    QRCodeWidget* expired = qrCode(codes);
    codesLayout->addWidget(fresh);
    codesLayout->addWidget(expired);
    grid->addWidget(codes, 1, 1, 3, 1, Qt::AlignCenter);

    auto* tipTarget =
        WidgetBuilders::plainLabelBuilder(14, QRLoginInformationColor, Qt::AlignCenter).build(nullptr);
    tipTarget->setText(QStringLiteral("支持APP：云游戏"));
    grid->addWidget(tipTarget, 4, 1, Qt::AlignCenter);

    auto* popupArea = new QWidget();
    popupArea->setFixedSize(360, 80);
    grid->addWidget(popupArea, 5, 1, Qt::AlignCenter);
    grid->setRowStretch(6, 1);

    auto* tooltip = new OstrelSDKTooltip(host.get());
    tooltip->setTarget(tipTarget);
    tooltip->setText(QStringLiteral("扫码登录更安全"));
    tooltip->hideTip();

    auto* loading = new LoadingPopupDialog(popupArea, LoadingPopupDialog::Horizontal);
    loading->setBorderRadius(8);
    loading->setLoadingImage(QPixmap(LoadingImage), QSize(20, 20));
    loading->setBlackStyle();
    loading->setText(QStringLiteral("正在登录，请稍候"));
    loading->setFixedHeight(40);
    loading->show();

    flush();
    QThreadPool::globalInstance()->waitForDone();
    flush();
    expired->showRefresh();
    code->startCountdown();
    account->setFocus();
    QTest::keyClicks(account->lineEdit(), QStringLiteral("player@example.com"));
    QTest::keyClicks(password->lineEdit(), QStringLiteral("secret12"));
    QTest::keyClicks(phone->lineEdit(), QStringLiteral("13800138000"));
    tooltip->showTip();
    WidgetTest::settle(host.get());

    ASSERT_TRUE(account->isFocused());
    ASSERT_EQ(code->sendButton()->text(), QStringLiteral("60s"));
    ASSERT_EQ(phone->regionLabel()->text(), QStringLiteral("+86"));
    ASSERT_FALSE(fresh->isLoading());
    ASSERT_TRUE(expired->refreshButton()->isVisible());
    ASSERT_TRUE(tooltip->isVisible());

    const QString path = KitTest::saveArtifact(host.get(), QStringLiteral("passport-kit"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const QImage shot = WidgetTest::render(host.get());
    // The focused field's border is gold, the others' grey.
    const QRect focused = KitTest::geometryIn(account, host.get());
    const QRect unfocused = KitTest::geometryIn(password, host.get());
    const QPoint edge(focused.center().x(), focused.top());
    EXPECT_TRUE(WidgetTest::near(shot.pixelColor(edge), QColor(QStringLiteral("#DCBC60")), 24))
        << shot.pixelColor(edge).name().toStdString();
    EXPECT_TRUE(WidgetTest::near(shot.pixelColor(unfocused.center().x(), unfocused.top()),
                                 QColor(LineEditBorderColor), 24));
    // Nothing of the sheet runs past the page.
    for (QWidget* widget : host->findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->parentWidget() == host.get()) {
            EXPECT_TRUE(host->rect().contains(widget->geometry())) << widget->metaObject()->className();
        }
    }
}

}  // namespace
