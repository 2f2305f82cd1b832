/*
 * Drives the install page and the rotating picture label through their public calls and child
 * widgets, then checks the visible texts, button states and signals. The page tests share a
 * fixture that supplies a temporary home, a translator and a shown page. Disk space comes from a
 * replaceable query, so a test can fill or empty the disk by changing a variable. The label test
 * needs no fixture and steps through the pictures by hand.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "DataCenter.h"
#include "ImageViewLabel.h"
#include "InstallPage.h"
#include "TempHome.h"
#include "Tool/LanguageOperator.h"

namespace {

class InstallPageTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        LanguageOperator language;
        ASSERT_TRUE(language.InitTranslator(&translator, QString()));
        // The translator goes in before the page is built, so the texts the page sets while being
        // constructed are translated too.
        QCoreApplication::installTranslator(&translator);
        page = std::make_unique<InstallPage>();
        // Child widgets report isVisible only while their window is shown, and the tests check
        // that.
        page->show();
    }
    void TearDown() override {
        // Teardown runs in reverse: the page goes first, while the translator and the temporary
        // home still exist.
        page.reset();
        QCoreApplication::removeTranslator(&translator);
        TempHomeTest::TearDown();
    }
    template <typename T>
    T* child(const char* name) const {
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }

    QTranslator translator;
    std::unique_ptr<InstallPage> page;
};

// Bytes are rounded up to whole mebibytes before ten is added: 1400000000 is about 1335.1, so 1336
// and then 1346. One byte over a mebibyte counts as two, giving 12.
TEST_F(InstallPageTest, NeedSpaceIsShownInMebibytesPlusTen) {
    struct Case {
        qint64 bytes;
        const char* shown;
    } cases[] = {{0, "所需空间：10MB"},
                 {1400000000, "所需空间：1346MB"},
                 {1048576, "所需空间：11MB"},
                 {1048577, "所需空间：12MB"}};
    for (const Case& c : cases) {
        page->setNeedSpace(c.bytes);
        EXPECT_EQ(text("labelNeedSpace"), QString::fromUtf8(c.shown)) << c.bytes;
    }
}

TEST_F(InstallPageTest, AMissingTopFolderIsInvalidAndOpensTheOptions) {
    // The spy is attached before the check, because it records only signals sent after its
    // creation.
    QSignalSpy opened(page.get(), &InstallPage::showMoreClicked);
    EXPECT_FALSE(page->checkInstallPath("/no-such-top/x"));
    EXPECT_EQ(text("labelErrPath"), QString::fromUtf8("路径无效"));
    EXPECT_TRUE(child<QLabel>("labelErrPath")->isVisible());
    EXPECT_EQ(text("labelFreeSpace"), QString::fromUtf8("可用空间： 0GB"));
    EXPECT_TRUE(child<QFrame>("frmShowMore")->isVisible());
    // ASSERT ends the test on a wrong count, so the index below cannot run past the list.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toBool(), true);
    EXPECT_FALSE(child<QPushButton>("btnStart")->isEnabled());
}

TEST_F(InstallPageTest, TooLittleSpaceDisablesStartAlsoWhenTheDiskFilledSinceTheCheck) {
    const qint64 gib = qint64(1) << 30;
    qint64 installFree = 120 * gib;
    qint64 tempFree = 120 * gib;
    // The query captures both variables by reference, so later assignments change what the page
    // sees. Paths containing kestrin_check_ get the temporary figure, all others the install
    // figure.
    page->setSpaceQuery(
        [&](const QString& path) { return path.contains("kestrin_check_") ? tempFree : installFree; });
    page->setNeedSpace(gib);
    const QString path = homePath() + "/Games/VeyraNimbra";
    QSignalSpy starts(page.get(), &InstallPage::startSetup);

    struct Case {
        qint64 install;
        qint64 temp;
        // Both places must have room: one byte short of the needed gibibyte in either is enough to
        // fail.
        bool passes;
    } cases[] = {{120 * gib, 120 * gib, true}, {gib - 1, 120 * gib, false}, {120 * gib, gib - 1, false}};
    for (const Case& c : cases) {
        installFree = c.install;
        tempFree = c.temp;
        EXPECT_EQ(page->checkInstallPath(path), c.passes);
        EXPECT_EQ(child<QPushButton>("btnStart")->isEnabled(), c.passes);
        EXPECT_EQ(child<QLabel>("labelErrPath")->isVisible(), !c.passes);
        if (!c.passes) {
            EXPECT_EQ(text("labelErrPath"), QString::fromUtf8("当前文件夹空间不足"));
        }
    }
    installFree = 120 * gib;
    tempFree = 120 * gib;
    // Setting the text is enough to make the page check the path, with no direct call to
    // checkInstallPath.
    child<QLineEdit>("lineEdit")->setText(path);
    ASSERT_TRUE(child<QPushButton>("btnStart")->isEnabled());
    EXPECT_EQ(text("labelFreeSpace"), QString::fromUtf8("可用空间： 120GB"));
    // The space vanishes after the check while the button is still enabled, so the click itself
    // has to query again and refuse.
    installFree = 0;
    child<QPushButton>("btnStart")->click();
    EXPECT_EQ(starts.count(), 0);
    EXPECT_FALSE(child<QPushButton>("btnStart")->isEnabled());
    EXPECT_EQ(text("labelErrPath"), QString::fromUtf8("当前文件夹空间不足"));

    installFree = 120 * gib;
    // The refused click left the button disabled, and click() does nothing on a disabled button.
    child<QPushButton>("btnStart")->setEnabled(true);
    child<QPushButton>("btnStart")->click();
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts[0][0].toBool(), false);
    EXPECT_EQ(DataCenter::instance()->installPath(), path);
}

TEST(ImageViewLabelTest, CyclesThroughItsPicturesAndHoldsOneStill) {
    const QStringList pictures{":/bg/rotation_bg1.png", ":/bg/rotation_bg2.png", ":/bg/rotation_bg3.png",
                               ":/bg/rotation_bg4.png"};
    ImageViewLabel label;
    label.resize(71, 40);
    label.setImages(pictures, 3);
    EXPECT_TRUE(label.isRunning());
    QList<int> shown;
    // Five steps over four pictures show the wrap: previousIndex runs 0, 1, 2, 3, 0. Calling
    // onChangeImage directly avoids waiting for the timer.
    for (int i = 0; i < 5; ++i) {
        shown << label.previousIndex() + 1;
        EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(),
                  QPixmap(pictures[label.previousIndex()]).toImage());
        label.onChangeImage();
    }
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 1}));

    // A single picture leaves nothing to rotate, so the label does not run, and stop() must leave
    // the picture in place.
    label.setImages({pictures[2]}, 3);
    EXPECT_FALSE(label.isRunning());
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(), QPixmap(pictures[2]).toImage());
    label.stop();
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(), QPixmap(pictures[2]).toImage());
}

}  // namespace
