/*
 * Shows the launcher update as a fixed-size frameless window: pictures with a title bar on top,
 * and below them a strip that holds either a progress bar or a retry button. The constructor
 * builds the form, connects the buttons and then hands the native window to the frameless manager,
 * in that order because each step uses what the previous ones made. Afterwards showProgressPage
 * and showFailure switch between the two states, and the message over the pictures is visible only
 * in the failure state. Retry leaves as a signal; the dialog does no update work itself.
 */
#include "View/Updater/UpdateDialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "View/ImageViewLabel.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "frameless/frameless.h"

namespace View::Updater {

namespace {

constexpr int kWidth = 708;
constexpr int kHeight = 500;
// The pictures take 400 of the 500 pixels in height, which leaves 100 for the bottom strip.
constexpr int kPictureHeight = 400;
constexpr int kSecondsPerPicture = 3;

QPushButton* titleButton(QWidget* parent, const QString& name, const QString& icon) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    WidgetBuilders::IconButtonBuilder builder;
    // The same picture is given for all five images, so only the background colour changes as
    // feedback.
    builder.setIconImages(icon, icon, icon, icon, icon);
    builder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("#33FFFFFF"),
                                QStringLiteral("#33FFFFFF"), QString());
    builder.setFixedSize(QSize(24, 24)).setRadius(2);
    builder.applyTo(button, name);
    return button;
}

// Looks the key up in the "UpdateDialog" translation context; without a matching translation Qt
// returns the key itself, which would then appear on screen.
QString formText(const char* key) {
    return QCoreApplication::translate("UpdateDialog", key);
}

}  // namespace

UpdateDialog::UpdateDialog() : IUpdateDialog(nullptr) {
    resize(kWidth, kHeight);
    // Equal minimum and maximum sizes keep the user from resizing the window.
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
    setObjectName(QStringLiteral("UpdateDialog"));
    setWindowTitle(QStringLiteral("更新"));
    // The frameless kit takes the frame away from the native window as well.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::FramelessWindowHint);
    buildForm();
    connect(btnClose, &QPushButton::clicked, this, &UpdateDialog::onBtnCloseClicked);
    connect(btnOk, &QPushButton::clicked, this, &UpdateDialog::onBtnRetryClicked);
    connect(btnMin, &QPushButton::clicked, this, &UpdateDialog::onBtnMinClicked);
    setUpFrameless();
}

