#include "View/MainWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Config/ConfigCenter.h"
#include "View/HomePageWidget.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 620;
constexpr int kTopBarHeight = 44;

// Dark glyphs over the white launch screen, light ones over the home view.
QString topBarButtonStyle(bool onLaunchScreen) {
    return QStringLiteral(
               "QPushButton{background-color:transparent;border:none;border-radius:2px;color:%1;}"
               "QPushButton:hover,QPushButton:pressed{background-color:#33FFFFFF;}")
        .arg(onLaunchScreen ? QStringLiteral("#FF5A5F6B") : QStringLiteral("#FFFFFFFF"));
}

QPushButton* topBarButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("TopBarButton"));
    button->setFixedSize(24, 24);
    return button;
}

}  // namespace

MainWindowController::MainWindowController(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#MainWindow{border:0px solid transparent;background-color:transparent;}"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    homePage = new HomePageWidget(this);
    root->addWidget(homePage, 5);
    adjustSize();
    homePage->setHomeLogo(QStringLiteral(":/images/home_logo_veyra.png"));

    topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("TopBar"));
    topBar->setAttribute(Qt::WA_StyledBackground);
    topBar->setFixedSize(kWidth, kTopBarHeight);
    auto* bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(20, 10, 20, 10);
    bar->setSpacing(20);
    bar->addStretch();
    minimizeButton = topBarButton(QStringLiteral("\u2014"), topBar);
    closeButton = topBarButton(QStringLiteral("\u2715"), topBar);
    bar->addWidget(minimizeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    topBar->move(0, 0);
    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(closeButton, &QPushButton::clicked, this, &MainWindowController::triggerCloseEvent_slot);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center().x() - int(width() * 0.5), available.center().y() - int(height() * 0.5));
    }
    setLaunchScreenVisible(true);
}

HomePageWidget* MainWindowController::homePageWidget() const {
    return homePage;
}

void MainWindowController::setLaunchScreenVisible(bool visible) {
    if (visible) {
        homePage->setLoginPromptVisible(false);
        setTopBarStyle(true);
        homePage->setHomeContentVisible(false);
        homePage->setLaunchScreenVisible(true);
    } else {
        setTopBarStyle(false);
        homePage->setLaunchScreenVisible(false);
    }
    topBar->raise();
}

bool MainWindowController::isLaunchScreenVisible() const {
    return homePage->isLaunchScreenVisible();
}

void MainWindowController::setBackgroundPicture(const QString& path) {
    homePage->setBackgroundPicture(path.isEmpty() ? QStringLiteral(":/images/home_bg.png") : path);
}

void MainWindowController::setTopBarStyle(bool onLaunchScreen) {
    topBar->setStyleSheet(
        onLaunchScreen
            ? QStringLiteral("QWidget#TopBar{background-color:transparent;}")
            : QStringLiteral("QWidget#TopBar{background-color:qlineargradient(spread:pad, x1:0.5, y1:1, x2:0.5, "
                             "y2:0, stop:0 rgba(0, 0, 0, 0),stop:1 rgba(0, 0, 0, 51));}"));
    minimizeButton->setStyleSheet(topBarButtonStyle(onLaunchScreen));
    closeButton->setStyleSheet(topBarButtonStyle(onLaunchScreen));
}

void MainWindowController::activateToFront() {
    showNormal();
    activateWindow();
    raise();
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    event->ignore();
    triggerCloseEvent_slot();
}

// 0 hides to the tray, 1 quits, any other behaviour does nothing.
void MainWindowController::triggerCloseEvent_slot() {
    switch (ConfigCenter::instance()->closeWindowBehavior()) {
        case 0:
            hide();
            emit minimizedToSystemTray();
            break;
        case 1:
            emit quitApp();
            break;
        default:
            break;
    }
}
