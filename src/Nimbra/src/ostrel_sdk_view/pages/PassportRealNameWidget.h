/*
 * Declares two identity pages, each as an abstract class with the calls and signals and a widget
 * that fills it in. A page reports a click through a signal without data, and the receiver then
 * reads name and idNumber. The two pairs are built alike, but the second has a warning row and a
 * setNotice with two texts. The getters that return widgets also serve the shared connection
 * helper, so their names have to match in both widgets.
 */
#pragma once

#include <QSize>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace OstrelSdkQtView {

class LineEdit;
class PassportPushButton;

// The contract of the first entry page. It holds no widgets, so the texts can be set and read
// through this type alone.
class PassportRealNameAbstractClass : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportRealNameAbstractClass(QWidget* parent = nullptr);

    virtual void reset() = 0;
    virtual void setNotice(QString text) = 0;
    virtual void setPlaceholders(QString namePlaceholder, QString numberPlaceholder) = 0;
    virtual void setButtonText(QString text) = 0;
    virtual QString name() const = 0;
    virtual QString idNumber() const = 0;
    // Set-up steps for the widget's constructor, in the order they must run: initConnections uses
    // what the other three create.
    virtual void initUi() = 0;
    virtual void initBackButton() = 0;
    virtual void initQuestionButton() = 0;
    virtual void initConnections() = 0;

signals:
    // Emitted by the finish button and by Return in the number field alike, so a receiver cannot
    // tell the two apart.
    void clickedFinished();
    void clickedBack();
    void clickedQuestion();
};

// Not related to the first contract except through PassportBaseWidget. The signals have the same
// names but are separate members, so a receiver has to connect to each class by itself.
class PassportSecondRealNameAbstractClass : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSecondRealNameAbstractClass(QWidget* parent = nullptr);

    virtual void reset() = 0;
    virtual void setNotice(QString notice, QString warning) = 0;
    virtual void setPlaceholders(QString namePlaceholder, QString numberPlaceholder) = 0;
    virtual void setButtonText(QString text) = 0;
    virtual QString name() const = 0;
    virtual QString idNumber() const = 0;
    virtual void initUi() = 0;
    virtual void initBackButton() = 0;
    virtual void initQuestionButton() = 0;
    virtual void initConnections() = 0;

signals:
    void clickedFinished();
    void clickedBack();
    void clickedQuestion();
};

// The identity entry: the name on the card (at most 30 characters) and its number (18 digits or x).
class PassportRealNameWidget : public PassportRealNameAbstractClass {
    Q_OBJECT
public:
    explicit PassportRealNameWidget(QWidget* parent = nullptr);

    void reset() override;
    void setNotice(QString text) override;
    void setPlaceholders(QString namePlaceholder, QString numberPlaceholder) override;
    void setButtonText(QString text) override;
    QString name() const override;
    // The text as typed, so an x may come in either case and the number may still be shorter than
    // 18.
    QString idNumber() const override;
    void initUi() override;
    void initBackButton() override;
    void initQuestionButton() override;
    void initConnections() override;

    // These return the page's own children, which go away with the page. The connection helper
    // calls numberField, finishWidget, backWidget and questionWidget by name, so renaming one
    // breaks its template.
    QLabel* noticeWidget() const { return noticeLabel; }
    LineEdit* nameField() const { return nameLineEdit; }
    LineEdit* numberField() const { return idNumberLineEdit; }
    PassportPushButton* finishWidget() const { return finishedButton; }
    QPushButton* backWidget() const { return backButton; }
    QPushButton* questionWidget() const { return questionButton; }

public slots:
    // Public because the connection helper, which is not a member, takes its address.
    void triggerResize_slot(QSize newSize, QSize oldSize);

private:
    QVBoxLayout* pageLayout = nullptr;
    QLabel* noticeLabel = nullptr;
    LineEdit* nameLineEdit = nullptr;
    LineEdit* idNumberLineEdit = nullptr;
    PassportPushButton* finishedButton = nullptr;
    // Null means not made yet: initBackButton and initQuestionButton test these two, so calling
    // them again makes no second button.
    QPushButton* backButton = nullptr;
    QPushButton* questionButton = nullptr;
};

// The identity asked again after a rejected entry, with a warning line under the notice.
class PassportSecondRealNameWidget : public PassportSecondRealNameAbstractClass {
    Q_OBJECT
public:
    explicit PassportSecondRealNameWidget(QWidget* parent = nullptr);

    void reset() override;
    void setNotice(QString notice, QString warning) override;
    void setPlaceholders(QString namePlaceholder, QString numberPlaceholder) override;
    void setButtonText(QString text) override;
    QString name() const override;
    QString idNumber() const override;
    void initUi() override;
    void initBackButton() override;
    void initQuestionButton() override;
    void initConnections() override;

    QLabel* noticeWidget() const { return noticeLabel; }
    // The warning has getters for its text and its icon, but none for the row that holds them.
    QLabel* warningWidget() const { return warningLabel; }
    QLabel* warningIcon() const { return iconLabel; }
    LineEdit* nameField() const { return nameLineEdit; }
    LineEdit* numberField() const { return idNumberLineEdit; }
    PassportPushButton* finishWidget() const { return finishedButton; }
    QPushButton* backWidget() const { return backButton; }
    QPushButton* questionWidget() const { return questionButton; }

public slots:
    void triggerResize_slot(QSize newSize, QSize oldSize);

private:
    QVBoxLayout* pageLayout = nullptr;
    QLabel* noticeLabel = nullptr;
    // Parent of the icon and the warning text, so hiding this one widget would hide both.
    QWidget* warningRow = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* warningLabel = nullptr;
    LineEdit* nameLineEdit = nullptr;
    LineEdit* idNumberLineEdit = nullptr;
    PassportPushButton* finishedButton = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* questionButton = nullptr;
};

}  // namespace OstrelSdkQtView
