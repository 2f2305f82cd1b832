#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class BadNetworkDataBase;
class BaseMessageBox;
class BusinessDataSource;
class GameKeepPlayingDriver;
class GameWindowGuideOverlayController;
class GameWindowHoverBall;
class GameWindowHoverBoard;
class GameWindowInformationDialog;
class GameWindowLoadingDialogWithCountTimer;
class GameWindowMessageBox;
class GameWindowMessageToast;
class GameWindowNetworkStatusSimpleToast;
class GameWindowNetworkStatusToast;
class GameWindowOverlayKeepPlayingEventFilter;
class GameWindowOverlayToastController;
class GameWindowOverlayWidget;
class GameWindowReciveCurrencyToast;
class GameWindowStartGameLoadingTip;
class HoverBallGuideWidget;
namespace TimerOperator {
class TickTimer;
}
class QWidget;

// Everything drawn over the streamed game: the hover ball and board, dialogs, toasts, the network
// cards and the bad-network notice, and which of them gives the game window the keyboard back.
class GameWindowOverlayController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowOverlayController(QObject* parent = nullptr);
    ~GameWindowOverlayController() override;

    // The interactive overlay first, the toast overlay second.
    virtual void init(QPointer<GameWindowOverlayWidget> overlay, QPointer<GameWindowOverlayWidget> toastOverlay);
    virtual void raiseOverlays();

    virtual void receivedFirstFrame();
    // rtt in ms, loss as a fraction, speed in kbit/s.
    virtual void updateStatisticInfo(int ping, float loss, uint32_t speed, int renderFps);
    // An empty position places the ball at a third of the height on the left.
    virtual void moveHoverBall(QPoint position, QSize overlaySize);
    virtual bool hasPopup() const;
    virtual bool isOverlayIdle() const;
    // True while the hover board is open.
    virtual bool isHoverBoardShown() const;
    virtual void toggleHoverBoard();

    // One button; replaces a message box that is shown.
    virtual void showAlertMessageBox(QString title, QString content, QString buttonText,
                                     std::function<void()> action);
    // A button shows only with a text, the tip line only with a text. The secondary button stands left.
    virtual void showMessageBox(QString title, QString content, QString positiveText,
                                std::function<void()> positiveAction, QString negativeText,
                                std::function<void()> negativeAction, QString tipText, QString tipTextColour,
                                QString tipBackgroundColour);
    // A grey button and a text link under it.
    virtual void showConfirmMessageBox(QString title, QString content, QString buttonText,
                                       std::function<void()> buttonAction, QString linkText,
                                       std::function<void()> linkAction);
    virtual void closeMessageBox();
    virtual bool hasMessageBox() const { return messageBox != nullptr; }
    // Replaces an information dialog that is shown.
    virtual void showInformationDialog(QString title, QString content);
    virtual void showToast(QString text, bool closeOnClick, int durationMs);
    // Queued behind other message toasts. The close button runs closeClickCallback, the end of the
    // countdown countdownEndCallback, the action button actionCallback.
    virtual void showMessageToast(QString message, std::function<void()> closeClickCallback,
                                  std::function<void()> countdownEndCallback, QString closeText,
                                  int countdownSeconds, QString actionText,
                                  std::function<void()> actionCallback, QString extraText,
                                  QString extraColour);
    // A countdown of 0 shows none.
    virtual void showLoading(bool show, QString text, int countdownSeconds);
    virtual void showLoadingWithButton(bool show, QString text, QString buttonText, std::function<void()> action);
    virtual void hideLoading();
    virtual bool isLoadingShown() const { return loadingShown; }
    virtual void showStartGameLoadingTip(bool show, QString tips);
    // Not shown yet; the caller fills and shows it.
    virtual GameWindowReciveCurrencyToast* createReciveCurrencyToast();
    virtual void addToast(QWidget* toast, bool countWhileQueued);
    // A launcher popup over the game.
    virtual void showPopupWidget(QWidget* widget);
    // A full-size widget over the game, with its keep-playing driver.
    virtual void addOverlayWidget(QWidget* widget);
    virtual void removeOverlayWidget(QWidget* widget);
    virtual void refreshVideoQualityOptions();
    virtual void refreshHoverBoardWallet();

    void watchKeepPlaying(QObject* object, bool recursive);
    void startKeepPlayingDriver(QObject* object);
    void stopKeepPlayingDriver(QObject* object);

    // The session data and the hourly notice record in use; the process-wide ones unless set.
    void setSessionData(BusinessDataSource* data) { sessionData = data; }
    void setBadNetworkRecord(BadNetworkDataBase* record) { badNetworkRecord = record; }

    // What the player sees, for the log and the tests.
    QString shownTitle() const { return lastTitle; }
    QString shownContent() const { return lastContent; }
    QString shownLoadingText() const { return lastLoading; }
    GameWindowOverlayWidget* interactiveOverlay() const;
    GameWindowOverlayWidget* toastOverlayWidget() const;
    GameWindowHoverBall* hoverBallWidget() const { return hoverBall; }
    HoverBallGuideWidget* hoverBallGuideWidget() const { return hoverBallGuide; }
    GameWindowGuideOverlayController* guideOverlayController() const { return guideController; }
    GameWindowHoverBoard* hoverBoardWidget() const { return hoverBoard; }
    BaseMessageBox* messageBoxWidget() const { return messageBox; }
    GameWindowNetworkStatusToast* networkCard() const { return networkStatusToast; }
    GameWindowNetworkStatusSimpleToast* simpleNetworkCard() const { return networkStatusSimpleToast; }
    GameWindowMessageToast* badNetworkNoticeWidget() const { return badNetworkNotice; }
    GameWindowOverlayToastController* toastQueue() const { return toastController; }
    int keepPlayingDriverCount() const { return keepPlayingDrivers.size(); }
    const QList<bool>& networkWindow() const { return networkSamples; }

