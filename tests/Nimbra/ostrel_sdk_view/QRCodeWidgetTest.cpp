/*
 * Checks how a text becomes a QR picture and how the widget that shows it moves between loading,
 * code and refresh. The builder is compared module by module with the qrcodegen library. The
 * widget has its pictures made by jobs on the global thread pool and gets the results through the
 * event loop, so the tests wait for the pool and then flush. Between a request and that flush they
 * slip in other calls, later requests or the widget's destruction.
 */
#include <gtest/gtest.h>

#include <qrcodegen.hpp>

#include <QFutureWatcherBase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>

#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/kit/QrImageBuilder.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

// 32 bytes in byte mode: version 3 at medium error correction.
const QString kVersion3Text = QStringLiteral("https://example.invalid/qr?k=abc");
// More bytes than the largest version holds.
const QString kTooLong(3000, QLatin1Char('x'));

// One 32-bit format for the pixel checks, whatever format the pixmap has inside.
QImage argb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the picture holds exactly the code of the text, one module per size / n pixels.
void expectCodeOf(const QString& text, const QImage& picture, const QSize& size) {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = code.getSize();
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(picture.size(), size);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Smooth scaling would leave greys at the module edges. qRgb has full alpha, so a
            // transparent pixel fails too.
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255))
                << "only black and white, not " << std::hex << pixel << " at " << x << "," << y;
        }
    }
    for (int my = 0; my < n; ++my) {
        for (int mx = 0; mx < n; ++mx) {
            // Samples the middle of a module, away from edges that rounding may shift. With 29
            // modules on 100 pixels, module 0 is read at 0.5 * 100 / 29 = 1.7, pixel 1, and module
            // 28 at 98.3, pixel 98.
            const int px = static_cast<int>((mx + 0.5) * size.width() / n);
            const int py = static_cast<int>((my + 0.5) * size.height() / n);
            const bool dark = picture.pixel(px, py) == qRgb(0, 0, 0);
            ASSERT_EQ(dark, code.getModule(mx, my)) << "module " << mx << "," << my;
        }
    }
}

