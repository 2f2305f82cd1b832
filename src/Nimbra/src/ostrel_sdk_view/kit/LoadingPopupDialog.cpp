/*
 * Puts a spinner and a text label into the rounded dialog, in a row or a column chosen once at
 * construction. Later changes to picture or text resize the panel, and the base class centres it
 * again when its size changes.
 */
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/AdaptionTextLabel.h"
#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"

namespace OstrelSdkQtView {

LoadingPopupDialog::LoadingPopupDialog(QWidget* parent, int layoutMode)
    : BaseRoundedDialog(parent), mode(layoutMode) {
    // Set before the first show, so afterShowOperation never creates a mask by default.
    setMaskEnabled(false);
    loading = new LoadingWidget(this);
    label = new AdaptionTextLabel(this, AdaptionTextLabel::AdaptWidth);

    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#393b40"), Qt::AlignLeft | Qt::AlignVCenter);
    builder.applyTo(label, label->objectName());
    label->setText(QStringLiteral("内容"));

    if (mode == Vertical) {
        auto* layout = new QVBoxLayout();
        layout->setContentsMargins(0, 20, 0, 20);
        layout->setSpacing(10);
        layout->addWidget(loading, 0, Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        mainLayout->addLayout(layout);
    } else if (mode == Horizontal) {
        auto* layout = new QHBoxLayout();
        layout->setContentsMargins(0, 10, 0, 10);
        layout->setSpacing(10);
        layout->addSpacing(20);
        layout->addWidget(loading);
        // The stretch gives spare width to the label and not to the spinner.
        layout->addWidget(label, 2);
        layout->addSpacing(20);
        mainLayout->addLayout(layout);
    } else {
        // Outside any layout they would sit in the corner.
        loading->hide();
        label->hide();
    }
}

void LoadingPopupDialog::setLoadingImage(const QPixmap& pixmap, const QSize& size) {
    loading->setPixmap(pixmap);
    loading->setFixedSize(size);
    adjustSize();
}

void LoadingPopupDialog::setText(const QString& text) {
    label->setText(text);
    // The label must take its new size before the panel is fitted around it.
    label->adjustSize();
    adjustSize();
}

void LoadingPopupDialog::setTextVisible(bool visible) {
    label->setVisible(visible);
}

void LoadingPopupDialog::setBlackStyle() {
    // Qt reads eight digits as alpha first: 99 is 153 of 255, so the black is 60% opaque.
    setBackgroundColor(QStringLiteral("#99000000"));
    // Replaces the label's entire style sheet, so the font size is given again with the colour.
    label->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #FFFFFF;}"));
}

}  // namespace OstrelSdkQtView
