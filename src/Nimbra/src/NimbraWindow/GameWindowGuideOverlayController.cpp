/*
 * Runs a two-step guide on a dimming mask laid over the game overlay. The controller needs
 * bindHoverBoard and setupGuideOverlay, in either order, before showGuide. Each click on the
 * mask's button returns to the controller, which asks the mask for its step and either shows the
 * second one or ends the guide. The mask covers the real widgets, so it paints snapshots of them
 * on top of itself and links each to a message bubble. If the board is destroyed, the mask is
 * closed with it.
 */
#include "NimbraWindow/GameWindowGuideOverlayController.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace {

constexpr int kHoverBoardGuide = 13;
constexpr qreal kPointerHalf = 6;
constexpr qreal kPointerRounding = 4;

// A pointer from the base corners towards the tip, its point rounded by a curve through the tip.
QPainterPath pointerPath(QPointF left, QPointF tip, QPointF right) {
    // Gives the point on the way to the tip that stops short of it by the given distance, but by
    // no more than half the side. From (-6, 0) to (0, -6) the length is 8.49, so 4.49 is kept and
    // the result is about (-2.83, -3.17). Coinciding points return the start, which avoids a
    // division by zero.
    auto towards = [](QPointF from, QPointF to, qreal before) {
        const QPointF d = to - from;
        const qreal length = std::hypot(d.x(), d.y());
        const qreal keep = std::max<qreal>(0, length - std::min(before, length / 2));
        return length > 0 ? from + d * (keep / length) : from;
    };
    QPainterPath path;
    path.moveTo(left);
    path.lineTo(towards(left, tip, kPointerRounding));
    // The tip is the control point, so the curve bends towards it without touching it: a pointer 6
    // px high is drawn about 4.6 px high.
    path.quadTo(tip, towards(right, tip, kPointerRounding));
    path.lineTo(right);
    path.closeSubpath();
    return path;
}

// A tapered quad centred at the point: 4 px wide at the top, 2 px at the bottom.
void drawSpark(QPainter& painter, QPointF centre, qreal height, qreal degrees) {
    painter.save();
    // Moving the origin before rotating makes the spark turn about its own centre; save and
    // restore keep both from leaking into later drawing.
    painter.translate(centre);
    painter.rotate(degrees);
    QPolygonF quad;
    quad << QPointF(-2, -height / 2) << QPointF(2, -height / 2) << QPointF(1, height / 2) << QPointF(-1, height / 2);
    painter.drawPolygon(quad);
    painter.restore();
}

}  // namespace

// ---- GameWindowGuideOverlay ----

GameWindowGuideOverlay::GameWindowGuideOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay filters its own events too, so that Show and ParentChange are handled in
    // eventFilter beside those of the parent and the bubble.
    installEventFilter(this);
    watchParent();
    setObjectName(QStringLiteral("GameWindowGuideOverlay"));
    // close() also deletes the overlay, so whoever closes it must let go of its pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    // Qt reads eight digits as alpha first, so this is black at about half opacity.
    setStyleSheet(QStringLiteral("QWidget#GameWindowGuideOverlay{background-color:#80000000;}"));

    messageWidget = new QWidget(this);
    messageWidget->setObjectName(QStringLiteral("GuideMessageWidget"));
    messageWidget->setAttribute(Qt::WA_StyledBackground);
    messageWidget->setStyleSheet(QStringLiteral(
        "QWidget#GuideMessageWidget{background-color:#FDDC87;border-radius:8px;border:0px solid #FDDC87;}"));
    auto* row = new QHBoxLayout(messageWidget);
    row->setSpacing(4);
    row->setContentsMargins(12, 0, 0, 0);
    textLabel = new QLabel(messageWidget);
    textLabel->setObjectName(QStringLiteral("GuideTextLabel"));
    WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#7A4A2A"), Qt::AlignCenter)
        .applyTo(textLabel, textLabel->objectName());
    iconLabel = new QLabel(messageWidget);
    iconLabel->setObjectName(QStringLiteral("GuideIconLabel"));
    iconLabel->setScaledContents(true);
    iconLabel->setFixedSize(40, 40);
    row->addWidget(textLabel, 5);
    row->addWidget(iconLabel, 0);
    messageWidget->installEventFilter(this);
    messageWidget->hide();

    guideButton = new QPushButton(this);
    guideButton->setObjectName(QStringLiteral("GuideButton"));
    WidgetBuilders::PushButtonBuilder()
        .setBackgroundColors(QStringLiteral("#FFFFFF"), QStringLiteral("#F2EDEA"), QStringLiteral("#E4DBD4"), QString())
        .setTextColor(QStringLiteral("#7A4A2A"))
        .setFontSize(12)
        .setRadii(12, 12, 12, 12)
        .setPadding(10, 6, 10, 6)
        .setCursorShape(Qt::PointingHandCursor)
        .applyTo(guideButton, guideButton->objectName());
    guideButton->setFocusPolicy(Qt::NoFocus);
    connect(guideButton, &QPushButton::clicked, this, &GameWindowGuideOverlay::clickedGuideButton);
    guideButton->hide();
}

