/*
 * Checks how a POSIX locale name maps to a Windows language id, and which environment variable
 * supplies the name.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "win/user_language.h"

namespace {

TEST(UiLanguage, LocaleNamesGiveTheirLanguageIds) {
    // Encoding and modifier are ignored, the country picks the variant, and a bare language gets a
    // default: zh gives 0x0804, as zh_CN does. Names without a known language give 0.
    const struct {
        const char* locale;
        quint16 id;
    } table[] = {
        {"zh_TW.UTF-8", 0x0404}, {"zh_CN.UTF-8", 0x0804}, {"zh_HK", 0x0C04}, {"zh", 0x0804},
        {"de_DE.UTF-8", 0x0407}, {"de", 0x0407},          {"en_US", 0x0409}, {"en_GB.UTF-8@euro", 0x0809},
        {"nl_NL", 0x0413},       {"ja_JP.UTF-8", 0x0411}, {"C", 0},          {"POSIX", 0},
        {"xx_YY", 0},            {"", 0},
    };
    for (const auto& row : table) {
        EXPECT_EQ(win::languageIdForLocale(row.locale), row.id) << row.locale;
    }
}

TEST(UiLanguage, TheFirstSetVariableOfLcAllLcMessagesAndLangCounts) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    QByteArray saved[3];
    bool wasSet[3];
    // The environment belongs to the whole process, so it is restored at the end; wasSet tells an
    // empty variable from an unset one.
    for (int i = 0; i < 3; ++i) {
        wasSet[i] = qEnvironmentVariableIsSet(names[i]);
        saved[i] = qgetenv(names[i]);
        qunsetenv(names[i]);
    }
    EXPECT_EQ(win::userDefaultUILanguage(), 0);
    // Set from weakest to strongest, so each new variable must override the ones before.
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(win::userDefaultUILanguage(), 0x0407);
    qputenv("LC_MESSAGES", "zh_TW.UTF-8");
    EXPECT_EQ(win::userDefaultUILanguage(), 0x0404);
    qputenv("LC_ALL", "nl_NL.UTF-8");
    EXPECT_EQ(win::userDefaultUILanguage(), 0x0413);
    for (int i = 0; i < 3; ++i) {
        if (wasSet[i]) {
            qputenv(names[i], saved[i]);
        } else {
            qunsetenv(names[i]);
        }
    }
}

}  // namespace
