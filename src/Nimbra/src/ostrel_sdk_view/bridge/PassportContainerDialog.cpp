/*
 * Builds the account pages inside one transparent dialog and switches between them, so that one
 * page at most is on screen. The constructor creates the pages hidden in a common layout, and
 * pages report through triggerShow and triggerHide, which keep currentPage up to date. showPage
 * swaps the page and then asks through requestShow for the dialog itself to be put on screen,
 * while hidePage takes the page and the dialog down together.
 */
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"

#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportPages.h"
#include "ostrel_sdk_view/web/PassportUserAgreementWidget.h"

namespace OstrelSdkQtView {

PassportContainerAbstractClass::PassportContainerAbstractClass(QWidget* parent) : BaseRoundedDialog(parent) {
    setBackgroundColor(QStringLiteral("transparent"));
    layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainLayout->addLayout(layout);
    // The dialog and its pages are built once and reused, so closing must not destroy them.
    setDeleteOnClose(false);
}

void PassportContainerAbstractClass::closeContainer() {
    hideCurrentPage();
    // Detached from the window, the dialog is no longer deleted along with it and can be shown in
    // another one later.
    setParent(nullptr);
    closeDialog();
}

void PassportContainerAbstractClass::hideCurrentPage() {
    if (currentPage != nullptr) {
        currentPage->hide();
    }
    // Reset here too, so the record is empty even if the page reports no hide.
    currentPage = nullptr;
}

void PassportContainerAbstractClass::setCurrentPage(QWidget* widget) {
    currentPage = widget;
}

void PassportContainerAbstractClass::clearCurrentPage() {
    currentPage = nullptr;
}

void PassportContainerAbstractClass::afterShowOperation() {
    // The size is taken once per showing; without a parent the dialog keeps the size it has.
    if (QWidget* parent = parentWidget()) {
        setFixedSize(parent->size());
    }
    BaseRoundedDialog::afterShowOperation();
}

PassportContainerDialog::PassportContainerDialog(QWidget* parent) : PassportContainerAbstractClass(parent) {
    // Virtual calls in a constructor reach this class's versions, not those of a further subclass.
    // The order here is free, because pageAt sets the numbering.
    createUserAgreementPage();
    createPhoneLoginPage();
    createAccountLoginPage();
    createDeviceVerificationPage();
    createRealNamePage();
    createSecondRealNamePage();
    createSRNGrantPhonePage();
    createSRNGrantMailPage();
    createVerifyMailPage();
    createSafePhonePage();
    createQRLoginPage();
}

template <typename Page>
QWidget* PassportContainerDialog::addPage() {
    auto* page = new Page(this);
    connect(page, &PassportBaseWidget::triggerShow, this, &PassportContainerAbstractClass::setCurrentPage);
    connect(page, &PassportBaseWidget::triggerHide, this, &PassportContainerAbstractClass::clearCurrentPage);
    layout->addWidget(page, 0, Qt::AlignCenter);
    // An explicit hide keeps the page from appearing along with the dialog when that is shown.
    page->hide();
    return page;
}

void PassportContainerDialog::createUserAgreementPage() {
    userAgreementPage = addPage<PassportUserAgreementWidget>();
}
void PassportContainerDialog::createAccountLoginPage() {
    accountLoginPage = addPage<PassportAccountLoginWidget>();
}
void PassportContainerDialog::createPhoneLoginPage() {
    phoneLoginPage = addPage<PassportPhoneLoginWidget>();
}
void PassportContainerDialog::createDeviceVerificationPage() {
    deviceVerificationPage = addPage<PassportDeviceVerificationWidget>();
}
void PassportContainerDialog::createRealNamePage() {
    realNamePage = addPage<PassportRealNameWidget>();
}
void PassportContainerDialog::createSecondRealNamePage() {
    secondRealNamePage = addPage<PassportSecondRealNameWidget>();
}
void PassportContainerDialog::createSRNGrantPhonePage() {
    srnGrantPhonePage = addPage<PassportSRNGrantPhoneWidget>();
}
void PassportContainerDialog::createSRNGrantMailPage() {
    srnGrantMailPage = addPage<PassportSRNGrantMailWidget>();
}
void PassportContainerDialog::createVerifyMailPage() {
    verifyMailPage = addPage<PassportVerifyMailWidget>();
}
void PassportContainerDialog::createSafePhonePage() {
    safePhonePage = addPage<PassportSafePhoneWidget>();
}
void PassportContainerDialog::createQRLoginPage() {
    qrLoginPage = addPage<OstrelSDKQRLoginWidget>();
}

QWidget* PassportContainerDialog::pageAt(int index) const {
    // The order must match PassportPageIndex: index 1 gives the account login page, although it is
    // created third.
    QWidget* const pages[] = {userAgreementPage, accountLoginPage, phoneLoginPage, deviceVerificationPage,
                              realNamePage,      secondRealNamePage, srnGrantPhonePage, srnGrantMailPage,
                              verifyMailPage,    safePhonePage,      qrLoginPage};
    return index >= 0 && index < static_cast<int>(std::size(pages)) ? pages[index] : nullptr;
}

void PassportContainerDialog::showPage(int index) {
    if (QWidget* page = pageAt(index)) {
        hideCurrentPage();
        // A page shown while the dialog was hidden never reported itself: no two pages at once.
        for (int other = 0; QWidget* shown = pageAt(other); ++other) {
            // isHidden looks at the page's own flag. isVisible would be false for each page while
            // the dialog is hidden and would miss the leftover one.
            if (shown != page && !shown->isHidden()) {
                shown->hide();
            }
        }
        // Shown last, because a hide report from another page clears currentPage whichever page
        // sent it.
        page->show();
        page->adjustSize();
    }
    if (!isVisible()) {
        emit requestShow();
    }
}

void PassportContainerDialog::hidePage(int index) {
    if (QWidget* page = pageAt(index)) {
        // Hiding one page closes the whole dialog, even if another page was the current one.
        page->hide();
    }
    if (isVisible()) {
        closeContainer();
    }
}

}  // namespace OstrelSdkQtView
