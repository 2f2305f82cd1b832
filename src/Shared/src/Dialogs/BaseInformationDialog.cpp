/*
 * Builds a fixed-width dialog from a title row above a scrolling text and lets callers change the
 * texts, font sizes and height limits afterwards. The two style helpers serve both the constructor
 * and the font setters, so a new size keeps the same colour and alignment.
 */
#include "Dialogs/BaseInformationDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Utils/SharedResources.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "Widgets/AdaptionTextLabel.h"
#include "Widgets/TextScrollArea.h"

namespace {

WidgetBuilders::LabelBuilder titleStyle(int fontSize) {
    return WidgetBuilders::plainLabelBuilder(fontSize, QStringLiteral("#FF020202"), Qt::AlignCenter);
}

void styleContent(QLabel* label, int fontSize) {
    WidgetBuilders::plainLabelBuilder(fontSize, QStringLiteral("#FF5F6364"), Qt::AlignLeft | Qt::AlignTop)
        .applyTo(label, label->objectName());
}

}  // namespace

BaseInformationDialog::BaseInformationDialog(QWidget* parent) : BaseRoundedDialog(parent) {
    SharedResources::ensureLoaded();
    setFixedWidth(352);
    // The side margins are left to the two rows, because they differ: 20 and 20 for the title, 20
    // and 10 for the content.
    mainLayout->setContentsMargins(0, 20, 0, 20);
    mainLayout->setSpacing(20);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(20, 0, 20, 0);
    titleRow->setSpacing(0);
    titleLabel = titleStyle(16).build(this);
    titleRow->addWidget(titleLabel);

    auto* contentColumn = new QVBoxLayout();
    contentColumn->setContentsMargins(20, 0, 10, 0);
    contentColumn->setSpacing(0);
    contentArea = new TextScrollArea(this);
    styleContent(contentArea->textLabel, 14);
    contentColumn->addWidget(contentArea);
    // Needs contentArea, so it must come after its creation; callers may replace this default
    // range of 80 to 214 pixels later.
    setContentHeightRange(80, 214);

    mainLayout->addLayout(titleRow);
    mainLayout->addLayout(contentColumn);

    const QString icon = QStringLiteral(":/images/close_dialog.png");
    setCloseButton(QSize(16, 16), icon, icon, icon, 10, 10);
}

void BaseInformationDialog::setTitle(const QString& text) {
    titleLabel->setText(text);
    titleLabel->adjustSize();
}

void BaseInformationDialog::setTitleFontSize(int pixels) {
    // Applies the whole title style again with only the size changed, and passes the label's
    // current object name along.
    titleStyle(pixels).applyTo(titleLabel, titleLabel->objectName());
}

void BaseInformationDialog::setContentFontSize(int pixels) {
    styleContent(contentArea->textLabel, pixels);
}

void BaseInformationDialog::setContent(const QString& text) {
    contentArea->setText(text);
    contentArea->adjustSize();
}

// The widget's own limits and the range given to the scroll area must stay equal, so change the
// heights through this method rather than on contentArea directly.
void BaseInformationDialog::setContentHeightRange(int minHeight, int maxHeight) {
    contentArea->setMinimumHeight(minHeight);
    contentArea->setMaximumHeight(maxHeight);
    contentArea->setHeightRange(minHeight, maxHeight);
}
