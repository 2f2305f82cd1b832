#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLayout;
class QVariantAnimation;

// A dark translucent rounded strip over the game, centred at its top offset unless a subclass
// places it elsewhere. It deletes itself when closed. Where the overlay cannot blend with the game
// it is drawn opaque, and its fades are kept but not drawn.
class GameWindowBaseToast : public QWidget {
    Q_OBJECT
public:
    // Layout mode 1 lays the content out in a row, 2 in a column, anything else not at all.
    GameWindowBaseToast(QWidget* parent, int layoutMode);

    void setBackgroundColor(const QString& color);
    void setBorderRadius(int radius);
    void setBorderWidth(int width);
    void setTopOffset(int offset);
    int topOffset() const { return offsetTop; }
    // From the current opacity; the duration is cut to whole milliseconds.
    void fadeTo(double opacity, double durationMs);
    double opacity() const;

    virtual void reposition();
    virtual void relayout();

    // The colour as a toast draws it: as given where the overlay blends with the game, else opaque,
    // as the translucent colour shows over black.
    static QString drawnColour(const QString& colour);

signals:
    void triggerShow();
    void triggerClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateStyleSheet();

    QLayout* toastLayout = nullptr;
    QString backgroundColor = QStringLiteral("#99000000");
    QString borderColor = QStringLiteral("transparent");
    int borderWidth = 0;
    int borderRadius = 15;
    int layoutMode = 0;
    int offsetTop = 40;
    QPointer<QVariantAnimation> fadeAnimation;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
};
