#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QPushButton;

namespace OstrelSdkQtView {

// A check box followed by link buttons that name documents by key.
class PassportProtocolCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit PassportProtocolCheckBox(QWidget* parent = nullptr);

    // Stores or replaces the button's key and puts the button at the end of the line.
    void addProtocolButton(QPushButton* button, const QString& key);
    void addWidget(QWidget* widget);
    void setText(const QString& text);
    void setChecked(bool checked);
    bool isChecked() const;
    QCheckBox* checkBox() const { return box; }

signals:
    // The box was clicked; flag is its new state.
    void clicked(bool flag);
    void clickedProtocol(const QString& key);

public slots:
    void protocalButton_clicked_slot();

protected:
    QHBoxLayout* lineLayout = nullptr;
    QCheckBox* box = nullptr;
    QHash<QPushButton*, QString> protocolButtons;
};

// The agreement line under the login forms: box, "已同意", "《用户协议》", "和", "《隐私政策》".
class PassportAgreeProtocolCheckBox : public PassportProtocolCheckBox {
    Q_OBJECT
public:
    explicit PassportAgreeProtocolCheckBox(QWidget* parent = nullptr);

    const QString userProtocolKey = QStringLiteral("userProtocol");
    const QString privacyProtocolKey = QStringLiteral("privacyProtocol");

signals:
    void clickedUserProtocol();
    void clickedPrivacyProtocol();

public slots:
    void clickedProtocol_slot(const QString& protocol);
};

}  // namespace OstrelSdkQtView
