#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// A translucent overlay over the whole host with a blurred snapshot of the host behind it.
class BaseBlurBgDialog : public QWidget {
    Q_OBJECT
public:
    explicit BaseBlurBgDialog(QWidget* parent);

    void showDialog();
    void createBlurMask();

signals:
    // A left-button press on the dialog followed by a left-button release.
    void clicked();
    void triggerClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    bool pressed = false;
    bool blurEnabled = true;
    // Laid on the host; the host may delete it first.
    QPointer<QLabel> blurLabel;
};
