#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace WidgetTest {

// Shows a window and waits until it is active, so that its activation is over before a test starts.
void showActive(QWidget* window);
// Runs the queued work and the deferred deletions that are due.
void flush();
// The widget as it paints itself over a transparent image, one image pixel per widget pixel.
QImage render(QWidget* widget);
// Writes the rendering under <build>/screenshots/ and returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& name);
// Whether two colours differ by at most tolerance in every channel.
bool near(const QColor& actual, const QColor& expected, int tolerance = 2);

}  // namespace WidgetTest
