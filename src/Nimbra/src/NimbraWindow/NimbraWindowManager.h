#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class GameWindowOverlayController;
class QScreen;
class QWidget;

// Knows which top window the player is looking at, routes popups to it and switches between the
// launcher window and the update dialog.
class NimbraWindowManager : public QObject {
    Q_OBJECT
public:
    enum WindowKind : int {
        None = 0,
        MainWindow = 1,
        GameWindow = 2,
        UpdateDialog = 3,
        PreviewWindow = 4,
    };

    explicit NimbraWindowManager(QObject* parent = nullptr);

    virtual WindowKind windowKind() const { return kind; }
    // The window of the current kind, else the active window; may be null.
    virtual QWidget* currentWindow() const;
    // The screen of the current window, else the primary screen.
    virtual QScreen* currentScreen() const;
    virtual QSize currentScreenResolution() const;
    // False only when the launcher window is shown, not minimised and active.
    virtual bool isMainWindowInBackground() const;
    virtual bool isGameWindowCurrent() const;
    // Null while no game window has an overlay.
    virtual GameWindowOverlayController* gameOverlayController() const;

    // True while a game window with its overlay is up and is the active window.
    virtual bool isGameWindowActive() const;
    // Hides the launcher and shows the game window on the screen the player was looking at.
    virtual void showGameWindow();
    // Only in game mode: destroys the game window and returns to the launcher.
    virtual void closeGameWindow();
    virtual void activateGameWindow();

    virtual void showMainWindow();
    // The update dialog becomes the current window; the launcher window is hidden.
    virtual void showUpdateDialog(QWidget* dialog);
    // The preview becomes the current window; the launcher window is hidden.
    virtual void showPreviewWindow();
    // Forgets the update dialog and brings the launcher window back.
    virtual void returnToMainWindow();

    // Popups on the current window: the launcher window or the game overlay; nothing for the other
    // kinds, and the callbacks of a box that is not shown are dropped unrun.
    virtual void showLoading(bool show, QString text);
    virtual void showErrorToast(QString text, bool closeOnClick);
    virtual void showInformationDialog(QString title, QString content);
    virtual void showMessageBox(QString title, QString content, QString positiveText,
                                std::function<void()> positiveCallback, QString negativeText,
                                std::function<void()> negativeCallback);
    virtual void showWidget(QWidget* widget);
    virtual void showWebview(QWidget* widget);
    virtual void hideWebview(QWidget* widget);
    // Asks for the player's attention on the current window (taskbar flash, urgency hint).
    virtual void alertCurrentWindow();

public slots:
    virtual void showActivatedWindow();

signals:
    void triggerScreenChanged(QScreen* screen);

private:
    void placeOverCurrentWindow(QWidget* widget);
    // Follows the screen of the window of the current kind; emits triggerScreenChanged when it
    // moves to another one.
    void watchCurrentScreen();
    void markNavigationButtons(QWidget* webView, bool clickable);

    WindowKind kind = None;
    QPointer<QWidget> updateDialog;
    QMetaObject::Connection screenWatch;
};
