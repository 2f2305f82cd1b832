/*
 * Builds the three cashier pages: product and QR code, payment succeeded, and load failed. The
 * pages hold no payment logic; setters put texts in and signals carry clicks out to the dialog
 * that owns them. Pay options are added at run time to an exclusive button group, whose ids travel
 * with the signals. The QR area is a separate widget that the information page switches between
 * loading, code and refresh.
 */
#include "ostrel_sdk_view/pages/OstrelSDKPaymentPages.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"

namespace OstrelSdkQtView {

namespace {

QLabel* label(QWidget* parent, const QString& color, int fontSize, Qt::Alignment alignment,
              const QString& text = QString()) {
    QLabel* made = WidgetBuilders::plainLabelBuilder(fontSize, color, alignment).build(parent);
    made->setText(text);
    return made;
}

QLabel* picture(QWidget* parent, const QString& path, const QSize& size) {
    auto* made = new QLabel(parent);
    made->setFixedSize(size);
    // The image is stretched to the given size whatever its proportions, so the size should match
    // the picture's ratio.
    made->setScaledContents(true);
    made->setPixmap(QPixmap(path));
    return made;
}

QPushButton* textButton(QWidget* parent, const QString& text) {
    const QString none = QStringLiteral("transparent");
    QPushButton* made = WidgetBuilders::PushButtonBuilder()
                            .setBackgroundColors(none, none, none, none)
                            .setBorderColors(none, none, none, none)
                            .setTextColors(TextButtonColor, QString(), QString(), QString(), QString())
                            .setFontSize(16)
                            .setFontWeight(400)
                            .build(parent);
    made->setText(text);
    return made;
}

QVBoxLayout* pageLayout(QWidget* page, int left, int top, int right, int bottom) {
    // Passing the page installs the layout on it, so the page must not have one yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(left, top, right, bottom);
    // With no automatic spacing, the gaps between rows come only from the addSpacing() calls.
    layout->setSpacing(0);
    return layout;
}

}  // namespace

OstrelSDKPayOptionButton::OstrelSDKPayOptionButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("OstrelSDKPayOptionButton"));
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    icon = new QLabel(this);
    icon->setScaledContents(true);
    name = new QLabel(this);
    name->setObjectName(QStringLiteral("OptionName"));
    name->setAlignment(Qt::AlignCenter);
    badge = new QLabel(this);
    badge->setScaledContents(true);
    // A hidden badge takes no width, but the 4-pixel gap before it stays. The stretches at both
    // ends keep the content centred.
    badge->hide();
    layout->addStretch();
    layout->addWidget(icon);
    layout->addSpacing(6);
    layout->addWidget(name);
    layout->addSpacing(4);
    layout->addWidget(badge);
    layout->addStretch();
    // The name is a child label with its own style, so its colour has to follow the checked state
    // here.
    connect(this, &QPushButton::toggled, this, [this] { restyleName(); });
}

void OstrelSDKPayOptionButton::setName(const QString& text) {
    name->setText(text);
    name->adjustSize();
    layout->update();
}

void OstrelSDKPayOptionButton::setIcon(const QString& path, const QSize& size) {
    icon->setFixedSize(size);
    icon->setPixmap(QPixmap(path));
}

void OstrelSDKPayOptionButton::setBadge(const QString& path, const QSize& size) {
    // An empty path removes the badge.
    if (path.isEmpty()) {
        badge->hide();
        return;
    }
    badge->setFixedSize(size);
    badge->setPixmap(QPixmap(path));
    badge->show();
}

void OstrelSDKPayOptionButton::setTextColors(const QString& normal, const QString& checked, int fontSize) {
    normalColor = normal;
    checkedColor = checked;
    nameFontSize = fontSize;
    // Applied at once, since no toggle may follow.
    restyleName();
}

void OstrelSDKPayOptionButton::restyleName() {
    WidgetBuilders::plainLabelBuilder(nameFontSize, isChecked() ? checkedColor : normalColor, Qt::AlignCenter)
        .applyTo(name, QStringLiteral("OptionName"));
}

