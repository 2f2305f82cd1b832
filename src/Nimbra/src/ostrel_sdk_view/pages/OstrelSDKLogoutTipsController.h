#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

#include "ostrelsdk/ostrel_sdk.h"

class QWidget;

namespace OstrelSdkQtView {

class PassportAlertMessageDialog;

// The question before the SDK signs the player out: one confirm button and a close cross.
class OstrelSDKLogoutTipsController : public QObject, public ostrel_sdk::IOstrelSDKLogoutTipsDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKLogoutTipsController(QObject* parent = nullptr);

    void show(ostrel_sdk::VoidCallback onConfirm, ostrel_sdk::VoidCallback onCancel) override;
    void hide() override;
    bool isShowing() override;

signals:
    void requestShowLogoutTipsDialog(QWidget* dialog);

private:
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    QPointer<PassportAlertMessageDialog> dialog;
    // From the dialog's creation until its deletion; kept on the GUI thread.
    std::atomic<bool> showing{false};
};

}  // namespace OstrelSdkQtView
