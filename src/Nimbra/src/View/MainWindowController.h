#pragma once

#include <QWidget>

class HomePageWidget;
class QCloseEvent;
class QPushButton;

// The launcher window: a fixed-size frameless window whose home page starts on the launch screen.
class MainWindowController : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* parent = nullptr);

    HomePageWidget* homePageWidget() const;
    // True shows the launch screen (logos) instead of the home view; the home content then waits
    // for the home page's data controller.
    void setLaunchScreenVisible(bool visible);
    bool isLaunchScreenVisible() const;
    // An empty path shows the built-in picture.
    void setBackgroundPicture(const QString& path);
    void setTopBarStyle(bool onLaunchScreen);
    void activateToFront();

signals:
    void quitApp();
    void minimizedToSystemTray();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void triggerCloseEvent_slot();

    HomePageWidget* homePage = nullptr;
    QWidget* topBar = nullptr;
    QPushButton* minimizeButton = nullptr;
    QPushButton* closeButton = nullptr;
};
