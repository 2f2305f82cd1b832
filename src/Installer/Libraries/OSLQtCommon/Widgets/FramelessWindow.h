#pragma once

#include <QDialog>
#include <QPoint>
#include <QVector>

#include <optional>

class QFrame;

// The base of every installer window: a dialog without a system frame on a translucent background,
// moved by dragging chosen child widgets, with an optional dark mask over its parent while shown.
// Edge resizing is off unless asked for.
class FramelessWindow : public QDialog {
    Q_OBJECT
public:
    // Edge zones under the cursor; 8 is none.
    enum Region { Top, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, None };

    explicit FramelessWindow(QWidget* parent = nullptr);
    ~FramelessWindow() override;

    void setDragWidgets(const QVector<QWidget*>& widgets);
    // The widget is the window's card and gets a drop shadow; without a compositing manager, which alone
    // shows the shadow and the translucent margin, the window draws neither and is shaped to the card's
    // outline, rounded by the card radius.
    void setShadowEffect(QWidget* widget);
    void setCardRadius(int radius);
    // Whether the window draws its translucent margin (a compositing manager runs).
    bool isTranslucent() const { return translucent; }
    // Tests fix the answer for the windows made from then on; an empty value asks Qt again.
    static void setCompositingForTest(std::optional<bool> running);
    void setMaskEnabled(bool enabled);
    void setResizable(bool enabled);
    // Centred over the parent, else the active window, else the desktop.
    void centerOnParent();
    // Made on first use.
    QFrame* maskFrame();
    void showMask();

    int region() const { return regionCode; }
    bool isPressed() const { return pressed; }

signals:
    void widgetClosed();

public slots:
    int exec() override;
    void accept() override;
    void reject() override;
    void show();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool underDragWidget(const QPoint& globalPos) const;
    void hitTest(const QPoint& globalPos);
    void resizeTo(const QPoint& globalPos);
    void updateShape();

    QPoint dragOffset;
    int borderWidth = 4;
    int regionCode = None;
    bool maskEnabled = false;
    bool pressed = false;
    bool resizable = false;
    bool maximized = false;
    QFrame* mask = nullptr;
    QVector<QWidget*> dragWidgets;
    bool translucent = true;
    QWidget* card = nullptr;
    int cardRadius = 0;
};
