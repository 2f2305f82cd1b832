#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QValidator;

namespace OstrelSdkQtView {

// An input field of the account pages: one inner line edit in a rounded frame that turns gold while
// the field has focus, with a clear button shown while it has focus and text.
class LineEdit : public QWidget {
    Q_OBJECT
public:
    LineEdit();

    // Colours and sizes a page sets before refreshStyle.
    QString borderColor = QStringLiteral("#E6E6E8");
    QString focusBorderColor = QStringLiteral("#FFDCBC60");
    QString backgroundColor = QStringLiteral("#FFFFFF");
    QString textColor = QStringLiteral("#333333");
    int borderRadius = 4;
    int fontSize = 14;

    virtual void refreshStyle();

    void setPlaceholderText(const QString& text);
    void setMaxLength(int length);
    void setValidator(const QValidator* validator);
    QString text() const;
    void setPasswordMode(bool on);
    // Off: no input-method text reaches the field.
    void setInputMethodEnabled(bool on);
    // Emits textChanged with the empty text even when the field was empty already.
    void clear();

    bool isFocused() const { return focused; }
    QLineEdit* lineEdit() const { return edit; }
    QPushButton* clearButton() const { return clearBtn; }

signals:
    void textChanged(const QString& text);
    void returnPressed();

public slots:
    void setFocus(Qt::FocusReason reason);
    void setFocus();
    void textChanged_slot(const QString& text);
    void clearButton_clicked_slot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QHBoxLayout* mainLayout = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* clearBtn = nullptr;
    bool focused = false;
};

}  // namespace OstrelSdkQtView
