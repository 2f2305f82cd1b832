#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace OstrelSdkQtView {

// The base of every account page: a rounded, coloured panel that reports its own resizing, showing
// and hiding, so that the container around it can follow the page.
class PassportBaseWidget : public QWidget {
    Q_OBJECT
public:
    explicit PassportBaseWidget(QWidget* parent = nullptr);

    void setBackgroundColor(const QString& color);
    void setBorderRadius(int radius);

signals:
    // After the base resize handling.
    void triggerResize(const QSize& newSize, const QSize& oldSize);
    // Before the base show and hide handling.
    void triggerShow(QWidget* widget);
    void triggerHide(QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyStyle();

    QString backgroundColor = QStringLiteral("#FFFFFF");
    int borderRadius = 4;
};

}  // namespace OstrelSdkQtView