// Creates the widgets and leaves the dialog in its failure state with default texts. bgLabel and
// wgtTop are siblings with the same geometry, so the title bar and message lie over the pictures
// rather than beside them.
void UpdateDialog::buildForm() {
    bgLabel = new ImageViewLabel(this);
    bgLabel->setObjectName(QStringLiteral("bgLabel"));
    bgLabel->setGeometry(0, 0, kWidth, kPictureHeight);

    auto* wgtTop = new QWidget(this);
    wgtTop->setObjectName(QStringLiteral("wgtTop"));
    wgtTop->setGeometry(0, 0, kWidth, kPictureHeight);
    auto* topLayout = new QVBoxLayout(wgtTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);

    auto* wgtTitle = new QWidget(wgtTop);
    wgtTitle->setObjectName(QStringLiteral("wgtTitle"));
    wgtTitle->setFixedHeight(44);
    // A plain QWidget paints a style sheet background only with this attribute; without it the
    // gradient behind the buttons would be missing.
    wgtTitle->setAttribute(Qt::WA_StyledBackground);
    wgtTitle->setStyleSheet(QStringLiteral(
        "QWidget#wgtTitle{\nbackground-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 "
        "rgba(0, 0, 0, 102), stop:1 rgba(255, 255, 255, 0));\n}"));
    auto* titleLayout = new QHBoxLayout(wgtTitle);
    titleLayout->setContentsMargins(0, 10, 20, 10);
    titleLayout->setSpacing(0);
    auto* buttonsLayout = new QHBoxLayout();
    buttonsLayout->setSpacing(20);
    buttonsLayout->addStretch();
    btnMin = titleButton(wgtTitle, QStringLiteral("btnMin"), QStringLiteral(":/images/icon_minimized.png"));
    btnClose = titleButton(wgtTitle, QStringLiteral("btnClose"), QStringLiteral(":/images/icon_close.png"));
    buttonsLayout->addWidget(btnMin);
    buttonsLayout->addWidget(btnClose);
    buttonsLayout->addSpacing(1);
    titleLayout->addLayout(buttonsLayout);
    topLayout->addWidget(wgtTitle);

    // Title, line and text share one parent so that showProgressPage and showFailure can hide and
    // show them in one call.
    wgtMsg = new QWidget(wgtTop);
    wgtMsg->setObjectName(QStringLiteral("wgtMsg"));
    auto* msgLayout = new QVBoxLayout(wgtMsg);
    msgLayout->setContentsMargins(30, 0, 30, 0);
    msgLayout->setSpacing(0);
    msgLayout->addSpacing(80);
    lblMsgTitle = new QLabel(wgtMsg);
    lblMsgTitle->setObjectName(QStringLiteral("lblMsgTitle"));
    lblMsgTitle->setStyleSheet(QStringLiteral("#lblMsgTitle{\nfont-size:32px;\ncolor:rgba(255,255,255,1);\n}"));
    msgLayout->addWidget(lblMsgTitle);
    auto* line = new QFrame(wgtMsg);
    line->setObjectName(QStringLiteral("line"));
    line->setMaximumSize(220, 1);
    line->setMinimumHeight(1);
    line->setStyleSheet(QStringLiteral("width:220px;\nheight:1px;\nbackground:rgba(255,255,255,51);"));
    msgLayout->addWidget(line);
    lblMsgText = new QLabel(wgtMsg);
    lblMsgText->setObjectName(QStringLiteral("lblMsgText"));
    lblMsgText->setStyleSheet(QStringLiteral("#lblMsgText{\nfont-size:18px;\ncolor:rgba(255,255,255,1);\n}"));
    lblMsgText->setWordWrap(true);
    msgLayout->addWidget(lblMsgText);
    msgLayout->addStretch();
    topLayout->addWidget(wgtMsg);
    topLayout->addStretch();

    auto* wgtBottom = new QWidget(this);
    wgtBottom->setObjectName(QStringLiteral("wgtBottom"));
    wgtBottom->setAttribute(Qt::WA_StyledBackground);
    wgtBottom->setStyleSheet(QStringLiteral("#wgtBottom{\nbackground:rgba(255,255,255,1);\n}"));
    // Starts where the pictures end: y 400, height 500 - 400 = 100.
    wgtBottom->setGeometry(0, kPictureHeight, kWidth, kHeight - kPictureHeight);
    auto* bottomLayout = new QVBoxLayout(wgtBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // Holds the two states of the bottom strip, one visible at a time: the progress page and the
    // retry button page.
    pages = new QStackedWidget(wgtBottom);
    bottomLayout->addWidget(pages);

    pageProgress = new QWidget(pages);
    pageProgress->setObjectName(QStringLiteral("pageProgress"));
    auto* progressLayout = new QVBoxLayout(pageProgress);
    progressLayout->setContentsMargins(30, 0, 30, 0);
    progressLayout->addStretch();
    lblProgressTip = new QLabel(pageProgress);
    lblProgressTip->setObjectName(QStringLiteral("lblProgressTip"));
    lblProgressTip->setStyleSheet(QStringLiteral("#lblProgressTip{\nfont-size:16px;\ncolor:rgba(58,59,64,1);\n}"));
    progressLayout->addWidget(lblProgressTip);
    progressBar = new QProgressBar(pageProgress);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFixedHeight(10);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setFormat(QString());
    progressBar->setTextVisible(false);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{\nbackground:rgba(235,235,236,1);\nborder:1px solid rgba(255, 255, 255, 0.3);\n"
        "border-radius:2px;\n}\n\n\nQProgressBar::chunk{\nbackground:rgba(58,59,64,1);\nborder-radius:2px;\n}\n"));
    progressLayout->addWidget(progressBar);
    progressLayout->addStretch();
    pages->addWidget(pageProgress);

    pageButton = new QWidget(pages);
    pageButton->setObjectName(QStringLiteral("pageButton"));
    auto* buttonLayout = new QHBoxLayout(pageButton);
    btnOk = new QPushButton(pageButton);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    WidgetBuilders::PopupDialogGrayDarkButtonBuilder okBuilder;
    okBuilder.setFixedSize(QSize(240, 40)).setFontSize(14);
    okBuilder.applyTo(btnOk, btnOk->objectName());
    buttonLayout->addWidget(btnOk, 0, Qt::AlignCenter);
    pages->addWidget(pageButton);

    lblMsgTitle->setText(formText("label_update_failed"));
    lblMsgText->setText(formText("label_click_redo_update_launcher_again"));
    btnOk->setText(formText("button_redo"));
    // The stack would otherwise start on pageProgress, the first page added. showProgressPage
    // returns early on that page, so its first call would then leave the message visible.
    pages->setCurrentWidget(pageButton);
    // Keeps the title buttons and the message above bgLabel, which covers the same area.
    wgtTop->raise();
}

