/*
 * Builds a dialog from three stacked areas and fills the lowest with buttons. The two styled add
 * methods configure their own builder and share buildBarButton, while addButton adopts a finished
 * button; all three end in place(), which wires the click and inserts the button. The order of the
 * connections made there decides that the callback runs before the close.
 */
#include "ostrel_sdk_view/kit/BasePopupDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"

namespace OstrelSdkQtView {

namespace {

constexpr int kButtonSpacing = 20;
const QString kGold = QStringLiteral("#FFDEBC60");

// Settings both bar buttons share; only their colours and border differ.
template <typename Builder>
QPushButton* buildBarButton(Builder& builder, const QString& text, const QSize& size, QWidget* parent) {
    // A template, because the two builders are separate types that need only offer the same
    // setters.
    builder.setTextColor(kGold);
    builder.setFontSize(14);
    builder.setFontWeight(400);
    builder.setRadius(8);
    builder.setPadding(5, 5, 5, 5);
    builder.setCursorShape(Qt::PointingHandCursor);
    builder.setFixedSize(size);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    return button;
}

}  // namespace

BasePopupDialog::BasePopupDialog(QWidget* parent) : BaseRoundedDialog(parent) {
    topArea = new QWidget(this);
    contentArea = new QWidget(this);
    buttonBar = new QWidget(this);
    mainLayout->addWidget(topArea, 0);
    // With stretch 5 against 0, spare height goes to the content area while the top area and the
    // bar keep to their own size.
    mainLayout->addWidget(contentArea, 5);
    mainLayout->addWidget(buttonBar, 0);

    buttonLayout = new QHBoxLayout(buttonBar);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(kButtonSpacing);
    // The two stretches push from both sides and so centre whatever is inserted between them.
    buttonLayout->addStretch();
    buttonLayout->addStretch();
}

QPushButton* BasePopupDialog::addGrayDarkButton(const QString& text, const QSize& size, ClickCallback onClick,
                                                bool closeOnClick) {
    WidgetBuilders::PopupDialogGrayDarkButtonBuilder builder;
    const QString normal = QStringLiteral("#FF393B40");
    const QString hover = QStringLiteral("#FF4D4F53");
    const QString pressed = QStringLiteral("#FF1C1D1F");
    builder.setBackgroundColors(normal, hover, pressed, pressed);
    builder.setBorderColors(normal, hover, pressed, pressed);
    builder.setBorderWidth(0);
    return place(buildBarButton(builder, text, size, buttonBar), onClick, closeOnClick);
}

QPushButton* BasePopupDialog::addPureWhiteButton(const QString& text, const QSize& size,
                                                 ClickCallback onClick, bool closeOnClick) {
    WidgetBuilders::PopupDialogPureWhiteButtonBuilder builder;
    const QString pressed = QStringLiteral("#FFF5F0DF");
    const QString border = QStringLiteral("#FFCCCCCC");
    builder.setBackgroundColors(QStringLiteral("#FFFFFFFF"), QStringLiteral("#FFFCF9F0"), pressed, pressed);
    builder.setBorderColors(border, border, border, border);
    builder.setBorderWidth(1);
    return place(buildBarButton(builder, text, size, buttonBar), onClick, closeOnClick);
}

QPushButton* BasePopupDialog::addButton(QPushButton* button, const QSize& size, ClickCallback onClick,
                                        bool closeOnClick) {
    // A null button is refused before anything is connected, and the caller gets null back.
    if (button == nullptr) {
        return nullptr;
    }
    // setParent hides a widget, which is one reason place() calls show().
    button->setParent(buttonBar);
    button->setFixedSize(size);
    return place(button, onClick, closeOnClick);
}

QPushButton* BasePopupDialog::place(QPushButton* button, const ClickCallback& onClick, bool closeOnClick) {
    // Calling an empty std::function throws, so no connection is made for one.
    if (onClick) {
        // The lambda keeps its own copy of the callback, and the connection ends with the dialog
        // because this is its context. Qt runs slots in connection order, so this must stay ahead
        // of the close connection below.
        connect(button, &QPushButton::clicked, this, [onClick] { onClick(); });
    }
    if (closeOnClick) {
        setCloseOnClick(button, true);
    }
    // Inserts before the trailing stretch. With only the two stretches the count is 2 and the
    // first button gets index 1; the next one sees 3 and gets index 2, to the right of the first.
    buttonLayout->insertWidget(buttonLayout->count() - 1, button);
    button->show();
    return button;
}

void BasePopupDialog::setCloseOnClick(QPushButton* button, bool on) {
    if (button == nullptr) {
        return;
    }
    if (on) {
        // UniqueConnection keeps a repeated call from connecting closeDialog twice. It needs a
        // member function pointer and does not work with a lambda.
        connect(button, &QPushButton::clicked, this, &BaseRoundedDialog::closeDialog, Qt::UniqueConnection);
    } else {
        // Only the close connection is removed; a callback added by place() still runs.
        disconnect(button, &QPushButton::clicked, this, &BaseRoundedDialog::closeDialog);
    }
}

}  // namespace OstrelSdkQtView
