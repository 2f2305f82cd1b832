#pragma once

#include <QCursor>
#include <QMap>
#include <QObject>
#include <QSize>

#include <functional>

class GameWindowOverlayController;
class NimbraWindow;
class QScreen;

// Keeps the game window's logical size and scales design values given for a 1920 x 1080 window.
class NimbraWindowScaler : public QObject {
    Q_OBJECT
public:
    explicit NimbraWindowScaler(QObject* parent = nullptr) : QObject(parent) {}
    ~NimbraWindowScaler() override;

    // The scaler of the application's game-window controller; null without one.
    static NimbraWindowScaler* instance();

    // Runs after every resize of the game window until the object is destroyed.
    void addScaleCallback(QObject* object, std::function<void()> callback);
    int scaleByWidth(int value, bool bounded = false, int lowerDimension = 0, int upperDimension = 0,
                     int lowerValue = 0) const;
    int scaleByHeight(int value, bool bounded = false, int lowerDimension = 0, int upperDimension = 0,
                      int lowerValue = 0) const;
    int scaleBySize(int value, int minimum, int upperDimension) const;
    void setWindowSize(QSize size) { windowSize = size; }
    QSize currentWindowSize() const { return windowSize; }
    void rescaleAll();

private:
    QMap<QObject*, QList<std::function<void()>>*> callbacks;
    QSize windowSize{0, 0};
};

int heightForWidth(QSize aspect, int width);

// The application-wide owner of the game window and its overlay.
class NimbraWindowController : public QObject {
    Q_OBJECT
public:
    explicit NimbraWindowController(QObject* parent = nullptr);
    ~NimbraWindowController() override;

    // The game window, set up when there is none; *created tells whether it was made now.
    virtual NimbraWindow* createGameWindow(bool* created = nullptr);
    NimbraWindow* gameWindowIfAny() const { return gameWindow; }
    virtual void showGameWindow(QScreen* screen);
    virtual void bringGameWindowToFront();
    virtual bool isGameWindowActive() const;
    virtual void destroyGameWindow();
    virtual void alertGameWindow();
    NimbraWindowScaler* windowScaler();
    virtual QCursor createGameCursor();
    virtual GameWindowOverlayController* overlayController() const { return overlay; }

private slots:
    void screenChanged_slot(QScreen* screen);
    void triggerDpiChange_slot();

private:
    void setUpGameWindow();
    void createOverlayController();
    void resetScreenWatcher();
    void onDisplayChanged();
    void showResolutionChangedTip();
    void refreshFullScreen();

    NimbraWindow* gameWindow = nullptr;
    GameWindowOverlayController* overlay = nullptr;
    bool exclusiveFullScreen = false;
    NimbraWindowScaler* scaler = nullptr;
    QSize screenSize;
};
