/*
 * Tests the push button with its guard against quick clicks and the agreement line with its check
 * box and document links. The button tests send mouse clicks and move time by hand, so each gap
 * between two clicks is exact. The line tests find the two links by their text, click them and
 * watch two layers of signals: a general one carrying the document's key, and one of its own for
 * the user and the privacy document. Colours in a rendered picture tell whether the box shows its
 * state.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

class PassportControlsTest : public WidgetTest::HostTest {
protected:
    // Time for the click guard is advanced by hand, so the tests need no waiting and do not depend
    // on the machine's speed.
    ManualTicks ticks;
};

TEST_F(PassportControlsTest, GuardedButtonTakesOneOfTwoQuickMouseClicks) {
    struct Row {
        int gapMs;
        int clicks;
    };
    // The rows 776 and 777 stand on both sides of the limit: a click 776 ms after the first is
    // still dropped, one at 777 ms is taken.
    for (const Row& row : {Row{300, 1}, Row{776, 1}, Row{777, 2}, Row{800, 2}}) {
        auto* button = new PassportPushButton(host.get());
        button->setClickGuard(true, 777);
        button->setText(QStringLiteral("进入游戏"));
        button->resize(120, 40);
        button->show();
        flush();
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        ticks.advance(row.gapMs);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), row.clicks) << row.gapMs << " ms apart";
        // Each row gets a new button, so a block left over from one row cannot swallow the first
        // click of the next.
        delete button;
    }
}

TEST_F(PassportControlsTest, BlockedButtonStillTakesProgrammaticClicks) {
    auto* button = new PassportPushButton(host.get());
    button->setClickGuard(true, 777);
    button->resize(120, 40);
    button->show();
    flush();
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isBlocked());
    button->click();
    QTest::mouseClick(button, Qt::LeftButton);
    // Of three clicks two count: the first mouse click and the call to click(). The last mouse
    // click falls into the block.
    EXPECT_EQ(clicked.count(), 2);
    // The dropped press must not leave the button drawn as pressed.
    EXPECT_FALSE(button->isDown());
}

TEST_F(PassportControlsTest, UnguardedButtonBlocksOnlyWhenAsked) {
    auto* button = new PassportPushButton(host.get());
    button->resize(120, 40);
    button->show();
    flush();
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    // Starts a block by request on a button that has no guard. No duration was set here, and the
    // block is over after 777 ms.
    button->blockClicks();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    ticks.advance(777);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 3);
}

class AgreementLineTest : public PassportControlsTest {
protected:
    void SetUp() override {
        PassportControlsTest::SetUp();
        line = new PassportAgreeProtocolCheckBox(host.get());
        line->move(20, 20);
        line->resize(400, 24);
        line->show();
        flush();
        const QList<QPushButton*> links = line->findChildren<QPushButton*>();
        // The button with the user agreement's text becomes userLink and any other becomes
        // privacyLink, so the line may hold only these two when it is set up. A third button would
        // overwrite privacyLink.
        for (QPushButton* link : links) {
            (link->text() == QStringLiteral("《用户协议》") ? userLink : privacyLink) = link;
        }
        // A fatal failure in SetUp makes googletest skip the test body, so the tests may use both
        // pointers without checking them.
        ASSERT_NE(userLink, nullptr);
        ASSERT_NE(privacyLink, nullptr);
    }

    PassportAgreeProtocolCheckBox* line = nullptr;
    QPushButton* userLink = nullptr;
    QPushButton* privacyLink = nullptr;
};

TEST_F(AgreementLineTest, ReadsLeftToRight) {
    QLabel* joiner = line->findChild<QLabel*>();
    ASSERT_NE(joiner, nullptr);
    QCheckBox* box = line->checkBox();
    EXPECT_EQ(box->text(), QStringLiteral("已同意"));
    EXPECT_EQ(joiner->text(), QStringLiteral("和"));
    const QList<QWidget*> order = {box, userLink, joiner, privacyLink};
    for (int i = 1; i < order.size(); ++i) {
        // QRect::right() is the last column inside the widget, so a greater x means the neighbours
        // do not overlap. At x 0 and width 50, right() is 49 and the next may start at 50.
        EXPECT_GT(order[i]->x(), order[i - 1]->geometry().right()) << i;
        EXPECT_TRUE(order[i]->isVisible()) << i;
    }
    // Nothing after the last link but the stretch.
    auto* layout = qobject_cast<QHBoxLayout*>(line->layout());
    ASSERT_NE(layout, nullptr);
    // The last item is the stretch, which holds no widget, so the last link is the one before it.
    EXPECT_EQ(layout->itemAt(layout->count() - 2)->widget(), privacyLink);
    EXPECT_NE(layout->itemAt(layout->count() - 1)->spacerItem(), nullptr);
}

TEST_F(AgreementLineTest, BoxClickReportsTheNewState) {
    QSignalSpy clicked(line, &PassportProtocolCheckBox::clicked);
    // The click goes to x 6 at half height, towards the indicator on the left, instead of the
    // widget's centre, which is the default.
    QTest::mouseClick(line->checkBox(), Qt::LeftButton, {}, QPoint(6, line->checkBox()->height() / 2));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    EXPECT_TRUE(line->isChecked());
}

// The check-box builder's rules reach the indicator: gold when checked, a light outline when not.
TEST_F(AgreementLineTest, BoxShowsThePictureOfItsState) {
    auto goldPixels = [this] {
        const QImage image = WidgetTest::render(line->checkBox());
        int gold = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Only the first 24 columns are searched, where the indicator is drawn, so the box's
            // text hardly enters the count. qMin keeps x inside a narrower picture.
            for (int x = 0; x < qMin(24, image.width()); ++x) {
                gold +=
                    WidgetTest::near(image.pixelColor(x, y), QColor(QStringLiteral("#DEBC60")), 12) ? 1 : 0;
            }
        }
        return gold;
    };
    line->setChecked(false);
    EXPECT_EQ(goldPixels(), 0);
    line->setChecked(true);
    // A count above 40 asks for a filled area of gold, more than a few stray pixels at an edge.
    EXPECT_GT(goldPixels(), 40);
}

TEST_F(AgreementLineTest, LinkClickNamesItsDocumentAndLeavesTheBox) {
    struct Row {
        QPushButton* link;
        QString key;
        QString named;
    };
    const std::vector<Row> rows = {{userLink, "userProtocol", "user"},
                                   {privacyLink, "privacyProtocol", "privacy"}};
    // Two states of the box and two links make four rounds.
    for (bool checked : {false, true}) {
        for (const Row& row : rows) {
            line->setChecked(checked);
            // The spies are made after setChecked, so they record only what the click on the link
            // sends.
            QSignalSpy named(line, &PassportProtocolCheckBox::clickedProtocol);
            QSignalSpy user(line, &PassportAgreeProtocolCheckBox::clickedUserProtocol);
            QSignalSpy privacy(line, &PassportAgreeProtocolCheckBox::clickedPrivacyProtocol);
            QTest::mouseClick(row.link, Qt::LeftButton);
            ASSERT_EQ(named.count(), 1) << row.named.toStdString();
            EXPECT_EQ(named.at(0).at(0).toString(), row.key);
            EXPECT_EQ(user.count(), row.named == QLatin1String("user") ? 1 : 0);
            EXPECT_EQ(privacy.count(), row.named == QLatin1String("privacy") ? 1 : 0);
            EXPECT_EQ(line->isChecked(), checked);
        }
    }
}

TEST_F(AgreementLineTest, OnlyButtonsOfTheTableNameADocumentAndALaterKeyReplacesTheFirst) {
    QSignalSpy named(line, &PassportProtocolCheckBox::clickedProtocol);
    auto* stranger = new QPushButton(QStringLiteral("其他"), line);
    // The stranger is connected to the line's slot directly but was never added with a key. The
    // slot looks up which button was clicked, finds none and sends nothing.
    QObject::connect(stranger, &QPushButton::clicked, line,
                     &PassportProtocolCheckBox::protocalButton_clicked_slot);
    stranger->click();
    EXPECT_EQ(named.count(), 0);

    auto* minors = new QPushButton(QStringLiteral("《未成年人协议》"));
    line->addProtocolButton(minors, QStringLiteral("minorsProtocol"));
    // Adding the same button twice replaces its key and must not connect it twice: one click below
    // gives one signal, with the later key.
    line->addProtocolButton(minors, QStringLiteral("thirdProtocol"));
    QSignalSpy user(line, &PassportAgreeProtocolCheckBox::clickedUserProtocol);
    QSignalSpy privacy(line, &PassportAgreeProtocolCheckBox::clickedPrivacyProtocol);
    minors->click();
    ASSERT_EQ(named.count(), 1);
    EXPECT_EQ(named.at(0).at(0).toString(), QStringLiteral("thirdProtocol"));
    // A key other than the two built-in ones is reported only through the general signal.
    EXPECT_EQ(user.count() + privacy.count(), 0);
    // The button was made without a parent; adding it hands it to the line, which then deletes it.
    EXPECT_EQ(minors->parentWidget(), line);
}

}  // namespace
