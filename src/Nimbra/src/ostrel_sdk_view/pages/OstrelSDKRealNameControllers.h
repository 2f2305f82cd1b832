/*
 * Declares the controllers that stand between the identity pages and the SDK's dialog interfaces.
 * Each one inherits a QObject-based controller for signals and slots together with an SDK
 * interface for the calls coming in. The interface calls store callbacks and ask for the page to
 * be shown or hidden, and the protected slots answer the page's clicks with those callbacks. The
 * grant controllers leave their differences to two virtual functions that the base calls while
 * taking and filling a page.
 */
#pragma once

#include <QPointer>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

// The identity steps of a sign-in: the identity entry, the code grants before a second entry, and the
// second entry. The SDK's function objects travel with the step posted to the GUI thread.
namespace OstrelSdkQtView {

class PassportRealNameAbstractClass;
class PassportSecondRealNameAbstractClass;
class PassportVerificationBaseAbstractClass;

class OstrelSDKRealNameController : public OstrelSDKLoginAbstractController,
                                    public ostrel_sdk::IOstrelSDKRealNameDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKRealNameController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    bool isShown() override;
    void hide() override;
    void close() override;
    void show(ostrel_sdk::TwoTextCallback finished, ostrel_sdk::VoidCallback close) override;
    void setQuestionCallback(ostrel_sdk::VoidCallback callback) override;

protected slots:
    // This page has no such button, so the slot required by the base does nothing.
    void clickedEnterGame_slot() override {}
    void clickedFinished_slot();
    void clickedBack_slot();
    void clickedQuestion_slot();

private:
    // A QPointer, since the page may be deleted before the controller; it then reads as null, and
    // the slots and posted steps test it before use.
    QPointer<PassportRealNameAbstractClass> page;
    // Called with the name first and the identity number second. The matching callback for back,
    // closeCallback, is not declared here but inherited.
    std::function<void(const char*, const char*)> finishedCallback;
    std::function<void()> questionCallback;
};

class OstrelSDKSecondRealNameController : public OstrelSDKLoginAbstractController,
                                          public ostrel_sdk::IOstrelSDKSRNDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKSecondRealNameController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void hide() override;
    bool isShown() override;
    void show(ostrel_sdk::TwoTextCallback finished, ostrel_sdk::VoidCallback close,
              ostrel_sdk::VoidCallback question) override;

protected slots:
    void clickedEnterGame_slot() override {}
    void clickedFinished_slot();
    void clickedBack_slot();
    void clickedQuestion_slot();

private:
    QPointer<PassportSecondRealNameAbstractClass> page;
    std::function<void(const char*, const char*)> finishedCallback;
    // Replaced by each show, unlike in the first identity controller, where it has a setter of its
    // own.
    std::function<void()> questionCallback;
};

// The two grant steps share their interface; the variants read the two texts of show in opposite roles.
class OstrelSDKSRNGrantBaseController : public OstrelSDKAbstractController,
                                        public ostrel_sdk::IOstrelSDKSRNGrantBase {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantBaseController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void hide() override;
    bool isShown() override;
    void startCountdown() override;
    void show(const char* first, const char* second, ostrel_sdk::VoidCallback requestCode,
              ostrel_sdk::Callback verify, ostrel_sdk::VoidCallback back) override;
    void setSwitchVerificationCallback(ostrel_sdk::VoidCallback callback) override;
    void setOtherVerificationCallback(ostrel_sdk::VoidCallback callback) override;

protected slots:
    void clickedVerification_slot();
    void clickedBack_slot();
    void clickedRequestVerificationCode_slot();
    void clickedSwitchVerification_slot();
    void clickedOtherVerification_slot();

protected:
    // What a variant makes of the two texts of show. It is filled by position, so reordering the
    // fields means changing both fillFor functions as well.
    struct Fill {
        int placeholderText;
        int switchText;
        // Tested for emptiness only: a non-empty text makes the switch link visible, with
        // switchText as its label.
        QString switchCondition;
        // When empty, show does not call setDescription, so the page keeps what the common setup
        // left there.
        QString description;
    };
    // Called on the GUI thread from the step that show posts, and only while a page exists.
    virtual Fill fillFor(const QString& first, const QString& second) const = 0;
    // Only pages of the variant's own class are taken.
    virtual bool ownPage(QWidget* widget) const = 0;

    QPointer<PassportVerificationBaseAbstractClass> page;
    // This one and the next two are replaced together by each show; the switch and
    // other-verification callbacks have their own setters and stay until those are called again.
    std::function<void()> requestCodeCallback;
    std::function<void(const char*)> verifyCallback;
    std::function<void()> backCallback;
    std::function<void()> switchVerificationCallback;
    std::function<void()> otherVerificationCallback;
};

// Accepts the phone grant page only, describes the first text of show and offers mail when the
// second is not empty.
class OstrelSDKSRNGrantPhoneController : public OstrelSDKSRNGrantBaseController {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantPhoneController(QObject* parent = nullptr);

protected:
    Fill fillFor(const QString& first, const QString& second) const override;
    bool ownPage(QWidget* widget) const override;
};

// Accepts the mail grant page only, describes the second text of show and offers the phone when
// the first is not empty.
class OstrelSDKSRNGrantMailController : public OstrelSDKSRNGrantBaseController {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantMailController(QObject* parent = nullptr);

protected:
    Fill fillFor(const QString& first, const QString& second) const override;
    bool ownPage(QWidget* widget) const override;
};

}  // namespace OstrelSdkQtView