// Needs the window flags set and both title buttons built before it runs.
void UpdateDialog::setUpFrameless() {
    // Forces the native window into being now; before that windowHandle() would return null and
    // there would be nothing to register.
    createWinId();
    QWindow* native = windowHandle();
    auto* manager = FramelessWindowsManager::instance();
    manager->addWindow(native);
    manager->setResizeBorderThickness(native, 0);
    manager->setTitleBarHeight(native, 33);
    // The two buttons sit 10 to 34 pixels from the top and so overlap the 33 pixel title strip.
    // Marking them lets them receive clicks there instead of the press being taken as a window
    // drag.
    manager->setHitTestVisible(native, btnMin, true);
    manager->setHitTestVisible(native, btnClose, true);
    manager->setResizable(native, true);
}

// Affects the button alone; a close request from the system still reaches the close event.
void UpdateDialog::setCloseEnabled(bool enabled) {
    btnClose->setEnabled(enabled);
}

void UpdateDialog::setImages(const QStringList& images) {
    bgLabel->setImages(images, kSecondsPerPicture);
}

// Cheap to call repeatedly, for instance with each progress report, since it returns at once when
// the page is already showing. Otherwise it also hides the failure message, which showFailure
// brings back.
void UpdateDialog::showProgressPage() {
    if (pages->currentWidget() == pageProgress) {
        return;
    }
    pages->setCurrentWidget(pageProgress);
    wgtMsg->hide();
}

// The bar's range is 0 to 100, and QProgressBar ignores a value outside it, so 101 would leave the
// previous value on display.
void UpdateDialog::setProgress(int value) {
    progressBar->setValue(value);
    progressBar->update();
}

void UpdateDialog::setProgressText(const QString& text) {
    lblProgressTip->setText(text);
}

// Works from either page and replaces all three texts, including the defaults set by buildForm.
void UpdateDialog::showFailure(const QString& title, const QString& message, const QString& buttonText) {
    pages->setCurrentWidget(pageButton);
    lblMsgTitle->setText(title);
    lblMsgText->setText(message);
    btnOk->setText(buttonText);
    wgtMsg->show();
    // Restores the window if the user had minimized it, so that the failure is seen.
    showNormal();
}

void UpdateDialog::onBtnCloseClicked() {
    // Ends in the close event, which asks the controller.
    close();
}

void UpdateDialog::onBtnRetryClicked() {
    // Neither the page nor the texts change here; the failure state remains until showProgressPage
    // is called.
    emit retryClicked();
}

void UpdateDialog::onBtnMinClicked() {
    showMinimized();
}

}  // namespace View::Updater
