/*
 * Gives widget tests a known font, a settled window and images to measure. A global environment
 * applies the bundled font before the first test runs. showActive and settle both end in flush,
 * which drains the event loop, and saveScreenshot writes the image that render paints. HostTest
 * shows a fresh host before each test and destroys it afterwards.
 */
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <cstdlib>

#include "font/FontSetter.h"

namespace {

// Chinese texts render with the bundled client font, as in the client.
class ClientFontEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        FontSetter::FontSetter setter;
        setter.setFontFile(QStringLiteral(":/font/ClientSans.ttf"));
        setter.apply();
    }
};

// Registration happens before main, while SetUp runs inside RUN_ALL_TESTS; googletest owns and
// deletes the object.
const auto* const kFontEnvironment = ::testing::AddGlobalTestEnvironment(new ClientFontEnvironment);

}  // namespace

namespace WidgetTest {

void showActive(QWidget* window) {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    flush();
}

void flush() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions alone, so they are sent explicitly, for every
        // receiver. Destroying an object can queue more work, hence several rounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void settle(QWidget* widget) {
    for (int round = 0; round < 4; ++round) {
        widget->repaint();
        flush();
    }
}

QImage render(QWidget* widget) {
    widget->ensurePolished();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the transparent fill wherever the widget paints
    // nothing itself.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QRect inkIn(const QImage& picture, const QRect& area) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() == 255 && qGray(pixel.rgb()) < 150) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    render(widget).save(path);
    return path;
}

bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

void HostTest::SetUp() {
    host = makeHost();
    host->resize(hostSize);
    showActive(host.get());
}

void HostTest::TearDown() {
    host.reset();
    flush();
}

}  // namespace WidgetTest