OstrelSDKPaymentInformationWidget::OstrelSDKPaymentInformationWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 392);
    mainLayout = pageLayout(this, 40, 24, 40, 32);
    title = label(this, PaymentTitleColor, 16, Qt::AlignCenter);
    mainLayout->addWidget(title);
    mainLayout->addSpacing(32);
    auto* priceRow = new QHBoxLayout();
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->setSpacing(0);
    product = label(this, PaymentSubtitleColor, 14, Qt::AlignLeft | Qt::AlignVCenter);
    currency = label(this, PaymentPriceColor, 14, Qt::AlignCenter);
    amount = label(this, PaymentPriceColor, 20, Qt::AlignCenter);
    amount->setFixedHeight(28);
    // The product name takes the spare width and pushes currency and amount to the right edge.
    priceRow->addWidget(product, 1);
    priceRow->addWidget(currency);
    priceRow->addWidget(amount);
    mainLayout->addLayout(priceRow);
    mainLayout->addSpacing(16);
    tips = label(this, PaymentNoteColor, 12, Qt::AlignLeft | Qt::AlignVCenter);
    mainLayout->addWidget(tips);
    mainLayout->addSpacing(16);
    // Stays empty until addPayOption() is called; the row keeps its place between the tips and the
    // QR code.
    optionRow = new QHBoxLayout();
    mainLayout->addLayout(optionRow);
    mainLayout->addSpacing(24);
    qr = new QRCodeWidget(this);
    // Each setting is assigned before init() is called; keep new ones above that call too.
    qr->borderColor = PaymentQRCodeBorderColor;
    qr->borderRadius = 12;
    qr->spinnerImage = PaymentQRCodeLoadingImage;
    qr->refreshImage = PaymentQRCodeRefreshImage;
    qr->refreshHoverImage = PaymentQRCodeRefreshHoverImage;
    qr->refreshPressedImage = PaymentQRCodeRefreshPressedImage;
    qr->spinnerSize = QSize(34, 34);
    qr->contentSize = QSize(120, 120);
    qr->codeSize = QSize(100, 100);
    qr->init();
    mainLayout->addWidget(qr, 0, Qt::AlignHCenter);
    mainLayout->addSpacing(12);
    hint = label(this, PaymentQRCodeHintColor, 12, Qt::AlignCenter);
    mainLayout->addWidget(hint);
    mainLayout->addStretch();
    group = new QButtonGroup(this);
    // Checking one option unchecks the other, so a switch raises two toggles.
    group->setExclusive(true);
    // Toggles are reported for changes made in code as well as for clicks, so checkPayOption() can
    // emit clickedPayOption too. In Qt 5 the signal is overloaded, hence the explicit choice of
    // the button version.
    connect(group, QOverload<QAbstractButton*, bool>::of(&QButtonGroup::buttonToggled), this,
            &OstrelSDKPaymentInformationWidget::buttonToggled_slot);
    connect(qr, &QRCodeWidget::clickedRefresh, this, &OstrelSDKPaymentInformationWidget::clickedRefreshQRCode);
}

void OstrelSDKPaymentInformationWidget::addPayOption(const QString& name, const QString& iconPath, bool recommended,
                                                     int id) {
    // Created without a parent; adding it to the row, which belongs to this page's layout, makes
    // the page its parent.
    auto* button = new OstrelSDKPayOptionButton();
    const QString background = recommended ? PayOptionRecommendedBackgroundColor : PayOptionBackgroundColor;
    // The recommended option is told apart by its badge and background and has no visible border
    // until it is hovered, pressed or checked.
    const QString border = recommended ? QStringLiteral("transparent") : PayOptionBorderColor;
    if (recommended) {
        button->setBadge(PayOptionRecommendImage, QSize(29, 18));
    }
    // Two options fit in one row: 448 less the two 40-pixel margins leaves 368, and 2 x 172 = 344
    // leaves 24 for the gap. A third of this width would not fit.
    WidgetBuilders::PushButtonBuilder()
        .setBackgroundColors(background, background, PayOptionPressedBackgroundColor, PayOptionPressedBackgroundColor)
        .setBorderColors(border, PayOptionActiveBorderColor, PayOptionActiveBorderColor, PayOptionActiveBorderColor)
        .setBorderWidth(1)
        .setRadius(8)
        .setFixedSize(QSize(172, 36))
        .setCheckable(true)
        .applyTo(button, QStringLiteral("OstrelSDKPayOptionButton"));
    button->setTextColors(PayOptionSecondaryTextColor, PayOptionTextColor, 14);
    button->setIcon(iconPath, QSize(20, 20));
    button->setName(name);
    optionRow->addWidget(button, 0, Qt::AlignCenter);
    // The id must not be negative: QButtonGroup takes -1 as a request to assign one itself and
    // also returns it for "no button".
    group->addButton(button, id);
}

void OstrelSDKPaymentInformationWidget::setTitle(const QString& text) { title->setText(text); }
void OstrelSDKPaymentInformationWidget::setProductName(const QString& text) {
    // An empty name still leaves the prefix on the page.
    product->setText(QStringLiteral("商品：%1").arg(text));
}
void OstrelSDKPaymentInformationWidget::setCurrencySymbol(const QString& text) { currency->setText(text); }
void OstrelSDKPaymentInformationWidget::setAmount(const QString& text) { amount->setText(text); }
void OstrelSDKPaymentInformationWidget::setTips(const QString& text) { tips->setText(text); }
void OstrelSDKPaymentInformationWidget::setHint(const QString& text) { hint->setText(text); }

void OstrelSDKPaymentInformationWidget::checkPayOption(int id) {
    // An unknown id keeps the current choice. If option 0 is checked, checkPayOption(1) emits
    // clickedPayOption(1); a second call with 1 emits nothing, because the state no longer
    // changes.
    if (QAbstractButton* button = group->button(id)) {
        button->setChecked(true);
    }
}

