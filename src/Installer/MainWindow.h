#pragma once

#include <QPointer>

#include "Widgets/DlgMessageBox.h"
#include "Widgets/FramelessWindow.h"

class QFrame;
class QStackedWidget;

// The install window. The install pages and the install flow stand in it; for now it carries its
// frame, its page stack and its notices.
class MainWindow : public FramelessWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // A one-button message over the pages that does not block the caller.
    void showNotice(const QString& text);
    DlgMessageBox* messageBox() const { return currentMessageBox; }
    QStackedWidget* pages() const { return stackedWidget; }

signals:
    void exitApp();

private slots:
    void onReleaseMessageBox();

private:
    QFrame* frmMain = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QPointer<DlgMessageBox> currentMessageBox;
};
