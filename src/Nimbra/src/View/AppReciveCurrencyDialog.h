#pragma once

#include "Dialogs/BaseBlurBgDialog.h"

class ImageLabel;
class QLabel;

// The notice over the launcher that currency was received; a click outside its content closes it.
class AppReciveCurrencyDialog : public BaseBlurBgDialog {
    Q_OBJECT
public:
    explicit AppReciveCurrencyDialog(QWidget* parent);

    void setTitle(const QString& text);
    void setCurrency(const QString& iconPath, const QString& name);
    // The second number shows only when it is not 0.
    void setAmount(int main, int second);
    // The second unit shows only when it is not empty.
    void setUnits(const QString& unit, const QString& secondUnit);
    void setTips(const QString& text, const QString& colour);

    QWidget* contentWidget() const { return content; }

private:
    void adjustSizes();

    QWidget* content = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* splitLine = nullptr;
    ImageLabel* currencyIcon = nullptr;
    QLabel* currencyName = nullptr;
    QLabel* xLabel = nullptr;
    QLabel* number = nullptr;
    QLabel* unit = nullptr;
    QLabel* secondNumber = nullptr;
    QLabel* secondUnit = nullptr;
    QWidget* tipsRow = nullptr;
    QLabel* tipsLabel = nullptr;
    QWidget* bottomRow = nullptr;
};
