/*
 * Splits a rounded dialog into three stacked areas and fills the lowest with buttons. The
 * constructor creates the areas and picks the direction of the button bar, after which subclasses
 * put their own layouts into the top and centre widgets. The styled button methods choose a
 * builder and pass through addBuiltButton to addButton, where sizing, click wiring and insertion
 * happen for ready-made buttons too. Buttons appear in the order they are added.
 */
#include "Dialogs/BasePopupDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Logging/Logging.h"
#include "WidgetBuilders/PushButtonBuilder.h"

BasePopupDialog::BasePopupDialog(QWidget* parent, int buttonLayoutMode)
    : BaseRoundedDialog(parent), buttonLayoutMode(buttonLayoutMode) {
    topWidget = new QWidget(this);
    centerWidget = new QWidget(this);
    buttonBar = new QWidget(this);
    // With stretch factors 0, 5 and 0, spare height goes to the centre, while the title and
    // buttons keep their natural height.
    mainLayout->addWidget(topWidget, 0);
    mainLayout->addWidget(centerWidget, 5);
    mainLayout->addWidget(buttonBar, 0);
    if (buttonLayoutMode == 2) {
        buttonLayout = new QVBoxLayout(buttonBar);
    } else {
        // An unknown mode is logged and falls back to a row, so buttonLayout is set in either
        // case; the field still holds the value passed in.
        if (buttonLayoutMode != 1) {
            LOG_ERROR("Unknown button layout mode {}, the buttons stand side by side.", buttonLayoutMode);
        }
        buttonLayout = new QHBoxLayout(buttonBar);
    }
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(20);
}

void BasePopupDialog::addButton(QWidget* button, const QSize& size, std::function<void()> onClick,
                                bool closeOnClick) {
    auto* clickable = qobject_cast<QAbstractButton*>(button);
    // The cast also yields null for a null pointer, so both cases end here. A rejected widget is
    // neither reparented nor deleted and stays with the caller.
    if (!clickable) {
        LOG_ERROR("A dialog button must be a button, got {}.",
                  button ? button->metaObject()->className() : "nothing");
        return;
    }
    clickable->setParent(buttonBar);
    if (size.height() > 0) {
        clickable->setFixedHeight(size.height());
    }
    if (size.width() > 0) {
        clickable->setFixedWidth(size.width());
    }
    // An empty std::function would throw when called, so it is not connected. Using the button as
    // context ends the connection when the button is destroyed.
    if (onClick) {
        connect(clickable, &QAbstractButton::clicked, clickable, [onClick] { onClick(); });
    }
    if (closeOnClick) {
        // Slots run in the order they were connected, so making this connection second is what
        // lets the handler run before the close.
        connect(clickable, &QAbstractButton::clicked, this, &BaseRoundedDialog::closeDialog);
    }
    buttonLayout->addWidget(clickable, 0);
}

// Changes the font size on the caller's builder, then builds the button inside buttonBar, which
// owns it. The returned pointer must not be deleted by the caller or used after the dialog is
// gone.
QPushButton* BasePopupDialog::addBuiltButton(WidgetBuilders::PushButtonBuilder& builder, const QString& text,
                                             const QSize& size, std::function<void()> onClick,
                                             bool closeOnClick, int fontSize) {
    builder.setFontSize(fontSize);
    QPushButton* button = builder.build(buttonBar);
    button->setText(text);
    addButton(button, size, std::move(onClick), closeOnClick);
    return button;
}

QPushButton* BasePopupDialog::addPureWhiteButton(const QString& text, const QSize& size,
                                                 std::function<void()> onClick, bool closeOnClick,
                                                 int fontSize) {
    WidgetBuilders::PopupDialogPureWhiteButtonBuilder builder;
    return addBuiltButton(builder, text, size, std::move(onClick), closeOnClick, fontSize);
}

QPushButton* BasePopupDialog::addGrayDarkButton(const QString& text, const QSize& size,
                                                std::function<void()> onClick, bool closeOnClick,
                                                int fontSize) {
    WidgetBuilders::PopupDialogGrayDarkButtonBuilder builder;
    return addBuiltButton(builder, text, size, std::move(onClick), closeOnClick, fontSize);
}

// Call at most once, and only while topWidget has no layout: Qt refuses a second layout on the
// same widget, and BaseMessageBox installs its own there.
QLabel* BasePopupDialog::addTitleLabel(const QString& text, const QString& styleSheet) {
    auto* layout = new QVBoxLayout(topWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(text, topWidget);
    label->setStyleSheet(styleSheet);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return label;
}
