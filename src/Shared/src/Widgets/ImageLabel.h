#pragma once

#include <QLabel>

class ImageLoader;

// A label that shows a picture loaded in the background (ImageLoader::loadToLabel).
class ImageLabel : public QLabel {
    Q_OBJECT
public:
    explicit ImageLabel(QWidget* parent);

protected:
    // Pictures are loaded that much smaller on each side.
    int borderWidth = 0;

    friend class ImageLoader;
};
