/*
 * Presents one resolution choice as a row that reacts as a whole: hovering recolours it and
 * reveals the preview button, and clicking its free area works the radio button. Construction has
 * two steps, since the constructor only sets up the row and build creates the children; the text,
 * preview and recommendation setters need build to have run. The row filters its own events to
 * drive the hover and click behaviour. Clicks on the radio button and on the row end in the same
 * outgoing signal.
 */
#include "View/ResolutionOptionItem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "WidgetBuilders/RadioButtonBuilder.h"

ResolutionOptionItem::ResolutionOptionItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ResolutionOptionItem"));
    setCursor(Qt::PointingHandCursor);
    // The row watches itself, so eventFilter sees each event before the widget's own handlers do.
    installEventFilter(this);
}

void ResolutionOptionItem::build() {
    // The radio button marks the row as built; a second call would otherwise create a second set
    // of children.
    if (radio != nullptr) {
        return;
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    // The fixed width makes the mode label start at the same place in each row, 145 pixels in with
    // the spacing of 10, however long the radio text is.
    left->setFixedWidth(135);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(5);
    radio = new QRadioButton(left);
    radio->setObjectName(QStringLiteral("ResolutionRadio"));
    leftLayout->addWidget(radio);
    // The box keeps its 26 by 16 pixels while the tag inside is hidden, so showing the tag moves
    // nothing.
    auto* tagBox = new QWidget(left);
    tagBox->setFixedSize(26, 16);
    recommendTag = new QLabel(QStringLiteral("推荐"), tagBox);
    recommendTag->setObjectName(QStringLiteral("RecommendTag"));
    WidgetBuilders::LabelBuilder tagBuilder;
    tagBuilder.setBackgroundColors(QStringLiteral("#29BA933D"), QStringLiteral("#29BA933D"),
                                   QStringLiteral("#29BA933D"), QStringLiteral("#29BA933D"));
    tagBuilder.setTextColor(QStringLiteral("#BA933D"));
    tagBuilder.setFontSize(10);
    tagBuilder.setRadius(2);
    tagBuilder.setFixedSize(QSize(26, 16));
    tagBuilder.applyTo(recommendTag, recommendTag->objectName());
    recommendTag->setFixedSize(26, 16);
    recommendTag->setAlignment(Qt::AlignCenter);
    recommendTag->hide();
    leftLayout->addWidget(tagBox);
    leftLayout->addStretch();
    row->addWidget(left);
    row->addSpacing(10);

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("ResolutionModeLabel"));
    row->addWidget(label);
    row->addSpacing(5);

    // Holds the preview button's space in the same way; without it the row's contents would shift
    // on hover.
    auto* previewBox = new QWidget(this);
    previewBox->setFixedSize(48, 18);
    previewButton = new QPushButton(QStringLiteral("预览"), previewBox);
    previewButton->setObjectName(QStringLiteral("PreviewButton"));
    WidgetBuilders::PushButtonBuilder previewBuilder;
    previewBuilder.setBackgroundColors(QStringLiteral("#FFFAF1"), QStringLiteral("#FFFBF3"),
                                       QStringLiteral("#E5E0D8"), QString());
    previewBuilder.setBorderColors(QStringLiteral("#BA933D"), QStringLiteral("#C7A863"), QStringLiteral("#A78436"),
                                   QString());
    previewBuilder.setBorderWidth(0.5);
    previewBuilder.setTextColors(QStringLiteral("#BA933D"), QStringLiteral("#C7A863"), QStringLiteral("#A78436"),
                                 QString(), QString());
    // A radius of 9 is half the height of 18, which rounds the ends fully.
    previewBuilder.setFontSize(10).setFixedSize(QSize(48, 18)).setRadius(9);
    previewBuilder.setPadding(5, 0, 5, 0);
    previewBuilder.applyTo(previewButton, previewButton->objectName());
    previewButton->setIcon(QIcon(QStringLiteral(":/images/icon_preview_normal.png")));
    previewButton->setIconSize(QSize(10, 10));
    previewButton->hide();
    row->addWidget(previewBox);
    row->addStretch(1);

    connect(radio, &QRadioButton::clicked, this, &ResolutionOptionItem::clickedResolutionButton);
    connect(previewButton, &QPushButton::clicked, this, &ResolutionOptionItem::clickedPreviewButton);
    // Comes last because it styles both the radio button and the label, which must exist and have
    // their names by then.
    applyColors(radioColor, labelColor);
}

void ResolutionOptionItem::setText(const QString& text) {
    radio->setText(text);
}

void ResolutionOptionItem::setLabelText(const QString& text) {
    label->setText(text);
}

// Turning the preview off hides the button at once, while turning it on shows nothing until the
// pointer next enters the row.
void ResolutionOptionItem::setPreviewEnabled(bool enabled) {
    previewEnabled = enabled;
    if (!enabled) {
        previewButton->hide();
    }
}

void ResolutionOptionItem::setRecommendVisible(bool visible) {
    recommendTag->setVisible(visible);
}

void ResolutionOptionItem::applyColors(const QString& radioTextColor, const QString& labelTextColor) {
    // Nothing to style before build.
    if (radio == nullptr) {
        return;
    }
    WidgetBuilders::RadioButtonBuilder radioBuilder;
    radioBuilder.setCheckable(true);
    radioBuilder.setSpacing(8);
    radioBuilder.setIndicatorSize(QSize(14, 14));
    radioBuilder.setTextColor(radioTextColor);
    radioBuilder.setFontSize(radioFontSize);
    radioBuilder.setIndicatorImages(QStringLiteral(":/images/radio_button_unchecked_normal.png"),
                                    QStringLiteral(":/images/radio_button_unchecked_hover.png"),
                                    QStringLiteral(":/images/radio_button_checked_normal.png"),
                                    QStringLiteral(":/images/radio_button_checked_hover.png"));
    radioBuilder.applyTo(radio, radio->objectName());
    WidgetBuilders::LabelBuilder labelBuilder =
        WidgetBuilders::plainLabelBuilder(labelFontSize, labelTextColor, Qt::AlignLeft | Qt::AlignVCenter);
    labelBuilder.applyTo(label, label->objectName());
}

bool ResolutionOptionItem::eventFilter(QObject* watched, QEvent* event) {
    // Events can reach the row before build has made its children, so the radio pointer guards all
    // that follows.
    if (watched == this && radio != nullptr) {
        switch (event->type()) {
            // Moving onto a child is not a leave of the row, so the preview button stays up while
            // the pointer travels to it.
            case QEvent::Enter:
                if (previewEnabled) {
                    previewButton->show();
                }
                applyColors(radioHoverColor, labelHoverColor);
                break;
            case QEvent::Leave:
                previewButton->hide();
                applyColors(radioColor, labelColor);
                break;
            case QEvent::MouseButtonPress:
                // Presses that the radio or preview button accepts don't reach the row. The flag
                // ties a release to a press seen here, so a stray release does nothing.
                pressed = true;
                break;
            case QEvent::MouseButtonRelease:
                if (pressed) {
                    pressed = false;
                    // In an exclusive group a checked radio stays checked.
                    radio->setChecked(!radio->isChecked());
                    // setChecked sends no clicked signal, so it is emitted by hand and passed on
                    // by the connection made in build. Clicking an unchecked row reports true;
                    // clicking one that its group holds checked reports true again.
                    emit radio->clicked(radio->isChecked());
                }
                break;
            default:
                break;
        }
    }
    // The base filter returns false, so the events are only observed here and still get their
    // normal handling.
    return QWidget::eventFilter(watched, event);
}
