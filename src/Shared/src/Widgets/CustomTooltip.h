#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// A tooltip inside its window: a rounded text box with an arrow underneath that stands over its
// target while the mouse is on the target.
class CustomTooltip : public QWidget {
    Q_OBJECT
public:
    explicit CustomTooltip(QWidget* parent);

    // These store only; refreshStyle applies them.
    CustomTooltip& setTextColor(const QString& color);
    CustomTooltip& setBackgroundColor(const QString& color);
    CustomTooltip& setFontSize(int pixels);
    CustomTooltip& setPadding(int pixels);
    void refreshStyle();
    void setFixedWidth(int width);
    void setTarget(QWidget* widget);
    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QLabel* tooltipLabel = nullptr;
    QPointer<QWidget> target;
    QString textColor = QStringLiteral("#949699");
    QString backgroundColor = QStringLiteral("#FFFFFF");
    int fontSize = 14;
    int padding = 8;
    int arrowHeight = 6;
    int targetGap = 4;

private:
    void placeOverTarget();
    void queuePlacement();
};
