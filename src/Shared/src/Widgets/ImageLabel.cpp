#include "Widgets/ImageLabel.h"

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
}
