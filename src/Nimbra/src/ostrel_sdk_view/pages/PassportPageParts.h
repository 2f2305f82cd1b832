#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The styled parts several account pages build alike.
namespace OstrelSdkQtView {

class LineEdit;
class PassportPushButton;

namespace PageParts {

// The pages' field look: radius 8, the line-edit colours, 14 px, 368 x 44.
void styleField(LineEdit* field, const QString& placeholder);
// A borderless text button on a transparent ground.
QPushButton* textButton(const QString& text, const QString& color, int fontSize, QWidget* parent);
QPushButton* iconButton(const QSize& size, const QString& normal, const QString& hover, const QString& pressed,
                        QWidget* parent);
// The dark 368 x 44 primary button with its repeated-click guard.
PassportPushButton* primaryButton(const QString& objectName, const QString& text, QWidget* parent);
QLabel* plainLabel(int fontSize, const QString& color, QWidget* parent);

}  // namespace PageParts
}  // namespace OstrelSdkQtView
