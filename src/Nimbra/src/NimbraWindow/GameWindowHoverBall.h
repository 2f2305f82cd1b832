#pragma once

#include <QPoint>
#include <QPushButton>
#include <QString>

class QVariantAnimation;

namespace TimerOperator {
class TickTimer;
}

// The small button floating over the game: dragged anywhere inside its parent, it glides to the
// nearest edge when released, and three seconds after its last use slides partly out of view.
class GameWindowHoverBall : public QPushButton {
    Q_OBJECT
public:
    // As nearestEdge() reports them.
    enum Edge { NoEdge = 0, LeftEdge = 1, RightEdge = 2, TopEdge = 3, BottomEdge = 4 };

    explicit GameWindowHoverBall(QWidget* parent);

    void setImages(const QString& normalImage, const QString& activeImage);
    void activate();
    void keepAwake();
    void moveTo(QPoint point);
    int nearestEdge() const;
    bool isActive() const { return active; }

signals:
    void dockFinished(QPoint pos);
    void dragMoveFinished();
    void leftButtonPressed();
    void manaulClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveWithin(QPoint point);
    void dockToEdge();
    void slideToIdle();
    void restartIdleTimer();
    void refreshStyle();

    QString normalImage;
    QString activeImage;
    QPoint pressCursorPos;
    QPoint pressPos;
    bool pressed = false;
    bool active = false;
    TimerOperator::TickTimer* idleTimer = nullptr;
    QVariantAnimation* idleAnimation = nullptr;
    QVariantAnimation* dockAnimation = nullptr;
};
