#include "ostrel_sdk_view/pages/PassportPageParts.h"

#include <QLabel>
#include <QPushButton>

#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {
namespace PageParts {

void styleField(LineEdit* field, const QString& placeholder) {
    field->borderRadius = 8;
    field->borderColor = LineEditBorderColor;
    field->focusBorderColor = LineEditFocusBorderColor;
    field->backgroundColor = LineEditBackgroundColor;
    field->textColor = LineEditTextColor;
    field->fontSize = 14;
    field->refreshStyle();
    field->setFixedSize(368, 44);
    field->setPlaceholderText(placeholder);
}

QPushButton* textButton(const QString& text, const QString& color, int fontSize, QWidget* parent) {
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(none, none, none, none);
    builder.setBorderColors(none, none, none, none);
    builder.setBorderWidth(0);
    builder.setTextColors(color, QString(), QString(), QString(), QString());
    builder.setFontSize(fontSize);
    builder.setFontWeight(400);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    return button;
}

QPushButton* iconButton(const QSize& size, const QString& normal, const QString& hover, const QString& pressed,
                        QWidget* parent) {
    WidgetBuilders::IconButtonBuilder builder;
    builder.setFixedSize(size);
    builder.setIconImages(normal, hover, pressed, pressed, normal);
    return builder.build(parent);
}

PassportPushButton* primaryButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new PassportPushButton(parent);
    button->setClickGuard(true, 777);
    button->setObjectName(objectName);
    WidgetBuilders::PushButtonBuilder primary;
    primary.setFixedSize(QSize(368, 44));
    primary.setRadii(8, 8, 8, 8);
    primary.setBorderColors(PrimaryButtonBorderColor, QString(), QString(), QString());
    primary.setBackgroundColors(PrimaryButtonBackgroundColor, QString(), QString(), QString());
    primary.setTextColors(PrimaryButtonTextColor, QString(), QString(), QString(), QString());
    primary.setFontSize(16);
    primary.setFontWeight(400);
    primary.applyTo(button, objectName);
    button->setText(text);
    return button;
}

QLabel* plainLabel(int fontSize, const QString& color, QWidget* parent) {
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* label = builder.build(parent);
    label->setWordWrap(false);
    return label;
}

}  // namespace PageParts
}  // namespace OstrelSdkQtView
