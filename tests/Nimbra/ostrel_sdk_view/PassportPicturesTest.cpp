#include <gtest/gtest.h>

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <vector>

#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace {

using namespace OstrelSdkQtView;

struct Picture {
    const char* path;
    QSize size;  // the size the pages show it at
};

// Every picture the account pages name, with the account-brand logo.
const std::vector<Picture> kPictures = {
    {":/passport/bubble_arrow.png", {14, 7}},
    {":/passport/bubble_rounded_rect.png", {64, 34}},
    {":/passport/checkbox_checked_hover.png", {12, 12}},
    {":/passport/checkbox_checked_normal.png", {12, 12}},
    {":/passport/checkbox_uncheck_hover.png", {12, 12}},
    {":/passport/checkbox_uncheck_normal.png", {12, 12}},
    {":/passport/passport_account_brand.png", {20, 20}},
    {":/passport/passport_alert.png", {16, 16}},
    {":/passport/passport_back.png", {24, 24}},
    {":/passport/passport_back_hover.png", {24, 24}},
    {":/passport/passport_back_pressed.png", {24, 24}},
    {":/passport/passport_clear.png", {16, 16}},
    {":/passport/passport_clear_hover.png", {16, 16}},
    {":/passport/passport_clear_pressed.png", {16, 16}},
    {":/passport/passport_close.png", {24, 24}},
    {":/passport/passport_close_hover.png", {24, 24}},
    {":/passport/passport_close_pressed.png", {24, 24}},
    {":/passport/passport_guest.png", {20, 20}},
    {":/passport/passport_loading.png", {20, 20}},
    {":/passport/passport_loading_bold.png", {40, 40}},
    {":/passport/passport_logo.png", {115, 40}},
    {":/passport/passport_password_visible_false.png", {16, 16}},
    {":/passport/passport_password_visible_false_hover.png", {16, 16}},
    {":/passport/passport_password_visible_false_pressed.png", {16, 16}},
    {":/passport/passport_password_visible_true.png", {16, 16}},
    {":/passport/passport_password_visible_true_hover.png", {16, 16}},
    {":/passport/passport_password_visible_true_pressed.png", {16, 16}},
    {":/passport/passport_question.png", {24, 24}},
    {":/passport/passport_question_hover.png", {24, 24}},
    {":/passport/passport_question_pressed.png", {24, 24}},
    {":/passport/passport_third_party_logo.png", {20, 20}},
    {":/passport/payment_channel_a.png", {20, 20}},
    {":/passport/payment_channel_b.png", {20, 20}},
    {":/passport/payment_recommend.png", {29, 18}},
    {":/passport/qrcode_loading.png", {34, 34}},
    {":/passport/qrcode_network_failed.png", {60, 48}},
    {":/passport/qrcode_refresh.png", {36, 36}},
    {":/passport/qrcode_refresh_hover.png", {36, 36}},
    {":/passport/qrcode_refresh_pressed.png", {36, 36}},
    {":/passport/qrcode_scan_succeed.png", {48, 48}},
    {":/passport/qrlogin_back_button_hover.png", {32, 32}},
    {":/passport/qrlogin_back_button_normal.png", {32, 32}},
    {":/passport/qrlogin_back_button_pressed.png", {32, 32}},
    {":/passport/qrlogin_bbs_icon.png", {24, 24}},
    {":/passport/qrlogin_button_hover.png", {32, 32}},
    {":/passport/qrlogin_button_normal.png", {32, 32}},
    {":/passport/qrlogin_button_pressed.png", {32, 32}},
    {":/passport/qrlogin_game_icon.png", {24, 24}},
    {":/passport/qrlogin_nimbra_icon.png", {24, 24}},
    {":/passport/web_static_loading.png", {48, 48}},
    {":/passport/webview_back.png", {40, 28}},
    {":/passport/webview_back_disabled.png", {40, 28}},
    {":/passport/webview_back_hover.png", {40, 28}},
    {":/passport/webview_back_pressed.png", {40, 28}},
    {":/passport/webview_close.png", {55, 28}},
    {":/passport/webview_close_disabled.png", {55, 28}},
    {":/passport/webview_close_hover.png", {55, 28}},
    {":/passport/webview_close_pressed.png", {55, 28}},
    {":/passport/webview_forward.png", {40, 28}},
    {":/passport/webview_forward_disabled.png", {40, 28}},
    {":/passport/webview_forward_hover.png", {40, 28}},
    {":/passport/webview_forward_pressed.png", {40, 28}},
    {":/passport/webview_refresh.png", {40, 28}},
    {":/passport/webview_refresh_disabled.png", {40, 28}},
    {":/passport/webview_refresh_hover.png", {40, 28}},
    {":/passport/webview_refresh_pressed.png", {40, 28}},
};

