/*
 * Supplies the style strings shared by the account pages: colours to be put into style sheets and
 * paths of pictures in Qt's resource system. The pictures resolve only once the passport resource
 * is registered, which registerPassportResources does. Several constants repeat a value under
 * another name, so a change to one leaves its twins as they were, while replacing a picture file
 * changes every constant that points to it.
 */
#pragma once

#include <QString>

// Colours and pictures of the account pages: near-black text, grey secondary text, gold accents and
// links, dark primary buttons. Each constant is an object of its own, even where values are equal.
// Colours are "#RRGGBB" or "#AARRGGBB" (alpha first).
namespace OstrelSdkQtView {

// Same picture as AccountLoginMethodIcon; pointing one of them to another file does not move the
// other.
inline const QString LoginMethodIcon = QStringLiteral(":/passport/passport_account_brand.png");
inline const QString AlertDialogContentColor = QStringLiteral("#222224");
inline const QString BackButtonImage = QStringLiteral(":/passport/passport_back.png");
inline const QString BackButtonHoverImage = QStringLiteral(":/passport/passport_back_hover.png");
inline const QString BackButtonPressedImage = QStringLiteral(":/passport/passport_back_pressed.png");
// These four are declared checked first, but PassportAgreeProtocolCheckBox passes them to
// setIndicatorImages as unchecked, unchecked hover, checked, checked hover. They are all QStrings,
// so the compiler would not catch a swap.
inline const QString CheckBoxCheckedHoverImage = QStringLiteral(":/passport/checkbox_checked_hover.png");
inline const QString CheckBoxCheckedImage = QStringLiteral(":/passport/checkbox_checked_normal.png");
// PassportAgreeProtocolCheckBox uses it for the box's text and for the word between the links, so
// the sentence reads as one.
inline const QString CheckBoxTextColor = QStringLiteral("#98999E");
inline const QString CheckBoxUncheckedHoverImage = QStringLiteral(":/passport/checkbox_uncheck_hover.png");
inline const QString CheckBoxUncheckedImage = QStringLiteral(":/passport/checkbox_uncheck_normal.png");
inline const QString CloseButtonHoverImage = QStringLiteral(":/passport/passport_close_hover.png");
inline const QString CloseButtonImage = QStringLiteral(":/passport/passport_close.png");
inline const QString CloseButtonPressedImage = QStringLiteral(":/passport/passport_close_pressed.png");
inline const QString ConfirmDialogContentColor = QStringLiteral("#222224");
inline const QString LoginMethodButtonTextColor = QStringLiteral("#5C5D61");
inline const QString LineEditBackgroundColor = QStringLiteral("#FFFFFF");
// Eight digits follow Qt's order, alpha first: FF is opaque, then DC BC 60. CSS on the web puts
// alpha last and would read the same string as another colour.
inline const QString LineEditFocusBorderColor = QStringLiteral("#FFDCBC60");
inline const QString LineEditBorderColor = QStringLiteral("#C1C2C7");
// Opaque, so it draws the same as "#333333", though the two strings do not compare equal.
inline const QString LineEditTextColor = QStringLiteral("#FF333333");
inline const QString ClearButtonHoverImage = QStringLiteral(":/passport/passport_clear_hover.png");
inline const QString ClearButtonImage = QStringLiteral(":/passport/passport_clear.png");
inline const QString ClearButtonPressedImage = QStringLiteral(":/passport/passport_clear_pressed.png");
// "Hidden" describes the password, not the button: PasswordLineEdit uses this set while its shown
// flag is false and the "Shown" set while it is true.
inline const QString PasswordHiddenImage = QStringLiteral(":/passport/passport_password_visible_false.png");
inline const QString PasswordHiddenHoverImage =
    QStringLiteral(":/passport/passport_password_visible_false_hover.png");
inline const QString PasswordHiddenPressedImage =
    QStringLiteral(":/passport/passport_password_visible_false_pressed.png");
inline const QString PasswordShownImage = QStringLiteral(":/passport/passport_password_visible_true.png");
inline const QString PasswordShownHoverImage =
    QStringLiteral(":/passport/passport_password_visible_true_hover.png");
inline const QString PasswordShownPressedImage =
    QStringLiteral(":/passport/passport_password_visible_true_pressed.png");
inline const QString LoadingBoldImage = QStringLiteral(":/passport/passport_loading_bold.png");
inline const QString LoadingImage = QStringLiteral(":/passport/passport_loading.png");
inline const QString PrimaryButtonBackgroundColor = QStringLiteral("#FF393B40");
// Equal to the background, so the border does not stand out; a change to the background alone
// would make it visible.
inline const QString PrimaryButtonBorderColor = QStringLiteral("#FF393B40");
// Red is DE here but DC in LineEditFocusBorderColor and TextButtonColor: two golds that differ by
// 2 in one channel, so a search for one value misses the other.
inline const QString PrimaryButtonTextColor = QStringLiteral("#FFDEBC60");
inline const QString PassportLogoImage = QStringLiteral(":/passport/passport_logo.png");
inline const QString QuestionButtonHoverImage = QStringLiteral(":/passport/passport_question_hover.png");
inline const QString QuestionButtonImage = QStringLiteral(":/passport/passport_question.png");
inline const QString QuestionButtonPressedImage = QStringLiteral(":/passport/passport_question_pressed.png");
inline const QString PaymentTitleColor = QStringLiteral("#222224");
inline const QString PaymentSubtitleColor = QStringLiteral("#5C5D61");
// A colour keyword, not a hex value, so code that picks digits out of these strings cannot handle
// it.
inline const QString PayOptionBackgroundColor = QStringLiteral("transparent");
// Alpha 4D is 77 of 255, about 30%, so what lies behind shows through: over white the gold comes
// out near (245, 235, 207).
inline const QString PayOptionPressedBackgroundColor = QStringLiteral("#4DDEBC60");
// The same gold at alpha 1A, 26 of 255 or about 10%; over white it is near (252, 248, 239), paler
// than the pressed background.
inline const QString PayOptionRecommendedBackgroundColor = QStringLiteral("#1ADEBC60");
inline const QString PayOptionBorderColor = QStringLiteral("#FFDBDBDC");
// A darker gold, (186, 147, 61), against the near-neutral grey (219, 219, 220) of
// PayOptionBorderColor.
inline const QString PayOptionActiveBorderColor = QStringLiteral("#FFBA933D");
// The same grey as CheckBoxTextColor, written with its alpha; compare them as colours, not as
// strings.
inline const QString PayOptionSecondaryTextColor = QStringLiteral("#FF98999E");
inline const QString PayOptionTextColor = QStringLiteral("#FF222224");
inline const QString PayOptionRecommendImage = QStringLiteral(":/passport/payment_recommend.png");
inline const QString PaymentQRCodeBorderColor = QStringLiteral("#E4E5EB");
// The loading, refresh, failed and succeeded pictures of the payment code are the same files as
// those of the QRLogin constants below, so a new picture file shows in both places.
inline const QString PaymentQRCodeLoadingImage = QStringLiteral(":/passport/qrcode_loading.png");
inline const QString PaymentQRCodeRefreshImage = QStringLiteral(":/passport/qrcode_refresh.png");
inline const QString PaymentQRCodeRefreshHoverImage = QStringLiteral(":/passport/qrcode_refresh_hover.png");
inline const QString PaymentQRCodeRefreshPressedImage =
    QStringLiteral(":/passport/qrcode_refresh_pressed.png");
inline const QString PaymentQRCodeHintColor = QStringLiteral("#5C5D61");
inline const QString PaymentNoteColor = QStringLiteral("#222224");
// Close to SecondRealNameErrorColor, "#FB9841", but not equal to it.
inline const QString PaymentPriceColor = QStringLiteral("#FB9237");
inline const QString PaymentFailedImage = QStringLiteral(":/passport/qrcode_network_failed.png");
inline const QString PaymentFailedTitleColor = QStringLiteral("#222224");
inline const QString PaymentFailedTipsColor = QStringLiteral("#98999E");
inline const QString PaySucceedTitleColor = QStringLiteral("#222224");
inline const QString PaySucceedImage = QStringLiteral(":/passport/qrcode_scan_succeed.png");
inline const QString PaySucceedTipsColor = QStringLiteral("#98999E");
inline const QString AccountLoginMethodIcon = QStringLiteral(":/passport/passport_account_brand.png");
// (196, 168, 102) against (222, 188, 96) for ProtocolLinkColor: the link turns darker and duller
// under the mouse.
inline const QString ProtocolLinkHoverColor = QStringLiteral("#FFC4A866");
inline const QString ProtocolLinkColor = QStringLiteral("#FFDEBC60");
// The back button has its own picture files, apart from the passport_back ones of BackButtonImage.
inline const QString QRLoginBackButtonHoverImage = QStringLiteral(":/passport/qrlogin_back_button_hover.png");
inline const QString QRLoginBackButtonImage = QStringLiteral(":/passport/qrlogin_back_button_normal.png");
inline const QString QRLoginBackButtonPressedImage =
    QStringLiteral(":/passport/qrlogin_back_button_pressed.png");
inline const QString QRLoginButtonHoverImage = QStringLiteral(":/passport/qrlogin_button_hover.png");
inline const QString QRLoginButtonImage = QStringLiteral(":/passport/qrlogin_button_normal.png");
inline const QString QRLoginButtonPressedImage = QStringLiteral(":/passport/qrlogin_button_pressed.png");
inline const QString QRLoginFailedImage = QStringLiteral(":/passport/qrcode_network_failed.png");
inline const QString QRLoginFailedTitleColor = QStringLiteral("#222224");
inline const QString QRLoginFailedTipsColor = QStringLiteral("#98999E");
inline const QString QRLoginQRCodeBorderColor = QStringLiteral("#E4E5EB");
inline const QString QRLoginQRCodeLoadingImage = QStringLiteral(":/passport/qrcode_loading.png");
inline const QString QRLoginQRCodeRefreshImage = QStringLiteral(":/passport/qrcode_refresh.png");
inline const QString QRLoginQRCodeRefreshHoverImage = QStringLiteral(":/passport/qrcode_refresh_hover.png");
inline const QString QRLoginQRCodeRefreshPressedImage =
    QStringLiteral(":/passport/qrcode_refresh_pressed.png");
inline const QString QRLoginHintColor = QStringLiteral("#5C5D61");
inline const QString QRLoginSucceedTitleColor = QStringLiteral("#222224");
inline const QString QRLoginSucceedImage = QStringLiteral(":/passport/qrcode_scan_succeed.png");
inline const QString QRLoginSucceedTipsColor = QStringLiteral("#98999E");
inline const QString QRLoginInformationColor = QStringLiteral("#5C5D61");
inline const QString RealNameNoticeColor = QStringLiteral("#222224");
inline const QString SecondRealNameErrorColor = QStringLiteral("#FB9841");
inline const QString SecondRealNameAlertImage = QStringLiteral(":/passport/passport_alert.png");
inline const QString SecondRealNameNoticeColor = QStringLiteral("#222224");
// Equal to VerificationTextButtonColor; the two have to be changed together to stay alike.
inline const QString TextButtonColor = QStringLiteral("#FFDCBC60");
inline const QString TextButtonDisabledColor = QStringLiteral("#98999E");
inline const QString UserAgreementTextColor = QStringLiteral("#222224");
// The same gold as ProtocolLinkColor, in lower case and without alpha, so a case-sensitive search
// for "DEBC60" passes over it.
inline const QString RichTextLinkColor = QStringLiteral("#debc60");
inline const QString VerificationTextButtonColor = QStringLiteral("#FFDCBC60");
inline const QString VerificationTitleColor = QStringLiteral("#222224");
inline const QString VerificationDescriptionColor = QStringLiteral("#5C5D61");

}  // namespace OstrelSdkQtView
