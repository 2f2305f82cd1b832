/*
 * Declares a tab bar whose tabs are known by ids the caller chooses and which reports a newly
 * checked tab through one signal.
 */
#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

// The purchase view's tabs with the line under the checked one.
class GoodsPurchaseTabBar : public QWidget {
    Q_OBJECT
public:
    explicit GoodsPurchaseTabBar(QWidget* parent = nullptr);

    void addTab(const QString& text, int id);
    void setCurrentId(int id);
    void setTabVisible(int id, bool visible);
    // -1 when no tab is checked.
    int currentId() const;
    // Null for an id that was not added.
    QPushButton* tab(int id) const;
    QWidget* indicator() const { return indicatorLine; }

signals:
    // Despite the parameter's name, this carries the id given to addTab.
    void triggerCurrentChanged(int index);

public slots:
    void onTabCurrentIndexChanged(int id, bool checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void moveIndicatorUnder(QPushButton* button);

    // The style values below are read in the constructor or addTab, so a later change does not
    // restyle existing widgets.
    QString backgroundColor = QStringLiteral("#2F333C");
    int topLeftRadius = 5;
    int topRightRadius = 5;
    int bottomLeftRadius = 0;
    int bottomRightRadius = 0;
    QString checkedTextColor = QStringLiteral("#F4D8A8");
    QString normalTextColor = QStringLiteral("#DAD8D1");
    int leftMargin = 180;
    int rightMargin = 180;
    int fontSize = 14;
    QHBoxLayout* tabLayout = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QWidget* indicatorLine = nullptr;
};