// The picture constants of the style header.
const std::vector<const QString*> kPictureConstants = {
    &LoginMethodIcon,
    &BackButtonImage,
    &BackButtonHoverImage,
    &BackButtonPressedImage,
    &CheckBoxCheckedHoverImage,
    &CheckBoxCheckedImage,
    &CheckBoxUncheckedHoverImage,
    &CheckBoxUncheckedImage,
    &CloseButtonHoverImage,
    &CloseButtonImage,
    &CloseButtonPressedImage,
    &ClearButtonHoverImage,
    &ClearButtonImage,
    &ClearButtonPressedImage,
    &PasswordHiddenImage,
    &PasswordHiddenHoverImage,
    &PasswordHiddenPressedImage,
    &PasswordShownImage,
    &PasswordShownHoverImage,
    &PasswordShownPressedImage,
    &LoadingBoldImage,
    &LoadingImage,
    &PassportLogoImage,
    &QuestionButtonHoverImage,
    &QuestionButtonImage,
    &QuestionButtonPressedImage,
    &PayOptionRecommendImage,
    &PaymentQRCodeLoadingImage,
    &PaymentQRCodeRefreshImage,
    &PaymentQRCodeRefreshHoverImage,
    &PaymentQRCodeRefreshPressedImage,
    &PaymentFailedImage,
    &PaySucceedImage,
    &AccountLoginMethodIcon,
    &QRLoginBackButtonHoverImage,
    &QRLoginBackButtonImage,
    &QRLoginBackButtonPressedImage,
    &QRLoginButtonHoverImage,
    &QRLoginButtonImage,
    &QRLoginButtonPressedImage,
    &QRLoginFailedImage,
    &QRLoginQRCodeLoadingImage,
    &QRLoginQRCodeRefreshImage,
    &QRLoginQRCodeRefreshHoverImage,
    &QRLoginQRCodeRefreshPressedImage,
    &QRLoginSucceedImage,
    &SecondRealNameAlertImage,
};

TEST(PassportPicturesTest, EveryNamedPictureLoadsFromTheBundleAtItsSize) {
    EXPECT_EQ(kPictures.size(), 66u);
    for (const Picture& picture : kPictures) {
        const QPixmap pixmap(QString::fromLatin1(picture.path));
        EXPECT_FALSE(pixmap.isNull()) << "missing picture " << picture.path;
        EXPECT_EQ(pixmap.size(), picture.size) << picture.path;
    }
}

TEST(PassportPicturesTest, EveryPictureConstantNamesAPictureOfTheBundle) {
    for (const QString* constant : kPictureConstants) {
        EXPECT_TRUE(constant->startsWith(QStringLiteral(":/passport/"))) << constant->toStdString();
        EXPECT_FALSE(QPixmap(*constant).isNull()) << "missing picture " << constant->toStdString();
    }
    // The two login-method icons are the account-brand logo.
    EXPECT_EQ(LoginMethodIcon, AccountLoginMethodIcon);
}

TEST(PassportStyleTest, ConstantsWithEqualValuesAreSeparateObjects) {
    const std::vector<std::vector<const QString*>> groups = {
        {&PaymentQRCodeLoadingImage, &QRLoginQRCodeLoadingImage},
        {&PaymentQRCodeRefreshImage, &QRLoginQRCodeRefreshImage},
        {&PaymentFailedImage, &QRLoginFailedImage},
        {&PaySucceedImage, &QRLoginSucceedImage},
        {&LoginMethodIcon, &AccountLoginMethodIcon},
        {&AlertDialogContentColor, &ConfirmDialogContentColor, &PaymentTitleColor, &UserAgreementTextColor,
         &VerificationTitleColor, &RealNameNoticeColor},
    };
    for (const auto& group : groups) {
        for (size_t i = 1; i < group.size(); ++i) {
            EXPECT_EQ(*group[i], *group[0]) << group[0]->toStdString();
            EXPECT_NE(group[i], group[0]) << group[0]->toStdString();
        }
    }
}

TEST(PassportStyleTest, EightDigitColoursReadAlphaFirst) {
    const QColor recommended(PayOptionRecommendedBackgroundColor);
    const QColor pressed(PayOptionPressedBackgroundColor);
    const QColor gold(QStringLiteral("#DEBC60"));
    for (const QColor& colour : {recommended, pressed}) {
        EXPECT_TRUE(colour.isValid());
        EXPECT_EQ(colour.rgb(), gold.rgb());
    }
    EXPECT_NEAR(recommended.alphaF(), 0.10, 0.005);
    EXPECT_NEAR(pressed.alphaF(), 0.30, 0.005);
}

}  // namespace
