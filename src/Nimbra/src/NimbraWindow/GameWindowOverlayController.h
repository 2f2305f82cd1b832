#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The notices over the game while the game window is current: message boxes, the loading notice,
// message toasts and the hover board's refreshes.
class GameWindowOverlayController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowOverlayController(QObject* parent = nullptr);

    // One button; replaces a message box that is shown.
    virtual void showAlertMessageBox(QString title, QString content, QString buttonText,
                                     std::function<void()> action);
    // A button shows only with a text, the tip line only with a text.
    virtual void showMessageBox(QString title, QString content, QString positiveText,
                                std::function<void()> positiveAction, QString negativeText,
                                std::function<void()> negativeAction, QString tipText, QString tipStyle,
                                QString tipTextStyle);
    virtual void closeMessageBox();
    // A countdown of 0 shows none.
    virtual void showLoading(bool show, QString text, int countdownSeconds);
    virtual void hideLoading();
    // The close button runs closeClickCallback, the end of the countdown countdownEndCallback, the action
    // button actionCallback; each then closes the toast.
    virtual void showMessageToast(QString message, std::function<void()> closeClickCallback,
                                  std::function<void()> countdownEndCallback, QString closeText,
                                  int countdownSeconds, QString actionText,
                                  std::function<void()> actionCallback, QString extraText,
                                  QString extraColour);
    virtual void refreshVideoQualityOptions();
    virtual void refreshHoverBoardWallet();
};
