#pragma once

#include <QLabel>

namespace OstrelSdkQtView {

// A word-wrapped rich-text label that fits its fixed width (mode 0) or its fixed height (mode 1) to
// its text after each paint.
class AdaptionTextLabel : public QLabel {
    Q_OBJECT
public:
    enum AdaptMode { AdaptWidth = 0, AdaptHeight = 1 };

    explicit AdaptionTextLabel(QWidget* parent = nullptr, int adaptMode = AdaptWidth);

    // Applies from the next paint.
    void setAdaptMode(int mode);
    int adaptMode() const { return mode; }
    // The fitting step without painting; any other mode changes nothing.
    void adaptSize();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mode;
};

}  // namespace OstrelSdkQtView
