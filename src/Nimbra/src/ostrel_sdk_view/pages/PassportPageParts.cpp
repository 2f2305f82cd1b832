/*
 * Shared building blocks for the sign-in pages: styled fields and buttons, the logo, the corner
 * buttons and the rows at the foot of a form. The functions keep no state; each one takes the page
 * as parent and returns what it made, and the caller stores the pointers and connects the signals.
 * Layout rows are managed by Qt, while corner buttons are placed by coordinates, so a page has to
 * place the right-hand ones again when its width changes.
 */
#include "ostrel_sdk_view/pages/PassportPageParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {
namespace PageParts {

void styleField(LineEdit* field, const QString& placeholder) {
    field->borderRadius = 8;
    field->borderColor = LineEditBorderColor;
    field->focusBorderColor = LineEditFocusBorderColor;
    field->backgroundColor = LineEditBackgroundColor;
    field->textColor = LineEditTextColor;
    field->fontSize = 14;
    // The lines above only write members, so the refresh has to come after the last of them for
    // the new look to be applied.
    field->refreshStyle();
    field->setFixedSize(368, 44);
    field->setPlaceholderText(placeholder);
}

QPushButton* textButton(const QString& text, const QString& color, int fontSize, QWidget* parent) {
    // Transparent colours and a zero border leave only the text visible, so the button reads as a
    // link.
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(none, none, none, none);
    builder.setBorderColors(none, none, none, none);
    builder.setBorderWidth(0);
    builder.setTextColors(color, QString(), QString(), QString(), QString());
    builder.setFontSize(fontSize);
    builder.setFontWeight(400);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    return button;
}

QPushButton* iconButton(const QSize& size, const QString& normal, const QString& hover, const QString& pressed,
                        QWidget* parent) {
    WidgetBuilders::IconButtonBuilder builder;
    builder.setFixedSize(size);
    // Five states are served by three images: the third and fourth share the pressed image and the
    // fifth falls back to the normal one.
    builder.setIconImages(normal, hover, pressed, pressed, normal);
    return builder.build(parent);
}

PassportPushButton* primaryButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new PassportPushButton(parent);
    button->setClickGuard(true, 777);
    button->setObjectName(objectName);
    WidgetBuilders::PushButtonBuilder primary;
    primary.setFixedSize(QSize(368, 44));
    primary.setRadii(8, 8, 8, 8);
    primary.setBorderColors(PrimaryButtonBorderColor, QString(), QString(), QString());
    primary.setBackgroundColors(PrimaryButtonBackgroundColor, QString(), QString(), QString());
    primary.setTextColors(PrimaryButtonTextColor, QString(), QString(), QString(), QString());
    primary.setFontSize(16);
    primary.setFontWeight(400);
    // The look is applied to a button made beforehand, which lets the result be a
    // PassportPushButton with its click guard.
    primary.applyTo(button, objectName);
    button->setText(text);
    return button;
}

QLabel* plainLabel(int fontSize, const QString& color, QWidget* parent) {
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* label = builder.build(parent);
    label->setWordWrap(false);
    return label;
}

QPushButton* backCorner(QWidget* page) {
    QPushButton* button =
        iconButton(QSize(24, 24), BackButtonImage, BackButtonHoverImage, BackButtonPressedImage, page);
    button->move(kCornerMargin, kCornerMargin);
    return button;
}

QPushButton* questionCorner(QWidget* page) {
    QPushButton* button = iconButton(QSize(24, 24), QuestionButtonImage, QuestionButtonHoverImage,
                                     QuestionButtonPressedImage, page);
    // Uses the page's width at this moment, so the page needs its size before the call.
    toTopRight(button, page->width());
    return button;
}

void toTopRight(QPushButton* button, int pageWidth) {
    // The margin is counted from the button's right edge, so the button must already have its
    // final width. For a page 448 wide and a button 24 wide, x is 424 - kCornerMargin.
    button->move(pageWidth - button->width() - kCornerMargin, kCornerMargin);
}