// The old parent is remembered because parentWidget() already returns the new one when
// ParentChange arrives; without it the filter would stay on the old parent.
void GameWindowGuideOverlay::watchParent() {
    if (watchedParent) {
        watchedParent->removeEventFilter(this);
    }
    watchedParent = parentWidget();
    if (watchedParent) {
        watchedParent->installEventFilter(this);
    }
}

void GameWindowGuideOverlay::setGuideColor(const QString& color) { guideColor = QColor(color); }

bool GameWindowGuideOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == parentWidget() && type == QEvent::Resize) || (watched == this && type == QEvent::Show)) {
        // The resize is queued, so it runs after the current event has been dealt with. The parent
        // is looked up at that moment because it may have changed or gone, and the call is dropped
        // if the overlay dies first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (QWidget* host = parentWidget()) {
                    resize(host->size());
                }
            },
            Qt::QueuedConnection);
    } else if (watched == parentWidget() && type == QEvent::ChildAdded) {
        // Stays above whatever the overlay gains later.
        raise();
    } else if (watched == this && type == QEvent::ParentChange) {
        watchParent();
    } else if (watched == messageWidget && type == QEvent::Move) {
        placeGuideButton();
    }
    return QWidget::eventFilter(watched, event);
}

// QRect::right() and bottom() name the last pixel inside. A bubble at (16, 112) of 200 x 40 has
// right 215 and bottom 151, so a button 80 px wide goes to (135, 163).
void GameWindowGuideOverlay::placeGuideButton() {
    const QRect message = messageWidget->geometry();
    guideButton->move(message.right() - guideButton->width(), message.bottom() + 12);
}

// Fills in the content only. The caller must then move the bubble, call placeGuideButton and
// update(); the button is sized here first because its placing depends on its width.
void GameWindowGuideOverlay::showStep(int number, const GuideWidgetSnapshot& snapshot, const QString& fillColor,
                                      const QString& message, const QString& icon, const QString& buttonText) {
    targetRect = snapshot.rect;
    targetSnapshot = snapshot.snapshot;
    stepColor = QColor(fillColor);
    step = number;
    textLabel->setText(message);
    iconLabel->setPixmap(QPixmap(icon));
    messageWidget->show();
    textLabel->adjustSize();
    messageWidget->adjustSize();
    guideButton->setText(buttonText);
    guideButton->show();
    guideButton->adjustSize();
}

void GameWindowGuideOverlay::showExitGameStep(const GuideWidgetSnapshot& snapshot, const QString& fillColor,
                                              const QString& message) {
    showStep(1, snapshot, fillColor, message, QStringLiteral(":/images/icon_guide_lookup.png"),
             QStringLiteral("下一步"));
    messageWidget->move(16, 112);
    // Needed besides the Move filter: moving the bubble to where it already is sends no Move
    // event, though the sizes may have changed.
    placeGuideButton();
    update();
}

