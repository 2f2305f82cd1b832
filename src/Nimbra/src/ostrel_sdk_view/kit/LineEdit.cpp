/*
 * Wraps a QLineEdit in a styled frame and passes on its text and return signals. Keyboard focus
 * lies with the inner edit, so an event filter on it tracks the focus and drives both the frame
 * colour and the clear button. A page sets the public colours and sizes first and then calls
 * refreshStyle, since assigning the fields changes nothing on screen.
 */
#include "ostrel_sdk_view/kit/LineEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {

LineEdit::LineEdit() {
    setObjectName(QStringLiteral("LineEdit"));
    setAttribute(Qt::WA_StyledBackground);
    mainLayout = new QHBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(12, 0, 12, 0);

    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("BaseLineEdit"));
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // The frame does not receive the inner edit's focus events itself, so it watches for them.
    edit->installEventFilter(this);

    WidgetBuilders::IconButtonBuilder builder;
    builder.setFixedSize(QSize(16, 16));
    builder.setIconImages(ClearButtonImage, ClearButtonHoverImage, ClearButtonPressedImage,
                          ClearButtonPressedImage, ClearButtonImage);
    clearBtn = builder.build(this);
    // Hidden at first; focus together with text brings it up.
    clearBtn->hide();

    mainLayout->addWidget(edit, 5);
    mainLayout->addWidget(clearBtn, 0);

    connect(edit, &QLineEdit::textChanged, this, &LineEdit::textChanged_slot);
    connect(edit, &QLineEdit::returnPressed, this, &LineEdit::returnPressed);
    connect(clearBtn, &QPushButton::clicked, this, &LineEdit::clearButton_clicked_slot);
}

// Runs again on each focus change, so a field changed without a call here shows up at the next
// one.
void LineEdit::refreshStyle() {
    setStyleSheet(
        QStringLiteral("QWidget#LineEdit{background-color:%1;border:1px solid %2;border-radius:%3px;}")
            .arg(backgroundColor, focused ? focusBorderColor : borderColor)
            .arg(borderRadius));
    // The inner edit is transparent and borderless so that the outer frame alone draws the box.
    edit->setStyleSheet(QStringLiteral("QLineEdit#BaseLineEdit{background-color:transparent;border:0px solid "
                                       "transparent;color:%1;font-size:%2px;padding:0px;}")
                            .arg(textColor)
                            .arg(fontSize));
}

void LineEdit::setPlaceholderText(const QString& text) {
    edit->setPlaceholderText(text);
}

void LineEdit::setMaxLength(int length) {
    edit->setMaxLength(length);
}

void LineEdit::setValidator(const QValidator* validator) {
    edit->setValidator(validator);
}

QString LineEdit::text() const {
    return edit->text();
}

void LineEdit::setPasswordMode(bool on) {
    edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void LineEdit::setInputMethodEnabled(bool on) {
    edit->setAttribute(Qt::WA_InputMethodEnabled, on);
}

void LineEdit::clear() {
    edit->clear();
    // QLineEdit stays silent when cleared while empty, hence the explicit signal. A field holding
    // "abc" therefore reports the empty text twice, an empty one once, and listeners must tolerate
    // the repeat.
    emit edit->textChanged(edit->text());
}

// QWidget::setFocus is not virtual, so a call through a QWidget pointer does not get here and does
// not pass the focus to the inner edit.
void LineEdit::setFocus(Qt::FocusReason reason) {
    edit->setFocus(reason);
}

void LineEdit::setFocus() {
    setFocus(Qt::OtherFocusReason);
}

void LineEdit::textChanged_slot(const QString& text) {
    // Text set by code while the field lacks focus leaves the button hidden; the FocusIn case
    // makes up for it later.
    clearBtn->setVisible(focused && !text.isEmpty());
    emit textChanged(text);
}

void LineEdit::clearButton_clicked_slot() {
    // The button shows only when there is text, so QLineEdit's own signal is enough and the extra
    // one from clear() is not needed.
    edit->clear();
}

bool LineEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit) {
        switch (event->type()) {
            case QEvent::FocusIn:
                focused = true;
                refreshStyle();
                // Set here because focus can arrive with text already present and no text change
                // to trigger the slot.
                clearBtn->setVisible(!edit->text().isEmpty());
                break;
            case QEvent::FocusOut:
                focused = false;
                refreshStyle();
                clearBtn->setVisible(false);
                break;
            case QEvent::InputMethod:
                // A field with the input method off takes typed keys only.
                if (!edit->testAttribute(Qt::WA_InputMethodEnabled)) {
                    // Returning true consumes the event before the edit sees it.
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace OstrelSdkQtView
