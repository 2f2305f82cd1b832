#pragma once

#include <QString>

class QLabel;
class QRadioButton;
class QWidget;

namespace View::Settings {

// The looks the settings sections share.
QLabel* sectionTitle(QWidget* parent, const QString& text);
QRadioButton* sectionRadioButton(QWidget* parent, const QString& textColor, const QString& hoverColor);

inline const QString kProductName = QStringLiteral("云·Veyra");

}  // namespace View::Settings
