/*
 * Lays out a popup with a title, a wrapped text and two buttons, one for each kind of queue. A
 * click on either button leaves the dialog as a signal, so the choice is acted on by whoever is
 * connected. The width is fixed at 380, and new title or content text changes the height.
 */
#include "View/CoinsQueueChooseDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "WidgetBuilders/LabelBuilder.h"
#include "Widgets/TextTriggerButton.h"

CoinsQueueChooseDialog::CoinsQueueChooseDialog(QWidget* parent) : BasePopupDialog(parent, 2) {
    setFixedWidth(380);
    const QString closeIconPath = QStringLiteral(":/images/close_dialog.png");
    setCloseButton(QSize(16, 16), closeIconPath, closeIconPath, closeIconPath, 10, 10);
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(15);

    auto* top = new QVBoxLayout(topWidget);
    top->setContentsMargins(0, 0, 10, 0);
    WidgetBuilders::LabelBuilder titleBuilder =
        WidgetBuilders::plainLabelBuilder(16, QStringLiteral("#1E1F20"), Qt::AlignCenter);
    titleLabel = titleBuilder.build(topWidget);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    top->addWidget(titleLabel);

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(0, 5, 0, 0);
    WidgetBuilders::LabelBuilder contentBuilder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#020202"), Qt::AlignCenter);
    contentLabel = contentBuilder.build(centerWidget);
    contentLabel->setWordWrap(true);
    contentLabel->setTextFormat(Qt::PlainText);
    // 340 is the dialog width of 380 less the side margins of 20 + 20. With the width fixed, the
    // wrapped text can only grow downwards.
    contentLabel->setFixedWidth(340);
    content->addWidget(contentLabel, 0, Qt::AlignHCenter);

    buttonLayout->setSpacing(7);
    priority = addGrayDarkButton(QStringLiteral("晶云币"), QSize(0, 40), [this] { emit clickedCoinsTypeButton(); },
                                 false, 14);
    ordinary = new TextTriggerButton(buttonBar);
    ordinary->setLinkText(QStringLiteral("普通排队"));
    addButton(ordinary, QSize(0, 40), [this] { emit clickedOrdinaryTypeButton(); }, false);
}

void CoinsQueueChooseDialog::setTitle(const QString& title) {
    titleLabel->setText(title);
    adjustSize();
}

// The label is resized first, then the dialog, which keeps its fixed width and takes its height
// from the new text.
void CoinsQueueChooseDialog::setContent(const QString& content) {
    contentLabel->setText(content);
    contentLabel->adjustSize();
    adjustSize();
}

// Escaping makes a text such as A<B arrive as A&lt;B, so the link shows the character instead of
// starting a tag.
void CoinsQueueChooseDialog::setButtonTexts(const QString& priorityText, const QString& ordinaryText) {
    priority->setText(priorityText);
    // The link face is markup; the text is not.
    ordinary->setLinkText(ordinaryText.toHtmlEscaped());
}