QLabel* logo(QWidget* page) {
    auto* label = new QLabel(page);
    label->setFixedSize(115, 40);
    // The picture is stretched to the label's 115 by 40 whatever its own size, so an image of
    // other proportions would be distorted.
    label->setScaledContents(true);
    label->setPixmap(QPixmap(PassportLogoImage));
    return label;
}

// Appends the agreement box, the main button and the row of sign-in methods to the caller's
// layout, in that order from top to bottom. The agreement and the button are parented to the page,
// and addLayout hands the row to the outer layout.
SignInRows addSignInRows(QVBoxLayout* layout, const QString& methodText, const QString& methodIcon,
                         QWidget* page) {
    auto* agreement = new PassportAgreeProtocolCheckBox(page);
    layout->addWidget(agreement);
    layout->addSpacing(24);

    PassportPushButton* enterGame =
        primaryButton(QStringLiteral("EnterGameButton"), QStringLiteral("进入游戏"), page);
    layout->addWidget(enterGame);
    layout->addSpacing(24);

    auto* methods = new QHBoxLayout();
    methods->setSpacing(34);
    methods->setContentsMargins(0, 0, 0, 0);
    QPushButton* firstMethod = textButton(methodText, LoginMethodButtonTextColor, 14, page);
    firstMethod->setIcon(QIcon(methodIcon));
    firstMethod->setIconSize(QSize(20, 20));
    // Equal stretches before and after the button keep it centred, and still centre the group once
    // addSignInMethod has put more between them.
    methods->addStretch();
    methods->addWidget(firstMethod);
    methods->addStretch();
    layout->addLayout(methods);
    // Callers unpack this by position, so a change of order here must be repeated in each
    // std::tie.
    return {agreement, enterGame, methods, firstMethod};
}

QPushButton* addSignInMethod(QHBoxLayout* methods, QWidget* after, const QString& text, const QString& icon,
                             QWidget* page) {
    QPushButton* button = textButton(text, LoginMethodButtonTextColor, 14, page);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(20, 20));
    auto* splitLine = new QFrame(page);
    splitLine->setObjectName(QStringLiteral("SplitLine"));
    splitLine->setFixedSize(1, 12);
    // The selector names the object, so the rule colours only this frame and not other frames.
    splitLine->setStyleSheet(QStringLiteral("QFrame#SplitLine{background-color:#E4E5EB;}"));
    // In a fresh row the stretch is item 0, the first method 1 and the closing stretch 2. With the
    // first method as after, at is 1, the line goes to 2, the button to 3, and the closing stretch
    // moves to 4. If after is not in the row, indexOf gives -1 and the pair lands at the front.
    const int at = methods->indexOf(after);
    methods->insertWidget(at + 1, splitLine);
    methods->insertWidget(at + 2, button);
    return button;
}

// Takes the address of the caller's pointer so it can fill it on first use; that pointer must
// start as null. The result says whether the button was made in this call, which is the caller's
// cue to connect it. Hiding keeps the button for the next show, and hiding before it exists does
// nothing.
bool showQRCorner(QPushButton** button, bool visible, QWidget* page) {
    bool made = false;
    if (visible) {
        if (*button == nullptr) {
            *button = iconButton(QSize(32, 32), QRLoginButtonImage, QRLoginButtonHoverImage,
                                 QRLoginButtonPressedImage, page);
            made = true;
        }
        (*button)->show();
        (*button)->move(kCornerMargin, kCornerMargin);
    } else if (*button != nullptr) {
        (*button)->hide();
    }
    return made;
}

// closeButton must exist, as toTopRight reads its width; only the QR button may be null.
void placeSignInCorners(QPushButton* closeButton, QPushButton* qrButton, int pageWidth) {
    toTopRight(closeButton, pageWidth);
    if (qrButton != nullptr) {
        qrButton->move(kCornerMargin, kCornerMargin);
    }
}

}  // namespace PageParts
}  // namespace OstrelSdkQtView
