#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace OstrelSdkQtView {

// Turns a text into a black-and-white QR code picture (medium error correction, no quiet zone),
// scaled to the target size with hard module edges. A plain value, safe to use on a worker thread
// through buildImage.
class QrImageBuilder {
public:
    static const QString kDefaultText;

    // An empty text stands for the default text.
    QrImageBuilder& setText(const QString& text);
    // 0 x 0 (the default) scales the code to nothing.
    QrImageBuilder& setSize(const QSize& size);

    // False, with a null image, when the text fits no QR version.
    bool buildImage(QImage* image) const;
    // GUI thread; a null picture when the text fits no QR version.
    QPixmap build() const;

private:
    QString text = kDefaultText;
    QSize targetSize{0, 0};
    int margin = 0;
};

}  // namespace OstrelSdkQtView
