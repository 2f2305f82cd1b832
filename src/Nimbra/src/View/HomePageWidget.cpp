/*
 * Builds the launcher page as stacked layers and switches them on and off. The background picture
 * carries a translucent mask, and the mask carries the content panel with the icons, wallet board
 * and start button; the login prompt, launch screen and loading label are direct children of the
 * page and lie over these. The constructor ends with the launch screen on top and content and
 * prompt hidden. Some widgets are made on first use, so their pointers can be null. eventFilter
 * calls fitToPage on a resize to keep the page-sized layers in step.
 */
#include "View/HomePageWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Utils/ImageLoader.h"
#include "View/HomePageWalletBoard.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/AnimationButton.h"
#include "Widgets/ImageLabel.h"

namespace {

// The starting size of the page; fitToPage works from the actual size afterwards.
constexpr int kPageWidth = 1080;
constexpr int kPageHeight = 620;

QPushButton* iconButton(QWidget* parent, const QSize& size, const QString& normal, const QString& hover,
                        const QString& pressed) {
    WidgetBuilders::IconButtonBuilder builder;
    // Checked shows the pressed picture, disabled the normal one.
    builder.setIconImages(normal, hover, pressed, pressed, normal).setFixedSize(size);
    return builder.build(parent);
}

ImageLabel* logoLabel(QWidget* parent, const QSize& size, const QString& path) {
    auto* label = new ImageLabel(parent);
    label->setFixedSize(size);
    ImageLoader::loadToLabel(label, path, 0, QSize(), Qt::IgnoreAspectRatio, Qt::transparent);
    return label;
}

}  // namespace