void GameWindowGuideOverlay::showVideoSettingStep(const GuideWidgetSnapshot& snapshot, const QString& fillColor,
                                                  const QString& message) {
    showStep(2, snapshot, fillColor, message, QStringLiteral(":/images/icon_guide_lookdown.png"),
             QStringLiteral("我知道了"));
    // Uses the targetRect that showStep has just stored. The icon is 40 px high, so a target at y
    // 600 puts the bubble at 504, leaving 56 px between them when the bubble is no higher than its
    // icon.
    messageWidget->move(23, targetRect.y() - iconLabel->height() - 56);
    placeGuideButton();
    update();
}

void GameWindowGuideOverlay::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
    // Until a step has been shown there is only the dimming layer, and no target or colour to draw
    // with.
    if (!messageWidget->isVisible()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(stepColor);
    painter.setPen(Qt::NoPen);
    // The bubble is a direct child, so its geometry is already in the coordinates painted in here.
    const QRect m = messageWidget->geometry();
    QColor halo = guideColor;
    halo.setAlphaF(0.3);
    QPen line(guideColor, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Leaves the painter without a pen and with the guide colour as brush, so the line's pen must
    // be set after it.
    auto marker = [&](QPointF anchor) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(anchor, 7, 7);
        painter.setBrush(guideColor);
        painter.drawEllipse(anchor, 3, 3);
    };
    if (step == 1) {
        painter.drawRoundedRect(QRectF(16, 16, 124, 40), 8, 8);
        // Painted over the card and the dimming, which makes the target look lit. The pixmap is
        // scaled to targetRect, and that must be in this widget's coordinates.
        painter.drawPixmap(targetRect, targetSnapshot);
        // Gives (70, 63). The halo's radius of 7 makes it just touch the card's lower edge at y
        // 56, and the line runs down from there to the bubble.
        const QPointF anchor((16 + 124) / 2.0, 16 + 40 + 7);
        marker(anchor);
        painter.setPen(line);
        painter.drawLine(anchor, QPointF(anchor.x(), m.top()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(guideColor);
        painter.drawPath(pointerPath(QPointF(anchor.x() - kPointerHalf, m.top()),
                                     QPointF(anchor.x(), m.top() - kPointerHalf),
                                     QPointF(anchor.x() + kPointerHalf, m.top())));
    } else if (step == 2) {
        painter.drawPixmap(targetRect, targetSnapshot);
        // The mirror of step 1: the marker sits above the target, the line climbs to the bubble's
        // lower edge and the pointer faces down.
        const QPointF anchor(targetRect.x() + 41, targetRect.y() - 7);
        marker(anchor);
        painter.setPen(line);
        painter.drawLine(anchor, QPointF(anchor.x(), m.bottom()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(guideColor);
        painter.drawPath(pointerPath(QPointF(anchor.x() - kPointerHalf, m.bottom()),
                                     QPointF(anchor.x(), m.bottom() + kPointerHalf),
                                     QPointF(anchor.x() + kPointerHalf, m.bottom())));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(guideColor);
    // drawSpark wants a centre, so half the spark's size is added to its top-left corner: 2 for
    // the 4 px width, and 3.5 or 2.5 for heights of 7 and 5.
    drawSpark(painter, QPointF(m.right() - 3.13 + 2, m.top() - 10.41 + 3.5), 7, 10.33);
    drawSpark(painter, QPointF(m.right() + 5.58 + 2, m.top() - 4.68 + 2.5), 5, 59.62);
}

// ---- GameWindowGuideOverlayController ----

GameWindowGuideOverlayController::GameWindowGuideOverlayController(QObject* parent) : QObject(parent) {}

// Without an app or a switch centre the answer is no. The function switch is asked first and
// overrules the stored visibility flag, which is cleared when the second step is finished.
bool GameWindowGuideOverlayController::isGuideNeeded() {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    if (switches == nullptr) {
        return false;
    }
    if (!switches->isFunctionEnabled(kHoverBoardGuide)) {
        LOG_INFO("Not allow to show guide overlay on Function Shield.");
        return false;
    }
    if (ConfigCenter::instance()->hoverBoardGuideVisible()) {
        return true;
    }
    LOG_INFO("Not necessary to show guide overlay.");
    return false;
}

// Takes one board at a time; a second call is refused and the first binding stays until that board
// is destroyed.
bool GameWindowGuideOverlayController::bindHoverBoard(QObject* board) {
    if (hoverBoard != nullptr) {
        LOG_ERROR("Duplicate binding hover board on guide overlay controller.");
        return false;
    }
    hoverBoard = board;
    connect(board, &QObject::destroyed, this, [this, board] {
        // The captured pointer serves only for comparison, since the board is already being torn
        // down when destroyed is emitted.
        if (hoverBoard != board) {
            return;
        }
        hoverBoard = nullptr;
        // Without its board the mask would only block the overlay; the guide comes again next time.
        if (GameWindowGuideOverlay* mask = guideOverlay.data()) {
            // Cleared before closing because the deletion happens later, from the event loop;
            // until then setupGuideOverlay would still find a mask and refuse a new one.
            guideOverlay = nullptr;
            mask->close();
        }
    });
    return true;
}

// Creates the mask without showing it. The parent owns it, and showGuide brings it up.
bool GameWindowGuideOverlayController::setupGuideOverlay(QWidget* parent) {
    if (guideOverlay) {
        LOG_ERROR("Duplicate setup guide overlay.");
        return false;
    }
    guideOverlay = new GameWindowGuideOverlay(parent);
    guideOverlay->setGuideColor(QStringLiteral("#FDDC87"));
    connect(guideOverlay, &GameWindowGuideOverlay::clickedGuideButton, this,
            &GameWindowGuideOverlayController::clickedGuideButton_slot);
    return true;
}

void GameWindowGuideOverlayController::showGuide() {
    // bindHoverBoard accepts any QObject, so the type is checked here; an unbound board and one of
    // another class both end in the error below.
    auto* board = qobject_cast<GameWindowHoverBoard*>(hoverBoard);
    if (board == nullptr) {
        LOG_ERROR("Must bind hover board after to show guide.");
        return;
    }
    if (!guideOverlay) {
        LOG_ERROR("Must setup guide overlay widget after to show guide.");
        return;
    }
    // Showing triggers the queued resize in eventFilter, so the mask takes its parent's size only
    // once the event loop runs again.
    guideOverlay->show();
    guideOverlay->raise();
    guideOverlay->showExitGameStep(board->backToMainSnapshot(), QStringLiteral("#FCFCFC"),
                                   uiText("pc_hover_board_guide_exit_game_tips"));
    KibanaWorker::OnActionStepMsg(QStringLiteral("Show Exit game guide."));
}

void GameWindowGuideOverlayController::clickedGuideButton_slot() {
    auto* board = qobject_cast<GameWindowHoverBoard*>(hoverBoard);
    if (board == nullptr) {
        LOG_ERROR("Hover board pointer is invalid.");
        return;
    }
    if (!guideOverlay) {
        LOG_ERROR("Guide overlay pointer is invalid.");
        return;
    }
    // Both steps share one button, so the mask's current step decides what a click means.
    switch (guideOverlay->currentStep()) {
        case 1:
            guideOverlay->showVideoSettingStep(board->guideTargetSnapshot(), QStringLiteral("#FFFFFF"),
                                               uiText("pc_hover_board_guide_video_setting_tips"));
            LOG_INFO("Show video setting guide.");
            break;
        case 2: {
            // The flag is cleared only at this point, so a guide cut short in either step stays
            // due.
            ConfigCenter::instance()->setHoverBoardGuideVisible(false);
            LOG_INFO("Hover board guide finished.");
            // The local pointer outlives the cleared member. Listeners of hoverboardGuideFinished
            // thus find no mask set, and the deferred deletion lets the button's click signal,
            // still running here, return first.
            GameWindowGuideOverlay* mask = guideOverlay.data();
            guideOverlay = nullptr;
            mask->close();
            emit hoverboardGuideFinished();
            break;
        }
        default:
            break;
    }
}
