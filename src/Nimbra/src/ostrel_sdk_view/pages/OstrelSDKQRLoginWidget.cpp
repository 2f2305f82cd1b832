/*
 * Builds the QR sign-in window: a fixed-size frame holding three pages of which setPage() shows
 * one, with the logo and two buttons floating above them. The first page shows the code with
 * either the app row or a hint below it; the other two share a base that stacks an icon, two texts
 * and a button. Clicks travel upwards as signals, and the window merges a refresh, a retry and a
 * change of account into the same refresh signal. Changing the texts does not change the visible
 * page, so callers choose that separately.
 */
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/OstrelSDKTooltip.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

namespace {

QLabel* centredLabel(int fontSize, const QString& color, QWidget* parent) {
    WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignCenter);
    return builder.build(parent);
}

}  // namespace

OstrelSDKQRLoginInformationWidget::OstrelSDKQRLoginInformationWidget(QWidget* parent) : PassportBaseWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Leaves room for the logo, which the window places over this page from y 32 to 72.
    layout->addSpacing(120);

    qrCodeWidget = new QRCodeWidget(this);
    qrCodeWidget->borderColor = QRLoginQRCodeBorderColor;
    qrCodeWidget->borderRadius = 12;
    qrCodeWidget->spinnerImage = QRLoginQRCodeLoadingImage;
    qrCodeWidget->refreshImage = QRLoginQRCodeRefreshImage;
    qrCodeWidget->refreshHoverImage = QRLoginQRCodeRefreshHoverImage;
    qrCodeWidget->refreshPressedImage = QRLoginQRCodeRefreshPressedImage;
    qrCodeWidget->contentSize = QSize(144, 144);
    qrCodeWidget->codeSize = QSize(117, 117);
    qrCodeWidget->spinnerSize = QSize(40, 40);
    // Called once the colours, images and sizes above are assigned; put further settings before
    // it.
    qrCodeWidget->init();
    // The stretch factor of 1 gives spare height to the code area and not to the rows below.
    layout->addWidget(qrCodeWidget, 1, Qt::AlignHCenter);
    connect(qrCodeWidget, &QRCodeWidget::clickedRefresh, this,
            &OstrelSDKQRLoginInformationWidget::clickedRefreshQRCode);
    layout->addSpacing(32);

    appRow = new QWidget(this);
    appRow->setMaximumHeight(24);
    auto* rowLayout = new QHBoxLayout(appRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    appsTitleLabel = centredLabel(14, QRLoginInformationColor, appRow);
    // The icons have a layout of their own so that clearApps() can empty it without removing the
    // title.
    appsLayout = new QHBoxLayout();
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsLayout->setSpacing(8);
    // Together with the stretch at the end, this keeps the title and icons centred for any number
    // of apps.
    rowLayout->addStretch();
    rowLayout->addWidget(appsTitleLabel);
    rowLayout->addSpacing(8);
    rowLayout->addLayout(appsLayout);
    rowLayout->addStretch();
    layout->addWidget(appRow);

    tipLabel = centredLabel(12, QRLoginHintColor, this);
    // The hint and the app row take turns in the same place; the page starts with the row.
    tipLabel->hide();
    layout->addWidget(tipLabel);
    layout->addSpacing(38);
}

void OstrelSDKQRLoginInformationWidget::showLoading() {
    qrCodeWidget->showLoading();
}

void OstrelSDKQRLoginInformationWidget::loadQRCode(const QString& text) {
    qrCodeWidget->loadQRCode(text);
}

void OstrelSDKQRLoginInformationWidget::showAppRow() {
    tipLabel->hide();
    appRow->show();
}

void OstrelSDKQRLoginInformationWidget::showExpired(const QString& text) {
    // A hidden widget takes no room in a layout, so the hint moves up into the row's place.
    appRow->hide();
    tipLabel->show();
    qrCodeWidget->showRefresh();
    tipLabel->setText(text);
}

void OstrelSDKQRLoginInformationWidget::setAppsTitle(const QString& text) {
    appsTitleLabel->setText(text);
}

// Adds one icon at the end of the row, with the name shown in a tooltip. The label is filed under
// appKey so that setAppIcon() can swap its picture later.
void OstrelSDKQRLoginInformationWidget::addApp(const QString& name, const QString& iconPath, const QString& appKey) {
    QLabel* icon = centredLabel(14, QRLoginInformationColor, appRow);
    icon->setFixedSize(24, 24);
    // Fits a larger pixmap into the 24 x 24 label, such as the 48 x 48 one decoded for a pixel
    // ratio of 2.
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap(iconPath));
    // Created with the page, not the icon, as its parent, so deleting the icon does not remove it;
    // the list lets clearApps() do so.
    auto* tooltip = new OstrelSDKTooltip(this);
    tooltip->setTarget(icon);
    tooltip->setText(name);
    tooltip->hide();
    appTooltips.append(tooltip);
    appLabels.insert(appKey, icon);
    appsLayout->addWidget(icon);
}

