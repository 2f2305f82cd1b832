/*
 * Checks image recognition, scaled reading, centre cropping, corner rounding and the asynchronous
 * loader by looking at sizes and single pixels. The pictures are stripes of flat colour, so the
 * colour at one point tells which part of the source survived. Files are written into the
 * fixture's temporary home and decoded again from there. The loader tests derive from the same
 * fixture and add a helper that runs one load through the event loop until the loader has deleted
 * itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include "TempHome.h"
#include "Utils/ImageHelper.h"
#include "Utils/ImageLoader.h"

namespace {

// A picture of vertical stripes: each colour covers an equal share of the width.
QImage stripes(const QSize& size, const QList<QColor>& colours) {
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Integer division, so the width has to be a multiple of the number of colours; a remainder
    // would leave columns at the right edge unpainted, and a new QImage is not cleared. 400 pixels
    // in four colours give stripes of 100. The list must not be empty.
    const int width = size.width() / colours.size();
    for (int i = 0; i < colours.size(); ++i) {
        painter.fillRect(QRect(i * width, 0, width, size.height()), colours[i]);
    }
    return image;
}

class ImageHelperTest : public TestSupport::TempHomeTest {
protected:
    // The extension in the name picks the file format. A failed save is recorded as a test
    // failure, but the path is returned all the same.
    QString save(const QImage& image, const QString& name) {
        const QString path = homePath() + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ImageHelperTest, RecognisesImagesByContentOrExtension) {
    const QString png = save(stripes(QSize(4, 4), {Qt::red}), "real.png");
    const QString disguised = homePath() + "/text.png";
    QFile text(disguised);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some text, not a picture\n");
    text.close();
    const QString renamed = homePath() + "/picture.dat";
    ASSERT_TRUE(QFile::copy(png, renamed));

    // The two odd files pull in opposite directions: one has the right extension and the wrong
    // content, the other the reverse. Each therefore gives opposite answers for the two values of
    // the flag, which shows that the ways of checking do not fall back on each other.
    const struct {
        QString path;
        bool byContent;
        bool expected;
    } table[] = {{png, true, true},        {png, false, true},    {disguised, false, true},
                 {disguised, true, false}, {renamed, true, true}, {renamed, false, false}};
    for (const auto& row : table) {
        EXPECT_EQ(ImageHelper::isImageFile(row.path, row.byContent), row.expected)
            << row.path.toStdString() << " byContent=" << row.byContent;
    }
}

TEST_F(ImageHelperTest, ReadPixmapScalesForTheTarget) {
    const QString path = save(stripes(QSize(2000, 1000), {Qt::red, Qt::blue}), "wide.png");
    EXPECT_TRUE(
        ImageHelper::readPixmap(homePath() + "/missing.png", QSize(10, 10), Qt::KeepAspectRatio, false, false)
            .isNull());
    // 2000 x 1000 into 500 x 500: keeping the ratio takes the smaller factor, 0.25, and gives 500
    // x 250; expanding takes the larger, 0.5, and gives 1000 x 500. Reading the whole picture
    // ignores the target size.
    const struct {
        bool readWhole;
        bool scaleAfterRead;
        Qt::AspectRatioMode mode;
        QSize expected;
    } table[] = {
        {false, false, Qt::KeepAspectRatio, QSize(500, 250)},
        {false, false, Qt::IgnoreAspectRatio, QSize(500, 500)},
        {true, false, Qt::KeepAspectRatio, QSize(2000, 1000)},
        {false, true, Qt::KeepAspectRatio, QSize(500, 250)},
        {false, true, Qt::KeepAspectRatioByExpanding, QSize(1000, 500)},
    };
    for (const auto& row : table) {
        const QPixmap pixmap =
            ImageHelper::readPixmap(path, QSize(500, 500), row.mode, row.readWhole, row.scaleAfterRead);
        EXPECT_EQ(pixmap.size(), row.expected) << row.readWhole << row.scaleAfterRead << row.mode;
    }
}

TEST_F(ImageHelperTest, ScaledCroppedKeepsTheMiddle) {
    // 400 x 200 in quarters; scaled to 200 x 100, the middle 100 x 100 holds the two inner quarters.
    const QPixmap source =
        QPixmap::fromImage(stripes(QSize(400, 200), {Qt::red, Qt::green, Qt::blue, Qt::yellow}));
    const QImage result = ImageHelper::scaledCropped(source, QSize(100, 100)).toImage();
    ASSERT_EQ(result.size(), QSize(100, 100));
    // The crop starts at x = 50 of the scaled picture, so pixel 5 comes from source column 110
    // (green) and pixel 94 from column 288 (blue). Both points lie clear of the stripe edges,
    // where smooth scaling may mix colours.
    EXPECT_EQ(QColor(result.pixel(5, 50)), QColor(Qt::green));
    EXPECT_EQ(QColor(result.pixel(94, 50)), QColor(Qt::blue));

    // Taller than wide: the vertical middle is kept.
    QImage tall(100, 300, QImage::Format_ARGB32);
    tall.fill(Qt::black);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is converted below.
    QPainter(&tall).fillRect(QRect(0, 100, 100, 100), Qt::white);
    // Scaled to 50 x 150, the middle 50 rows are source rows 100 to 199, the white band.
    const QImage middle = ImageHelper::scaledCropped(QPixmap::fromImage(tall), QSize(50, 50)).toImage();
    EXPECT_EQ(QColor(middle.pixel(25, 25)), QColor(Qt::white));
}

TEST_F(ImageHelperTest, CropImageFileRewritesTheCentreInPlace) {
    const QString path = save(stripes(QSize(300, 100), {Qt::red, Qt::green, Qt::blue}), "bg.png");
    // Without scaling, the centre of 300 x 100 is columns 100 to 199, exactly the green stripe.
    // Sampling pixels 1 and 98 would show a crop that is two columns off.
    ImageHelper::cropImageFile(path, QSize(100, 100), false);
    const QImage cropped(path);
    ASSERT_EQ(cropped.size(), QSize(100, 100));
    EXPECT_EQ(QColor(cropped.pixel(1, 50)), QColor(Qt::green));
    EXPECT_EQ(QColor(cropped.pixel(98, 50)), QColor(Qt::green));

    const QString scaled =
        save(stripes(QSize(400, 200), {Qt::red, Qt::green, Qt::blue, Qt::yellow}), "s.png");
    ImageHelper::cropImageFile(scaled, QSize(100, 100), true);
    EXPECT_EQ(QImage(scaled).size(), QSize(100, 100));
    // Only the two pictures may remain; hidden files are counted so that a leftover temporary file
    // would be noticed.
    EXPECT_EQ(QDir(homePath()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A file that is no picture stays as it was.
    const QString broken = homePath() + "/broken.png";
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    ImageHelper::cropImageFile(broken, QSize(10, 10), false);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a picture"));
}

TEST_F(ImageHelperTest, RoundedCornersShowTheFill) {
    EXPECT_TRUE(ImageHelper::roundedPixmap(QPixmap(), 5, Qt::white).isNull());
    const QPixmap source = QPixmap::fromImage(stripes(QSize(40, 40), {Qt::red}));
    const QImage rounded = ImageHelper::roundedPixmap(source, 10, Qt::blue).toImage();
    ASSERT_EQ(rounded.size(), QSize(40, 40));
    // With radius 10 the corner pixel lies about 13 pixels from the centre of its arc and gets the
    // fill, while (20, 0) is on the straight part of the edge and keeps the picture.
    EXPECT_EQ(QColor(rounded.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(rounded.pixel(39, 39)), QColor(Qt::blue));
    EXPECT_EQ(QColor(rounded.pixel(20, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(rounded.pixel(20, 0)), QColor(Qt::red));
}

class ImageLoaderTest : public ImageHelperTest {
protected:
    // Loads and returns every emitted pixmap, checking that each arrived on the GUI thread.
    QList<QPixmap> loadAll(const QString& path, int radius) {
        QList<QPixmap> results;
        QPointer<ImageLoader> loader = new ImageLoader;
        loader->setRounded(radius, Qt::blue);
        bool onGuiThread = true;
        // No receiver context is given, so the lambda runs in the thread that emits, and that
        // thread is what it records.
        QObject::connect(loader, &ImageLoader::finished, [&](const QPixmap& pixmap) {
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            results.append(pixmap);
        });
        // The spy is connected after the lambda, so the result is already stored when the wait
        // ends. It must exist before load(), and it waits for a new emission: one made inside
        // load() itself would not end the wait.
        QSignalSpy spy(loader.data(), &ImageLoader::finished);
        loader->load(path, QSize(40, 40), Qt::KeepAspectRatio, false, false);
        EXPECT_TRUE(spy.wait(10000));
        // The deletion is a deferred event, which processEvents() alone need not deliver here, so
        // it is sent explicitly before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(loader.isNull()) << "the loader deletes itself";
        EXPECT_TRUE(onGuiThread);
        return results;
    }
};

TEST_F(ImageLoaderTest, MissingFileEmitsANullPixmapOnce) {
    const QList<QPixmap> results = loadAll(homePath() + "/missing.png", 0);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().isNull());
}

TEST_F(ImageLoaderTest, RadiusRoundsTheLoadedPicture) {
    const QString path = save(stripes(QSize(80, 80), {Qt::red}), "red.png");
    // Radius 0 must leave the corner red even though loadAll() has set a blue fill.
    const QList<QPixmap> plain = loadAll(path, 0);
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain.first().size(), QSize(40, 40));
    EXPECT_EQ(QColor(plain.first().toImage().pixel(0, 0)), QColor(Qt::red));

    const QList<QPixmap> rounded = loadAll(path, 10);
    ASSERT_EQ(rounded.size(), 1);
    EXPECT_EQ(QColor(rounded.first().toImage().pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(rounded.first().toImage().pixel(20, 20)), QColor(Qt::red));
}

}  // namespace
