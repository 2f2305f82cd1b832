#pragma once

#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

class LoadingWidget;

// Shows the QR code of a text: a spinner while the picture is made off the GUI thread, then the
// code, which an expired state covers with a light veil and a refresh button.
class QRCodeWidget : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeWidget(QWidget* parent = nullptr);

    // Style members a page sets before init.
    QSize contentSize{120, 120};
    QSize codeSize{100, 100};
    QSize spinnerSize{34, 34};
    QString borderColor = QStringLiteral("#E4E5EB");
    int borderRadius = 12;
    QString refreshImage;
    QString refreshHoverImage;
    QString refreshPressedImage;
    QString spinnerImage;

    // Builds the parts and shows the loading state; once.
    void init();
    void showLoading();
    // Shows the loading state and makes the code of the text on Qt's global thread pool; a code asked
    // for before is no longer shown when it arrives.
    void loadQRCode(const QString& text);
    // The refresh button over the code; the code shown with it is veiled.
    void showRefresh();
    bool isLoading() const;
    void blurQRCode();

    QLabel* codeLabel() const { return code; }
    QPushButton* refreshButton() const { return refresh; }
    LoadingWidget* spinner() const { return loading; }

signals:
    void loadQRCodeFinished(const QPixmap& pixmap);
    // The text fits no QR code; the refresh state is shown.
    void loadQRCodeFailed();
    void clickedRefresh();

public slots:
    void loadQRCodeFinished_slot(const QPixmap& pixmap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFailed();

    QWidget* content = nullptr;
    LoadingWidget* loading = nullptr;
    QLabel* code = nullptr;
    QPushButton* refresh = nullptr;
    quint64 request = 0;  // the latest loading state or code asked for
};

}  // namespace OstrelSdkQtView
