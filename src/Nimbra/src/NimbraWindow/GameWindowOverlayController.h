#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class GameWindowHoverBoard;
class GameWindowOverlayWidget;
class QWidget;

// The notices over the game while the game window is current: message boxes, the loading notice,
// message toasts and the hover board's refreshes.
class GameWindowOverlayController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowOverlayController(QObject* parent = nullptr);
    ~GameWindowOverlayController() override;

    // The two overlay windows of the game window: the interactive one first, the toast one second.
    virtual void init(GameWindowOverlayWidget* interactive, GameWindowOverlayWidget* toast);
    // Both overlay windows above the game window.
    virtual void raiseOverlays();

    // One button; replaces a message box that is shown.
    virtual void showAlertMessageBox(QString title, QString content, QString buttonText,
                                     std::function<void()> action);
    // A button shows only with a text, the tip line only with a text.
    virtual void showMessageBox(QString title, QString content, QString positiveText,
                                std::function<void()> positiveAction, QString negativeText,
                                std::function<void()> negativeAction, QString tipText, QString tipStyle,
                                QString tipTextStyle);
    virtual void closeMessageBox();
    virtual bool hasMessageBox() const { return !messageBox.isNull(); }
    // A countdown of 0 shows none.
    virtual void showLoading(bool show, QString text, int countdownSeconds);
    // The loading notice with an action button when the text is not empty.
    virtual void showLoadingWithButton(bool show, QString text, QString buttonText, std::function<void()> action);
    virtual void showStartGameLoadingTip(bool show, QString tips);
    virtual void hideLoading();
    virtual bool isLoadingShown() const { return !loading.isNull(); }
    virtual void receivedFirstFrame();
    virtual void moveHoverBall(QPoint position, QSize overlaySize);
    virtual void showToast(QString text, bool closeOnClick, int durationMs);
    // The close button runs closeClickCallback, the end of the countdown countdownEndCallback, the action
    // button actionCallback; each then closes the toast.
    virtual void showMessageToast(QString message, std::function<void()> closeClickCallback,
                                  std::function<void()> countdownEndCallback, QString closeText,
                                  int countdownSeconds, QString actionText,
                                  std::function<void()> actionCallback, QString extraText,
                                  QString extraColour);
    virtual bool hasPopup() const;
    virtual bool isOverlayIdle() const;
    virtual void requestGameWindowHoverBallOpen_slot();
    virtual void toggleHoverBoard();
    // True while the hover board is open.
    virtual bool isHoverBoardShown() const;
    // Replaces an information dialog that is shown.
    virtual void showInformationDialog(QString title, QString content);
    virtual void updateStatisticInfo(int ping, float loss, uint32_t speed, int renderFps);
    virtual void refreshVideoQualityOptions();
    virtual void refreshHoverBoardWallet();

    // What the player sees of the last box, for the log and the tests.
    QString shownTitle() const { return lastTitle; }
    QString shownContent() const { return lastContent; }
    QString shownLoadingText() const { return lastLoading; }

public slots:
    void cursorVisibilityChanged_slot(bool visible);
    void triggerActivateOverlayWindow_slot();

signals:
    void triggerActiveGameWindow();
    void enabledGameWindowCloseChanged(bool enabled);
    void closeWindowReceived();
    void hoverBallPositionChanged(QPoint pos, QSize overlaySize);
    void refreshHoverBallPosition();
    void triggerCloseGameWindow();
    void setBitrate(uint32_t minimum, uint32_t maximum);
    // The new choice is in the settings.
    void triggerVideoQualityModeChanged();
    void triggerFpsTypeChanged();
    void triggerOpenFeedback();
    void triggerHoverBoardIsShow();
    void requestKeepPlaying();
    void triggerRequestChargeCoin();
    void triggerOpenPlayCard();
    void triggerSystemShuttingDown();

private:
    QWidget* buildBox(const QString& title, const QString& content);
    void showLoadingDialog(bool show, const QString& text, const QString& buttonText, std::function<void()> action,
                           int countdownSeconds);
    void refreshOverlay();
    void openHoverBoard();
    void hoverBoardClosed();

    QPointer<GameWindowOverlayWidget> interactiveOverlay;
    QPointer<GameWindowOverlayWidget> toastOverlay;
    QPointer<QWidget> messageBox;
    QPointer<QWidget> loading;
    QPointer<GameWindowHoverBoard> hoverBoard;
    QPointer<QWidget> informationDialog;
    QString lastTitle;
    QString lastContent;
    QString lastLoading;
};