HomePageWidget::HomePageWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePageWidget"));
    resize(kPageWidth, kPageHeight);

    background = new ImageLabel(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(background, 5);

    maskedLayer = new QWidget(background);
    maskedLayer->setObjectName(QStringLiteral("MaskedLayer"));
    maskedLayer->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 0x33 is 51 of 255, a black veil of 20 percent over the background picture and
    // the logo beneath it.
    maskedLayer->setStyleSheet(QStringLiteral("QWidget#MaskedLayer{background-color:#33000000;}"));
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(0);
    backgroundLayout->addWidget(maskedLayer, 5);

    contentPanel = new QWidget(maskedLayer);
    contentPanel->setObjectName(QStringLiteral("HomeContentPanel"));
    auto* maskedLayout = new QVBoxLayout(maskedLayer);
    maskedLayout->setContentsMargins(0, 0, 0, 0);
    maskedLayout->setSpacing(0);
    maskedLayout->addWidget(contentPanel);

    // The icon row, right-aligned.
    feedback = iconButton(contentPanel, QSize(28, 28), QStringLiteral(":/images/home_feedback.png"),
                          QStringLiteral(":/images/home_feedback_hover.png"),
                          QStringLiteral(":/images/home_feedback_pressed.png"));
    // The holder is 2 px wider than the 28 px button inside it, so the red dot can stick out past
    // the button's right edge.
    announcementWidget = new QWidget(contentPanel);
    announcementWidget->setFixedSize(30, 28);
    announcement = new AnimationButton(announcementWidget);
    announcement->move(0, 0);
    redDot = new QWidget(announcementWidget);
    redDot->setObjectName(QStringLiteral("RedPointWidget"));
    redDot->setAttribute(Qt::WA_StyledBackground);
    redDot->setFixedSize(8, 8);
    redDot->setStyleSheet(
        QStringLiteral("QWidget#RedPointWidget{background: #F96149;border: 1px solid #FFFFFF;border-radius:4px;}"));
    redDot->hide();
    setting = iconButton(contentPanel, QSize(28, 28), QStringLiteral(":/images/icon_setting.png"),
                         QStringLiteral(":/images/icon_setting_hover.png"),
                         QStringLiteral(":/images/icon_setting_pressed.png"));
    logout = iconButton(contentPanel, QSize(28, 28), QStringLiteral(":/images/icon_logout.png"),
                        QStringLiteral(":/images/icon_logout_hover.png"),
                        QStringLiteral(":/images/icon_logout_pressed.png"));
    // This layout and inner below start without a parent; the addLayout calls hand over their
    // ownership.
    auto* iconRow = new QHBoxLayout();
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(28);
    iconRow->addStretch();
    iconRow->addWidget(feedback);
    iconRow->addWidget(announcementWidget);
    iconRow->addWidget(setting);
    iconRow->addWidget(logout);

    wallet = new HomePageWalletBoard(contentPanel);
    wallet->setFixedSize(324, 230);
    startGame = iconButton(contentPanel, QSize(165, 56), QStringLiteral(":/images/icon_start_game.png"),
                           QStringLiteral(":/images/icon_start_game_hover.png"),
                           QStringLiteral(":/images/icon_start_game_pressed.png"));

    auto* inner = new QVBoxLayout();
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 60, 0);
    // At the initial height of 620 px the column takes 116 + 28 + 20 + 230 + 40 + 56 = 490 px, and
    // the other 130 px go to the stretches below it.
    inner->addSpacing(116);
    inner->addLayout(iconRow);
    inner->addSpacing(20);
    inner->addWidget(wallet, 0, Qt::AlignRight);
    inner->addSpacing(40);
    inner->addWidget(startGame, 0, Qt::AlignRight);
    inner->addStretch();
    auto* panelLayout = new QVBoxLayout(contentPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addLayout(inner);
    panelLayout->addStretch();

    // The layer that asks the player to click anywhere to log in.
    loginViewButton = new QPushButton(this);
    loginViewButton->setObjectName(QStringLiteral("LoginViewButton"));
    loginViewButton->setFlat(true);
    loginViewButton->setFocusPolicy(Qt::NoFocus);
    loginViewButton->setStyleSheet(
        QStringLiteral("QPushButton#LoginViewButton{background-color:transparent;border:0px solid transparent;}"));
    auto* promptLayout = new QVBoxLayout(loginViewButton);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->setSpacing(0);
    auto* loginTips = new QLabel(QStringLiteral("点击任意地方登录"), loginViewButton);
    loginTips->setObjectName(QStringLiteral("LoginTipsLabel"));
    loginTips->setFixedSize(kPageWidth, 50);
    loginTips->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Clicks on the text strip must reach the button under it, so the label takes no mouse events.
    loginTips->setAttribute(Qt::WA_TransparentForMouseEvents);
    loginTips->setStyleSheet(QStringLiteral(
        "QLabel#LoginTipsLabel{background-color: qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 "
        "rgba(0, 0, 0, 0), stop:0.5 rgba(0, 0, 0, 120), stop:1 rgba(0, 0, 0, 0));font-size:14px;color:#FFFFFF;}"));
    promptLayout->addStretch();
    promptLayout->addWidget(loginTips);
    promptLayout->addSpacing(100);
    loginViewButton->hide();

    connect(feedback, &QPushButton::clicked, this, &HomePageWidget::clickedFeedback);
    connect(announcement, &QPushButton::clicked, this, &HomePageWidget::clickedNotification);
    connect(setting, &QPushButton::clicked, this, &HomePageWidget::clickedSetting);
    connect(logout, &QPushButton::clicked, this, &HomePageWidget::clickedLogout);
    connect(startGame, &QPushButton::clicked, this, &HomePageWidget::clickedStartGame);
    connect(loginViewButton, &QPushButton::clicked, this, &HomePageWidget::clickedLoginButton);
    connect(announcement, &AnimationButton::error, this, [this] { setAnnouncementIcon(true, QString()); });

    setAnnouncementIcon(true, QString());

    // The page filters its own events to see its resizes, and those of contentPanel because its
    // layout moves the announcement holder. The filters go in after the widgets exist, since
    // fitToPage uses background, maskedLayer and loginViewButton without null checks.
    installEventFilter(this);
    contentPanel->installEventFilter(this);

    // The launch screen is raised after the prompt, in setLaunchScreenVisible, and so ends up on
    // top.
    loginViewButton->raise();
    contentPanel->hide();
    setLaunchScreenVisible(true);
    fitToPage();
}

