/*
 * Drives the installer's message box and its frameless base class with real widgets. A test opens
 * a box with showMessage, which returns at once, or with execMessage, which blocks until there is
 * an answer; it then sends mouse events, keys or clicks and reads geometry, cursor, signals and
 * result. The fixture's settings apply to the whole application, so they are taken back after each
 * test. One test also composes the box, its mask and the parent into a picture and saves it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "Tool/LanguageOperator.h"
#include "Widgets/DlgMessageBox.h"

namespace {

// The event goes straight to the target, so the real cursor stays where it is and the widget under
// the point is not consulted. The changed button is given as the left one even for moves; buttons
// tells what is held: LeftButton during a drag, NoButton for hovering or after a release.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The installer's translation, font and style sheet, as start-up sets them.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        LanguageOperator language;
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(language.InitTranslator(&translator, QString()));
        QCoreApplication::installTranslator(&translator);
        savedFont = QApplication::font();
        QApplication::setFont(language.appFont());
        QFile style(":/qss/app.css");
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setFont(savedFont);
        QCoreApplication::removeTranslator(&translator);
    }
    // Looks up by type and object name together, so renaming a widget breaks the tests here. A
    // miss is recorded with EXPECT because gtest's ASSERT cannot be used in a function that
    // returns a value.
    template <typename T>
    static T* child(QWidget* box, const char* name) {
        T* found = box->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Installing a translator does not hand over ownership, so it has to live until TearDown
    // removes it.
    QTranslator translator;
    QFont savedFont;
};

TEST_F(MessageBoxTest, TheMaskCoversTheParentInsideAFramelessParentsMargin) {
    FramelessWindow frameless;
    frameless.resize(730, 522);
    frameless.show();
    DlgMessageBox overFrameless(&frameless);
    overFrameless.showMessage("text", true);
    // The margin is 10 pixels on each side: 730 - 20 = 710 and 522 - 20 = 502.
    EXPECT_EQ(overFrameless.maskFrame()->geometry(), QRect(10, 10, 710, 502));
    EXPECT_EQ(overFrameless.maskFrame()->parentWidget(), &frameless);
    EXPECT_TRUE(overFrameless.maskFrame()->isVisible());

    QWidget plain;
    plain.resize(400, 300);
    plain.show();
    DlgMessageBox overPlain(&plain);
    overPlain.showMessage("text", false);
    // An ordinary widget has no such margin, so the mask starts at its corner and takes the full
    // size.
    EXPECT_EQ(overPlain.maskFrame()->geometry(), QRect(0, 0, 400, 300));
    overPlain.reject();
    // The test runs no event loop after reject(), so the mask must leave the parent at once; a
    // deferred deletion would still be found here.
    EXPECT_EQ(plain.findChild<QFrame*>("frmMask"), nullptr) << "closing removes the mask";
}

TEST_F(MessageBoxTest, ShowsItsTranslatedTextsAndIsKeptAsAPicture) {
    FramelessWindow parent;
    parent.resize(730, 522);
    parent.show();
    DlgMessageBox box(&parent);
    // The FAQ row shows while a URL is set; the empty one at the end of the test hides it again,
    // with the box still open.
    box.setFaqUrl("http://127.0.0.1:18080/faq");
    box.showMessage(QString::fromUtf8("安装程序已经在运行"), true);
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("提示"));
    EXPECT_EQ(child<QPushButton>(&box, "btnOk")->text(), QString::fromUtf8("确认"));
    EXPECT_EQ(child<QPushButton>(&box, "btnCancel")->text(), QString::fromUtf8("取消"));
    EXPECT_TRUE(child<QLabel>(&box, "labelFAQ")->text().contains(QString::fromUtf8("更多自助方法查询>>")));
    EXPECT_TRUE(child<QWidget>(&box, "wgtFAQ")->isVisible());
    EXPECT_GE(box.width(), 300);

    // The box over its parent and mask, as the player sees it.
    QImage picture(parent.size(), QImage::Format_ARGB32);
    picture.fill(QColor("#8090A0"));
    QPainter painter(&picture);
    // The mask is a child of the parent and is drawn with it. The box is a window of its own, so
    // it is left out here and painted separately further down.
    parent.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // Both geometries are in screen coordinates, so their difference is the place of the box
    // inside the picture.
    const QPoint at = box.geometry().topLeft() - parent.geometry().topLeft();
    // Without a compositing manager the window shows only inside its shape.
    if (!box.QWidget::mask().isEmpty()) {
        // The shape is in the box's own coordinates and has to move along with it.
        painter.setClipRegion(box.QWidget::mask().translated(at));
    }
    painter.drawPixmap(at, box.grab());
    painter.end();
    for (const char* folder : {"/test-artifacts", "/screenshots"}) {
        const QString dir = QStringLiteral(NIMBRA_BINARY_DIR) + folder;
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(dir + "/installer_message_box.png"));
    }
    box.setFaqUrl(QString());
    EXPECT_FALSE(child<QWidget>(&box, "wgtFAQ")->isVisible());
}

// With a compositing manager the box draws its translucent margin and shadow; without one it is opaque
// and shaped to its card with the rounded corners, following the card as the text changes its size.
TEST_F(MessageBoxTest, IsTranslucentOnlyWhereACompositingManagerBlendsIt) {
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing);
        // The forced answer is taken back before the box is shown, so the box must settle on
        // translucent or opaque while it is constructed. Resetting it straight away also keeps it
        // from reaching windows made later.
        FramelessWindow::setCompositingForTest(compositing);
        DlgMessageBox box;
        FramelessWindow::setCompositingForTest(std::nullopt);
        box.showMessage("short", false);
        EXPECT_EQ(box.isTranslucent(), compositing);
        EXPECT_EQ(box.testAttribute(Qt::WA_TranslucentBackground), compositing);
        if (compositing) {
            EXPECT_TRUE(box.QWidget::mask().isEmpty());
            continue;
        }
        // The same box shows both texts, so the shape made for the short one must be replaced for
        // the long one.
        for (const QString& text : {QString("short"), QString(400, QChar('x'))}) {
            box.showMessage(text, true);
            // Lets pending layout and resize events run before the card's geometry is read.
            QCoreApplication::processEvents();
            const QRect card(child<QWidget>(&box, "frmMain")->geometry());
            const QRegion shape = box.QWidget::mask();
            // The shape reaches all four sides of the card, yet the corner pixels are cut off.
            // Four pixels along the top row it is already inside, so the rounding is narrower than
            // that there.
            EXPECT_EQ(shape.boundingRect(), card);
            EXPECT_FALSE(shape.contains(card.topLeft()));
            EXPECT_FALSE(shape.contains(card.bottomRight()));
            EXPECT_TRUE(shape.contains(card.topLeft() + QPoint(4, 0)));
            EXPECT_TRUE(shape.contains(card.center()));
            // This point lies in the margin outside the card.
            EXPECT_FALSE(shape.contains(QPoint(2, 2))) << "no margin";
        }
    }
}

TEST_F(MessageBoxTest, OnlyTheBareFrameStartsADrag) {
    DlgMessageBox box;
    box.showMessage("a text to press on", true);
    box.move(100, 100);
    box.repaint();  // a paint turns the window's mouse tracking on
    QWidget* label = child<QWidget>(&box, "textBrowser");
    QWidget* frame = child<QWidget>(&box, "frmMain");
    // The press is delivered to the box itself although the point is on the label, so the box has
    // to work out from the position that something other than the bare frame was hit.
    const QPoint onLabel = label->mapToGlobal(label->rect().center());
    sendMouse(&box, QEvent::MouseButtonPress, onLabel, Qt::LeftButton);
    EXPECT_FALSE(box.isPressed());
    sendMouse(&box, QEvent::MouseButtonRelease, onLabel, Qt::NoButton);

    const QPoint onFrame = frame->mapToGlobal(QPoint(5, 5));
    // If anything covered this point, the press below would say nothing about the frame.
    ASSERT_EQ(QApplication::widgetAt(onFrame), frame);
    sendMouse(&box, QEvent::MouseButtonPress, onFrame, Qt::LeftButton);
    EXPECT_TRUE(box.isPressed());
    const QPoint before = box.pos();
    // The box follows the cursor by the same distance as it moved since the press, here 30 to the
    // right and 20 down.
    sendMouse(&box, QEvent::MouseMove, onFrame + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(box.pos(), before + QPoint(30, 20));
    // A cursor outside every screen moves nothing.
    sendMouse(&box, QEvent::MouseMove, QPoint(-5000, -5000), Qt::LeftButton);
    EXPECT_EQ(box.pos(), before + QPoint(30, 20));
    sendMouse(&box, QEvent::MouseButtonRelease, onFrame, Qt::NoButton);
    EXPECT_FALSE(box.isPressed());
}

// The results are those of QDialog: 1 for accepted, 0 for rejected. Escape and closing the window
// both count as a rejection.
TEST_F(MessageBoxTest, AnswersAndClosingSignalOnce) {
    const struct {
        const char* what;
        std::function<void(DlgMessageBox*)> answer;
        int result;
    } table[] = {
        {"confirm", [](DlgMessageBox* box) { box->findChild<QPushButton*>("btnOk")->click(); }, 1},
        {"cancel", [](DlgMessageBox* box) { box->findChild<QPushButton*>("btnCancel")->click(); }, 0},
        {"escape", [](DlgMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
        {"closed", [](DlgMessageBox* box) { box->close(); }, 0},
    };
    for (const auto& row : table) {
        DlgMessageBox box;
        QSignalSpy closed(&box, &FramelessWindow::widgetClosed);
        // The timer cannot fire before execMessage runs its event loop, so the answer arrives
        // while the box is open. With the box as context, the timer dies with it.
        QTimer::singleShot(0, &box, [&] { row.answer(&box); });
        EXPECT_EQ(box.execMessage("question", true), row.result) << row.what;
        EXPECT_EQ(closed.count(), 1) << row.what;
    }

    DlgMessageBox noticeBox;
    QTimer::singleShot(0, &noticeBox, [&] {
        EXPECT_TRUE(noticeBox.findChild<QPushButton*>("btnCancel")->isHidden());
        EXPECT_TRUE(noticeBox.findChild<QPushButton*>("btnOk")->isVisible());
        QTest::keyClick(&noticeBox, Qt::Key_Escape);
    });
    // A notice has no visible cancel button, but Escape still ends it with 0.
    EXPECT_EQ(noticeBox.execMessage("notice", false), 0);

    DlgMessageBox shown;
    QSignalSpy accepted(&shown, &QDialog::accepted);
    QSignalSpy closed(&shown, &FramelessWindow::widgetClosed);
    shown.showMessage("notice", false);
    // The box is modal even without a blocking call, and accept() must send both signals once.
    EXPECT_TRUE(shown.isModal());
    shown.accept();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(MessageBoxTest, EdgesResizeOnlyWhenAskedAndKeepTheMinimum) {
    DlgMessageBox box;
    box.showMessage("resize", true);
    box.setGeometry(100, 100, 400, 200);
    // A paint turns the window's mouse tracking on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(box.hasMouseTracking());
    const QPoint bottomLeft = box.mapToGlobal(box.rect().bottomLeft());
    // Two pixels in from the right edge, which still counts as the edge for resizing.
    const QPoint right = box.mapToGlobal(QPoint(box.width() - 2, 50));
    // The same two points are tried first with resizing off, where neither the region nor the
    // cursor may react.
    for (const QPoint& p : {bottomLeft, right}) {
        sendMouse(&box, QEvent::MouseMove, p, Qt::NoButton);
        EXPECT_EQ(box.region(), FramelessWindow::None);
        EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    }

    box.setResizable(true);
    sendMouse(&box, QEvent::MouseMove, right, Qt::NoButton);
    EXPECT_EQ(box.region(), FramelessWindow::Right);
    EXPECT_EQ(box.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&box, QEvent::MouseMove, bottomLeft, Qt::NoButton);
    EXPECT_EQ(box.region(), FramelessWindow::BottomLeft);
    EXPECT_EQ(box.cursor().shape(), Qt::SizeBDiagCursor);
    sendMouse(&box, QEvent::MouseButtonPress, bottomLeft, Qt::LeftButton);
    // With the box still at (100, 100) and 400 x 200, right is 499 and bottom 299, so the target
    // is (299, 330). The width asked for is 499 - 299 + 1 = 201, below 300, and so the left edge
    // does not move at all instead of stopping at the minimum.
    const QRect before = box.geometry();
    // Past the minimum width of 300: the left edge stays, the bottom follows.
    const QPoint target(before.right() - 200, before.bottom() + 31);
    sendMouse(&box, QEvent::MouseMove, target, Qt::LeftButton);
    EXPECT_EQ(box.geometry().left(), before.left());
    // QRect counts the bottom row as part of the rectangle, so a height measured from the top to
    // the cursor ends one pixel above it: 329 for the target at 330.
    EXPECT_EQ(box.geometry().bottom(), target.y() - 1);
    sendMouse(&box, QEvent::MouseButtonRelease, target, Qt::NoButton);
    // The release clears the region even though resizing is still on.
    EXPECT_EQ(box.region(), FramelessWindow::None);
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
