#pragma once

#include <QWidget>

#include "Widgets/ScrollArea.h"

class AdaptionTextLabel;
class QVBoxLayout;

// A scroll area around one wrapped text; its height follows the text between two limits.
class TextScrollArea : public ScrollArea {
    Q_OBJECT
public:
    explicit TextScrollArea(QWidget* parent);

    void setText(const QString& text);
    void setHeightRange(int minHeight, int maxHeight);

    // Styled by the dialogs that show the area.
    AdaptionTextLabel* textLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QVBoxLayout* contentLayout = nullptr;
    int minHeight = 0;
    int maxHeight = QWIDGETSIZE_MAX;

private:
    void fitHeight();
};
