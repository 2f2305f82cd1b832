#pragma once

#include "frameless/frameless.h"

class HomePageWidget;
class QCloseEvent;
class QPushButton;
class QScreen;
class QVBoxLayout;

// The launcher's one top-level window: 1080 x 620, frameless, the home page under a 44 px top bar
// with a minimise and a close button. It never closes by itself: a close becomes triggerCloseEvent.
class MainWindow : public FramelessWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    HomePageWidget* homePageWidget() const { return homePage; }
    // Dark icons on a clear bar over the white launch screen; light icons on a shade over the home page.
    void setTopBarStyle(bool onLaunchScreen);
    // Marks the widget as clickable (true) or as part of the draggable title area (false).
    static void setHitTestVisible(QWidget* window, QObject* widget, bool visible);

    // Read by tests.
    QWidget* topBar() const { return topBarWidget; }
    QPushButton* minimizeButton() const { return minimizeBtn; }
    QPushButton* closeButton() const { return closeBtn; }

signals:
    void triggerCloseEvent();
    void clickedMinimized();
    void clickedClose();
    void triggerScreenChanged(QScreen* screen);
    void dpiChanged();
    void triggerSystemShuttingDown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    // Repaints and syncs, then tells dpiChanged, each step queued.
    void postDpiChange();
    void watchScreen(QScreen* screen);

    QVBoxLayout* rootLayout = nullptr;
    HomePageWidget* homePage = nullptr;
    QWidget* topBarWidget = nullptr;
    QPushButton* minimizeBtn = nullptr;
    QPushButton* closeBtn = nullptr;
    QMetaObject::Connection screenDpiConnection;
};
