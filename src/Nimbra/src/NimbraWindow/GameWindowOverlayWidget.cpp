/*
 * Lays a frameless window over the game window and cuts it to the outline of the child widgets on
 * it. Events of the game window move, size, attach or detach the overlay, while events of the
 * children invalidate cached outlines and queue a refresh. Those paths meet in refreshContent,
 * which joins the children's outlines into the window mask and shows or hides the overlay. Where
 * the screen cannot blend translucent windows, a child is drawn into an image and only its more
 * opaque pixels count.
 */
#include "NimbraWindow/GameWindowOverlayWidget.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <vector>

#include "Logging/Logging.h"
#include "display/windows.h"
#include "win/registry.h"
#include "win/session_end.h"

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

struct OverlayBlending {
    // A forced value wins over the system's answer. The other field caches that answer until the
    // overlay is attached again.
    std::optional<bool> forced;
    std::optional<bool> asked;
};

OverlayBlending& overlayBlending() {
    static OverlayBlending state;
    return state;
}

// The pixels of a premultiplied image whose alpha lies above the given value, as bands of rows with
// the same runs.
QRegion alphaAbove(const QImage& image, int alpha) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> band;  // [start, end) runs of the band's rows
    std::vector<std::pair<int, int>> row;
    int bandTop = 0;
    const auto closeBand = [&](int bottom) {
        for (const auto& run : band) {
            rects.emplace_back(run.first, bandTop, run.second - run.first, bottom - bandTop);
        }
    };
    for (int y = 0; y < image.height(); ++y) {
        row.clear();
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x < image.width(); ++x) {
            // Strictly above: with a limit of 0x80, a pixel of alpha 128 stays out and one of 129
            // is taken in.
            const bool in = qAlpha(pixels[x]) > alpha;
            if (in && start < 0) {
                start = x;
            } else if (!in && start >= 0) {
                row.emplace_back(start, x);
                start = -1;
            }
        }
        // A run that touches the right edge has no closing pixel, so it is ended at the image
        // width.
        if (start >= 0) {
            row.emplace_back(start, image.width());
        }
        // A band ends where the runs change. If rows 0 to 9 all hold the run 4 to 20 and row 10 is
        // empty, closing at 10 yields one rectangle at 4, 0 of size 16 by 10. At row 0 the band is
        // still empty and nothing is added.
        if (y == 0 || row != band) {
            closeBand(y);
            band = row;
            bandTop = y;
        }
    }
    closeBand(image.height());
    QRegion region;
    if (!rects.empty()) {
        // setRects expects rectangles sorted by top and then left, without overlap, which the scan
        // from top to bottom and left to right provides.
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    }
    return region;
}

}  // namespace

bool GameWindowOverlayWidget::blends() {
    OverlayBlending& state = overlayBlending();
    if (state.forced) {
        return *state.forced;
    }
    if (!state.asked) {
        // Without a display there is nothing to judge by; translucency is kept.
        state.asked = !onX11() || display::compositingManagerRunning().value_or(true);
    }
    return *state.asked;
}

void GameWindowOverlayWidget::setBlendsForTest(std::optional<bool> value) {
    // The cached answer goes too, so passing no value makes the next blends call ask the system
    // afresh.
    overlayBlending().forced = value;
    overlayBlending().asked.reset();
}

