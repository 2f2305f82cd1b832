/*
 * Numbers the account pages and declares the dialog that hosts them. The abstract class holds the
 * page pointers, the shared layout and the record of the current page, and the concrete class
 * creates the pages and picks them by number. The dialog does not put itself on screen: showPage
 * prepares the page and emits requestShow, and whoever listens must show the dialog.
 */
#pragma once

#include <QWidget>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"

class QVBoxLayout;

namespace OstrelSdkQtView {

// Container page numbers.
enum PassportPageIndex {
    // The values are positions in pageAt's array, counted from 0 without gaps, so a new page needs
    // a number and an array entry in the same place.
    UserAgreementPage = 0,
    AccountLoginPage = 1,
    PhoneLoginPage = 2,
    DeviceVerificationPage = 3,
    RealNamePage = 4,
    SecondRealNamePage = 5,
    SRNGrantPhonePage = 6,
    SRNGrantMailPage = 7,
    VerifyMailPage = 8,
    SafePhonePage = 9,
    QRLoginPage = 10,
};

// The one dialog that hosts the SDK's account pages, one at a time, over the whole window it is shown in.
class PassportContainerAbstractClass : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit PassportContainerAbstractClass(QWidget* parent = nullptr);

    virtual void showPage(int index) = 0;
    virtual void hidePage(int index) = 0;
    // Each create method fills the page pointer of the same name; the concrete constructor calls
    // them.
    virtual void createUserAgreementPage() = 0;
    virtual void createAccountLoginPage() = 0;
    virtual void createPhoneLoginPage() = 0;
    virtual void createDeviceVerificationPage() = 0;
    virtual void createRealNamePage() = 0;
    virtual void createSecondRealNamePage() = 0;
    virtual void createSRNGrantPhonePage() = 0;
    virtual void createSRNGrantMailPage() = 0;
    virtual void createVerifyMailPage() = 0;
    virtual void createSafePhonePage() = 0;
    virtual void createQRLoginPage() = 0;

    // Hides the page on screen, leaves the window and closes (hides) the dialog.
    void closeContainer();
    // Leaves the dialog itself open, which lets showPage change pages without closing it.
    void hideCurrentPage();
    QWidget* currentPageWidget() const { return currentPage; }

signals:
    // Emitted by showPage only while the dialog is not visible; changing pages in a visible dialog
    // sends nothing.
    void requestShow();

public slots:
    void setCurrentPage(QWidget* widget);
    // Takes no page, so a hide report from one page also clears the record of another.
    void clearCurrentPage();

protected:
    void afterShowOperation() override;

    // Hides QWidget::layout() by name inside these classes; it is nested in the base dialog's main
    // layout.
    QVBoxLayout* layout = nullptr;
    // The pages are Qt children of the dialog, which deletes them; the pointers stay null until
    // the create methods have run.
    QWidget* userAgreementPage = nullptr;
    QWidget* accountLoginPage = nullptr;
    QWidget* phoneLoginPage = nullptr;
    QWidget* deviceVerificationPage = nullptr;
    QWidget* realNamePage = nullptr;
    QWidget* secondRealNamePage = nullptr;
    QWidget* srnGrantPhonePage = nullptr;
    QWidget* srnGrantMailPage = nullptr;
    QWidget* verifyMailPage = nullptr;
    QWidget* safePhonePage = nullptr;
    QWidget* qrLoginPage = nullptr;
    // The page that last reported itself shown, or null.
    QWidget* currentPage = nullptr;
};

class PassportContainerDialog : public PassportContainerAbstractClass {
    Q_OBJECT
public:
    explicit PassportContainerDialog(QWidget* parent = nullptr);

    void showPage(int index) override;
    void hidePage(int index) override;
    // Null for a number that names no page.
    QWidget* pageAt(int index) const;

protected:
    void createUserAgreementPage() override;
    void createAccountLoginPage() override;
    void createPhoneLoginPage() override;
    void createDeviceVerificationPage() override;
    void createRealNamePage() override;
    void createSecondRealNamePage() override;
    void createSRNGrantPhonePage() override;
    void createSRNGrantMailPage() override;
    void createVerifyMailPage() override;
    void createSafePhonePage() override;
    void createQRLoginPage() override;

private:
    // Defined in the source file, so it can be instantiated only there.
    template <typename Page>
    QWidget* addPage();
};

}  // namespace OstrelSdkQtView
