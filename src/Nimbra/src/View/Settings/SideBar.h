#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QPushButton;

namespace View::Settings {

// The settings window's list of section names; one checkable button per name, one checked at a time.
class SideBar : public QWidget {
    Q_OBJECT
public:
    explicit SideBar(QWidget* parent = nullptr);

    void initUi();
    QButtonGroup* buttonGroup() const { return group; }
    const QMap<QString, QPushButton*>& items() const { return itemMap; }

public slots:
    virtual void indexListChanged_slot(QStringList list);

signals:
    void selectItemChanged(QString name);

private slots:
    void buttonClicked();

private:
    QWidget* itemContainer = nullptr;
    QButtonGroup* group = nullptr;
    QMap<QString, QPushButton*> itemMap;
};

}  // namespace View::Settings
