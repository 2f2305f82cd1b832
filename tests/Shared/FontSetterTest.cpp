/*
 * Checks which font a setter produces from a font file and a list of family names. A loadable file
 * wins over the families, an unusable one leaves them in force, and hinting is off in both cases.
 * Only apply() touches the application's own font.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

#include "TempHome.h"
#include "font/FontSetter.h"

namespace {

class FontSetterTest : public TestSupport::TempHomeTest {};

TEST_F(FontSetterTest, BundledClientFontIsUsedAlone) {
    ASSERT_TRUE(QFile::exists(":/font/ClientSans.ttf"));
    FontSetter::FontSetter setter;
    setter.setFontFile(":/font/ClientSans.ttf").setFamilies({"Segoe UI", "Microsoft YaHei"});
    const QFont font = setter.font();
    // The family name is taken from inside the font file, so it has nothing to do with the file
    // name ClientSans.
    EXPECT_EQ(font.family(), QString("WenQuanYi Micro Hei"));
    EXPECT_FALSE(font.families().contains("Segoe UI"));
    EXPECT_EQ(font.styleStrategy(), QFont::PreferDefault);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    // The font covers Chinese texts of the client.
    EXPECT_TRUE(QFontDatabase().writingSystems(font.family()).contains(QFontDatabase::SimplifiedChinese));
}

TEST_F(FontSetterTest, UnusableFontFilesFallBackToTheFamilies) {
    const QString junk = homePath() + "/junk.ttf";
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no font in here");
    file.close();
    // Three ways to fail: no path, a path without a file, and a file whose content is no font.
    // Setters are chained in the opposite order to the test above.
    for (const QString& path : {QString(), homePath() + "/missing.ttf", junk}) {
        FontSetter::FontSetter setter;
        setter.setFamilies({"Segoe UI", "Microsoft YaHei"}).setFontFile(path);
        const QFont font = setter.font();
        EXPECT_EQ(font.families(), QStringList({"Segoe UI", "Microsoft YaHei"})) << path.toStdString();
        EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    }
}

TEST_F(FontSetterTest, ApplySetsTheApplicationFont) {
    // The application font is shared by the whole process, so it is put back for later tests.
    const QFont saved = QApplication::font();
    FontSetter::FontSetter setter;
    setter.setFontFile(":/font/ClientSans.ttf");
    setter.apply();
    EXPECT_EQ(QApplication::font().family(), QString("WenQuanYi Micro Hei"));
    QApplication::setFont(saved);
}

}  // namespace
