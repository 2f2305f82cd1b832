#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QWidget;

namespace OstrelSdkQtView {

// The QObject face of a controller that drives one page of the passport container: the SDK's show,
// hide, close and back requests leave it as these signals.
class OstrelSDKAbstractController : public QObject {
    Q_OBJECT
public:
    explicit OstrelSDKAbstractController(QObject* parent = nullptr);

    // Called once with the controller's container page; a widget of another page class is ignored.
    virtual void setWidget(QWidget* widget) = 0;

signals:
    void triggerShowWidget();
    void triggerHideWidget();
    void triggerCloseWidget();
    void triggerBackWidget();

protected:
    // Stores an SDK function object on the GUI thread, where the page's clicks read it.
    template <typename Function>
    void keep(Function* slot, Function callback) {
        QMetaObject::invokeMethod(
            this, [slot, callback = std::move(callback)]() mutable { *slot = std::move(callback); },
            Qt::QueuedConnection);
    }
    // The page's own show and hide set the flag on the GUI thread; the SDK reads it from any thread.
    void followShowing(QWidget* page);
    bool pageShowing() const { return showing.load(); }

private:
    std::atomic<bool> showing{false};
};

// The login-like pages: their common buttons call back into the SDK through these function objects.
class OstrelSDKLoginAbstractController : public OstrelSDKAbstractController {
    Q_OBJECT
public:
    explicit OstrelSDKLoginAbstractController(QObject* parent = nullptr);

signals:
    void triggerAbortLogin();

protected slots:
    virtual void clickedEnterGame_slot() = 0;
    virtual void clickedClose_slot();
    virtual void clickedUserAgreement_slot();
    virtual void clickedPrivacy_slot();
    virtual void agreeProtocolChanged_slot(bool flag);
    virtual void clickedQRLogin_slot();

protected:
    // The texts are valid only for the call.
    void invokeEnterGame(const QString& first, const QString& second);

    std::function<void(const char*, const char*)> enterGameCallback;
    std::function<void()> closeCallback;
    std::function<void()> userAgreementCallback;
    std::function<void()> privacyCallback;
    std::function<void(bool)> agreeProtocolCallback;
    std::function<void()> qrLoginCallback;
};

}  // namespace OstrelSdkQtView
