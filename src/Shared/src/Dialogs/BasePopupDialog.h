#pragma once

#include <QSize>
#include <functional>

#include "Dialogs/BaseRoundedDialog.h"

class QBoxLayout;
class QLabel;

namespace WidgetBuilders {
class PushButtonBuilder;
}

// A rounded dialog with a top area, a centre area and a bar of buttons.
class BasePopupDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    // buttonLayoutMode 1 puts the buttons side by side, 2 one under the other.
    BasePopupDialog(QWidget* parent, int buttonLayoutMode);

    // A width or height of 0 (or less) in size leaves that dimension free. On a click the handler runs before
    // the dialog closes.
    void addButton(QWidget* button, const QSize& size, std::function<void()> onClick, bool closeOnClick);
    QPushButton* addPureWhiteButton(const QString& text, const QSize& size, std::function<void()> onClick,
                                    bool closeOnClick, int fontSize);
    QPushButton* addGrayDarkButton(const QString& text, const QSize& size, std::function<void()> onClick,
                                   bool closeOnClick, int fontSize);

protected:
    // A centred title label filling the top area, styled with the sheet.
    QLabel* addTitleLabel(const QString& text, const QString& styleSheet);

    QWidget* topWidget = nullptr;
    QWidget* centerWidget = nullptr;
    QWidget* buttonBar = nullptr;
    int buttonLayoutMode = 1;
    QBoxLayout* buttonLayout = nullptr;

private:
    QPushButton* addBuiltButton(WidgetBuilders::PushButtonBuilder& builder, const QString& text,
                                const QSize& size, std::function<void()> onClick, bool closeOnClick,
                                int fontSize);
};