GameWindowOverlayWidget::GameWindowOverlayWidget(QWidget* gameWindow) : QWidget(nullptr), game(gameWindow) {
    if (gameWindow == nullptr) {
        return;
    }
    setObjectName(QStringLiteral("GameWindowOverlayWidget"));
    gameWindow->installEventFilter(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Invisible until attachToGameWindow raises the opacity, at once or by the fade.
    setWindowOpacity(0);
    // The overlay is owned by the game window: stays above it and goes with it. Qt writes the
    // owner at every map, as the overlay is mapped only while something is on it.
    winId();
    // If the game window has no native window yet, this is skipped and attachOwner sets the parent
    // when the game window is shown.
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

GameWindowOverlayWidget::~GameWindowOverlayWidget() {
    // The children go after this body; nothing is shaped to them any more.
    closing = true;
}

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
                    scheduleRefresh();
                    emit overlaySizeChanged();
                }
                break;
            case QEvent::Show:
                // Deferred to the event loop because a filter runs before the watched window has
                // handled the event itself.
                QTimer::singleShot(0, this, [this] { attachToGameWindow(); });
                break;
            case QEvent::Hide:
                QTimer::singleShot(0, this, [this] {
                    // Cleared before refreshContent, which takes it as the order to hide the
                    // overlay whatever children are on it.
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
    } else if (watchesChild(watched)) {
        switch (event->type()) {
            case QEvent::Paint:
                // Drawing a child for its outline paints it too.
                if (rendering || blends()) {
                    break;
                }
                [[fallthrough]];
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::StyleChange:
                // Here the look or size of the child may have changed, so its outline must be
                // drawn again. The cases below keep the cached one: it is in the child's own
                // coordinates and holds wherever the child stands.
                drawn.remove(watched);
                scheduleRefresh();
                break;
            case QEvent::Move:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                scheduleRefresh();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool GameWindowOverlayWidget::watchesChild(QObject* object) const {
    // The type test has to come first, as the cast is valid only for widgets. Dialogs and other
    // children that are windows of their own are not part of the mask.
    return object->isWidgetType() && object->parent() == this && !static_cast<QWidget*>(object)->isWindow();
}

void GameWindowOverlayWidget::scheduleRefresh() {
    // Many events in one turn of the event loop end in one refresh. The flag is cleared before the
    // refresh runs, so a change made during it can queue another.
    if (refreshPending) {
        return;
    }
    refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending = false;
            refreshContent();
        },
        Qt::QueuedConnection);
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
    // A compositing manager may have started or stopped since the last attach, so the system is
    // asked again.
    overlayBlending().asked.reset();
    followGameWindow();
    attachOwner();
    QString minAnimate;
    if (!win::readRegistryString(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics"),
                                 QStringLiteral("MinAnimate"), &minAnimate)) {
        // An unreadable setting counts as no animation, and the overlay then appears at full
        // opacity straight away.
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
    // The native owner is written only when it differs from the game window. An owner that cannot
    // be read counts as 0 and is written.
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

// Switching on plays the fade from 0 to full opacity in 200 ms; switching off stops it and leaves
// the overlay fully transparent.
void GameWindowOverlayWidget::setFadeIn(bool on) {
    if (on) {
        if (fadeIn == nullptr) {
            fadeIn = new QVariantAnimation(this);
            fadeIn->setDuration(200);
            fadeIn->setStartValue(0);
            fadeIn->setEndValue(1000);
            fadeIn->setEasingCurve(QEasingCurve::InCubic);
            // The animation counts in thousandths. With the cubic curve, half the time gives 125,
            // an opacity of 0.125.
            connect(fadeIn, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& value) { setWindowOpacity(value.toInt() / 1000.0); });
        }
        // Qt ignores start on a running animation, so it is stopped first to begin again from 0.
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
    if (closing) {
        return;
    }
    const bool blending = blends();
    QRegion region;
    for (QObject* object : children()) {
        if (watchesChild(object) && !static_cast<QWidget*>(object)->isHidden()) {
            auto* child = static_cast<QWidget*>(object);
            // Outlines are in child coordinates and are moved to the child's place; the result is
            // then cut to the overlay's own rectangle.
            region += outlineOf(child, blending).translated(child->pos());
        }
    }
    region &= rect();
    // An empty outline hides the window and is never set as a mask.
    if (!attached || region.isEmpty()) {
        shown = QRegion();
        if (isVisible()) {
            hide();
        }
        return;
    }
    const QRegion before = isVisible() ? shown : QRegion();
    shown = region;
    // Setting the mask touches the native window, so an unchanged region is skipped.
    if (mask() != region) {
        setMask(region);
    }
    if (!isVisible()) {
        show();
    } else if (!(region - before).isEmpty()) {
        // Painting is clipped to the mask: what it takes in now was never drawn.
        update(region - before);
    }
}

QRegion GameWindowOverlayWidget::outlineOf(QWidget* child, bool blending) {
    QRegion region = blending ? QRegion(child->rect()) : drawnRegion(child);
    // A child's own mask narrows the outline in both modes; an empty mask means that none is set.
    if (!child->mask().isEmpty()) {
        region &= child->mask();
    }
    return region;
}

QRegion GameWindowOverlayWidget::drawnRegion(QWidget* child) {
    // Cached per child, as drawing one is costly. eventFilter drops the entry when the child
    // changes, and event drops it when the child leaves.
    const auto found = drawn.constFind(child);
    if (found != drawn.constEnd()) {
        return found.value();
    }
    QRegion region;
    if (!child->size().isEmpty()) {
        // The image has one pixel per unit of widget size, so the region found in it is already in
        // the child's coordinates.
        QImage image(child->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Rendering sends paint events to the child; with the flag up, eventFilter does not take
        // them for a change and queue another refresh.
        rendering = true;
        // Without the flag for the window background, an otherwise unpainted area stays
        // transparent and out of the outline.
        child->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        rendering = false;
        // A dimming layer is half opaque at most; without blending it would blacken the game.
        region = alphaAbove(image, 0x80);
    }
    drawn.insert(child, region);
    return region;
}

bool GameWindowOverlayWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
                // Children need no registration: giving a widget this parent is enough to have it
                // watched and included in the mask.
                child->installEventFilter(this);
                scheduleRefresh();
            }
            break;
        case QEvent::ChildRemoved:
            // Removed by address, so that a later child created at the same address cannot inherit
            // this outline.
            drawn.remove(static_cast<QChildEvent*>(event)->child());
            scheduleRefresh();
            break;
        case QEvent::Resize:
            scheduleRefresh();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void GameWindowOverlayWidget::closeEvent(QCloseEvent* event) {
    // The window never closes by itself; the request is only passed on as a signal.
    event->ignore();
    emit closeReceived();
}

void GameWindowOverlayWidget::setCursorResponseEnable(bool enable) {
    LOG_DEBUG("Overlay widget response enables: {}.", enable ? "true" : "false");
    setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
    // The attribute only steers Qt's own delivery; the window system must let the pointer through
    // to the window below (on X11 an empty input shape). Set on the native window alone, the flag
    // does not re-create it.
    if (QWindow* window = windowHandle()) {
        window->setFlag(Qt::WindowTransparentForInput, !enable);
    }
    refreshContent();
    // Asks for a repaint of the whole region that refreshContent has just settled, since that call
    // repaints only what is new.
    update(shown);
}
