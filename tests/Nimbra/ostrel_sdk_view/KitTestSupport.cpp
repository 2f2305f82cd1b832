/*
 * Gives the view tests the painted bounds, saved pictures and relative geometry of widgets, and
 * has googletest register the account pages' pictures before the first test runs.
 */
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/PassportResources.h"

namespace {

// The account pages' pictures are registered once for the whole run, as the bridge does at load.
class PassportResourcesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OstrelSdkQtView::registerPassportResources(); }
};

// Runs during static initialisation, before the tests start. Googletest takes ownership of the
// environment, so nothing here may delete it.
const auto* const kResources = ::testing::AddGlobalTestEnvironment(new PassportResourcesEnvironment);

}  // namespace

namespace KitTest {

QRect paintedBounds(const QImage& image, int alphaThreshold) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > alphaThreshold) {
                // Uniting with a null rectangle gives the other one, so the first hit starts the
                // bounds. Hits at (2,3) and (5,4) give x 2, y 3, width 4, height 2.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QString saveArtifact(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    WidgetTest::render(widget).save(path);
    return path;
}

QRect geometryIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

}  // namespace KitTest