TEST(QrImageBuilderTest, PictureIsTheModuleMatrixScaledWithHardEdges) {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(kVersion3Text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    ASSERT_EQ(code.getVersion(), 3);
    // A code has 17 + 4 * version modules on a side, so version 3 has 29. At 100 pixels a module
    // is about 3.45 pixels wide, an uneven scale that would show up any blending.
    ASSERT_EQ(code.getSize(), 29);
    const QPixmap picture = QrImageBuilder().setText(kVersion3Text).setSize(QSize(100, 100)).build();
    expectCodeOf(kVersion3Text, argb(picture), QSize(100, 100));
}

TEST(QrImageBuilderTest, EdgeCasesOfTextAndSize) {
    // An empty text stands for the default text.
    expectCodeOf(QrImageBuilder::kDefaultText,
                 argb(QrImageBuilder().setText(QString()).setSize({58, 58}).build()), QSize(58, 58));
    // Without a size the code is scaled to nothing.
    EXPECT_TRUE(QrImageBuilder().setText(kVersion3Text).build().isNull());
    // A text that fits no version gives no picture and says so.
    QImage image(4, 4, QImage::Format_ARGB32);
    // The image starts as a valid 4 x 4 one, so finding it null afterwards proves that the failed
    // build cleared it.
    EXPECT_FALSE(QrImageBuilder().setText(kTooLong).setSize({100, 100}).buildImage(&image));
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(QrImageBuilder().setText(kTooLong).setSize({100, 100}).build().isNull());
}

class QRCodeWidgetTest : public WidgetTest::HostTest {
protected:
    // The colour and the images are plain fields, filled in before init is called. The host is the
    // parent and deletes the widget unless the test does so first.
    QRCodeWidget* makeWidget() {
        auto* widget = new QRCodeWidget(host.get());
        widget->borderColor = QRLoginQRCodeBorderColor;
        widget->spinnerImage = QRLoginQRCodeLoadingImage;
        widget->refreshImage = QRLoginQRCodeRefreshImage;
        widget->refreshHoverImage = QRLoginQRCodeRefreshHoverImage;
        widget->refreshPressedImage = QRLoginQRCodeRefreshPressedImage;
        widget->init();
        widget->show();
        flush();
        return widget;
    }

    // The job runs on the global pool; its result comes back through the event loop.
    static void finishJobs() {
        // The wait has to come first: a flush before the job has ended could find no result to
        // deliver.
        QThreadPool::globalInstance()->waitForDone();
        flush();
    }
};

TEST_F(QRCodeWidgetTest, LoadShowsTheSpinnerThenTheCode) {
    QRCodeWidget* widget = makeWidget();
    // A new widget starts out loading, before any text has been given to it.
    EXPECT_TRUE(widget->isLoading());
    EXPECT_FALSE(widget->codeLabel()->isVisible());
    QSignalSpy finished(widget, &QRCodeWidget::loadQRCodeFinished);
    QSignalSpy failed(widget, &QRCodeWidget::loadQRCodeFailed);

    widget->loadQRCode(kVersion3Text);
    // Holds even if the job is already done, because its result cannot arrive until events are
    // processed.
    EXPECT_TRUE(widget->isLoading());
    finishJobs();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(widget->isLoading());
    EXPECT_TRUE(widget->codeLabel()->isVisible());
    EXPECT_FALSE(widget->refreshButton()->isVisible());
    expectCodeOf(kVersion3Text, argb(widget->codeLabel()->pixmap(Qt::ReturnByValue)), QSize(100, 100));
}

TEST_F(QRCodeWidgetTest, ShowRefreshVeilsTheShownCode) {
    QRCodeWidget* widget = makeWidget();
    widget->loadQRCode(kVersion3Text);
    finishJobs();
    const QImage before = argb(widget->codeLabel()->pixmap(Qt::ReturnByValue));
    int dark = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            dark += qGray(before.pixel(x, y)) < 50 ? 1 : 0;
        }
    }
    // Shows that the code really was dark before, with over 1000 of its 10000 pixels, so the check
    // on the veiled picture means something.
    ASSERT_GT(dark, 1000);

    widget->showRefresh();
    flush();
    EXPECT_TRUE(widget->refreshButton()->isVisible());
    // The veil is part of the label's pixmap and not a widget laid over it, which is why the
    // pixels can be read here.
    const QImage after = argb(widget->codeLabel()->pixmap(Qt::ReturnByValue));
    ASSERT_EQ(after.size(), before.size());
    int darkest = 255;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const int gray = qGray(after.pixel(x, y));
            darkest = std::min(darkest, gray);
        }
    }
    // A black module has to be lightened by at least 200 of 255 levels, or a phone might still
    // read the expired code.
    EXPECT_GE(darkest, 200) << "no pixel of the veiled code is dark";
}

TEST_F(QRCodeWidgetTest, RefreshShownDuringLoadingVeilsTheNextCode) {
    QRCodeWidget* widget = makeWidget();
    QSignalSpy refreshClicked(widget, &QRCodeWidget::clickedRefresh);
    widget->loadQRCode(kVersion3Text);
    // The picture has not arrived yet, so the widget must remember the request for a veil and
    // apply it on arrival.
    widget->showRefresh();
    finishJobs();
    EXPECT_TRUE(widget->refreshButton()->isVisible());
    const QImage code = argb(widget->codeLabel()->pixmap(Qt::ReturnByValue));
    // A module is about 3.45 pixels wide, so pixel 2,2 lies in the corner module, which is black
    // without a veil.
    EXPECT_GE(qGray(code.pixel(2, 2)), 200) << "the finder pattern's corner is veiled";
    widget->refreshButton()->click();
    EXPECT_EQ(refreshClicked.count(), 1);
}

