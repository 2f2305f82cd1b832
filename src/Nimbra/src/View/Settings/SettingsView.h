#pragma once

#include <QMap>
#include <QWidget>

namespace View::Settings {

class SideBar;
class GameSettingView;
class AccountInfoView;
class AppSettingView;
class AboutView;

// The settings window's content: the side bar and its four sections. Each section accessor answers
// null while that section is not built.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    virtual void initUi();
    virtual SideBar* sideBar() const { return nullptr; }
    virtual GameSettingView* gameSettingView() const { return nullptr; }
    virtual AccountInfoView* accountInfoView() const { return nullptr; }
    virtual AppSettingView* appSettingView() const { return nullptr; }
    virtual AboutView* aboutView() const { return nullptr; }
    virtual void setSectionMap(const QMap<QString, QWidget*>& sections);

signals:
    void closed();

protected:
    QMap<QString, QWidget*> sectionMap;
};

}  // namespace View::Settings
