#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "Widgets/SwitchButton.h"

class QButtonGroup;
class QLabel;

// A large selectable card of the network-status choice: a title, two lines of description and a
// mark in its bottom-right corner.
class NetStatusOptionButton : public QAbstractButton {
    Q_OBJECT
public:
    NetStatusOptionButton(QWidget* parent, bool selected);

    void setSelected(bool selected);
    bool isSelected() const { return selected; }
    void setTexts(const QString& title, const QString& firstLine, const QString& secondLine);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* titleLabel = nullptr;
    QLabel* descriptionLabels[2] = {nullptr, nullptr};
    QWidget* indicator = nullptr;
    bool selected = false;
    bool styledOnce = false;
};

class NetStatusSwitchButton : public SwitchButton {
    Q_OBJECT
public:
    explicit NetStatusSwitchButton(QWidget* parent);
};

// "简洁" (one overall indicator) or "详细" (delay, bandwidth and frame rate).
class NetStatusSwitchGroup : public QWidget {
    Q_OBJECT
public:
    NetStatusSwitchGroup(int width, int height, QWidget* parent);

    // Selects without emitting.
    void setSimple(bool simple);
    NetStatusOptionButton* simpleOption() const { return simpleButton; }
    NetStatusOptionButton* detailedOption() const { return detailedButton; }

signals:
    void netStatusSwitched(bool isSimple);

private slots:
    void selectionChanges(int id);

private:
    QButtonGroup* buttonGroup = nullptr;
    NetStatusOptionButton* simpleButton = nullptr;
    NetStatusOptionButton* detailedButton = nullptr;
};
