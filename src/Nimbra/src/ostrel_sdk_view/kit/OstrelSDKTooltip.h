#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace OstrelSdkQtView {

// A speech bubble with a line of text and an arrow pointing down at its target: shown while the
// mouse is over the target, it stands centred 3 px above it and follows it.
class OstrelSDKTooltip : public QWidget {
    Q_OBJECT
public:
    explicit OstrelSDKTooltip(QWidget* parent = nullptr);

    void refreshStyle();
    // The new values show after the next refreshStyle.
    OstrelSDKTooltip& setTextColor(const QString& color);
    OstrelSDKTooltip& setFontSize(int pixels);
    OstrelSDKTooltip& setPadding(int pixels);
    void setTarget(QWidget* widget);
    void setText(const QString& text);
    void showTip();
    void hideTip();

    QLabel* textLabel() const { return label; }
    QLabel* arrowLabel() const { return arrow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeLater();
    void placeOverTarget();
    void placeArrow();

    QLabel* label = nullptr;
    QLabel* arrow = nullptr;
    QString textColor = QStringLiteral("#949699");
    int fontSize = 14;
    int padding = 8;
    QPointer<QWidget> target;
};

}  // namespace OstrelSdkQtView
