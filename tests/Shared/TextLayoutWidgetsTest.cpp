/*
 * Puts the scroll, label, path and flow-layout widgets through resizes, paints and input events
 * and checks the sizes, positions and texts that result. Widgets are shown or rendered and the
 * event loop is flushed before a result is read, since layout work in Qt is partly posted and not
 * done inside the setter. Expected values are plain pixel numbers where sizes are fixed, and
 * otherwise come from the font metrics or style in use, so they hold on machines with other fonts.
 * The flow-layout cases share a fixture with one container and its layout; the others build their
 * widgets locally.
 */
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "Utils/ImageLoader.h"
#include "WidgetTestSupport.h"
#include "Widgets/AdaptionTextLabel.h"
#include "Widgets/CustomFlowLayout.h"
#include "Widgets/DirectoryLineEdit.h"
#include "Widgets/ImageLabel.h"
#include "Widgets/ScrollArea.h"
#include "Widgets/TextScrollArea.h"

namespace {

using WidgetTest::flush;

// Repeated so that it wraps past the 214-pixel limit at a width of 300 and past three lines at a
// width of 200.
const QString kLongText = QString("长文本会在标签里换行，行数随宽度增加。").repeated(12);

TEST(ScrollAreaTest, ReportsTheEndOnlyWhenThereIsSomethingToScroll) {
    ScrollArea area(nullptr);
    area.resize(200, 200);
    auto* content = new QWidget;
    content->setMinimumHeight(1000);
    area.setWidget(content);
    area.show();
    flush();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QSignalSpy end(&area, &ScrollArea::scrollToMaximum);
    QSignalSpy values(&area, &ScrollArea::scrollBarValueChanged);
    // Halfway is a change of value but not the end, so only the second spy may count it.
    bar->setValue(bar->maximum() / 2);
    EXPECT_EQ(end.count(), 0);
    bar->setValue(bar->maximum());
    EXPECT_EQ(end.count(), 1);
    bar->setValue(0);
    EXPECT_EQ(end.count(), 1);
    // Half, end and top are three changes; moving away from the end adds no end signal.
    EXPECT_EQ(values.count(), 3);
    EXPECT_EQ(values.last().at(0).toInt(), 0);

    // Content shorter than the viewport leaves no scroll range, so the value 0 is now also the
    // maximum.
    content->setMinimumHeight(10);
    flush();
    EXPECT_EQ(bar->maximum(), 0);
    // The slot is called directly because setValue(0) on a bar already at 0 emits nothing. Value
    // and maximum are equal here, and that alone must not count as reaching the end.
    area.verticalScrollBar_valueChanged_slot(0);
    EXPECT_EQ(end.count(), 1);
}

// Makes contentLayout public, so that a test can read its margins, and inherits the constructors.
class ExposedTextScrollArea : public TextScrollArea {
public:
    using TextScrollArea::contentLayout;
    using TextScrollArea::TextScrollArea;
};

TEST(TextScrollAreaTest, HeightFollowsTheTextBetweenItsLimits) {
    struct Case {
        int textHeight;
        int areaHeight;
    };
    // With a range of 80 to 214, texts of 50 and 80 leave the area at the 100 it was resized to,
    // 120 sets the height itself, and 213, 214 and 300 probe the upper limit from below, on it and
    // above it.
    for (const Case& c :
         {Case{50, 100}, Case{80, 100}, Case{120, 120}, Case{213, 213}, Case{214, 214}, Case{300, 214}}) {
        ExposedTextScrollArea area(nullptr);
        area.setHeightRange(80, 214);
        area.resize(300, 100);
        area.show();
        flush();
        // Fixing the label's height takes the font out of the result, so the area height can be
        // compared exactly.
        area.textLabel->setFixedHeight(c.textHeight);
        flush();
        EXPECT_EQ(area.height(), c.areaHeight) << c.textHeight;
        EXPECT_EQ(area.width(), 300);
    }
}

TEST(TextScrollAreaTest, LongTextScrollsWithANarrowerRightMargin) {
    ExposedTextScrollArea area(nullptr);
    area.setHeightRange(80, 214);
    area.resize(300, 100);
    area.show();
    area.setText(kLongText);
    WidgetTest::settle(area.textLabel);
    EXPECT_EQ(area.height(), 214);
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0);
    // The right margin is 4 while there is something to scroll and 6 when there is not, as the
    // second half shows.
    EXPECT_EQ(area.contentLayout->contentsMargins(), QMargins(0, 0, 4, 0));

    area.setText("短");
    // A fixed 20 pixels is below the lower limit of 80, so the scroll range has to disappear
    // whatever the font.
    area.textLabel->setFixedHeight(20);
    flush();
    EXPECT_EQ(area.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area.contentLayout->contentsMargins(), QMargins(0, 0, 6, 0));
}

