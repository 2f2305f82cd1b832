#include "View/MainWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 620;
constexpr int kTopBarHeight = 44;

QLabel* logoLabel(const QString& text, int pixelSize, const QString& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* buildLaunchScreen(QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("LaunchScreenWidget"));
    screen->setAttribute(Qt::WA_StyledBackground);
    screen->setStyleSheet(QStringLiteral("QWidget#LaunchScreenWidget{background-color:#FFFFFF;}"));
    auto* logos = new QHBoxLayout();
    logos->setContentsMargins(0, 0, 0, 0);
    logos->addStretch();
    logos->addWidget(logoLabel(QStringLiteral("Ostrel"), 56, QStringLiteral("#FF1F2A44"), screen), 0,
                     Qt::AlignVCenter);
    logos->addSpacing(100);
    logos->addWidget(
        logoLabel(QGuiApplication::applicationDisplayName(), 64, QStringLiteral("#FF2D6BFF"), screen), 0,
        Qt::AlignVCenter);
    logos->addStretch();
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addLayout(logos);
    column->addStretch();
    column->addWidget(
        logoLabel(QString::fromLatin1(Config::CLIENT_VERSION), 16, QStringLiteral("#FF8A8F99"), screen), 0,
        Qt::AlignCenter);
    column->addSpacing(41);
    return screen;
}

QWidget* buildHomeView(QWidget* parent) {
    auto* home = new QWidget(parent);
    home->setObjectName(QStringLiteral("HomeContentWidget"));
    home->setAttribute(Qt::WA_StyledBackground);
    home->setStyleSheet(
        QStringLiteral("QWidget#HomeContentWidget{background-color:qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                       "stop:0 #FF1B2A4A, stop:1 #FF3A6FD8);}"));
    auto* column = new QVBoxLayout(home);
    column->addStretch();
    column->addWidget(
        logoLabel(QGuiApplication::applicationDisplayName(), 72, QStringLiteral("#FFFFFFFF"), home), 0,
        Qt::AlignCenter);
    column->addStretch();
    return home;
}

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

    homePage = new QStackedWidget(this);
    homePage->setObjectName(QStringLiteral("HomePageWidget"));
    launchScreen = buildLaunchScreen(homePage);
    homeView = buildHomeView(homePage);
    homePage->addWidget(launchScreen);
    homePage->addWidget(homeView);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(homePage, 5);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("TopBar"));
    topBar->setFixedSize(kWidth, kTopBarHeight);
    topBar->setStyleSheet(QStringLiteral("QWidget#TopBar{background-color:transparent;}"));
    auto* bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(20, 10, 20, 10);
    bar->setSpacing(20);
    bar->addStretch();
    QPushButton* minimise = topBarButton(QStringLiteral("\u2014"), topBar);
    QPushButton* close = topBarButton(QStringLiteral("\u2715"), topBar);
    bar->addWidget(minimise, 0, Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);
    topBar->move(0, 0);
    connect(minimise, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(close, &QPushButton::clicked, this, &MainWindowController::triggerCloseEvent_slot);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center().x() - int(width() * 0.5), available.center().y() - int(height() * 0.5));
    }
    setLaunchScreenVisible(true);
}

QWidget* MainWindowController::homePageWidget() const {
    return homePage;
}

void MainWindowController::setLaunchScreenVisible(bool visible) {
    homePage->setCurrentWidget(visible ? launchScreen : homeView);
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("TopBarButton"))) {
        button->setStyleSheet(topBarButtonStyle(visible));
    }
}

bool MainWindowController::isLaunchScreenVisible() const {
    return homePage->currentWidget() == launchScreen;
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