void HomePageWidget::resetWalletBoard() {
    wallet->reset();
}

// Affects the icons, wallet board, start button and announcement tips, which are inside
// contentPanel. The background, logo and notice line belong to outer layers and stay.
void HomePageWidget::setHomeContentVisible(bool visible) {
    contentPanel->setVisible(visible);
}

// The launch screen is built on the first show and then kept, so later calls only show, raise or
// hide it. Raising it covers the prompt and the loading label if they are visible.
void HomePageWidget::setLaunchScreenVisible(bool visible) {
    if (visible) {
        if (launchScreenWidget == nullptr) {
            buildLaunchScreen();
        }
        launchScreenWidget->show();
        launchScreenWidget->raise();
    } else if (launchScreenWidget != nullptr) {
        launchScreenWidget->hide();
    }
}

// Asks relative to the page, so the answer is still true while the window itself is not on screen.
bool HomePageWidget::isLaunchScreenVisible() const {
    return launchScreenWidget != nullptr && launchScreenWidget->isVisibleTo(this);
}

// The prompt goes to the top of the stack, above a launch screen that is still showing; of the
// two, the one raised last wins.
void HomePageWidget::setLoginPromptVisible(bool visible) {
    loginViewButton->setVisible(visible);
    loginViewButton->raise();
}

// Feedback is the leftmost icon of a right-aligned row, so hiding it leaves the other icons in
// place.
void HomePageWidget::setFeedbackButtonVisible(bool visible) {
    feedback->setVisible(visible);
}

// Hiding the holder lets the feedback icon move right to close the gap. The tips bubble is a child
// of contentPanel, not of the holder, so it is hidden separately through showAnnouncementTips.
void HomePageWidget::setAnnouncementButtonVisible(bool visible) {
    announcementWidget->setVisible(visible);
}

// With staticIcon set the path is ignored and a running animation is stopped. Both branches
// restyle the same button, so its click connection stays valid.
void HomePageWidget::setAnnouncementIcon(bool staticIcon, const QString& animationPath) {
    if (staticIcon) {
        WidgetBuilders::IconButtonBuilder builder;
        const QString normal = QStringLiteral(":/images/icon_notification.png");
        const QString pressed = QStringLiteral(":/images/icon_notification_pressed.png");
        builder.setIconImages(normal, QStringLiteral(":/images/icon_notification_hover.png"), pressed, pressed,
                              normal);
        builder.setFixedSize(QSize(28, 28));
        builder.applyTo(announcement, announcement->objectName());
        announcement->stopAnimation();
        return;
    }
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("#33FFFFFF"),
                                QStringLiteral("#33FFFFFF"), QString());
    builder.setFixedSize(QSize(28, 28)).setRadius(4).setPadding(0, 0, 0, 0);
    // The style has to be applied before the animation starts. If the start emits error during the
    // call, the connected handler runs this method again with the built-in icon, and styling done
    // afterwards would overwrite that icon.
    builder.applyTo(announcement, announcement->objectName());
    // A picture that cannot be played makes the button emit error, which brings the built-in icon back.
    announcement->startAnimation(animationPath);
}

void HomePageWidget::setAnnouncementRedDotVisible(bool visible) {
    redDot->setVisible(visible);
    if (visible) {
        // In the 30 px holder the 8 px dot goes to x = 22, and raising it keeps it above the
        // button.
        redDot->move(announcementWidget->width() - redDot->width(), 0);
        redDot->raise();
    }
}

