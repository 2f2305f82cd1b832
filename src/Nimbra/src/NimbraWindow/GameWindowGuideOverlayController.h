#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "NimbraWindow/GuideWidgetSnapshot.h"

class QLabel;
class QPushButton;

// The dimmed mask of the first-use guide: one overlay item left visible, a yellow message beside it
// and a button that moves on.
class GameWindowGuideOverlay : public QWidget {
    Q_OBJECT
public:
    explicit GameWindowGuideOverlay(QWidget* parent);

    void setGuideColor(const QString& color);
    void showExitGameStep(const GuideWidgetSnapshot& snapshot, const QString& fillColor, const QString& text);
    void showVideoSettingStep(const GuideWidgetSnapshot& snapshot, const QString& fillColor, const QString& text);
    // 0 until a step is shown, then 1 or 2.
    int currentStep() const { return step; }
    QWidget* messageBubble() const { return messageWidget; }
    QPushButton* button() const { return guideButton; }
    QRect highlightedRect() const { return targetRect; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void clickedGuideButton();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void watchParent();
    void placeGuideButton();
    void showStep(int number, const GuideWidgetSnapshot& snapshot, const QString& fillColor, const QString& text,
                  const QString& icon, const QString& buttonText);

    QWidget* messageWidget = nullptr;
    QLabel* textLabel = nullptr;
    QLabel* iconLabel = nullptr;
    QPushButton* guideButton = nullptr;
    int step = 0;
    QPixmap targetSnapshot;
    QRect targetRect;
    QColor stepColor;
    QColor guideColor;
    QPointer<QWidget> watchedParent;
};

// Leads the player through the hover board: the back-to-main button, then the video settings.
class GameWindowGuideOverlayController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowGuideOverlayController(QObject* parent = nullptr);

    // Whether the switch allows the guide and the player has not completed it.
    static bool isGuideNeeded();
    bool bindHoverBoard(QObject* board);
    bool setupGuideOverlay(QWidget* parent);
    void showGuide();
    GameWindowGuideOverlay* overlay() const { return guideOverlay.data(); }

signals:
    void hoverboardGuideFinished();

public slots:
    void clickedGuideButton_slot();

private:
    QObject* hoverBoard = nullptr;
    QPointer<GameWindowGuideOverlay> guideOverlay;
};
