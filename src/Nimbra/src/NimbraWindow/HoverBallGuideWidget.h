/*
 * Declares the hint bubble and the animation group that drives it. The group adds a signal per
 * tick, which the bubble passes on as triggerFresherWizardRunning, and its natural end becomes
 * triggerFresherWizardDisappear. A caller places the bubble with placeBeside() and then shows it;
 * showing starts the pause and fade.
 */
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRect>
#include <QSequentialAnimationGroup>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace FresherWizard {

// Signals every tick of the group's animations.
class SequentialAnimationGroup : public QSequentialAnimationGroup {
    Q_OBJECT
public:
    explicit SequentialAnimationGroup(QObject* parent = nullptr) : QSequentialAnimationGroup(parent) {}

signals:
    void triggerUpdateCurrentTime();

protected:
    void updateCurrentTime(int currentTime) override;
};

}  // namespace FresherWizard

// The bubble beside the hover ball that tells the player Alt+Q opens the board; it fades out after
// a pause.
class HoverBallGuideWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    // As placement() reports it.
    enum Placement { NoPlacement = 0, LeftOfBall = 1, RightOfBall = 2, BelowBall = 3, AboveBall = 4 };

    explicit HoverBallGuideWidget(QWidget* parent);

    void placeBeside(QWidget* ball);
    double opacity() const { return opacityValue; }
    void setOpacity(double value);
    void setPauseSeconds(int seconds) { pauseSeconds = seconds; }
    int pause() const { return pauseSeconds; }
    int placement() const { return placementValue; }
    // The tip's x in the bubble's own coordinates, updated for placements above and below the
    // ball.
    int pointerPosition() const { return pointerX; }
    QPainterPath outline() const { return path; }
    // Null until the first show, when the group is created.
    FresherWizard::SequentialAnimationGroup* animationGroup() const { return animation; }

signals:
    void triggerFresherWizardDisappear();
    void triggerFresherWizardRunning();

public slots:
    void onQPropertyAnimation_valueChanged_slot();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildPath();
    void restartAnimation();

    // Qt reads eight digits as alpha first: 0x94 is 148 of 255, about 58 % opaque black.
    QColor backgroundColor{QStringLiteral("#94000000")};
    QColor borderColor{QStringLiteral("#FFDEBC60")};
    int borderWidth = 1;
    // This and radius hold design values until the constructor replaces them with scaled ones.
    int fontSize = 16;
    QColor textColor{QStringLiteral("#DAD8D1")};
    int radius = 15;
    int pointerLength = 4;
    int pointerWidth = 8;
    int pointerX = 0;
    // The rounded body without the pointer, inset from the widget by margin, pointerLength and
    // borderWidth.
    QRect bodyRect;
    QPainterPath path;
    int placementValue = RightOfBall;
    FresherWizard::SequentialAnimationGroup* animation = nullptr;
    int pauseSeconds = 10;
    int fadeSeconds = 1;
    double opacityValue = 1.0;
    int margin = 1;
    QLabel* keyLabel = nullptr;
    QLabel* tipsLabel = nullptr;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
};
