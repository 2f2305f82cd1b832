#pragma once

#include "Widgets/FramelessWindow.h"

namespace Ui {
class DlgMessageBox;
}

// The installer's message box: a text, a confirm button, an optional cancel button and an optional
// help link.
class DlgMessageBox : public FramelessWindow {
    Q_OBJECT
public:
    explicit DlgMessageBox(QWidget* parent = nullptr);
    ~DlgMessageBox() override;

    // Modal: 1 when confirmed, 0 when cancelled or closed.
    int execMessage(const QString& text, bool showCancel);
    // The same without blocking; the outcome comes as accepted(), rejected() and widgetClosed().
    void showMessage(const QString& text, bool showCancel);
    // An empty url hides the help link.
    void setFaqUrl(const QString& url);
    void setConfirmText(const QString& text);
    void setCancelText(const QString& text);
    void setCancelHidden(bool hidden);

private:
    void prepare(const QString& text, bool showCancel);

    Ui::DlgMessageBox* ui;
};