TEST(AdaptionTextLabelTest, FitsItsHeightOrWidthAfterPainting) {
    // The second argument picks the direction of the fit: with 1 the width stays and the height
    // follows the text, with 0 further down the width follows.
    AdaptionTextLabel tall(nullptr, 1);
    tall.resize(200, 30);
    tall.setText("一行");
    WidgetTest::render(&tall);
    EXPECT_EQ(tall.height(), 30);
    tall.setText(kLongText);
    WidgetTest::render(&tall);
    const QFontMetrics metrics(tall.font());
    // The expected height is measured with the label's own font at its width of 200. The one-line
    // height of the rectangle does not cut the result, as boundingRect grows beyond it for wrapped
    // text.
    const int wrapped =
        metrics.boundingRect(QRect(0, 0, 200, metrics.lineSpacing()), Qt::TextWordWrap, kLongText).height();
    EXPECT_EQ(tall.height(), wrapped);
    // Makes sure the text really wrapped, so the comparison before it is not met by a single line.
    EXPECT_GT(wrapped, 3 * metrics.lineSpacing());

    AdaptionTextLabel wide(nullptr, 0);
    wide.setTextFormat(Qt::RichText);
    wide.resize(50, 30);
    wide.setText("<b>粗体</b>和普通的文字");
    WidgetTest::render(&wide);
    EXPECT_GT(wide.width(), 100);
    // Equal limits mean that the width was fixed and not merely resized.
    EXPECT_EQ(wide.minimumWidth(), wide.maximumWidth());
}

TEST(DirectoryLineEditTest, ShowsTheStartOfALongPathAndTheWholePathOnceClicked) {
    const QString path = "/home/玩家/图片/截图/游戏/一个很长很长的文件夹名字/另一个文件夹";
    DirectoryLineEdit field(nullptr);
    field.resize(200, 30);
    field.show();
    field.setDirectory(path);
    flush();
    const QString shortened = field.text();
    // The last character must be the ellipsis, and what precedes it must be an unchanged beginning
    // of the path.
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
    EXPECT_TRUE(path.startsWith(shortened.left(shortened.size() - 1)));
    // The shortened text leaves at least 40 of the field's 200 pixels free.
    EXPECT_LE(field.fontMetrics().horizontalAdvance(shortened), 200 - 40);
    EXPECT_EQ(field.cursorPosition(), 0);

    QTest::mouseClick(&field, Qt::LeftButton);
    flush();
    EXPECT_EQ(field.text(), path);
    EXPECT_EQ(field.selectedText(), path);

    // Sent straight to the field, so the result does not depend on which window the platform has
    // given focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&field, &out);
    flush();
    EXPECT_EQ(field.text(), shortened);

    field.setDirectory("/tmp");
    flush();
    EXPECT_EQ(field.text(), "/tmp");
}

class BorderedImageLabel : public ImageLabel {
public:
    // Assigned in the body because a base class member cannot stand in the initializer list.
    BorderedImageLabel(int border) : ImageLabel(nullptr) { borderWidth = border; }
};

TEST(ImageLabelTest, LoadsAPictureAtTheLabelSizeOrTheGivenOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    QImage picture(100, 50, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));
    struct Case {
        int border;
        QSize given;
        QSize expected;
    };
    // A border of 2 is taken off both sides, so 40x20 becomes 36x16. A given size replaces the
    // label size, and 30x10 is reached from a 100x50 picture only because the aspect ratio is
    // ignored. An empty initializer makes an invalid QSize, which stands for "use the label".
    for (const Case& c : {Case{0, {}, {40, 20}}, Case{2, {}, {36, 16}}, Case{0, {30, 10}, {30, 10}}}) {
        BorderedImageLabel label(c.border);
        // Scaled contents would read the picture whole.
        label.setScaledContents(false);
        label.resize(40, 20);
        ImageLoader::loadToLabel(&label, path, 0, c.given, Qt::IgnoreAspectRatio, Qt::transparent);
        // The pixmap may arrive after the call returns; qWaitFor keeps events running while it
        // polls.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !label.pixmap(Qt::ReturnByValue).isNull(); }));
        EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), c.expected) << c.border;
    }
}

// Fixed-size items in a container of a known width.
class FlowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<QWidget>();
        // Margin 5 and spacing 10 both ways are the numbers behind the positions expected below.
        layout = new CustomFlowLayout(container.get(), 5, 10, 10);
    }

    QWidget* addItem(int width, int height = 30) {
        auto* item = new QWidget;
        item->setFixedSize(width, height);
        layout->addWidget(item);
        return item;
    }

    // Calls setGeometry itself, so items are placed at once, without showing the container or
    // running events.
    void placeAt(int width) {
        container->resize(width, 400);
        layout->setGeometry(QRect(0, 0, width, 400));
    }

    std::unique_ptr<QWidget> container;
    // Belongs to the container it was constructed on, so the fixture does not delete it.
    CustomFlowLayout* layout = nullptr;
};