// The label is made on the first call, even for an empty text, and reused afterwards. Being a
// child of contentPanel, it disappears with the home content.
void HomePageWidget::showAnnouncementTips(const QString& text, bool darkStyle) {
    if (tipsLabel == nullptr) {
        tipsLabel = new QLabel(contentPanel);
        tipsLabel->setObjectName(QStringLiteral("NotificationTipsLabel"));
        // The words come from the announcement service.
        tipsLabel->setTextFormat(Qt::PlainText);
        tipsLabel->setFixedHeight(22);
        tipsLabel->hide();
    }
    if (text.isEmpty()) {
        tipsLabel->hide();
        return;
    }
    const QString textColor = darkStyle ? QStringLiteral("#F4D8A8") : QStringLiteral("#FF393B40");
    const QString fill =
        darkStyle ? QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 rgba(45, 47, 50, "
                                   "219), stop:0.5 rgba(91, 91, 91, 219), stop:1 rgba(91, 91, 91, 219))")
                  : QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 rgba(255, 216, "
                                   "140, 255), stop:1 rgba(255, 232, 168, 255))");
    const QString border = darkStyle ? QStringLiteral("#42FFFFFF") : QStringLiteral("#70FFFFFF");
    WidgetBuilders::LabelBuilder builder;
    builder.setBackgroundColors(fill, fill, fill, fill).setBorderColors(border, border, border, border);
    builder.setTextColors(textColor, QString(), QString(), QString(), QString());
    builder.setFontSize(10).setPadding(8, 0, 8, 0).setBorderWidth(1).setRadii(11, 11, 2, 11);
    builder.applyTo(tipsLabel, tipsLabel->objectName());
    tipsLabel->setText(text);
    tipsLabel->show();
    // The width must match the new text before placing, because placeAnnouncementTips measures
    // leftwards from the holder by that width.
    tipsLabel->adjustSize();
    placeAnnouncementTips();
}

void HomePageWidget::placeAnnouncementTips() {
    if (tipsLabel == nullptr) {
        return;
    }
    // Its bottom-right corner overlaps the holder's top-left corner by 10 px across and 9 px down.
    const QPoint holder = announcementWidget->pos();
    tipsLabel->move(holder.x() - tipsLabel->width() + 10, holder.y() - tipsLabel->height() + 9);
}

// The label exists only while it is shown, so contentLoadingLabel() returns null at other times.
// Hiding it twice is harmless, and showing it again reuses the label and centres it anew.
void HomePageWidget::setContentLoadingVisible(bool visible) {
    if (!visible && contentLoading == nullptr) {
        return;
    }
    if (contentLoading == nullptr) {
        WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(
            12, QStringLiteral("#FFFFFFFF"), Qt::AlignLeft | Qt::AlignVCenter);
        contentLoading = builder.build(this);
        contentLoading->setText(QStringLiteral("内容加载中…"));
    }
    if (visible) {
        contentLoading->show();
        contentLoading->adjustSize();
        // On a 1080 x 620 page a label 80 px wide goes to (500, 576).
        contentLoading->move((width() - contentLoading->width()) / 2, height() - 44);
        contentLoading->raise();
        return;
    }
    contentLoading->hide();
    // The label is destroyed later by the event loop, so the pointer is cleared now; a show that
    // follows at once then builds a new label instead of using the dying one.
    contentLoading->deleteLater();
    contentLoading = nullptr;
}

// An empty text counts as hidden. The label is built on the first real text and kept; it sits on
// maskedLayer, so it can be seen while contentPanel is hidden.
void HomePageWidget::showBetaTip(bool visible, const QString& text) {
    if (!visible || text.isEmpty()) {
        if (betaTip != nullptr) {
            betaTip->hide();
        }
        return;
    }
    if (betaTip == nullptr) {
        const QString fill = QStringLiteral(
            "qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 rgba(2,2,2,88), stop:1 rgba(0, 0, 0, "
            "0));");
        WidgetBuilders::LabelBuilder builder;
        builder.setBackgroundColors(fill, fill, fill, fill);
        builder.setTextColors(QStringLiteral("#FFFFFFFF"), QString(), QString(), QString(), QString());
        builder.setFontSize(10).setPadding(10, 0, 115, 0).setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        betaTip = builder.build(maskedLayer);
        betaTip->setTextFormat(Qt::PlainText);
        betaTip->setFixedHeight(24);
        betaTip->move(0, 0);
    }
    betaTip->setText(text);
    // The height is fixed at 24 px, so this only fits the width to the new text and the padding.
    betaTip->adjustSize();
    betaTip->show();
}

