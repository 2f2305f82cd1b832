#pragma once

#include <QSystemTrayIcon>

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

signals:
    void leftButtonClick();

public slots:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

private:
    QMenu* trayMenu = nullptr;
};
