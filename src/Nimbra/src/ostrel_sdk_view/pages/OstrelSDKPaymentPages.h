/*
 * Declares the widgets of the payment flow: a pay channel button, the cashier page, and the pages
 * for a finished payment and a failed load. The pages take their content through setters as
 * ready-made text and report clicks through Qt signals, so the interface itself holds no payment
 * logic. Their members are plain pointers that start as null, and the accessors hand out those
 * same pointers, not copies, so a change made through one shows up on the page.
 */
#pragma once

#include <QPushButton>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace OstrelSdkQtView {

// Declared inside the namespace on purpose: outside it, this would name a different, unrelated
// class. Code that uses the pointer returned by qrCode() needs the full definition.
class QRCodeWidget;

// A checkable pay channel: icon, name and an optional badge, the name coloured by the check state.
class OstrelSDKPayOptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit OstrelSDKPayOptionButton(QWidget* parent = nullptr);

    void setName(const QString& name);
    // Hides QAbstractButton::setIcon(const QIcon&), so passing a QIcon to this type needs the base
    // class spelled out.
    void setIcon(const QString& path, const QSize& size);
    // An empty path hides the badge.
    void setBadge(const QString& path, const QSize& size);
    void setTextColors(const QString& normal, const QString& checked, int fontSize);

    QLabel* iconLabel() const { return icon; }
    QLabel* nameLabel() const { return name; }
    QLabel* badgeLabel() const { return badge; }

private:
    void restyleName();

    // Within this class the name stands for this pointer and hides QWidget::layout(); the base
    // function needs a qualified call.
    QHBoxLayout* layout = nullptr;
    QLabel* icon = nullptr;
    QLabel* name = nullptr;
    QLabel* badge = nullptr;
    QString normalColor;
    QString checkedColor;
    int nameFontSize = 14;
};

// The cashier page: title, product and price, tips, the pay options, the QR code and its hint.
class OstrelSDKPaymentInformationWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKPaymentInformationWidget(QWidget* parent = nullptr);

    // The id is the number by which checkPayOption(), checkedPayOption() and clickedPayOption()
    // refer to an option, so it should be unique on the page.
    void addPayOption(const QString& name, const QString& iconPath, bool recommended, int id);
    void setTitle(const QString& text);
    // Shown as "商品：<name>".
    void setProductName(const QString& text);
    void setCurrencySymbol(const QString& text);
    // The amount is text and is separate from the currency symbol, so a change of currency may
    // need both setters.
    void setAmount(const QString& text);
    void setTips(const QString& text);
    void setHint(const QString& text);
    void checkPayOption(int id);
    int checkedPayOption() const;
    void showQrLoading();
    void loadQrCode(const QString& text);
    void showQrExpired(const QString& hint);
    void showQrFailed(const QString& hint);

    QButtonGroup* optionGroup() const { return group; }
    QRCodeWidget* qrCode() const { return qr; }
    QLabel* titleLabel() const { return title; }
    QLabel* productLabel() const { return product; }
    QLabel* currencyLabel() const { return currency; }
    QLabel* amountLabel() const { return amount; }
    QLabel* tipsLabel() const { return tips; }
    QLabel* hintLabel() const { return hint; }

signals:
    void clickedRefreshQRCode();
    void clickedPayOption(int optionId);

public slots:
    // Takes the arguments of QButtonGroup::buttonToggled. An exclusive group reports a change of
    // choice twice, once with false for the old button and once with true for the new one, so the
    // flag has to be looked at before a call counts as a choice.
    void buttonToggled_slot(QAbstractButton* bt, bool checked);

private:
    QVBoxLayout* mainLayout = nullptr;
    QLabel* title = nullptr;
    QLabel* product = nullptr;
    QLabel* currency = nullptr;
    QLabel* amount = nullptr;
    QLabel* tips = nullptr;
    QHBoxLayout* optionRow = nullptr;
    QRCodeWidget* qr = nullptr;
    QLabel* hint = nullptr;
    QButtonGroup* group = nullptr;
};

// Shown once the SDK reports the payment done.
class OstrelSDKPaySucceedWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKPaySucceedWidget(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setResult(const QString& text);
    void setTips(const QString& text);
    void setButtonText(const QString& text);

    QLabel* titleLabel() const { return title; }
    QLabel* resultLabel() const { return result; }
    QLabel* tipsLabel() const { return tips; }
    QPushButton* backButton() const { return button; }

signals:
    void clickedBackToGame();

private:
    QLabel* title = nullptr;
    QLabel* result = nullptr;
    QLabel* tips = nullptr;
    QPushButton* button = nullptr;
};

// Loading failed, with a refresh button.
class OstrelSDKPaymentLoadFailedWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKPaymentLoadFailedWidget(QWidget* parent = nullptr);

    void setMessage(const QString& text);
    void setTips(const QString& text);
    void setButtonText(const QString& text);

    QLabel* messageLabel() const { return message; }
    QLabel* tipsLabel() const { return tips; }
    QPushButton* refreshButton() const { return button; }

signals:
    void clickedRefresh();

private:
    QLabel* message = nullptr;
    QLabel* tips = nullptr;
    QPushButton* button = nullptr;
};

}  // namespace OstrelSdkQtView