void OstrelSDKQRLoginInformationWidget::setAppIcon(const QString& appKey, const QPixmap& pixmap) {
    // An unknown key gives null, so an icon whose decoding ends after the row was cleared is
    // dropped.
    if (QLabel* icon = appLabels.value(appKey)) {
        icon->setPixmap(pixmap);
    }
}

void OstrelSDKQRLoginInformationWidget::clearApps() {
    // takeAt() returns null once the layout is empty, which ends the loop. It hands over the
    // layout item but not the widget inside, so the two are deleted separately.
    while (QLayoutItem* item = appsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop, so hiding makes the icon disappear at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (OstrelSDKTooltip* tooltip : appTooltips) {
        tooltip->hide();
        tooltip->deleteLater();
    }
    // Both containers still point to objects about to be deleted, so they are emptied before
    // anyone can look one up.
    appTooltips.clear();
    appLabels.clear();
}

// The code area is not touched here; it keeps its last state until showLoading(), loadQRCode() or
// showExpired() is called.
void OstrelSDKQRLoginInformationWidget::reset() {
    clearApps();
    showAppRow();
}

// Lays out what both notice pages share. The button is left unconnected because each derived page
// forwards its click as a different signal.
OstrelSDKQRLoginNoticeBase::OstrelSDKQRLoginNoticeBase(QWidget* parent, const QSize& iconSize, const QString& icon,
                                                       int buttonGap)
    : PassportBaseWidget(parent) {
    setBorderRadius(12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(iconSize);
    iconLabel->setScaledContents(true);
    iconLabel->setPixmap(QPixmap(icon));
    titleLabel = centredLabel(16, QRLoginFailedTitleColor, this);
    tipLabel = centredLabel(14, QRLoginFailedTipsColor, this);
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder builder;
    // Transparent in all four states, so the button looks like plain clickable text.
    builder.setBackgroundColors(none, none, none, none);
    builder.setBorderColors(none, none, none, none);
    builder.setBorderWidth(0);
    builder.setTextColors(TextButtonColor, QString(), QString(), QString(), TextButtonDisabledColor);
    builder.setFontSize(16);
    builder.setFontWeight(400);
    actionButton = builder.build(this);
    actionButton->setCursor(Qt::PointingHandCursor);
    layout->addSpacing(132);
    layout->addWidget(iconLabel, 0, Qt::AlignCenter);
    layout->addSpacing(24);
    layout->addWidget(titleLabel, 0, Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(tipLabel, 0, Qt::AlignCenter);
    layout->addSpacing(buttonGap);
    layout->addWidget(actionButton, 0, Qt::AlignCenter);
}

void OstrelSDKQRLoginNoticeBase::setTitle(const QString& text) {
    titleLabel->setText(text);
}

void OstrelSDKQRLoginNoticeBase::setTip(const QString& text) {
    tipLabel->setText(text);
}

void OstrelSDKQRLoginNoticeBase::setButtonText(const QString& text) {
    actionButton->setText(text);
}

OstrelSDKQRLoginLoadFailedWidget::OstrelSDKQRLoginLoadFailedWidget(QWidget* parent)
    : OstrelSDKQRLoginNoticeBase(parent, QSize(60, 48), QRLoginFailedImage, 50) {
    // layout() returns a QLayout, which has no addSpacing(); the cast holds because the base
    // constructor has just installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->addSpacing(27);
    setTitle(QStringLiteral("加载失败"));
    setTip(QStringLiteral("请检查网络状态或刷新重试"));
    setButtonText(QStringLiteral("刷新"));
    connect(actionButton, &QPushButton::clicked, this, &OstrelSDKQRLoginLoadFailedWidget::clickedRefresh);
}

OstrelSDKQRLoginSucceedWidget::OstrelSDKQRLoginSucceedWidget(QWidget* parent)
    : OstrelSDKQRLoginNoticeBase(parent, QSize(48, 48), QRLoginSucceedImage, 48) {
    reset();
    connect(actionButton, &QPushButton::clicked, this, &OstrelSDKQRLoginSucceedWidget::clickedSwitchAccount);
}

// A disabled button emits no click, so the account cannot be switched while sign-in is under way.
void OstrelSDKQRLoginSucceedWidget::setButtonEnabled(bool enabled) {
    actionButton->setEnabled(enabled);
}

// Also used by the constructor, so a new page and a reused one start with the same texts and an
// enabled button.
void OstrelSDKQRLoginSucceedWidget::reset() {
    setButtonEnabled(true);
    setButtonText(QStringLiteral("切换账号"));
    setTitle(QStringLiteral("扫码成功"));
    setTip(QStringLiteral("请在手机上点击【确认登录】"));
}

OstrelSDKQRLoginWidget::OstrelSDKQRLoginWidget(QWidget* parent) : PassportBaseWidget(parent) {
    initUI();
}

void OstrelSDKQRLoginWidget::initUI() {
    // The page pointer doubles as the sign that the window is built; a second pass would create
    // every child again.
    if (informationPage != nullptr) {
        return;
    }
    setFixedSize(448, 358);
    setBorderRadius(12);
    auto* layout = new QVBoxLayout(this);
    // The side margins leave the pages 448 - 20 = 428 pixels of width.
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    // The two buttons and the logo stay out of the layout; placeButtons() positions them by hand.
    switchLoginButton = PageParts::iconButton(QSize(32, 32), QRLoginBackButtonImage, QRLoginBackButtonHoverImage,
                                              QRLoginBackButtonPressedImage, this);
    closeButton = PageParts::iconButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage,
                                        CloseButtonPressedImage, this);
    logoLabel = new QLabel(this);
    logoLabel->setFixedSize(115, 40);
    logoLabel->setScaledContents(true);
    logoLabel->setPixmap(QPixmap(PassportLogoImage));
    switchLoginButton->show();
    closeButton->show();
    informationPage = new OstrelSDKQRLoginInformationWidget(this);
    loadFailedPage = new OstrelSDKQRLoginLoadFailedWidget(this);
    succeedPage = new OstrelSDKQRLoginSucceedWidget(this);
    // This order defines the numbers setPage() takes: 1 for the code, 2 for the failed load, 3 for
    // the scan notice.
    pages = {informationPage, loadFailedPage, succeedPage};
    for (QWidget* page : pages) {
        layout->addWidget(page);
        // All start hidden, so nothing but the frame, logo and buttons is seen until setPage() is
        // called.
        page->hide();
    }
    connect(switchLoginButton, &QPushButton::clicked, this, &OstrelSDKQRLoginWidget::clickedSwitchLogin);
    connect(closeButton, &QPushButton::clicked, this, &OstrelSDKQRLoginWidget::clickedClose);
    connect(this, &PassportBaseWidget::triggerResize, this, [this] { placeButtons(); });
    connect(this, &PassportBaseWidget::triggerShow, this, [this] { placeButtons(); });
    connect(informationPage, &OstrelSDKQRLoginInformationWidget::clickedRefreshQRCode, this,
            &OstrelSDKQRLoginWidget::clickedRefreshQRCode);
    connect(loadFailedPage, &OstrelSDKQRLoginLoadFailedWidget::clickedRefresh, this,
            &OstrelSDKQRLoginWidget::clickedRefreshQRCode);
    // Changing the account means scanning a new code, so it raises the same signal as a refresh.
    connect(succeedPage, &OstrelSDKQRLoginSucceedWidget::clickedSwitchAccount, this,
            &OstrelSDKQRLoginWidget::clickedRefreshQRCode);
    placeButtons();
}

void OstrelSDKQRLoginWidget::setPage(int index) {
    // Pages count from 1. With three pages, 0 or 4 is ignored and the current page stays.
    if (index < 1 || index > pages.size()) {
        return;
    }
    for (int i = 0; i < pages.size(); ++i) {
        pages[i]->setVisible(i == index - 1);
    }
    placeButtons();
}

// The failed-load page is left out, and the visible page does not change, so callers follow this
// with setPage().
void OstrelSDKQRLoginWidget::reset() {
    informationPage->reset();
    succeedPage->reset();
}

void OstrelSDKQRLoginWidget::placeButtons() {
    switchLoginButton->move(12, 12);
    // At a width of 448 the logo starts at (448 - 115) / 2 = 166, rounded down, and the close
    // button at 448 - 24 - 12 = 412.
    logoLabel->move((width() - logoLabel->width()) / 2, 32);
    closeButton->move(width() - closeButton->width() - 12, 12);
    // The pages are created after these widgets and would otherwise lie above them, covering them
    // and taking their clicks.
    switchLoginButton->raise();
    logoLabel->raise();
    closeButton->raise();
}

}  // namespace OstrelSdkQtView
