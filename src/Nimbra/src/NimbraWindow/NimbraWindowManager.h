#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Knows which top window is current and places the account SDK's widgets over it.
class NimbraWindowManager : public QObject {
    Q_OBJECT
public:
    explicit NimbraWindowManager(QObject* parent = nullptr);

    // The current window's top-level widget, else the active window.
    QWidget* currentWindow() const;
    void showActivatedWindow();
    void showMainWindow();
    void showWidget(QWidget* widget);
    void showWebview(QWidget* widget);
    void hideWebview(QWidget* widget);

private:
    void placeOverCurrentWindow(QWidget* widget);

    QPointer<QWidget> current;
};
