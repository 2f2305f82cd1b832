#pragma once

#include <QSize>
#include <QString>

#include <functional>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"

class QHBoxLayout;
class QPushButton;

namespace OstrelSdkQtView {

// A rounded dialog with a top area, a content area and a bar of buttons centred as a group, 20 px
// apart, in the order they were added.
class BasePopupDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    using ClickCallback = std::function<void()>;

    explicit BasePopupDialog(QWidget* parent = nullptr);

    // The callback, when it holds a target, runs before the dialog closes.
    QPushButton* addGrayDarkButton(const QString& text, const QSize& size, ClickCallback onClick = {},
                                   bool closeOnClick = true);
    QPushButton* addPureWhiteButton(const QString& text, const QSize& size, ClickCallback onClick = {},
                                    bool closeOnClick = true);
    // Takes a ready-made button into the bar.
    QPushButton* addButton(QPushButton* button, const QSize& size, ClickCallback onClick = {},
                           bool closeOnClick = true);
    void setCloseOnClick(QPushButton* button, bool on);

    QWidget* topWidget() const { return topArea; }
    QWidget* contentWidget() const { return contentArea; }
    QWidget* buttonBarWidget() const { return buttonBar; }

private:
    QPushButton* place(QPushButton* button, const ClickCallback& onClick, bool closeOnClick);

    QWidget* topArea = nullptr;
    QWidget* contentArea = nullptr;
    QWidget* buttonBar = nullptr;
    QHBoxLayout* buttonLayout = nullptr;
};

}  // namespace OstrelSdkQtView