TEST_F(QRCodeWidgetTest, TextThatFitsNoVersionEndsInTheRefreshState) {
    QRCodeWidget* widget = makeWidget();
    QSignalSpy finished(widget, &QRCodeWidget::loadQRCodeFinished);
    QSignalSpy failed(widget, &QRCodeWidget::loadQRCodeFailed);
    widget->loadQRCode(kTooLong);
    finishJobs();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(widget->isLoading());
    EXPECT_FALSE(widget->spinner()->isVisible());
    // Failure ends in the same state as an expired code, so the player has a button to try again.
    EXPECT_TRUE(widget->refreshButton()->isVisible());
    EXPECT_TRUE(widget->codeLabel()->isVisible());

    // A new text from the page brings a code again.
    widget->loadQRCode(kVersion3Text);
    EXPECT_TRUE(widget->isLoading());
    finishJobs();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(widget->refreshButton()->isVisible());
}

TEST_F(QRCodeWidgetTest, ACodeThatFinishesAfterALaterRequestIsNotShown) {
    const QString first = QStringLiteral("https://example.invalid/qr?ticket=first");
    const QString last = QStringLiteral("https://example.invalid/qr?ticket=last");
    const struct {
        const char* name;
        bool refreshFirst;  // the first code is veiled while it loads
        bool loadingLast;   // the last request is the loading state, not a code
    } cases[] = {
        {"a code, then another code", false, false},
        {"an expired code being drawn, then a new code", true, false},
        {"a code, then the loading state", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRCodeWidget* widget = makeWidget();
        widget->loadQRCode(first);
        if (c.refreshFirst) {
            widget->showRefresh();
        }
        if (c.loadingLast) {
            widget->showLoading();
        } else {
            widget->loadQRCode(last);
        }
        // Waits without processing events, so the finished pictures stay queued and the test can
        // choose their order.
        QThreadPool::globalInstance()->waitForDone();
        // Both pictures are made; the last request's comes back first, the first one's after it.
        QList<QFutureWatcherBase*> watchers = widget->findChildren<QFutureWatcherBase*>();
        // A loadQRCode leaves one watcher as a child of the widget, and showLoading leaves none.
        ASSERT_EQ(watchers.size(), c.loadingLast ? 1 : 2);
        // findChildren lists the children in the order they were added, so reversing puts the last
        // request first.
        std::reverse(watchers.begin(), watchers.end());
        for (QFutureWatcherBase* watcher : watchers) {
            // Delivers the events of this watcher alone, then whatever that posted to the widget.
            // A plain flush would deliver the results in request order and miss the case.
            QCoreApplication::sendPostedEvents(watcher);
            QCoreApplication::sendPostedEvents(widget);
        }
        flush();
        if (c.loadingLast) {
            // The late picture of the first text must not end a loading state that was asked for
            // after it.
            EXPECT_TRUE(widget->isLoading());
            EXPECT_FALSE(widget->codeLabel()->isVisible());
        } else {
            EXPECT_FALSE(widget->isLoading());
            // The veil asked for the first code must not carry over to the last one.
            EXPECT_FALSE(widget->refreshButton()->isVisible());
            expectCodeOf(last, argb(widget->codeLabel()->pixmap(Qt::ReturnByValue)), QSize(100, 100));
        }
        delete widget;
    }
}

TEST_F(QRCodeWidgetTest, WidgetDestroyedWhileItsJobsRunIsNeverTouched) {
    for (int round = 0; round < 4; ++round) {
        QPointer<QRCodeWidget> widget = makeWidget();
        for (int job = 0; job < 3; ++job) {
            // Over a thousand characters make a large code that takes a while to build, so jobs
            // are likely to be still queued or running at the delete.
            widget->loadQRCode(QString(1200 + job, QLatin1Char('a' + round)));
        }
        widget->loadQRCode(kTooLong);
        // Deletes before waiting, so results come in with no widget left. The QPointer turns null
        // by itself.
        delete widget.data();
        finishJobs();
        EXPECT_FALSE(widget);
    }
}

}  // namespace
