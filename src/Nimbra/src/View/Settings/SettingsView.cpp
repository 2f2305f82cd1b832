#include "View/Settings/SettingsView.h"

namespace View::Settings {

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsView"));
}

void SettingsView::initUi() {}

void SettingsView::setSectionMap(const QMap<QString, QWidget*>& sections) {
    sectionMap = sections;
}

}  // namespace View::Settings