int OstrelSDKPaymentInformationWidget::checkedPayOption() const {
    // -1 while no option is checked.
    return group->checkedId();
}

void OstrelSDKPaymentInformationWidget::buttonToggled_slot(QAbstractButton* bt, bool checked) {
    // Going from option 0 to 1 toggles both buttons; only the one now checked is reported, so
    // listeners get a single signal with 1.
    if (checked) {
        emit clickedPayOption(group->id(bt));
    }
}

void OstrelSDKPaymentInformationWidget::showQrLoading() { qr->showLoading(); }
void OstrelSDKPaymentInformationWidget::loadQrCode(const QString& text) { qr->loadQRCode(text); }

void OstrelSDKPaymentInformationWidget::showQrExpired(const QString& text) {
    qr->showRefresh();
    // Overwrites the payment hint, which returns only with the next setHint().
    hint->setText(text);
}

void OstrelSDKPaymentInformationWidget::showQrFailed(const QString& text) {
    // While the spinner runs, a code made from a fixed text takes its place before the refresh
    // state is set; it holds no payment address. A code that is already loaded is left alone.
    if (qr->isLoading()) {
        qr->loadQRCode(QStringLiteral("failedTips"));
    }
    hint->setText(text);
    qr->showRefresh();
}

OstrelSDKPaySucceedWidget::OstrelSDKPaySucceedWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 385);
    // Of the 385 pixels, 299 remain inside the margins. Gaps and picture use 64 + 48 + 24 + 8 + 50
    // = 194, which leaves 105 for the title, two texts and the button; longer gaps must fit in
    // that.
    QVBoxLayout* layout = pageLayout(this, 40, 32, 40, 54);
    title = label(this, PaymentTitleColor, 16, Qt::AlignCenter);
    // This text and the two below are defaults that stay until a setter replaces them; the title
    // starts empty.
    result = label(this, PaySucceedTitleColor, 16, Qt::AlignCenter, QStringLiteral("支付成功"));
    tips = label(this, PaySucceedTipsColor, 14, Qt::AlignCenter, QStringLiteral("请在游戏内查收商品"));
    button = textButton(this, QStringLiteral("返回游戏"));
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addSpacing(64);
    layout->addWidget(picture(this, PaySucceedImage, QSize(48, 48)), 0, Qt::AlignCenter);
    layout->addSpacing(24);
    layout->addWidget(result, 0, Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(tips, 0, Qt::AlignCenter);
    layout->addSpacing(50);
    layout->addWidget(button, 0, Qt::AlignCenter);
    // Signal to signal: the page only forwards the click, and the dialog decides what it means.
    connect(button, &QPushButton::clicked, this, &OstrelSDKPaySucceedWidget::clickedBackToGame);
}

void OstrelSDKPaySucceedWidget::setTitle(const QString& text) { title->setText(text); }
void OstrelSDKPaySucceedWidget::setResult(const QString& text) { result->setText(text); }
void OstrelSDKPaySucceedWidget::setTips(const QString& text) { tips->setText(text); }
void OstrelSDKPaySucceedWidget::setButtonText(const QString& text) { button->setText(text); }

OstrelSDKPaymentLoadFailedWidget::OstrelSDKPaymentLoadFailedWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 385);
    // The logo takes the title's place here: 40 + 60 + 48 + 24 + 8 + 50 = 230 of the 299 inner
    // pixels, leaving 69 for two texts and the button.
    QVBoxLayout* layout = pageLayout(this, 40, 32, 40, 54);
    // The default texts make the page complete without any setter call.
    message = label(this, PaymentFailedTitleColor, 16, Qt::AlignCenter, QStringLiteral("加载失败"));
    tips = label(this, PaymentFailedTipsColor, 14, Qt::AlignCenter, QStringLiteral("请检查网络状态或刷新重试"));
    button = textButton(this, QStringLiteral("刷新"));
    layout->addWidget(picture(this, PassportLogoImage, QSize(115, 40)), 0, Qt::AlignCenter);
    layout->addSpacing(60);
    layout->addWidget(picture(this, PaymentFailedImage, QSize(60, 48)), 0, Qt::AlignCenter);
    layout->addSpacing(24);
    layout->addWidget(message, 0, Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(tips, 0, Qt::AlignCenter);
    layout->addSpacing(50);
    layout->addWidget(button, 0, Qt::AlignCenter);
    // The pay controller handles this with the same slot as a click on the QR code's refresh, so
    // both request a new code.
    connect(button, &QPushButton::clicked, this, &OstrelSDKPaymentLoadFailedWidget::clickedRefresh);
}

void OstrelSDKPaymentLoadFailedWidget::setMessage(const QString& text) { message->setText(text); }
void OstrelSDKPaymentLoadFailedWidget::setTips(const QString& text) { tips->setText(text); }
void OstrelSDKPaymentLoadFailedWidget::setButtonText(const QString& text) { button->setText(text); }

}  // namespace OstrelSdkQtView
