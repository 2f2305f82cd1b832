/*
 * Builds the fixed-size frameless launcher window and turns system events and top-bar clicks into
 * signals, leaving the decisions to whoever connects. The constructor lays out the home page, puts
 * the top bar over it, centres the window and then creates the native window, because only that
 * has a screen to follow. Screen changes, changes of the screen's logical DPI and, on Windows,
 * WM_DPICHANGED all end in postDpiChange.
 */
#include "View/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "View/HomePageWidget.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "win/session_end.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 620;
constexpr int kTopBarHeight = 44;

// Gives the button one picture for all five icon slots, so the icon does not change with the
// button's state; setTopBarStyle runs it again to swap the picture. The object name must be set
// beforehand, as applyTo receives it.
void styleTopBarButton(QPushButton* button, const QString& icon) {
    WidgetBuilders::IconButtonBuilder builder;
    builder.setIconImages(icon, icon, icon, icon, icon);
    builder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("#33FFFFFF"),
                                QStringLiteral("#33FFFFFF"), QString());
    builder.setFixedSize(QSize(24, 24)).setRadius(2);
    builder.applyTo(button, button->objectName());
}

QPushButton* topBarButton(QWidget* parent, const QString& name, const QString& icon) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    styleTopBarButton(button, icon);
    return button;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : FramelessWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    FramelessWidgetsHelper* helper = FramelessWidgetsHelper::get(this);
    helper->setWindowFixedSize(true);
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#MainWindow{border:0px solid transparent;background-color:transparent;}"));

    rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    homePage = new HomePageWidget(this);
    rootLayout->addWidget(homePage, 5);
    adjustSize();
    homePage->setHomeLogo(QStringLiteral(":/images/home_logo_veyra.png"));

    // The bar is a child outside rootLayout, so it lies over the home page instead of pushing it
    // down; being created later, it starts out above it.
    topBarWidget = new QWidget(this);
    topBarWidget->setObjectName(QStringLiteral("TopBar"));
    topBarWidget->setAttribute(Qt::WA_StyledBackground);
    topBarWidget->setFixedSize(width(), kTopBarHeight);
    topBarWidget->setStyleSheet(QStringLiteral("QWidget#TopBar{background-color:transparent;}"));
    auto* bar = new QHBoxLayout(topBarWidget);
    bar->setContentsMargins(20, 10, 20, 10);
    bar->setSpacing(20);
    minimizeBtn = topBarButton(topBarWidget, QStringLiteral("MinimizeButton"), QStringLiteral(":/images/icon_minimized.png"));
    closeBtn = topBarButton(topBarWidget, QStringLiteral("CloseButton"), QStringLiteral(":/images/icon_close.png"));
    connect(minimizeBtn, &QPushButton::clicked, this, &MainWindow::clickedMinimized);
    connect(closeBtn, &QPushButton::clicked, this, &MainWindow::clickedClose);
    bar->addStretch();
    bar->addWidget(minimizeBtn, 0, Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(closeBtn, 0, Qt::AlignRight | Qt::AlignVCenter);
    topBarWidget->move(0, 0);
    helper->setTitleBarWidget(topBarWidget);
    // Without this the title bar would take a press on a button as the start of a window drag.
    helper->setHitTestVisible(minimizeBtn, true);
    helper->setHitTestVisible(closeBtn, true);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // On an available area of 1920 x 1040 at the origin the centre is (959, 519), which puts
        // the window's corner at (419, 209).
        move(available.center().x() - int(width() * 0.5), available.center().y() - int(height() * 0.5));
    }

    // The native window exists from here on, so its screen can be followed.
    winId();
    if (QWindow* handle = windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            emit triggerScreenChanged(screen);
            watchScreen(screen);
            postDpiChange();
        });
        watchScreen(handle->screen());
    }
    connect(winplatform::SessionEndSource::instance(), &winplatform::SessionEndSource::sessionEnding, this,
            [this](winplatform::SessionEndSource::Kind kind) {
                if (kind == winplatform::SessionEndSource::Kind::ShutDown) {
                    emit triggerSystemShuttingDown();
                }
            });
}

void MainWindow::setTopBarStyle(bool onLaunchScreen) {
    if (onLaunchScreen) {
        topBarWidget->setStyleSheet(QStringLiteral("QWidget#TopBar{background-color:transparent;}"));
        styleTopBarButton(minimizeBtn, QStringLiteral(":/images/icon_minimized_dark.png"));
        styleTopBarButton(closeBtn, QStringLiteral(":/images/icon_close_dark.png"));
    } else {
        // The shade runs from clear at the lower edge to black with alpha 51 of 255, a fifth, at
        // the top.
        topBarWidget->setStyleSheet(
            QStringLiteral("QWidget#TopBar{background-color:qlineargradient(spread:pad, x1:0.5, y1:1, x2:0.5, y2:0, "
                           "stop:0 rgba(0, 0, 0, 0),stop:1 rgba(0, 0, 0, 51));}"));
        styleTopBarButton(minimizeBtn, QStringLiteral(":/images/icon_minimized.png"));
        styleTopBarButton(closeBtn, QStringLiteral(":/images/icon_close.png"));
    }
}

void MainWindow::setHitTestVisible(QWidget* window, QObject* widget, bool visible) {
    if (window == nullptr || widget == nullptr) {
        return;
    }
    FramelessWidgetsHelper::get(window)->setHitTestVisible(widget, visible);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit triggerCloseEvent();
}

void MainWindow::watchScreen(QScreen* screen) {
    // Drops the old screen first, or a DPI change on a monitor the window has left would still be
    // reported. On the first call the connection is empty and disconnect does nothing.
    disconnect(screenDpiConnection);
    if (screen != nullptr) {
        screenDpiConnection =
            connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { postDpiChange(); });
    }
}

void MainWindow::postDpiChange() {
    // The first queued call lets the current event finish before the repaint request and the sync;
    // the second lets events posted ahead of it run before listeners hear dpiChanged.
    QMetaObject::invokeMethod(
        this,
        [this] {
            update();
            QGuiApplication::sync();
            QMetaObject::invokeMethod(this, [this] { emit dpiChanged(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
#ifdef Q_OS_WIN
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DPICHANGED) {
        postDpiChange();
    } else if (msg->message == WM_QUERYENDSESSION && msg->lParam == 0) {
        // An lParam of 0 means the system is shutting down or restarting; a mere log-off carries a
        // flag and is not reported here.
        emit triggerSystemShuttingDown();
    }
#endif
    // The messages above are only observed; they still go on to the base class.
    return QWidget::nativeEvent(eventType, message, result);
}
