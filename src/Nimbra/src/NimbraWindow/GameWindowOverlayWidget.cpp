#include "NimbraWindow/GameWindowOverlayWidget.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include "Logging/Logging.h"
#include "display/windows.h"
#include "win/registry.h"
#include "win/session_end.h"

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

GameWindowOverlayWidget::GameWindowOverlayWidget(QWidget* gameWindow) : QWidget(nullptr), game(gameWindow) {
    if (gameWindow == nullptr) {
        return;
    }
    setObjectName(QStringLiteral("GameWindowOverlayWidget"));
    gameWindow->installEventFilter(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(0);
    // The overlay is owned by the game window: stays above it and goes with it. Qt writes the
    // owner at every map, as the overlay is mapped only while something is on it.
    winId();
    if (windowHandle() != nullptr && gameWindow->windowHandle() != nullptr) {
        windowHandle()->setTransientParent(gameWindow->windowHandle());
    }
    connect(winplatform::SessionEndSource::instance(), &winplatform::SessionEndSource::sessionEnding, this,
            [this](winplatform::SessionEndSource::Kind kind) {
                if (kind == winplatform::SessionEndSource::Kind::ShutDown) {
                    emit triggerSystemShuttingDown();
                }
            });
}

GameWindowOverlayWidget::~GameWindowOverlayWidget() = default;

bool GameWindowOverlayWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == game.data()) {
        switch (event->type()) {
        case QEvent::Move:
            followGameWindow();
            break;
        case QEvent::Resize:
            if (game) {
                setFixedSize(game->size());
                followGameWindow();
                emit overlaySizeChanged();
            }
            break;
        case QEvent::Show:
            QTimer::singleShot(0, this, [this] { attachToGameWindow(); });
            break;
        case QEvent::Hide:
            QTimer::singleShot(0, this, [this] {
                attached = false;
                if (fadeIn != nullptr) {
                    fadeIn->stop();
                }
                setWindowOpacity(0);
                refreshContent();
            });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GameWindowOverlayWidget::followGameWindow() {
    if (game) {
        move(game->geometry().topLeft());
    }
}

void GameWindowOverlayWidget::attachToGameWindow() {
    if (!game) {
        return;
    }
    attached = true;
    followGameWindow();
    attachOwner();
    QString minAnimate;
    if (!win::readRegistryString(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics"),
                                 QStringLiteral("MinAnimate"), &minAnimate)) {
        minAnimate = QStringLiteral("0");
    }
    if (minAnimate.toInt() == 1) {
        setFadeIn(true);
    } else if (windowOpacity() != 1.0) {
        setWindowOpacity(1.0);
    }
    refreshContent();
}

void GameWindowOverlayWidget::attachOwner() {
    if (!game || !onX11()) {
        return;  // no native owner off X11
    }
    const uint64_t gameId = static_cast<uint64_t>(game->winId());
    const uint64_t own = static_cast<uint64_t>(winId());
    if (windowHandle() != nullptr && windowHandle()->transientParent() != game->windowHandle()) {
        windowHandle()->setTransientParent(game->windowHandle());
    }
    if (display::windowOwner(own).value_or(0) == gameId) {
        return;
    }
    const int error = display::setWindowOwner(own, gameId);
    if (error != 0) {
        LOG_ERROR("Set game window overlay property failed: {}.", error);
    }
}

uint64_t GameWindowOverlayWidget::nativeOwner() const {
    return onX11() ? display::windowOwner(static_cast<uint64_t>(const_cast<GameWindowOverlayWidget*>(this)->winId()))
                         .value_or(0)
                   : 0;
}

void GameWindowOverlayWidget::setFadeIn(bool on) {
    if (on) {
        if (fadeIn == nullptr) {
            fadeIn = new QVariantAnimation(this);
            fadeIn->setDuration(200);
            fadeIn->setStartValue(0);
            fadeIn->setEndValue(1000);
            fadeIn->setEasingCurve(QEasingCurve::InCubic);
            connect(fadeIn, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& value) { setWindowOpacity(value.toInt() / 1000.0); });
        }
        fadeIn->stop();
        fadeIn->start();
    } else {
        if (fadeIn != nullptr) {
            fadeIn->stop();
        }
        setWindowOpacity(0);
    }
}

void GameWindowOverlayWidget::refreshContent() {
    QRegion shown;
    for (QObject* child : children()) {
        QWidget* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && widget->isVisibleTo(this)) {
            shown += widget->geometry();
        }
    }
    if (!attached || shown.isEmpty()) {
        if (isVisible()) {
            hide();
        }
        return;
    }
    setMask(shown);
    if (!isVisible()) {
        show();
    }
}

bool GameWindowOverlayWidget::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
        event->type() == QEvent::LayoutRequest) {
        QTimer::singleShot(0, this, [this] { refreshContent(); });
    }
    return result;
}

void GameWindowOverlayWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeReceived();
}

void GameWindowOverlayWidget::setCursorResponseEnable(bool enable) {
    LOG_DEBUG("Overlay widget response enables: {}.", enable ? "true" : "false");
    setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
}