TEST_F(FlowLayoutTest, WrapsIntoRowsWithoutGapsForHiddenItems) {
    QWidget* a = addItem(100);
    QWidget* b = addItem(100);
    QWidget* hidden = addItem(100);
    QWidget* c = addItem(100, 40);
    QWidget* d = addItem(100);
    hidden->hide();
    placeAt(300);
    EXPECT_EQ(a->geometry(), QRect(5, 5, 100, 30));
    EXPECT_EQ(b->geometry(), QRect(115, 5, 100, 30));
    // The hidden item takes neither a place nor a spacing, so c opens the second row at 5 + 30 +
    // 10 = 45.
    EXPECT_EQ(c->geometry(), QRect(5, 45, 100, 40));
    EXPECT_EQ(d->geometry(), QRect(115, 45, 100, 30));
    // The second row counts with its tallest item, 40, though d beside it is only 30 high.
    EXPECT_EQ(layout->heightForWidth(300), 5 + 30 + 10 + 40 + 5);
    // Two items fill a row of 100 + 10 + 100 exactly.
    placeAt(220);
    EXPECT_EQ(b->geometry().topLeft(), QPoint(115, 5));
    // With both margins off, 219 leaves 209 pixels for the 210 that two items need, so b wraps.
    placeAt(219);
    EXPECT_EQ(b->geometry().topLeft(), QPoint(5, 45));
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
}

TEST_F(FlowLayoutTest, ItemsWiderThanTheRowStandAlone) {
    QWidget* a = addItem(400);
    QWidget* b = addItem(400);
    QWidget* c = addItem(50);
    placeAt(300);
    // An item too wide for the 290 usable pixels still goes into the first row; no empty row is
    // put before it.
    EXPECT_EQ(a->pos(), QPoint(5, 5));
    EXPECT_EQ(b->pos(), QPoint(5, 45));
    EXPECT_EQ(c->pos(), QPoint(5, 85));
    // The widest and the tallest item plus margins: 400 + 2 * 5 by 30 + 2 * 5, whatever width was
    // laid out last.
    EXPECT_EQ(layout->minimumSize(), QSize(410, 40));
    EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
}

TEST_F(FlowLayoutTest, IndexEdgeCases) {
    QWidget* a = addItem(10);
    layout->addItem(new QSpacerItem(10, 10));
    QWidget* b = addItem(10);
    layout->addWidget(nullptr);
    // Two widgets and the spacer; adding a null widget adds no item.
    EXPECT_EQ(layout->count(), 3);
    // One below the range, the first index past the end, and one far beyond.
    for (int index : {-1, 3, 100}) {
        EXPECT_EQ(layout->itemAt(index), nullptr) << index;
        EXPECT_EQ(layout->takeAt(index), nullptr) << index;
    }
    EXPECT_EQ(layout->indexOf(a), 0);
    // indexOf counts widget items only: b is 1 here although the spacer between makes it item 2
    // for itemAt and takeAt.
    EXPECT_EQ(layout->indexOf(b), 1);
    QWidget stranger;
    EXPECT_EQ(layout->indexOf(&stranger), -1);

    layout->removeWidget(a);
    EXPECT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->indexOf(a), -1);
    EXPECT_EQ(layout->indexOf(b), 0);
    // With a gone, item 0 is the spacer. takeAt hands the item over, so the caller deletes it.
    delete layout->takeAt(0);
    EXPECT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(0)->widget(), b);
}

TEST_F(FlowLayoutTest, NegativeSpacingAsksTheStyle) {
    // A widget holds one layout at a time, so the fixture's must go before another can be
    // installed.
    delete layout;
    layout = new CustomFlowLayout(container.get(), 0, -1, -1);
    QWidget* a = addItem(100);
    QWidget* b = addItem(100);
    QWidget* c = addItem(100);
    placeAt(250);
    QStyle* style = container->style();
    int across = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, container.get());
    // A style whose spacing depends on the kinds of controls answers with a negative metric; the
    // distance between two push buttons is then the expected value.
    if (across < 0) {
        across = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    }
    int down = style->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, container.get());
    if (down < 0) {
        down = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
    }
    EXPECT_EQ(b->pos(), QPoint(100 + across, 0));
    EXPECT_EQ(c->pos(), QPoint(0, 30 + down));
    EXPECT_EQ(a->pos(), QPoint(0, 0));
}

}  // namespace
