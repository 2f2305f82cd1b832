/*
 * Shows the button's face as an HTML link in a child label and turns each activation of that link
 * into the button's own signals. All text passes through showLink(), which remembers it and
 * rebuilds the HTML from font, colors and the hover and press flags. The event filter on the label
 * keeps those flags and shows the remembered text again, so a countdown suffix survives a color
 * change.
 */
#include "Widgets/TextTriggerButton.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "TimerOperator/CountTimer.h"
#include "WidgetBuilders/WidgetBaseBuilder.h"

namespace {

// Filled with pixel size, weight, color and text. The href value is not read here, but without an
// href the label would have no link to activate.
const QString kLinkTemplate = QStringLiteral(
    "<a href=\"TextTriggerButton\"><span style=\"font-size:%1px;font-weight:%2;text-decoration: none; "
    "color:%3;\">%4</span></a>");

}  // namespace

TextTriggerButton::TextTriggerButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("TextTriggerButton"));
    setStyleSheet(QStringLiteral("QPushButton#TextTriggerButton{border:0px;}"));
    setCheckable(false);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    linkLabel = new QLabel(this);
    layout->addWidget(linkLabel, 0, Qt::AlignCenter);
    linkLabel->setCursor(Qt::PointingHandCursor);
    linkLabel->installEventFilter(this);
    linkLabel->setOpenExternalLinks(false);
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setAlignment(Qt::AlignCenter);
    connect(linkLabel, &QLabel::linkActivated, this, [this] {
        emit clickedText();
        emit clicked(false);
    });
}

void TextTriggerButton::setLinkText(const QString& text) {
    linkText = text;
    showLink(text);
}

TextTriggerButton& TextTriggerButton::setColors(const QString& normal, const QString& hover,
                                                const QString& pressed) {
    normalColor = normal;
    hoverColor = hover;
    pressedColor = pressed;
    return *this;
}

TextTriggerButton& TextTriggerButton::setFontSize(int pixels) {
    fontSize = pixels;
    return *this;
}

// The plain text is back before countOut is emitted, so a receiver may set another one.
void TextTriggerButton::countOut_slot() {
    if (countTimer) {
        countTimer->stop();
    }
    showLink(linkText);
    emit countOut();
}

// linkText itself stays without the count, so counts never pile up: "Send" with "5" shows "Send
// (5)", then "Send (4)".
void TextTriggerButton::countTextChanged_slot(QString countText) {
    showLink(QStringLiteral("%1 (%2)").arg(linkText, countText));
}

bool TextTriggerButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == linkLabel) {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
                hovered = event->type() == QEvent::Enter;
                showLink(shownText);
                linkLabel->setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    pressed = event->type() == QEvent::MouseButtonPress;
                    showLink(shownText);
                }
                break;
            default:
                break;
        }
    }
    // The label's events are only watched: it still needs the press and release itself to activate
    // the link.
    return QPushButton::eventFilter(watched, event);
}

// Left empty so that QPushButton never goes down: a press beside the link then leads to no
// clicked() on release.
void TextTriggerButton::mousePressEvent(QMouseEvent*) {}

void TextTriggerButton::showLink(const QString& text) {
    shownText = text;
    // A press wins over hovering, and hovering over the normal color.
    const QString& color = pressed ? pressedColor : (hovered ? hoverColor : normalColor);
    linkLabel->setText(WidgetBuilders::fillTemplate(
        kLinkTemplate, {QString::number(fontSize), QString::number(fontWeight), color, shownText}));
}
