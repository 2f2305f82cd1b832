/*
 * Checks how the installer picks its language, loads its translation and font, and starts without
 * a style sheet. The tests share one QApplication and the program's built-in resources, so a test
 * that removes a resource puts it back for those after it. Locale does the same for the
 * environment: it changes the variables when created and restores them when destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTranslator>

#include "InstallerAppManager.h"
#include "QtMessageCapture.h"
#include "ResourceSwitch.h"
#include "Tool/FontSetter.h"
#include "Tool/LanguageOperator.h"

namespace {

// Sets the locale variables for its lifetime.
class Locale {
public:
    explicit Locale(const QByteArray& lcAll) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            // The flag is kept beside the value because an unset variable and an empty one both
            // read as empty. All three names are cleared so that none from the real environment
            // can decide the result; an empty argument leaves them all unset.
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
        if (!lcAll.isEmpty()) {
            qputenv("LC_ALL", lcAll);
        }
    }
    ~Locale() {
        for (const auto& s : saved) {
            if (s.set) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
    }

private:
    struct Saved {
        // Points to a string literal, which outlives this object.
        const char* name;
        QByteArray value;
        bool set;
    };
    QVector<Saved> saved;
};

TEST(LanguageOperator, SystemLanguageFollowsTheUsersLanguageId) {
    LanguageOperator language;
    // A default that no locale in the table stands for, so a fallback can be told from a real
    // match.
    language.setDefaultLanguage("ja-jp");
    // zh_TW has a code of its own while zh_HK gets zh-cn. The region does not matter for de_AT and
    // en_GB. nl_NL, C and no locale at all fall back to the default.
    const struct {
        QByteArray locale;
        QString code;
    } table[] = {
        {"zh_TW.UTF-8", "zh-tw"}, {"zh_HK.UTF-8", "zh-cn"}, {"zh_CN.UTF-8", "zh-cn"}, {"de_AT", "de-de"},
        {"en_GB.UTF-8", "en-us"}, {"ko_KR", "ko-kr"},       {"nl_NL.UTF-8", "ja-jp"}, {"C", "ja-jp"},
        {"", "ja-jp"},
    };
    for (const auto& row : table) {
        // Lives for one row, so the variables are back before the next row sets them.
        Locale locale(row.locale);
        EXPECT_EQ(language.systemLanguage(), row.code) << row.locale.constData();
    }
}

TEST(LanguageOperator, TheZhCnTranslationIsAlwaysLoaded) {
    LanguageOperator language;
    QTranslator translator;
    // en-us is asked for, yet zh-cn is loaded and also reported as the current language.
    EXPECT_TRUE(language.InitTranslator(&translator, "en-us"));
    EXPECT_EQ(language.currentLanguage(), QString("zh-cn"));
    EXPECT_EQ(translator.translate("DlgMessageBox", "title_tip"), QString::fromUtf8("提示"));
    EXPECT_EQ(translator.translate("InstallerAppManager", "message_installer_is_running"),
              QString::fromUtf8("安装程序已经在运行"));
    EXPECT_EQ(translator.translate("UpdateDialog", "label_update_failed"), QString::fromUtf8("更新失败"));
}

TEST(LanguageOperator, WithoutTheResourceTheFileBesideTheProgramIsLoaded) {
    const QString besideDir = QCoreApplication::applicationDirPath() + "/languages";
    const QString beside = besideDir + "/zh-cn.qm";
    InstallerTest::removeLanguageResource();
    // Back however the test ends: the later tests of this program load their texts from it.
    struct Restore {
        // Set once the test has restored the resource itself, so that the destructor does not do
        // it a second time.
        bool done = false;
        ~Restore() {
            if (!done) {
                InstallerTest::restoreLanguageResource();
            }
        }
    } restore;
    QDir().mkpath(besideDir);
    QFile::remove(beside);
    ASSERT_TRUE(QFile::copy(QStringLiteral(NIMBRA_BINARY_DIR "/src/Installer/zh-cn.qm"), beside));
    LanguageOperator language;
    QTranslator found;
    EXPECT_TRUE(language.InitTranslator(&found, QString()));
    EXPECT_EQ(found.translate("MainWindow", "message_whether_to_exit_installer"), QString::fromUtf8("是否退出安装"));

    // Now neither the resource nor the file is there, so loading must fail and log the path of the
    // file beside the program.
    QFile::remove(beside);
    QDir().rmdir(besideDir);
    TestSupport::QtMessageCapture messages;
    QTranslator none;
    EXPECT_FALSE(language.InitTranslator(&none, QString()));
    EXPECT_EQ(messages.count("LanguageOperator load .qm file failed, path: " + beside), 1)
        << messages.messages().join('\n').toStdString();
    InstallerTest::restoreLanguageResource();
    restore.done = true;
    QTranslator back;
    EXPECT_TRUE(language.InitTranslator(&back, QString()));
}

TEST(FontSetter, TheResourceGivesItsFamilyAndAFileThatDoesNotLoadTheFallbacks) {
    const QStringList fallbacks = {"Segoe UI", "Microsoft YaHei"};
    FontSetter::FontSetter empty;
    EXPECT_EQ(empty.setFamilies(fallbacks).font().families(), fallbacks);
    FontSetter::FontSetter missing;
    // A font file that does not load does not break the chain of calls; the families set after it
    // still apply.
    EXPECT_EQ(missing.setFontFile(":/font/none.ttf").setFamilies(fallbacks).font().families(), fallbacks);

    QFile file(":/font/ClientSans.ttf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Loads the same font directly to learn its family name, so the name need not be written into
    // the test. An id of -1 would mean that Qt could not load it.
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    ASSERT_NE(id, -1);
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    ASSERT_FALSE(family.isEmpty());
    const QFont font = LanguageOperator().appFont();
    EXPECT_EQ(font.family(), family);
    EXPECT_NE(font.families(), fallbacks);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
}

TEST(InstallerAppManager, AMissingStyleSheetLeavesStartUpGoingUnstyled) {
    InstallerTest::removeStyleResource();
    {
        InstallerAppManager manager;
        EXPECT_TRUE(manager.initApp());
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
    InstallerTest::restoreStyleResource();
    {
        InstallerAppManager manager;
        EXPECT_TRUE(manager.initApp());
        EXPECT_TRUE(qApp->styleSheet().contains("QPushButton#btnOk"));
    }
    // The style sheet belongs to the application and would otherwise stay on for later tests.
    qApp->setStyleSheet(QString());
}

}  // namespace
