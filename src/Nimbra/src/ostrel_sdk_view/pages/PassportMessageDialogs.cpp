/*
 * Builds two message popups on top of BasePopupDialog, which supplies the content area, the button
 * bar and the main layout. Each constructor applies the common look, puts one wrapping label in
 * the content area and adds its buttons with empty texts, so a caller sets the content and button
 * texts before showing the dialog. Clicks are passed on as signals and no decision is taken here.
 * The alert popup also has a hidden check box and can be given a close cross on request.
 */
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {

namespace {

const QString kContentColor = QStringLiteral("#222224");

// The content label, taking all the room of the content area.
QLabel* contentIn(QWidget* area) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(16, kContentColor, Qt::AlignHCenter | Qt::AlignVCenter);
    builder.setTextColors(kContentColor, kContentColor, kContentColor, kContentColor, kContentColor);
    QLabel* label = builder.build(area);
    // Filler text that stands until setContent replaces it.
    label->setText(QStringLiteral("内容"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return label;
}

// Sets a minimum and not a fixed size, so adjustSize in setContent can still let a dialog grow
// with a long text.
void commonLook(BasePopupDialog* dialog) {
    dialog->setBorderRadius(12);
    dialog->setMinimumSize(382, 172);
    dialog->topWidget()->hide();
}

}  // namespace

PassportConfirmMessageDialog::PassportConfirmMessageDialog(QWidget* parent) : BasePopupDialog(parent) {
    commonLook(this);
    mainLayout->setContentsMargins(32, 32, 32, 32);
    mainLayout->setSpacing(24);
    content = contentIn(contentWidget());
    // The text is read as markup, so a literal < or & in it must be escaped by the caller.
    content->setTextFormat(Qt::RichText);
    // With side margins of 32 the minimum width leaves 382 - 64 = 318, which the two buttons and
    // this gap fill exactly: 149 + 20 + 149.
    buttonBarWidget()->layout()->setSpacing(20);
    cancel = addPureWhiteButton(QString(), QSize(149, 44), [this] { emit clickedCancelButton(); });
    confirm = addGrayDarkButton(QString(), QSize(149, 44), [this] { emit clickedConfirmButton(); });
}

void PassportConfirmMessageDialog::setContent(const QString& text) {
    content->setText(text);
    // The label takes its new size first, then the dialog is fitted around it.
    content->adjustSize();
    adjustSize();
}

// Confirm comes first here although the cancel button was added first. Both are strings, so a
// swapped call compiles and mislabels the buttons.
void PassportConfirmMessageDialog::setButtonTexts(const QString& confirmText, const QString& cancelText) {
    confirm->setText(confirmText);
    cancel->setText(cancelText);
}

PassportAlertMessageDialog::PassportAlertMessageDialog(QWidget* parent) : BasePopupDialog(parent) {
    commonLook(this);
    mainLayout->setContentsMargins(32, 48, 32, 32);
    mainLayout->setSpacing(20);
    content = contentIn(contentWidget());
    // layout() returns a plain QLayout, which has no addSpacing. The cast is valid only because
    // contentIn installs a QVBoxLayout; change both together.
    static_cast<QVBoxLayout*>(contentWidget()->layout())->addSpacing(4);
    // One button takes the whole inner width, 382 - 32 - 32 = 318.
    confirm = addGrayDarkButton(QString(), QSize(318, 44), [this] { emit clickedConfirmButton(); });

    WidgetBuilders::CheckBoxBuilder builder;
    builder.setFontSize(12);
    builder.setTextColor(CheckBoxTextColor);
    builder.setSpacing(4);
    builder.setPadding(5, 0, 5, 0);
    builder.setIndicatorSize(QSize(12, 12));
    builder.setIndicatorImages(CheckBoxUncheckedImage, CheckBoxUncheckedHoverImage, CheckBoxCheckedImage,
                               CheckBoxCheckedHoverImage);
    notTips = builder.build(this);
    notTips->setText(QStringLiteral("今日不再提醒"));
    notTips->setFocusPolicy(Qt::NoFocus);
    notTips->hide();
    mainLayout->addWidget(notTips, 0, Qt::AlignHCenter);
    // clicked fires for the user's clicks but not for setChecked, so setting the box from code
    // reports nothing.
    connect(notTips, &QCheckBox::clicked, this, &PassportAlertMessageDialog::clickedNotTipsCheckbox);
}

void PassportAlertMessageDialog::setContent(const QString& text) {
    content->setText(text);
    content->adjustSize();
    adjustSize();
}

void PassportAlertMessageDialog::setButtonText(const QString& text) {
    confirm->setText(text);
}

void PassportAlertMessageDialog::setNotTipsText(const QString& text) {
    if (text.isEmpty()) {
        // Only the visibility changes; the former text and the check state remain.
        notTips->hide();
        return;
    }
    notTips->setText(text);
    notTips->show();
}

void PassportAlertMessageDialog::setCloseButtonVisible(bool visible) {
    if (visible) {
        // Read before the flag is set below, so the click is connected once even if the cross is
        // requested repeatedly.
        const bool first = !hasCloseCross;
        setCloseButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage, CloseButtonPressedImage,
                       QPoint(12, 12));
        if (first) {
            // After the base's own handling: the dialog closes first, then the cross is reported.
            connect(closeButtonWidget(), &QPushButton::clicked, this, &PassportAlertMessageDialog::clickedCloseButton);
            hasCloseCross = true;
        }
    } else if (hasCloseCross) {
        // Reached only if a cross was made earlier; hiding one that was never requested does
        // nothing.
        closeButtonWidget()->hide();
    }
}

}  // namespace OstrelSdkQtView
