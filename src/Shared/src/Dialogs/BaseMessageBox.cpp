/*
 * Lays out a title, a content text and a tips line in the top and centre areas that
 * BasePopupDialog provides, leaving the button bar to that class. The constructor builds all three
 * labels up front, so the setters can assume they exist. Font setters rebuild a label's whole
 * style through the same helper that first styled it, which keeps colour and alignment unchanged.
 * Showing the tips changes the height the dialog needs, so that path also resizes the dialog.
 */
#include "Dialogs/BaseMessageBox.h"

#include <QLabel>
#include <QVBoxLayout>

#include "WidgetBuilders/LabelBuilder.h"
#include "Widgets/AdaptionTextLabel.h"

namespace {

WidgetBuilders::LabelBuilder messageTitleStyle(int fontSize) {
    return WidgetBuilders::plainLabelBuilder(fontSize, QStringLiteral("#1E1F20"), Qt::AlignCenter);
}

WidgetBuilders::LabelBuilder contentStyle(int fontSize) {
    return WidgetBuilders::plainLabelBuilder(fontSize, QStringLiteral("#393b40"), Qt::AlignCenter);
}

}  // namespace

BaseMessageBox::BaseMessageBox(QWidget* parent, int buttonLayoutMode)
    : BasePopupDialog(parent, buttonLayoutMode) {
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(20);

    auto* topLayout = new QVBoxLayout(topWidget);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    titleLabel = messageTitleStyle(16).build(topWidget);
    titleLabel->setText(QStringLiteral("标题"));
    topLayout->addWidget(titleLabel);

    auto* centerLayout = new QVBoxLayout(centerWidget);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(15);
    contentLabel = new AdaptionTextLabel(centerWidget, 1);
    contentStyle(14).applyTo(contentLabel, contentLabel->objectName());
    contentLabel->setText(QStringLiteral("内容"));
    centerLayout->addWidget(contentLabel, 5);

    auto tips = WidgetBuilders::plainLabelBuilder(12, QStringLiteral("#393b40"), Qt::AlignCenter);
    // Qt reads eight digits as alpha first: 0D is 13 of 255, so this red covers about 5 percent.
    const QString tint = QStringLiteral("#0DEE371A");
    tips.setBackgroundColors(tint, tint, tint, tint);
    tipsLabel = tips.build(centerWidget);
    tipsLabel->setWordWrap(true);
    centerLayout->addWidget(tipsLabel, 5);
    // A hidden label takes no room in the layout, so the content has the centre area to itself
    // until setTips.
    tipsLabel->hide();
}

void BaseMessageBox::setTitle(const QString& text) {
    titleLabel->setText(text);
    titleLabel->adjustSize();
}

void BaseMessageBox::setContent(const QString& text) {
    contentLabel->setText(text);
}

void BaseMessageBox::setTitleFontSize(int pixels) {
    messageTitleStyle(pixels).applyTo(titleLabel, titleLabel->objectName());
}

void BaseMessageBox::setContentFontSize(int pixels) {
    contentStyle(pixels).applyTo(contentLabel, contentLabel->objectName());
}

void BaseMessageBox::setTips(const QString& text) {
    // The label must be visible before the sizes are worked out, because layouts leave hidden
    // widgets out of their size hint. An empty text still shows the line.
    tipsLabel->show();
    tipsLabel->setText(text);
    tipsLabel->adjustSize();
    adjustSize();
    if (layout()) {
        // This posts a LayoutRequest, which BaseRoundedDialog::eventFilter answers with one more
        // adjustSize when the event loop runs.
        layout()->update();
    }
    adjustSize();
}

// Leaves visibility alone, so the style can be set before or after setTips.
void BaseMessageBox::setTipsStyle(int fontSize, const QString& backgroundColor, const QString& textColor) {
    WidgetBuilders::LabelBuilder builder;
    builder.setTextColor(textColor);
    builder.setBackgroundColors(backgroundColor, backgroundColor, backgroundColor, backgroundColor);
    builder.setRadius(4).setPadding(10, 10, 10, 10).setAlignment(Qt::AlignCenter).setFontSize(fontSize);
    builder.applyTo(tipsLabel, tipsLabel->objectName());
}
