#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "Business/ViewDataController/GameWindowDataController.h"
#include "Config/TextCenter.h"
#include "TempHome.h"

namespace {

struct Found {
    QStringList keys;    // "key" of every lookup with the key written at the call
    QStringList strays;  // "file:line: call" of every lookup whose key cannot be read off the call
};

// The lookups of one source text. The start-failure keys come from their own function and are walked
// apart; the definition of the lookup itself is no lookup.
void scan(const QString& text, const QString& file, Found* found) {
    static const QRegularExpression call(QStringLiteral(R"((?<![\w:.>])uiText\(\s*)"));
    static const QRegularExpression literal(
        QStringLiteral(R"re(^(?:QStringLiteral\(\s*"([a-z0-9_]+)"\s*\)|"([a-z0-9_]+)")\s*\))re"));
    auto it = call.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QStringRef rest = text.midRef(match.capturedEnd());
        const QRegularExpressionMatch key = literal.match(rest.toString().left(200));
        if (key.hasMatch()) {
            found->keys << (key.captured(1).isEmpty() ? key.captured(2) : key.captured(1));
            continue;
        }
        if (rest.startsWith(QLatin1String("const QString& key)")) ||
            rest.startsWith(QLatin1String("startFailureTextKey("))) {
            continue;
        }
        const int line = text.leftRef(match.capturedStart()).count(QLatin1Char('\n')) + 1;
        found->strays << QStringLiteral("%1:%2: uiText(%3").arg(file).arg(line).arg(rest.left(40).toString());
    }
    // The table is read through the one lookup only: nothing else asks the application for it.
    const bool owner = file.endsWith(QLatin1String("/Config/TextCenter.cpp")) ||
                       file.endsWith(QLatin1String("/NimbraApp.cpp")) ||
                       file.endsWith(QLatin1String("/NimbraApp.h"));
    if (!owner && text.contains(QLatin1String("textCenter()"))) {
        found->strays << file + QStringLiteral(": the text centre read past uiText");
    }
}

Found scanSources() {
    Found found;
    for (const char* folder : {"/src/Nimbra/src", "/src/Shared/src"}) {
        QDirIterator files(QStringLiteral(NIMBRA_SOURCE_DIR) + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                scan(QString::fromUtf8(file.readAll()), file.fileName(), &found);
            }
        }
    }
    found.keys.removeDuplicates();
    return found;
}

// The key itself or an empty text means the built-in table has none.
QStringList withoutBuiltInText(const QStringList& keys) {
    TestSupport::TempHome home;  // no downloaded table: only the built-in one answers
    TextCenter texts;
    texts.load();
    QStringList missing;
    for (const QString& key : keys) {
        const QString text = texts.text(key);
        if (text.isEmpty() || text == key) {
            missing << key;
        }
    }
    return missing;
}

TEST(TextKeysScan, ReadsTheKeysWrittenAtTheCallAndReportsEveryOtherLookup) {
    const struct {
        const char* source;
        QStringList keys;
        int strays;
    } table[] = {
        {R"(a(uiText("plain_key"));)", {"plain_key"}, 0},
        {"b(uiText(\n    QStringLiteral(\"wrapped_key\")), uiText(\"second\"));",
         {"wrapped_key", "second"},
         0},
        {R"(const QString key = "k"; c(uiText(key));)", {}, 1},
        {R"(d(uiText(valid ? "a" : "b"));)", {}, 1},
        {R"(e(uiText(QStringLiteral("nq_%1").arg(code)));)", {}, 1},
        {R"(QString uiText(const QString& key) { return key; })", {}, 0},
        {R"(f(uiText(startFailureTextKey(code)));)", {}, 0},
        {R"(g(other::uiText("not_ours"), label.uiText("nor_this"));)", {}, 0},
        {R"(TextCenter* t = app->textCenter(); h(t->text("bypass"));)", {}, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.source);
        Found found;
        scan(QString::fromUtf8(row.source), QStringLiteral("x.cpp"), &found);
        EXPECT_EQ(found.keys, row.keys);
        EXPECT_EQ(found.strays.size(), row.strays) << found.strays.join('\n').toStdString();
    }
}

TEST(TextKeys, EveryKeyTheSourcesLookUpHasABuiltInText) {
    const Found found = scanSources();
    EXPECT_TRUE(found.strays.isEmpty()) << "lookups whose key is not written at the call:\n"
                                        << found.strays.join('\n').toStdString();
    // A scan that finds next to nothing has lost its way, not proven the table complete.
    ASSERT_GT(found.keys.size(), 60) << found.keys.join(' ').toStdString();
    for (const char* key : {"content_game_smooth_prior_tips", "pc_show_cursor_guide_tips",
                            "notice_bad_network", "pc_game_window_resolution_changed_tips"}) {
        EXPECT_TRUE(found.keys.contains(QLatin1String(key))) << key;
    }
    const QStringList missing = withoutBuiltInText(found.keys);
    EXPECT_TRUE(missing.isEmpty()) << "keys without a built-in text:\n" << missing.join('\n').toStdString();
}

TEST(TextKeys, EveryStartFailureCodeHasABuiltInText) {
    QStringList keys;
    for (int code = -70000; code <= 70000; ++code) {
        const QString key = GameWindowDataController::startFailureTextKey(code);
        if (!key.isEmpty()) {
            keys << key;
        }
    }
    EXPECT_EQ(keys,
              (QStringList{"nq_error_code_1027_msg", "nq_error_code_1026_msg", "nq_error_code_1025_msg"}));
    const QStringList missing = withoutBuiltInText(keys);
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

}  // namespace