void HomePageWidget::setBackgroundPicture(const QString& path) {
    // The label takes the page's size first because the loader is then given that size. Expanding
    // with the aspect ratio kept fills the page in both directions, with one side running over if
    // the proportions differ.
    background->setFixedSize(size());
    ImageLoader::loadToLabel(background, path, 0, background->size(), Qt::KeepAspectRatioByExpanding,
                             Qt::transparent);
}

void HomePageWidget::setHomeLogo(const QString& path) {
    if (logo == nullptr) {
        logo = new ImageLabel(background);
        logo->setFixedSize(132, 104);
        logo->hide();
    }
    ImageLoader::loadToLabel(logo, path, 0, logo->size(), Qt::IgnoreAspectRatio, Qt::transparent);
    logo->show();
    logo->move(60, 55);
    // Puts the logo under maskedLayer, a sibling inside background, so the mask tints it and the
    // home controls stay above it.
    logo->lower();
}

// Only builds the layer; setLaunchScreenVisible shows and raises it.
void HomePageWidget::buildLaunchScreen() {
    launchScreenWidget = new QWidget(this);
    launchScreenWidget->setObjectName(QStringLiteral("LaunchScreenWidget"));
    launchScreenWidget->setAttribute(Qt::WA_StyledBackground);
    launchScreenWidget->setStyleSheet(QStringLiteral("QWidget#LaunchScreenWidget{background-color:#FFFFFF;}"));
    ImageLabel* maker = logoLabel(launchScreenWidget, QSize(232, 103), QStringLiteral(":/images/launch_logo_ostrel.png"));
    ImageLabel* game = logoLabel(launchScreenWidget, QSize(163, 127), QStringLiteral(":/images/launch_logo_veyra.png"));
    ImageLabel* version =
        logoLabel(launchScreenWidget, QSize(560, 56), QStringLiteral(":/images/launch_logo_version.png"));
    auto* logos = new QHBoxLayout();
    logos->setContentsMargins(0, 0, 0, 0);
    logos->setSpacing(0);
    logos->addStretch();
    logos->addWidget(maker, 0, Qt::AlignVCenter);
    logos->addSpacing(100);
    logos->addWidget(game, 0, Qt::AlignVCenter);
    logos->addStretch();
    auto* column = new QVBoxLayout(launchScreenWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    // The fixed parts add up to the initial page height: 198 + 127 for the taller logo + 198 + 56
    // + 41 = 620. On a taller page the two stretches share the extra height, so the logos stay
    // centred above the version picture.
    column->addSpacing(198);
    column->addLayout(logos);
    column->addSpacing(198);
    column->addStretch();
    column->addWidget(version, 0, Qt::AlignCenter);
    column->addSpacing(41);
    launchScreenWidget->setFixedSize(size());
}

// These widgets have fixed sizes, so they do not follow the page by themselves and are set again
// here. The tips come last, as they depend on where the holder ended up.
void HomePageWidget::fitToPage() {
    const QSize page = size();
    background->setFixedSize(page);
    maskedLayer->setFixedSize(page);
    if (launchScreenWidget != nullptr) {
        launchScreenWidget->setFixedSize(page);
    }
    loginViewButton->setFixedSize(page);
    placeAnnouncementTips();
}

bool HomePageWidget::eventFilter(QObject* watched, QEvent* event) {
    // Resizing the layers can resize contentPanel and lead back here. The nested pass sets the
    // same sizes again, which causes no new resize, so it ends there.
    if (event->type() == QEvent::Resize && (watched == this || watched == contentPanel)) {
        fitToPage();
    }
    return QWidget::eventFilter(watched, event);
}
