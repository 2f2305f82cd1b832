#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace KitTest {

// The rectangle of the pixels whose alpha exceeds the threshold; empty when there is none.
QRect paintedBounds(const QImage& image, int alphaThreshold = 0);
// Writes the widget's picture to <build>/test-artifacts/<name>.png and returns the path.
QString saveArtifact(QWidget* widget, const QString& name);
// Where a widget lies in one of its ancestors.
QRect geometryIn(const QWidget* widget, const QWidget* ancestor);

}  // namespace KitTest
