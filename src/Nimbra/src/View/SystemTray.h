#pragma once

#include <QSystemTrayIcon>

#include <functional>

class QMenu;

// The notification-area icon with its menu; hidden until the application shows it.
class SystemTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

    // Adds nothing without a text or a slot.
    void addAction(const QString& text, QObject* receiver, const char* slot, const QString& iconPath);
    QMenu* menu() const { return trayMenu; }
    // A balloon for 10000 ms, with the tray icon or the picture at iconPath; a click on it runs the
    // callback once. A later balloon replaces the pending callback.
    virtual void showMessage(std::function<void()> onClick, const QString& title, const QString& text,
                             const QString& iconPath);

signals:
    void leftButtonClick();

public slots:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMessageClicked();

private:
    QMenu* trayMenu = nullptr;
    std::function<void()> balloonCallback;
};
