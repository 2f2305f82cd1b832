#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "KitTestSupport.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/web/OstrelSDKUserAgreementController.h"
#include "ostrel_sdk_view/web/PassportUserAgreementWidget.h"

namespace {

using namespace OstrelSdkQtView;

// The SDK's text source: counts what it gives out and gets back.
class FakeTexts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    std::map<int, std::string> texts;
    int given = 0;
    int taken = 0;
    // An unknown id gives null and leaves the counter alone, so given counts just the strings that
    // have to be released.
    const char* text(const int& id) override {
        const auto found = texts.find(id);
        if (found == texts.end()) {
            return nullptr;
        }
        ++given;
        // strdup allocates with malloc, which is why releaseText ends the copy with free and not
        // with delete.
        return strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override {
        ++taken;
        free(const_cast<char*>(text));
    }
};

// The result is compared with the label's text character for character, down to the missing space
// before href.
QString link(const char* key, const char* text) {
    return QStringLiteral("<a style='color:#debc60;text-decoration:none;'href='%1'>%2</a>").arg(key, text);
}

class AgreementPageTest : public WidgetTest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        page = new PassportUserAgreementWidget(host.get());
        controller.setWidget(page);
        // The alternativeTitle flag chooses between 205 and 206, and 281 is the paragraph whose
        // markers take the four link texts.
        texts.texts = {{205, "标题"}, {206, "新标题"}, {159, "不同意"}, {222, "同意"}, {179, "《用户协议》"},
                       {178, "《隐私政策》"}, {276, "《儿童隐私》"}, {280, "《第三方》"}, {281, "A%sB%sC%sD%sE"}};
        controller.setContext(&texts);
    }
    // As the SDK does it: from a thread of its own.
    void showFromSdk(bool alternativeTitle) {
        // Capturing by reference holds because the join below ends the thread before this method
        // returns.
        std::thread sdk([&] {
            controller.showAgreementPage(
                alternativeTitle, [this] { clicks.push_back("user"); }, [this] { clicks.push_back("privacy"); },
                [this] { clicks.push_back("minors"); }, [this] { clicks.push_back("accept"); },
                [this] { clicks.push_back("refuse"); });
        });
        sdk.join();
        // The tests look at the page right after this call, so whatever was posted to the GUI
        // thread has to run first.
        WidgetTest::flush();
    }
    FakeTexts texts;
    PassportUserAgreementWidget* page = nullptr;
    OstrelSDKUserAgreementController controller;
    std::vector<std::string> clicks;
};

TEST_F(AgreementPageTest, TheParagraphPutsTheFourLinksAtTheMarkersInOrder) {
    struct Case {
        const char* templateText;
        QString paragraph;
    };
    const QString user = link("userAgreementKey", "《用户协议》");
    const QString privacy = link("privacyKey", "《隐私政策》");
    const QString minors = link("minorsPrivacyKey", "《儿童隐私》");
    const QString third = link("thirdPrivacyKey", "《第三方》");
    // With fewer markers the later links drop out. A fifth marker has no link left and stays
    // behind as %5, and a percent sign without an s is plain text, so the second one in "100%s 1%"
    // survives.
    const Case cases[] = {
        {"A%sB%sC%sD%sE", "A" + user + "B" + privacy + "C" + minors + "D" + third + "E"},
        {"A%sB%sC", "A" + user + "B" + privacy + "C"},
        {"no markers", "no markers"},
        {"%s%s%s%s%s!", user + privacy + minors + third + "%5!"},
        {"100%s 1%", "100" + user + " 1%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateText);
        texts.texts[281] = c.templateText;
        showFromSdk(false);
        EXPECT_EQ(page->contentWidget()->text(), c.paragraph);
    }
    // Holds over all five showings: each copy the source gave out was handed back once.
    EXPECT_EQ(texts.given, texts.taken);
}

TEST_F(AgreementPageTest, TitleAndButtonsComeFromTheSdkTextsAndTheShowingIsSignalled) {
    QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);
    // The alternative title comes first, so the second round also shows that the ordinary one
    // replaces it.
    for (bool alternative : {true, false}) {
        showFromSdk(alternative);
        EXPECT_EQ(page->titleWidget()->text(), alternative ? "新标题" : "标题");
        EXPECT_EQ(page->refuseButtonWidget()->text(), "不同意");
        EXPECT_EQ(page->acceptButtonWidget()->text(), "同意");
    }
    EXPECT_EQ(shown.count(), 2);
    // Without a text source every text is empty.
    controller.setContext(nullptr);
    showFromSdk(false);
    EXPECT_EQ(page->titleWidget()->text(), "");
    EXPECT_EQ(shown.count(), 3);
}

TEST_F(AgreementPageTest, ClicksReachTheSdkOnlyThroughTheirOwnFunctionObjects) {
    // Nothing set yet: every click is ignored.
    emit page->clickedProtocol("userAgreementKey");
    QTest::mouseClick(page->acceptButtonWidget(), Qt::LeftButton);
    EXPECT_TRUE(clicks.empty());

    showFromSdk(false);
    // Three of these six keys got a callback from the showing. The third party's key has none yet,
    // a web address is no key, and UserAgreementKey fails because case counts.
    for (const char* key : {"userAgreementKey", "privacyKey", "minorsPrivacyKey", "thirdPrivacyKey",
                            "https://example.invalid/", "UserAgreementKey"}) {
        emit page->clickedProtocol(key);
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"user", "privacy", "minors"}));

    // This callback is not among the arguments of a showing but has a setter of its own.
    controller.setThirdPrivacyCallback([this] { clicks.push_back("third"); });
    WidgetTest::flush();
    emit page->clickedProtocol("thirdPrivacyKey");
    page->show();
    WidgetTest::flush();
    QTest::mouseClick(page->refuseButtonWidget(), Qt::LeftButton);
    QTest::mouseClick(page->acceptButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(clicks, (std::vector<std::string>{"user", "privacy", "minors", "third", "refuse", "accept"}));
}

TEST_F(AgreementPageTest, ShowingReflectsThePageAndHidingIsSignalled) {
    QSignalSpy hidden(&controller, &OstrelSDKAbstractController::triggerHideWidget);
    EXPECT_FALSE(controller.isAgreementPageShowing());
    page->show();
    WidgetTest::flush();
    EXPECT_TRUE(controller.isAgreementPageShowing());
    controller.hideAgreementPage();
    EXPECT_EQ(hidden.count(), 1);
    // The page can go before the controller does. Afterwards the controller has to answer false,
    // and a further showing must still be signalled without touching the deleted widget.
    delete page;
    EXPECT_FALSE(controller.isAgreementPageShowing());
    QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);
    showFromSdk(true);
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(AgreementPageTest, TheLinksOfTheRenderedPageAreGold) {
    showFromSdk(false);
    page->show();
    WidgetTest::settle(page);
    EXPECT_EQ(page->size(), QSize(448, 268));
    const QString path = KitTest::saveArtifact(page, "passport-user-agreement-page");
    EXPECT_FALSE(path.isEmpty());
    const QImage image = WidgetTest::render(page->contentWidget());
    bool gold = false;
    // Both loops also watch gold, so the search ends at the first match. One pixel within the
    // tolerance is enough, as smoothing blends the edges of letters with the background.
    for (int y = 0; y < image.height() && !gold; ++y) {
        for (int x = 0; x < image.width() && !gold; ++x) {
            gold = WidgetTest::near(image.pixelColor(x, y), QColor("#debc60"), 40);
        }
    }
    EXPECT_TRUE(gold);
}

}  // namespace
