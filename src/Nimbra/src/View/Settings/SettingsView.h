#pragma once

#include <QMap>
#include <QWidget>

class ScrollArea;

namespace View::Settings {

class SideBar;
class GameSettingView;
class AccountInfoView;
class AppSettingView;
class AboutView;

// The settings window's content: the side bar and, in one scrolling column, its four sections. Each
// section accessor answers null until initUi has built it.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    virtual void initUi();
    virtual SideBar* sideBar() const { return bar; }
    virtual GameSettingView* gameSettingView() const { return gameSection; }
    virtual AccountInfoView* accountInfoView() const { return accountSection; }
    virtual AppSettingView* appSettingView() const { return appSection; }
    virtual AboutView* aboutView() const { return aboutSection; }
    virtual void setSectionMap(const QMap<QString, QWidget*>& sections);

    ScrollArea* scrollArea() const { return scroll; }

signals:
    void closed();

private slots:
    void selectItemChanged_slot(QString name);
    void scrollBarValueChanged_slot(int value);
    void scrollToMaximum_slot();

protected:
    QMap<QString, QWidget*> sectionMap;

private:
    SideBar* bar = nullptr;
    GameSettingView* gameSection = nullptr;
    AccountInfoView* accountSection = nullptr;
    AppSettingView* appSection = nullptr;
    AboutView* aboutSection = nullptr;
    ScrollArea* scroll = nullptr;
};

}  // namespace View::Settings
