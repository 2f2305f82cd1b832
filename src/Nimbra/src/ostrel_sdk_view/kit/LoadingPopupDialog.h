#pragma once

#include <QPixmap>
#include <QSize>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"

namespace OstrelSdkQtView {

class AdaptionTextLabel;
class LoadingWidget;

// A spinner beside (mode 1) or above (mode 2) a line of text, without a mask; any other mode shows
// an empty panel.
class LoadingPopupDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    enum LayoutMode { Horizontal = 1, Vertical = 2 };

    explicit LoadingPopupDialog(QWidget* parent = nullptr, int layoutMode = Horizontal);

    void setLoadingImage(const QPixmap& pixmap, const QSize& size);
    void setText(const QString& text);
    void setTextVisible(bool visible);
    void setBlackStyle();

    LoadingWidget* spinner() const { return loading; }
    AdaptionTextLabel* textLabel() const { return label; }

private:
    int mode;
    LoadingWidget* loading = nullptr;
    AdaptionTextLabel* label = nullptr;
};

}  // namespace OstrelSdkQtView
