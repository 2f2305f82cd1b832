/*
 * Encodes a text with qrcodegen and draws it as a one-bit image, one pixel per module, before
 * scaling. The setters return the builder so that calls can be chained. buildImage does the work
 * on a QImage alone, and build wraps it for callers that need a pixmap.
 */
#include "ostrel_sdk_view/kit/QrImageBuilder.h"

#include <qrcodegen.hpp>

#include <stdexcept>

namespace OstrelSdkQtView {

const QString QrImageBuilder::kDefaultText = QStringLiteral("nimbra");

QrImageBuilder& QrImageBuilder::setText(const QString& value) {
    text = value;
    return *this;
}

QrImageBuilder& QrImageBuilder::setSize(const QSize& size) {
    targetSize = size;
    return *this;
}

bool QrImageBuilder::buildImage(QImage* image) const {
    *image = QImage();
    const QByteArray utf8 = (text.isEmpty() ? kDefaultText : text).toUtf8();
    try {
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = code.getSize();
        // With no margin, a version 1 code of 21 modules starts as a 21 x 21 picture.
        QImage picture(modules + 2 * margin, modules + 2 * margin, QImage::Format_Mono);
        picture.setColor(0, qRgb(0, 0, 0));
        picture.setColor(1, qRgb(255, 255, 255));
        picture.fill(1);
        for (int y = 0; y < modules; ++y) {
            for (int x = 0; x < modules; ++x) {
                if (code.getModule(x, y)) {
                    picture.setPixel(x + margin, y + margin, 0);
                }
            }
        }
        // 0 x 0 counts as valid, while a default-constructed QSize does not and leaves one pixel
        // per module.
        if (targetSize.isValid()) {
            picture = picture.scaled(targetSize, Qt::KeepAspectRatio, Qt::FastTransformation);
        }
        *image = picture;
        return true;
    } catch (const std::length_error&) {
        // qrcodegen::data_too_long: no version holds this much.
        return false;
    }
}

QPixmap QrImageBuilder::build() const {
    QImage image;
    // The result can be ignored: on failure the image stays null and so does the pixmap.
    buildImage(&image);
    return QPixmap::fromImage(image);
}

}  // namespace OstrelSdkQtView
