#pragma once

#include <QHash>
#include <QRadioButton>
#include <QString>
#include <QWidget>

class CustomFlowLayout;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

// A titled group of choices, laid out in rows of the board's width; the help button is hidden
// at first.
class CustomOptionBaseBoard : public QWidget {
    Q_OBJECT
public:
    explicit CustomOptionBaseBoard(QWidget* parent);

    void setTitle(const QString& title);
    void setHelpButtonVisible(bool visible);

signals:
    void clickedHelpButton();

protected:
    QLabel* titleLabel = nullptr;
    QPushButton* helpButton = nullptr;
    CustomFlowLayout* flowLayout = nullptr;
};

// Mutually exclusive pill options, each known by a key.
class CustomOptionButtonBoard : public CustomOptionBaseBoard {
    Q_OBJECT
public:
    explicit CustomOptionButtonBoard(QWidget* parent);

    // A key the board already holds gets the new button; the earlier one is taken out and deleted.
    void addOption(const QString& text, const QString& key);
    void clearOptions();
    // A key the board does not hold is ignored.
    void setOptionChecked(const QString& key, bool checked);
    // The key's button, or null.
    QAbstractButton* option(const QString& key) const { return options.value(key, nullptr); }
    int optionCount() const { return options.size(); }

signals:
    void optionToggled(QString key, bool checked);

private slots:
    void buttonGroup_buttonToggled_slot(QAbstractButton* button, bool checked);

private:
    QButtonGroup* buttonGroup = nullptr;
    QHash<QString, QAbstractButton*> options;
};

// A radio button drawn as a pill, without an indicator.
class CustomRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit CustomRadioButton(QWidget* parent) : QRadioButton(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
