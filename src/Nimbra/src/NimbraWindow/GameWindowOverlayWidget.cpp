#include "NimbraWindow/GameWindowOverlayWidget.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QRegion>
#include <QSettings>
#include <QTimer>
#include <QVariantAnimation>

#include "Logging/Logging.h"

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
    QSettings metrics(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics"),
                      QSettings::NativeFormat);
    if (metrics.value(QStringLiteral("MinAnimate"), QStringLiteral("0")).toInt() == 1) {
        setFadeIn(true);
    } else if (windowOpacity() != 1.0) {
        setWindowOpacity(1.0);
    }
    refreshContent();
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
