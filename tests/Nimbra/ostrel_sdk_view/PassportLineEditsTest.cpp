#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/TextLineEdit.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"

namespace {

using namespace OstrelSdkQtView;
using WidgetTest::flush;

class PassportLineEditsTest : public WidgetTest::HostTest {
protected:
    // Puts a field into the host, shown and styled as the pages do.
    template <typename Field>
    Field* place(Field* field) {
        field->setParent(host.get());
        field->borderColor = LineEditBorderColor;
        field->focusBorderColor = LineEditFocusBorderColor;
        field->borderRadius = 8;
        field->refreshStyle();
        field->resize(320, 44);
        field->show();
        flush();
        return field;
    }

    ManualTicks ticks;
};

TEST_F(PassportLineEditsTest, TypedKeysFollowEachFieldsRules) {
    struct Row {
        const char* field;
        const char* typed;
        const char* text;
    };
    const Row rows[] = {
        {"phone", "0123", "123"},  // a refused 0 leaves the 1 as the first digit
        {"phone", "0", ""},
        {"phone", "2345", ""},
        {"phone", "13a8", "138"},
        {"phone", "138001380001", "13800138000"},
        {"phone", "1 38-00", "13800"},
        {"code", "abc", ""},
        {"code", "12ab34", "1234"},
        {"code", "1234567", "123456"},
        {"text", "Li Lei 3", "Li Lei 3"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<LineEdit> field;
        const QString kind = QString::fromLatin1(row.field);
        if (kind == QLatin1String("phone")) {
            field = std::make_unique<PhoneNumberLineEdit>();
        } else if (kind == QLatin1String("code")) {
            field = std::make_unique<VerificationCodeLineEdit>();
        } else {
            field = std::make_unique<TextLineEdit>();
        }
        place(field.get());
        QTest::keyClicks(field->lineEdit(), QString::fromUtf8(row.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(row.text)) << row.field << " typed " << row.typed;
    }
}

TEST_F(PassportLineEditsTest, NoInputMethodTextReachesPhoneOrCodeField) {
    std::vector<std::unique_ptr<LineEdit>> fields;
    fields.push_back(std::make_unique<PhoneNumberLineEdit>());
    fields.push_back(std::make_unique<VerificationCodeLineEdit>());
    for (auto& field : fields) {
        place(field.get());
        field->setFocus();
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral("1"));
        QCoreApplication::sendEvent(field->lineEdit(), &commit);
        EXPECT_EQ(field->text(), QString()) << field->metaObject()->className();
        EXPECT_FALSE(field->lineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
    }
    // A field with the input method on still takes composed text.
    auto* plain = place(new LineEdit());
    plain->setFocus();
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(plain->lineEdit(), &commit);
    EXPECT_EQ(plain->text(), QStringLiteral("你好"));
}

TEST_F(PassportLineEditsTest, RegionPrefixShowsPlus86UntilTheRegionChanges) {
    auto* phone = place(new PhoneNumberLineEdit());
    EXPECT_EQ(phone->regionLabel()->text(), QStringLiteral("+86"));
    phone->setRegionCode(852);
    EXPECT_EQ(phone->regionLabel()->text(), QStringLiteral("+852"));
    phone->setNumber(13800138000LL);
    EXPECT_EQ(phone->text(), QStringLiteral("13800138000"));
    // After a refresh the prefix has the field's font size, no longer 28 px.
    EXPECT_TRUE(phone->regionLabel()->styleSheet().contains(QStringLiteral("font-size:14px")));
}

TEST_F(PassportLineEditsTest, ClearButtonShowsOnlyWithFocusAndTextAndBorderTurnsGold) {
    auto* field = place(new LineEdit());
    auto* other = new QLineEdit(host.get());
    other->move(0, 100);
    other->show();
    QPushButton* clear = field->clearButton();

    field->setFocus();
    flush();
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(field->styleSheet().contains(LineEditFocusBorderColor));
    EXPECT_FALSE(clear->isVisible()) << "no text yet";
    QTest::keyClicks(field->lineEdit(), QStringLiteral("player"));
    EXPECT_TRUE(clear->isVisible());

    other->setFocus();
    flush();
    EXPECT_FALSE(field->isFocused());
    EXPECT_FALSE(clear->isVisible()) << "text but no focus";
    EXPECT_TRUE(field->styleSheet().contains(LineEditBorderColor));

    field->setFocus();
    flush();
    EXPECT_TRUE(clear->isVisible());
    QSignalSpy changed(field, &LineEdit::textChanged);
    clear->click();
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(clear->isVisible());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString());
}

TEST_F(PassportLineEditsTest, ClearOnAnEmptyFieldStillReportsTheEmptyText) {
    auto* field = place(new LineEdit());
    QSignalSpy changed(field, &LineEdit::textChanged);
    field->clear();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString());
}

TEST_F(PassportLineEditsTest, PasswordToggleSwitchesEchoModeAndPictures) {
    auto* field = place(new PasswordLineEdit());
    field->setPasswordMode(true);
    QPushButton* toggle = field->visibilityButton();
    EXPECT_FALSE(toggle->isVisible());
    QTest::keyClicks(field->lineEdit(), QStringLiteral("secret"));
    EXPECT_TRUE(toggle->isVisible()) << "shown whenever there is text";

    toggle->click();
    EXPECT_TRUE(field->isPasswordShown());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(toggle->styleSheet().contains(PasswordShownImage));
    EXPECT_FALSE(toggle->styleSheet().contains(PasswordHiddenImage));

    toggle->click();
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(toggle->styleSheet().contains(PasswordHiddenImage));

    toggle->click();
    field->hidePassword();
    EXPECT_FALSE(field->isPasswordShown());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(toggle->styleSheet().contains(PasswordHiddenImage));
    EXPECT_EQ(toggle->objectName(), QStringLiteral("IconButtonBuilder"));
    EXPECT_EQ(toggle->size(), QSize(16, 16));
}

TEST_F(PassportLineEditsTest, CountdownRunsSixtyOneSecondsAndLeavesTheButtonToThePage) {
    auto* field = place(new VerificationCodeLineEdit());
    PassportPushButton* send = field->sendButton();
    QSignalSpy timeout(field, &VerificationCodeLineEdit::countdownTimeout);
    EXPECT_EQ(send->text(), QStringLiteral("获取验证码"));

    field->startCountdown();
    EXPECT_EQ(send->text(), QStringLiteral("获取验证码")) << "the start is posted";
    flush();
    EXPECT_EQ(send->text(), QStringLiteral("60s"));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(field->isCountingDown());

    ticks.advance(59 * 1000);
    EXPECT_EQ(send->text(), QStringLiteral("1s"));
    ticks.advance(1000);
    EXPECT_EQ(send->text(), QStringLiteral("0s"));
    EXPECT_EQ(timeout.count(), 0);
    ticks.advance(1000);
    EXPECT_EQ(send->text(), QStringLiteral("重新获取"));
    EXPECT_EQ(timeout.count(), 1);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(field->isCountingDown());
    flush();
    ticks.advance(10 * 1000);
    EXPECT_EQ(timeout.count(), 1);
    EXPECT_EQ(ticks.activeTimers(), 0);
}

TEST_F(PassportLineEditsTest, SecondStartWhileCountingChangesNothing) {
    auto* field = place(new VerificationCodeLineEdit());
    field->startCountdown();
    flush();
    ticks.advance(5000);
    ASSERT_EQ(field->sendButton()->text(), QStringLiteral("55s"));
    field->startCountdown();
    flush();
    EXPECT_EQ(field->sendButton()->text(), QStringLiteral("55s"));
    ticks.advance(1000);
    EXPECT_EQ(field->sendButton()->text(), QStringLiteral("54s"));
    EXPECT_EQ(ticks.activeTimers(), 1);
}

TEST_F(PassportLineEditsTest, StopAndResetShowTheTextThatFitsTheRequest) {
    struct Row {
        const char* name;
        std::function<void(VerificationCodeLineEdit*)> act;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"stop before any request", [](VerificationCodeLineEdit* f) { f->stopCountdown(); }, "获取验证码"},
        {"stop after a request",
         [this](VerificationCodeLineEdit* f) {
             f->startCountdown();
             flush();
             ticks.advance(3000);
             f->stopCountdown();
         },
         "重新获取"},
        {"reset after a request",
         [this](VerificationCodeLineEdit* f) {
             f->startCountdown();
             flush();
             ticks.advance(3000);
             f->reset();
         },
         "获取验证码"},
        {"own texts after a request",
         [](VerificationCodeLineEdit* f) {
             f->startCountdown();
             flush();
             f->setButtonTexts(QStringLiteral("发送"), QStringLiteral("再次发送"));
         },
         "再次发送"},
    };
    for (const Row& row : rows) {
        auto* field = place(new VerificationCodeLineEdit());
        QTest::keyClicks(field->lineEdit(), QStringLiteral("123"));
        row.act(field);
        EXPECT_EQ(field->sendButton()->text(), QString::fromUtf8(row.text)) << row.name;
        EXPECT_FALSE(field->isCountingDown()) << row.name;
        delete field;
        flush();
    }
    EXPECT_EQ(ticks.activeTimers(), 0);
}

TEST_F(PassportLineEditsTest, SendButtonEmitsOneRequestForTwoQuickClicks) {
    auto* field = place(new VerificationCodeLineEdit());
    QSignalSpy requested(field, &VerificationCodeLineEdit::clickedRequestVerificationCode);
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    ticks.advance(500);
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
}

}  // namespace
