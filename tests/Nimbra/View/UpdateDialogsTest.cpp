// The self-update's picture label, its offer popup and its update window, with stepped animations.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "View/ImageViewLabel.h"
#include "View/Updater/UpdateDialog.h"
#include "View/Updater/UpdateInfoDialog.h"
#include "Widgets/ScrollArea.h"
#include "Widgets/TextTriggerButton.h"
#include "frameless/frameless.h"

namespace {

// Creates the folder on each call; mkpath also succeeds when it already exists, so saving a file
// never fails for lack of the directory. NIMBRA_BINARY_DIR must be a string literal, because it is
// joined to the text beside it at compile time.
QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Runs three rounds, because handling one event may post another. Deferred deletes are sent
// explicitly, since processEvents called outside a running event loop does not deliver them.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Pictures of one colour each, written to a folder of the case.
class Pictures {
public:
    // Writes the files into the temporary folder, which is removed together with this object. The
    // tests declare it before the label, so the files are still there for as long as the label
    // lives.
    Pictures() {
        const struct {
            const char* name;
            Qt::GlobalColor colour;
        } table[] = {{"A", Qt::red}, {"B", Qt::green}, {"C", Qt::blue}};
        for (const auto& row : table) {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(row.colour);
            const QString path = dir.filePath(QString::fromLatin1(row.name) + ".png");
            image.save(path);
            paths[QString::fromLatin1(row.name)] = path;
        }
    }
    // An unknown name gives an empty path, not an error.
    QString operator[](const char* name) const { return paths.value(QString::fromLatin1(name)); }

private:
    QTemporaryDir dir;
    QHash<QString, QString> paths;
};

// A null pixmap gives 0, which has zero alpha and so cannot equal any of the opaque colours the
// tests compare with. The sampled point needs a picture of at least 6 by 6 pixels.
QRgb colourOf(const QPixmap& pixmap) {
    return pixmap.isNull() ? 0 : pixmap.toImage().pixel(5, 5);
}

// Renders the widget through its own painting, so the result includes any fade layer drawn over
// the current picture. Building the QColor from the pixel drops its alpha, which lets it compare
// equal to a plain opaque colour.
QColor centreOf(QWidget* widget) {
    return QColor(widget->grab().toImage().pixel(widget->width() / 2, widget->height() / 2));
}

// The label's group is held paused so that only the stepped time moves it.
void step(ImageViewLabel& label, int ms) {
    // The time counts from the start of the first loop, not of the current one: with a cycle of
    // 2000 ms, 2010 means 10 ms into the second loop.
    QSequentialAnimationGroup* group = label.animationGroup();
    group->pause();
    group->setCurrentTime(ms);
}

TEST(ImageViewLabelTest, LoopsThroughItsPicturesAndFadesTheNextOneIn) {
    Pictures pictures;
    ImageViewLabel label;
    label.resize(40, 40);
    label.setImages({pictures["A"], pictures["B"], pictures["C"]}, 2);
    EXPECT_EQ(colourOf(label.pixmap(Qt::ReturnByValue)), QColor(Qt::red).rgb());
    EXPECT_EQ(colourOf(label.nextPixmap()), QColor(Qt::green).rgb());

    // Halfway through the fade of the first cycle (hold 1000 ms, fade 1000 ms).
    step(label, 1500);
    // At 1500 ms, 500 of the 1000 fade milliseconds have passed, hence 0.5. Red at half strength
    // under green at half strength gives about 128 in both channels; the tolerance of 3 absorbs
    // rounding.
    EXPECT_DOUBLE_EQ(label.fadeOpacity(), 0.5);
    const QColor blended = centreOf(&label);
    EXPECT_NEAR(blended.red(), 128, 3);
    EXPECT_NEAR(blended.green(), 128, 3);

    // The picture shown after each finished loop: A has given way to B, then C, then A again, so
    // the third loop proves the wrap-around.
    const QList<QRgb> expected = {QColor(Qt::green).rgb(), QColor(Qt::blue).rgb(), QColor(Qt::red).rgb()};
    for (int loop = 1; loop <= 3; ++loop) {
        // Stops at 2010, 4010 and 6010 ms, just past each loop boundary. That is inside the hold
        // half, so the opacity must be back at 0 with the new picture in place.
        step(label, loop * 2000 + 10);
        EXPECT_EQ(colourOf(label.pixmap(Qt::ReturnByValue)), expected[loop - 1]) << "loop " << loop;
        EXPECT_DOUBLE_EQ(label.fadeOpacity(), 0.0);
    }
}

TEST(ImageViewLabelTest, OnePictureStopsTheFadeAndAnEmptyListKeepsWhatWasShown) {
    Pictures pictures;
    ImageViewLabel label;
    label.resize(40, 40);
    label.setImages({pictures["A"], pictures["B"]}, 2);
    step(label, 1500);

    // Replaces the list in the middle of a fade. The centre must be pure blue afterwards, so
    // nothing of the half-faded green may remain.
    label.setImages({pictures["C"]}, 2);
    EXPECT_EQ(label.animationGroup()->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(label.nextPixmap().isNull());
    EXPECT_EQ(centreOf(&label), QColor(Qt::blue));

    label.setImages({pictures["A"], pictures["B"]}, 2);
    step(label, 1500);
    const QColor before = centreOf(&label);
    // An empty list stops the animation but clears nothing: even the half-blended frame from 1500
    // ms must stay exactly as it was.
    label.setImages({}, 2);
    EXPECT_EQ(label.animationGroup()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(centreOf(&label), before);
}

TEST(ImageViewLabelTest, APictureThatCannotBeLoadedDrawsNothingAndTheLoopGoesOn) {
    Pictures pictures;
    ImageViewLabel label;
    label.resize(40, 40);
    label.setImages({pictures["A"], QStringLiteral("/nonexistent/picture.png"), pictures["C"]}, 2);
    EXPECT_TRUE(label.nextPixmap().isNull());
    step(label, 1500);
    EXPECT_EQ(centreOf(&label), QColor(Qt::red));  // no fade layer for the missing picture
    // One loop on, the missing picture becomes the current one and the label holds a null pixmap.
    // The loop does not skip it: C is next in line and takes over after 4000 ms.
    step(label, 2010);
    EXPECT_TRUE(label.pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(colourOf(label.nextPixmap()), QColor(Qt::blue).rgb());
    step(label, 4010);
    EXPECT_EQ(colourOf(label.pixmap(Qt::ReturnByValue)), QColor(Qt::blue).rgb());
}

TEST(ImageViewLabelTest, EveryCallTakesItsOwnSecondsAndAtLeastOne) {
    Pictures pictures;
    ImageViewLabel label;
    // Zero and negative seconds are both raised to one second, so the cycle never has an empty
    // duration.
    label.setImages({pictures["A"], pictures["B"]}, 0);
    EXPECT_EQ(label.cycleMs(), 1000);
    EXPECT_EQ(label.animationGroup()->duration(), 1000);
    label.setImages({pictures["A"], pictures["B"]}, -4);
    EXPECT_EQ(label.animationGroup()->duration(), 1000);
    label.setImages({pictures["A"], pictures["B"]}, 3);
    EXPECT_EQ(label.animationGroup()->duration(), 3000);
    // The cycle splits evenly into hold and fade: 3 seconds give 3000 ms, which is 1500 ms for
    // each half.
    EXPECT_EQ(label.animationGroup()->animationAt(0)->duration(), 1500);
    EXPECT_EQ(label.animationGroup()->animationAt(1)->duration(), 1500);
}

class UpdateInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(1080, 620);
        host.show();
        // The host must be on screen first, since a child widget reports itself visible only when
        // its parent is. If this assertion fails, dialog stays null, and TearDown copes because
        // deleting null does nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        dialog = new UpdateInfoDialog(&host);
        dialog->setTitle(QStringLiteral("发现新版本"));
    }
    void TearDown() override {
        delete dialog.data();
        flush();
    }

    QWidget host;
    // A QPointer, because the dialog deletes itself once a button is used; the pointer then turns
    // null, and TearDown does not delete it twice.
    QPointer<UpdateInfoDialog> dialog;
};

TEST_F(UpdateInfoDialogTest, ForcedUpdateHidesNextTimeAndShrinks) {
    struct Case {
        bool force;
        bool nextTimeVisible;
        QSize size;
    };
    // Goes forced, optional, forced on one dialog, so the height must change both ways: 200
    // without the next-time button, 234 with it. A size kept from the previous showing would fail
    // here.
    for (const Case& row : {Case{true, false, {280, 200}}, Case{false, true, {280, 234}}, Case{true, false, {280, 200}}}) {
        dialog->setForceUpdate(row.force);
        dialog->showDialog();
        flush();
        EXPECT_EQ(dialog->nextTimeButton()->isVisible(), row.nextTimeVisible) << row.force;
        EXPECT_EQ(dialog->size(), row.size) << row.force;
    }
}

TEST_F(UpdateInfoDialogTest, ShowsTheSizeAndScrollsLongNotesAsPlainText) {
    // The tags must appear literally, which the plain text format ensures. Together with the 30
    // numbered lines below, the notes are too tall for the dialog, so the scroll bar gets a range
    // above 0 while the dialog keeps its 200 height.
    QString notes = QStringLiteral("<b>修复</b>了若干问题");
    for (int i = 0; i < 30; ++i) {
        notes += QStringLiteral("\n第%1条更新说明").arg(i);
    }
    dialog->setContent(QStringLiteral("12.5MB"), notes);
    dialog->setForceUpdate(true);
    dialog->showDialog();
    flush();
    EXPECT_EQ(dialog->packageSizeLabel()->text(), QStringLiteral("本次更新大小：12.5MB"));
    EXPECT_EQ(dialog->packageSizeLabel()->height(), 22);
    EXPECT_EQ(dialog->notesLabel()->objectName(), QStringLiteral("UpdateInfoLabel"));
    EXPECT_EQ(dialog->notesLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->size(), QSize(280, 200));
    QScrollBar* bar = dialog->notesArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_LE(dialog->notesArea()->height(), dialog->height());
}

TEST_F(UpdateInfoDialogTest, EachButtonEmitsItsSignalAndTheDialogIsGone) {
    struct Case {
        const char* name;
        bool update;
    };
    for (const Case& row : {Case{"update", true}, Case{"next time", false}}) {
        // The first row ends with the dialog destroyed, so the second row needs a new one.
        if (!dialog) {
            dialog = new UpdateInfoDialog(&host);
        }
        dialog->setForceUpdate(false);
        dialog->showDialog();
        flush();
        QSignalSpy updated(dialog.data(), &UpdateInfoDialog::clickedUpdate);
        QSignalSpy later(dialog.data(), &UpdateInfoDialog::clickedNextTime);
        if (row.update) {
            EXPECT_EQ(dialog->updateButton()->text(), QStringLiteral("立刻更新"));
            EXPECT_EQ(dialog->updateButton()->size(), QSize(250, 40));
            dialog->updateButton()->click();
        } else {
            // Emits the signal directly, so this row tests what is connected to it and not the
            // button's mouse handling.
            emit dialog->nextTimeButton()->clicked(false);
        }
        EXPECT_EQ(updated.count(), row.update ? 1 : 0) << row.name;
        EXPECT_EQ(later.count(), row.update ? 0 : 1) << row.name;
        // The test runs no event loop of its own, so a pending deleteLater has to be delivered by
        // hand. The spies are read before this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull()) << row.name;
    }
}

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override { dialog = new View::Updater::UpdateDialog(); }
    void TearDown() override {
        delete dialog.data();
        flush();
    }
    // Searches all descendants and returns null when the name is absent or the object is not a T.
    // Most callers use the result unchecked, so a renamed widget crashes those tests.
    template <typename T>
    T* child(const char* name) const {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }

    QPointer<View::Updater::UpdateDialog> dialog;
};

TEST_F(UpdateDialogTest, HasItsFormAndTheFramelessRecord) {
    EXPECT_EQ(dialog->size(), QSize(708, 500));
    EXPECT_EQ(dialog->minimumSize(), QSize(708, 500));
    EXPECT_EQ(dialog->maximumSize(), QSize(708, 500));
    EXPECT_EQ(dialog->objectName(), QStringLiteral("UpdateDialog"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("更新"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    for (const char* name : {"bgLabel", "wgtTop", "wgtTitle", "wgtMsg", "lblMsgTitle", "lblMsgText", "wgtBottom",
                             "pageProgress", "lblProgressTip", "progressBar", "pageButton", "btnOk", "btnMin", "btnClose"}) {
        EXPECT_NE(child<QWidget>(name), nullptr) << name;
    }
    EXPECT_EQ(child<QWidget>("bgLabel")->metaObject()->className(), QByteArray("ImageViewLabel"));
    EXPECT_EQ(child<QWidget>("bgLabel")->height(), 400);
    EXPECT_EQ(child<QWidget>("btnClose")->size(), QSize(24, 24));
    EXPECT_EQ(child<QWidget>("btnOk")->size(), QSize(240, 40));
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 100);

    // The dialog has not been shown yet, so a handle at this point means that construction already
    // created the native window, which the frameless manager uses as its key.
    QWindow* native = dialog->windowHandle();
    ASSERT_NE(native, nullptr);
    auto* frameless = FramelessWindowsManager::instance();
    EXPECT_TRUE(frameless->hasWindow(native));
    EXPECT_EQ(frameless->titleBarHeight(native), 33);
    EXPECT_EQ(frameless->resizeBorderThickness(native), 0);
    EXPECT_TRUE(frameless->isResizable(native));
    // Both buttons are registered so that clicks on them reach the widgets and are not taken as
    // title bar clicks.
    EXPECT_TRUE(frameless->isHitTestVisible(native, child<QObject>("btnMin")));
    EXPECT_TRUE(frameless->isHitTestVisible(native, child<QObject>("btnClose")));
}

TEST_F(UpdateDialogTest, EveryCloseBecomesCloseClickedAndTheWindowStays) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    QSignalSpy closes(dialog.data(), &View::Updater::UpdateDialog::closeClicked);
    auto* closeButton = child<QPushButton>("btnClose");
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_EQ(closes.count(), 1);
    // A close event starts out accepted, so finding it not accepted later proves that the dialog
    // refused it.
    QCloseEvent systemClose;
    QCoreApplication::sendEvent(dialog.data(), &systemClose);
    EXPECT_EQ(closes.count(), 2);
    EXPECT_FALSE(systemClose.isAccepted());

    // Disabling affects the button only: its click adds nothing and the count stays at 2, while
    // close() on the window still reports and raises it to 3.
    dialog->setCloseEnabled(false);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_EQ(closes.count(), 2);
    dialog->close();
    EXPECT_EQ(closes.count(), 3);
    // Would carry out any deletion scheduled by the close requests, so the checks below show that
    // the window really stays.
    flush();
    EXPECT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(UpdateDialogTest, SwitchesBetweenProgressAndRetryPages) {
    auto* stack = dialog->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    // Needed before the visibility checks, because a child of a hidden window never counts as
    // visible.
    dialog->show();
    dialog->showProgressPage();
    EXPECT_EQ(stack->currentWidget(), child<QWidget>("pageProgress"));
    EXPECT_FALSE(child<QWidget>("wgtMsg")->isVisible());
    // A second call leaves the message block as it finds it.
    child<QWidget>("wgtMsg")->show();
    dialog->showProgressPage();
    EXPECT_TRUE(child<QWidget>("wgtMsg")->isVisible());

    dialog->showFailure(QStringLiteral("下载失败"), QStringLiteral("资源下载失败，请点击按钮重试"), QStringLiteral("重试"));
    EXPECT_EQ(stack->currentWidget(), child<QWidget>("pageButton"));
    EXPECT_TRUE(child<QWidget>("wgtMsg")->isVisible());
    EXPECT_EQ(child<QLabel>("lblMsgTitle")->text(), QStringLiteral("下载失败"));
    EXPECT_EQ(child<QLabel>("lblMsgText")->text(), QStringLiteral("资源下载失败，请点击按钮重试"));
    auto* retry = child<QPushButton>("btnOk");
    EXPECT_EQ(retry->text(), QStringLiteral("重试"));
    QSignalSpy retries(dialog.data(), &View::Updater::UpdateDialog::retryClicked);
    retry->click();
    // The second click shows that the button keeps working after the first. Neither click changes
    // the page; going back to progress takes a showProgressPage call.
    retry->click();
    EXPECT_EQ(retries.count(), 2);
    EXPECT_EQ(stack->currentWidget(), child<QWidget>("pageButton"));
}

TEST_F(UpdateDialogTest, ScreenshotOfTheProgressPage) {
    dialog->setImages({QStringLiteral(":/images/update_rotation_bg1.png"), QStringLiteral(":/images/update_rotation_bg2.png"),
                       QStringLiteral(":/images/update_rotation_bg3.png"), QStringLiteral(":/images/update_rotation_bg4.png")});
    // Keeps the picture from moving on while the window waits to be exposed, so the screenshot
    // does not depend on timing.
    dialog->pictureArea()->animationGroup()->pause();
    dialog->showProgressPage();
    dialog->setProgress(40);
    // The first arg fills %1 and the second fills %2. The percent sign before the dots has no
    // digit after it, so it stays as text.
    dialog->setProgressText(QStringLiteral("%1 %2%...").arg(QStringLiteral("资源下载中")).arg(40));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    flush();
    EXPECT_EQ(child<QLabel>("lblProgressTip")->text(), QStringLiteral("资源下载中 40%..."));
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 40);
    const QPixmap shot = dialog->grab();
    EXPECT_EQ(shot.size(), QSize(708, 500));
    // The file stays in the artifacts folder after the run, and the next run overwrites it.
    EXPECT_TRUE(shot.save(artifactPath(QStringLiteral("launcher-update-window.png"))));
}

}  // namespace
