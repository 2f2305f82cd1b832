/*
 * Adds an eye button to the base line edit and keeps three things in step: the shown flag, the
 * edit's echo mode and the button's pictures. A click flips the flag, while hidePassword forces it
 * to false; both then restyle the button from the flag.
 */
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {

namespace {

WidgetBuilders::IconButtonBuilder visibilityBuilder(bool shown) {
    // Both choices are namespace-scope constants, so these references bind to them without a copy
    // and stay valid.
    const QString& normal = shown ? PasswordShownImage : PasswordHiddenImage;
    const QString& hover = shown ? PasswordShownHoverImage : PasswordHiddenHoverImage;
    const QString& pressed = shown ? PasswordShownPressedImage : PasswordHiddenPressedImage;
    WidgetBuilders::IconButtonBuilder builder;
    builder.setFixedSize(QSize(16, 16));
    builder.setIconImages(normal, hover, pressed, pressed, normal);
    return builder;
}

}  // namespace

PasswordLineEdit::PasswordLineEdit() {
    WidgetBuilders::IconButtonBuilder builder = visibilityBuilder(false);
    visibleButton = builder.build(this);
    visibleButton->hide();
    mainLayout->addWidget(visibleButton, 0);
    mainLayout->setSpacing(13);
    connect(visibleButton, &QPushButton::clicked, this,
            &PasswordLineEdit::passwordVisibleButton_clicked_slot);
    // Emptying the field hides the button but leaves the flag and echo mode alone, so text typed
    // next appears as before.
    connect(this, &LineEdit::textChanged, this,
            [this](const QString& text) { visibleButton->setVisible(!text.isEmpty()); });
}

void PasswordLineEdit::passwordVisibleButton_clicked_slot() {
    // Flipped first, because the echo mode and the pictures are both chosen from the new value.
    shown = !shown;
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    applyButtonImages();
}

void PasswordLineEdit::hidePassword() {
    edit->setEchoMode(QLineEdit::Password);
    shown = false;
    applyButtonImages();
}

void PasswordLineEdit::applyButtonImages() {
    // Restyles the existing button, so its click connection stays in place.
    visibilityBuilder(shown).applyTo(visibleButton, visibleButton->objectName());
}

}  // namespace OstrelSdkQtView
