#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

namespace WidgetTest {

// Shows a window and waits until it is active, so that its activation is over before a test starts.
void showActive(QWidget* window);
// Runs the queued work and the deferred deletions that are due.
void flush();
// Paints and flushes a few rounds: widgets that fit themselves to their text after painting may
// need more than one.
void settle(QWidget* widget);
// The widget as it paints itself over a transparent image, one image pixel per widget pixel.
QImage render(QWidget* widget);
// Writes the rendering under <build>/screenshots/ and returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& name);
// The bounding box of the picture's opaque text-dark pixels (grey below 150) inside the area; empty
// when there are none.
QRect inkIn(const QImage& picture, const QRect& area);
// Whether two colours differ by at most tolerance in every channel.
bool near(const QColor& actual, const QColor& expected, int tolerance = 2);

// A test with an active host window for the widgets under test; the host and whatever it still
// holds are gone before the next test.
class HostTest : public ::testing::Test {
protected:
    explicit HostTest(QSize size = QSize(800, 600)) : hostSize(size) {}
    void SetUp() override;
    void TearDown() override;
    virtual std::unique_ptr<QWidget> makeHost() { return std::make_unique<QWidget>(); }

    QSize hostSize;
    std::unique_ptr<QWidget> host;
};

}  // namespace WidgetTest
