#pragma once

#include <QWidget>

class QCloseEvent;
class QStackedWidget;

// The launcher window: a fixed-size frameless window whose home page starts on the launch screen.
class MainWindowController : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* parent = nullptr);

    QWidget* homePageWidget() const;
    // True shows the launch screen (logos) instead of the home view.
    void setLaunchScreenVisible(bool visible);
    bool isLaunchScreenVisible() const;
    void activateToFront();

signals:
    void quitApp();
    void minimizedToSystemTray();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void triggerCloseEvent_slot();

    QStackedWidget* homePage = nullptr;
    QWidget* launchScreen = nullptr;
    QWidget* homeView = nullptr;
};