signals:
    void triggerActiveGameWindow();
    void enabledGameWindowCloseChanged(bool enabled);
    void closeWindowReceived();
    void triggerSystemShuttingDown();
    void hoverBallPositionChanged(QPoint pos, QSize overlaySize);
    void refreshHoverBallPosition();
    void triggerCloseGameWindow();
    void setBitrate(uint32_t minimum, uint32_t maximum);
    void triggerOpenFeedback();
    void triggerHoverBoardIsShow();
    void requestKeepPlaying();
    void triggerRequestChargeCoin();
    void triggerOpenPlayCard();
    // The new choice is in the settings.
    void triggerFpsTypeChanged();
    void triggerVideoQualityModeChanged();

public slots:
    void cursorVisibilityChanged_slot(bool visible);
    virtual void requestGameWindowHoverBallOpen_slot();
    void triggerActivateOverlayWindow_slot();

private slots:
    void gameWindowHoverBall_dockFinished_slot(QPoint pos);
    void gameWindowHoverBall_dragMoveFinished_slot();
    void overlayWindow_overlaySizeChanged_slot();
    void gameWindowHoverBall_clicked_slot();
    void gameWindowHoverBoard_close_slot();
    void gameWindowHoverBoard_backToMain_slot();
    void gameWindowHoverBoard_clickedPlayCardLabel_slot();
    void gameWindowHoverBoard_clickedPlayCardButton_slot();
    void gameWindowHoverBoard_clickedRecharge_slot();
    void gameWindowHoverBoard_clickedFreePlayTimeHelp_slot();
    void gameWindowHoverBoard_toggledNetStatus_slot(bool toggled);
    void gameWindowHoverBoard_switchedNetStatusCard_slot(bool simpled);
    void gameWindowHoverBoard_selectVideoQuality_slot(QString gearKey);
    void gameWindowHoverBoard_selectVideoQualityMode_slot(bool isQualityPrior);
    void gameWindowHoverBoard_clickedVideoQualityModeTips_slot();
    void gameWindowHoverBoard_selectFpsType_slot(int fpsType);
    void gameWindowGuideOvalay_hoverboardGuideFinished_slot();

private:
    void createHoverBall();
    void createHoverBoard();
    void openHoverBoard();
    void showHoverBallDocked();
    void scheduleGuideOverlay();
    void showGuideOverlay();
    void applyFocusRule();
    // Holds `widget` in `slot` until it is destroyed; then the slot is cleared and focus re-decided.
    template <typename T>
    void track(T*& slot, T* widget) {
        slot = widget;
        connect(
            widget, &QObject::destroyed, this,
            [this, &slot](QObject* gone) {
                if (gone == slot) {
                    slot = nullptr;
                    applyFocusRule();
                }
            },
            Qt::DirectConnection);
    }
    // Closes the widget in `slot`, cleared first so its destruction changes nothing here.
    template <typename T>
    void closeTracked(T*& slot) {
        if (T* old = slot) {
            slot = nullptr;
            old->closeDialog();
        }
    }
    void refreshOverlay();
    void openMessageBox(BaseMessageBox* box, const QString& title, const QString& content);
    BaseMessageBox* newMessageBox(int buttonLayoutMode);
    void createLoadingDialog();
    void closeLoadingDialog();
    void refreshVideoQualityMode();
    void updateNetworkStatusToast(int rtt, float loss, uint32_t speed, int renderFps);
    void checkBadNetwork(int rtt, float loss);
    void showBadNetworkNotice(qint64 now);
    BusinessDataSource* data() const;
    BadNetworkDataBase* record() const;

    QPointer<GameWindowOverlayWidget> overlay;
    BaseMessageBox* messageBox = nullptr;
    GameWindowInformationDialog* informationDialog = nullptr;
    GameWindowMessageBox* toast = nullptr;
    GameWindowHoverBall* hoverBall = nullptr;
    GameWindowHoverBoard* hoverBoard = nullptr;
    HoverBallGuideWidget* hoverBallGuide = nullptr;
    GameWindowGuideOverlayController* guideController = nullptr;
    TimerOperator::TickTimer* guideTimer = nullptr;
    GameWindowLoadingDialogWithCountTimer* loadingDialog = nullptr;
    GameWindowStartGameLoadingTip* startGameTip = nullptr;
    QSet<QWidget*> overlayWidgets;
    QPointer<GameWindowOverlayWidget> toastOverlay;
    GameWindowNetworkStatusToast* networkStatusToast = nullptr;
    GameWindowNetworkStatusSimpleToast* networkStatusSimpleToast = nullptr;
    TimerOperator::TickTimer* networkDimTimer = nullptr;
    uint32_t delayLevels[3] = {30, 75, 180};
    double lossLevels[3] = {0.1, 1.0, 5.0};
    bool badNetworkTipEnabled = true;
    int badNetworkWindow = 180;
    double badNetworkRatio = 0.6;
    QList<bool> networkSamples;
    int badSampleCount = 0;
    GameWindowMessageToast* badNetworkNotice = nullptr;
    int fpsType = 60;
    bool loadingShown = false;
    bool firstFrameShown = false;
    GameWindowOverlayKeepPlayingEventFilter* keepPlayingFilter = nullptr;
    GameWindowOverlayToastController* toastController = nullptr;
    QHash<QObject*, std::shared_ptr<GameKeepPlayingDriver>> keepPlayingDrivers;

    BusinessDataSource* sessionData = nullptr;
    BadNetworkDataBase* badNetworkRecord = nullptr;
    QString lastTitle;
    QString lastContent;
    QString lastLoading;
};
