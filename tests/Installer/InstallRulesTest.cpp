/*
 * Checks the rules an installation follows: how the target path is built and judged, how versions
 * compare, which firewall rules are added, how registry values are kept and how a shortcut's text
 * is escaped. The path and version tests loop over tables and print the failing input. The
 * firewall tests share a fixture whose install() writes through FirewallManager, while rules()
 * opens the policy again to read back what was stored.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Setup/FirewallManager.h"
#include "TempHome.h"
#include "Tool/InstallPathUtils.h"
#include "win/firewall_policy.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

// The folder is added unless the path already ends in it, compared without case: D:/Games/nimbra
// keeps its own spelling. Doubled and trailing separators collapse to single forward slashes, and
// the root gives /VeyraNimbra, not two slashes.
TEST(InstallPathRules, AppendInstallPath) {
    struct Case {
        QString path;
        QString folder;
        QString out;
    } cases[] = {
        {"D:\\Games\\", "Nimbra", "D:/Games/Nimbra"},
        {"D:/Games/nimbra", "Nimbra", "D:/Games/nimbra"},
        {"D:/", "Nimbra", "D:/Nimbra"},
        {"D:\\\\Games\\\\", "", "D:/Games"},
        {"/home/u/Games/", "VeyraNimbra", "/home/u/Games/VeyraNimbra"},
        {"/home/u/VEYRANIMBRA", "VeyraNimbra", "/home/u/VEYRANIMBRA"},
        {"/", "VeyraNimbra", "/VeyraNimbra"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appendInstallPath(c.path, c.folder), c.out) << c.path.toStdString();
    }
}

// The sign is the reverse of strcmp: 1 means the second version is newer, -1 the first. Parts
// compare as numbers, so 3.10 is newer than 3.9, and missing parts count as zero. An empty first
// version against 3.6 gives 2; an empty second one, or a part that is no number, gives -2.
TEST(InstallPathRules, CompareVersion) {
    struct Case {
        QString first;
        QString second;
        int out;
    } cases[] = {
        {"1.0", "1.0.0", 0}, {"3.5.9", "3.6", 1}, {"3.10", "3.9", -1}, {"3.x", "3.1", -2},
        {"", "3.6", 2},      {"3.6", "", -2},     {"", "", 0},         {"2.0", "1.9.9", -1},
        {"3.6", "3.6", 0},   {"1.9.9", "2.0", 1}, {"2.0", "abc", -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersion(c.first, c.second), c.out)
            << c.first.toStdString() << " / " << c.second.toStdString();
    }
}

TEST(InstallPathRules, ValidInstallPath) {
    TestSupport::TempHome home;
    // The first folder of the temporary home's path, so /tmp/abc would give /tmp. The table needs
    // a top folder that exists, because a path below /no-such-top is refused.
    const QString top = "/" + QDir(home.path()).absolutePath().section('/', 1, 1);
    struct Case {
        QString path;
        bool valid;
    } cases[] = {
        {"/", true},
        {top + "/u/Games", true},
        {top + "/u/Ga?mes", true},
        {"Games", false},
        {top + "/u/Ga*mes", false},
        {top + QString::fromUtf8("/u/Ga？mes"), false},
        {top + "/u/Ga<mes", false},
        {top + "/u/Ga\"mes", false},
        {top + "/u/Ga:mes", false},
        {"/no-such-top/x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidInstallPath(c.path), c.valid) << c.path.toStdString();
    }
}

class FirewallRulesTest : public TestSupport::TempHomeTest {
protected:
    void TearDown() override {
        // The store path is static and would carry over into the next test if it were not reset
        // here.
        win::FirewallPolicy::setStorePathForTest(QString());
        TempHomeTest::TearDown();
    }
    // Stands for one run of the installer. The manager is new on each call, so nothing held in
    // that object passes from a first install to a second.
    static bool install(const QString& dir, const QStringList& programs) {
        FirewallManager manager;
        manager.installDir = dir;
        manager.programs = programs;
        manager.ruleName = QString::fromUtf8("云·Veyra");
        manager.description = QString::fromUtf8("云·Veyra");
        return manager.addRules();
    }
    // A policy that does not open is recorded as a failure and gives an empty list, so callers can
    // loop without a null check.
    static QVector<std::shared_ptr<win::FirewallRule>> rules() {
        auto policy = win::FirewallPolicy::open();
        EXPECT_NE(policy, nullptr);
        return policy ? policy->rules() : QVector<std::shared_ptr<win::FirewallRule>>();
    }
    static QStringList keys() {
        QStringList out;
        for (const auto& rule : rules()) {
            out << QStringLiteral("%1 %2").arg(rule->direction()).arg(rule->applicationName());
        }
        // Sorted so that the comparison does not depend on the order in which the store returns
        // the rules.
        out.sort();
        return out;
    }
};

TEST_F(FirewallRulesTest, OneAllowRuleEachWayPerProgramAndNoDuplicates) {
    // The folder ends in a slash and one program begins with one, yet the stored path must have a
    // single slash between them: /opt/Veyra/helper.
    ASSERT_TRUE(install("/opt/Veyra/", {"/helper", "Nimbra"}));
    EXPECT_EQ(keys(), (QStringList{"1 /opt/Veyra/Nimbra", "1 /opt/Veyra/helper", "2 /opt/Veyra/Nimbra",
                                   "2 /opt/Veyra/helper"}));
    for (const auto& rule : rules()) {
        EXPECT_EQ(rule->name(), QString::fromUtf8("云·Veyra"));
        EXPECT_EQ(rule->description(), QString::fromUtf8("云·Veyra"));
        EXPECT_TRUE(rule->enabled());
        EXPECT_EQ(rule->protocol(), 256);
        EXPECT_EQ(rule->action(), 1);
        EXPECT_EQ(rule->profiles(), 7);
    }

    // An administrator blocks the launcher's inbound rule and renames it; a second install repairs it.
    for (const auto& rule : rules()) {
        if (rule->applicationName().endsWith("Nimbra") && rule->direction() == 1) {
            // The name is changed as well, so the second install cannot find this rule by its name
            // alone.
            ASSERT_TRUE(rule->setAction(0));
            ASSERT_TRUE(rule->setEnabled(false));
            ASSERT_TRUE(rule->setName("blocked"));
        }
    }
    // The same folder and program, now without the extra slashes, must lead to the same rules. The
    // count stays at two programs times two directions, which is 4.
    ASSERT_TRUE(install("/opt/Veyra", {"helper", "Nimbra"}));
    ASSERT_EQ(rules().size(), 4);
    for (const auto& rule : rules()) {
        EXPECT_EQ(rule->action(), 1) << rule->applicationName().toStdString();
        EXPECT_TRUE(rule->enabled());
        EXPECT_EQ(rule->name(), QString::fromUtf8("云·Veyra"));
    }

    // Another folder: four more; the old ones stay. A path differing in case only is another rule.
    ASSERT_TRUE(install("/srv/Veyra", {"helper", "Nimbra"}));
    EXPECT_EQ(rules().size(), 8);
    ASSERT_TRUE(install("/opt/veyra", {"Nimbra"}));
    // One program adds one rule each way: 8 + 2 = 10.
    EXPECT_EQ(rules().size(), 10);
}

TEST_F(FirewallRulesTest, AnUnavailableStoreChangesNothing) {
    QTemporaryDir dir;
    // A folder cannot be made below a plain file, even by root.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    win::FirewallPolicy::setStorePathForTest(dir.filePath("plain/firewall.json"));
    EXPECT_FALSE(install("/opt/Veyra", {"Nimbra"}));

    // A damaged store is neither read nor overwritten.
    QFile broken(dir.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();
    win::FirewallPolicy::setStorePathForTest(broken.fileName());
    EXPECT_FALSE(install("/opt/Veyra", {"Nimbra"}));
    // The false result alone would not show that the file was left as it was, so its bytes are
    // compared too.
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("{not json"));
}

TEST(InstallRegistryStore, NumbersAndTheOrderValuesWereWrittenIn) {
    TestSupport::TempHome home;
    const QString key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo";
    ASSERT_TRUE(win::writeRegistryString(key, "Zeta", "z"));
    ASSERT_TRUE(win::writeRegistryNumber(key, "Installed", 1));
    ASSERT_TRUE(win::writeRegistryString(key, "Alpha", "a"));
    ASSERT_TRUE(win::writeRegistryString(key, "zeta", "again"));
    // Names match without case: writing zeta replaced the text of Zeta but kept its first spelling
    // and its first place, so three names remain, in the order written and not sorted.
    EXPECT_EQ(win::registryValueNames(key), (QStringList{"Zeta", "Installed", "Alpha"}));
    qint64 number = 0;
    EXPECT_TRUE(win::readRegistryNumber(key, "installed", &number));
    EXPECT_EQ(number, 1);
    QString text;
    EXPECT_FALSE(win::readRegistryString(key, "Installed", &text)) << "a number is not a text";
    EXPECT_FALSE(win::readRegistryNumber(key, "Alpha", &number)) << "a text is not a number";
    EXPECT_TRUE(win::readRegistryString(key, "ZETA", &text));
    EXPECT_EQ(text, "again");
}

TEST(InstallShortcuts, AFolderNameCannotChangeWhatRuns) {
    TestSupport::TempHome home;
    // The folder name holds the characters that mean something in an Exec line: blank, quote,
    // percent, dollar, backquote and backslash.
    const QString dir = home.path() + "/a b \"q\" 100% $HOME `x` \\z";
    const QString target = dir + "/Nimbra";
    const QString path = home.path() + "/entry.desktop";
    ASSERT_TRUE(win::shell::writeShortcut(path, "Veyra", target, dir, target));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // One quoted argument: inner quote, dollar, backquote and backslash escaped, the percent doubled,
    // then the string's own backslash escape applied.
    const QString exec =
        "Exec=\"" + home.path() + "/a b \\\\\"q\\\\\" 100%% \\\\$HOME \\\\`x\\\\` \\\\\\\\z/Nimbra\"";
    // The backslash before z shows both steps: quoting makes it two, the string escape doubles
    // each, and four stand in the file. An inner quote ends up behind two backslashes.
    EXPECT_TRUE(lines.contains(exec)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Type=Application"));
    // TryExec and Path are plain strings and not command lines, so just the backslash is doubled;
    // quotes, dollar and percent stay as they are.
    EXPECT_TRUE(lines.contains("TryExec=" + QString(target).replace("\\", "\\\\")));
    EXPECT_TRUE(lines.contains("Path=" + QString(dir).replace("\\", "\\\\")));
    EXPECT_EQ(win::shell::shortcutTarget(path), target);
}

TEST(InstallShortcuts, ProgramFilesFolder) {
    TestSupport::TempHome home;
    const QByteArray saved = qgetenv("ProgramW6432");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to put back the right state.
    const bool wasSet = qEnvironmentVariableIsSet("ProgramW6432");
    qunsetenv("ProgramW6432");
    EXPECT_EQ(win::shell::expandEnvironmentStrings("%ProgramW6432%"), QDir::homePath() + "/.local/opt");
    qputenv("ProgramW6432", "/srv/programs");
    // A name that is not set keeps its percent signs, while the known one beside it is replaced.
    EXPECT_EQ(win::shell::expandEnvironmentStrings("%ProgramW6432%/x %NO_SUCH_NAME_72%"),
              "/srv/programs/x %NO_SUCH_NAME_72%");
    if (wasSet) {
        qputenv("ProgramW6432", saved);
    } else {
        qunsetenv("ProgramW6432");
    }
}

}  // namespace
