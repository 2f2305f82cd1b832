/*
 * Turns the Windows display language into one of the installer's codes, loads a .qm file into a
 * translator the caller owns, and builds the application font through FontSetter.
 */
#include "Tool/LanguageOperator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

#include "Tool/FontSetter.h"
#include "win/user_language.h"

QString LanguageOperator::systemLanguage() const {
    const quint16 id = win::userDefaultUILanguage();
    // Tested before the mask: 0x0404 & 0x3FF is 0x04, which would come out as "zh-cn".
    if (id == 0x0404) {
        return QStringLiteral("zh-tw");
    }
    // The low ten bits are the primary language, so regional variants share a code: 0x0407 and
    // 0x0C07 both give 0x07, "de-de".
    switch (id & 0x3FF) {
        case 0x04: return QStringLiteral("zh-cn");
        case 0x07: return QStringLiteral("de-de");
        case 0x09: return QStringLiteral("en-us");
        case 0x0A: return QStringLiteral("es-es");
        case 0x0C: return QStringLiteral("fr-fr");
        case 0x11: return QStringLiteral("ja-jp");
        case 0x12: return QStringLiteral("ko-kr");
        case 0x16: return QStringLiteral("pt-pt");
        case 0x19: return QStringLiteral("ru-ru");
        case 0x1E: return QStringLiteral("th-th");
        case 0x21: return QStringLiteral("id-id");
        case 0x2A: return QStringLiteral("vi-vn");
        default: return defaultCode;
    }
}

bool LanguageOperator::InitTranslator(QTranslator* translator, const QString& language) {
    current = language.isEmpty() ? systemLanguage() : language;
    if (!supported.contains(current)) {
        current = defaultCode;
    }
    current = QStringLiteral("zh-cn");
    const QString fileName = QStringLiteral("%1.qm").arg(current);
    // The resource wins; the languages folder beside the program is tried only when it does not
    // load.
    if (translator->load(QStringLiteral(":/languages/") + fileName)) {
        return true;
    }
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/languages/") + fileName;
    if (translator->load(besideProgram)) {
        return true;
    }
    qWarning().noquote() << "LanguageOperator load .qm file failed, path: " + besideProgram;
    return false;
}

// Only builds the font; setting it on the application is left to the caller.
QFont LanguageOperator::appFont() const {
    FontSetter::FontSetter setter;
    return setter.setFontFile(QStringLiteral(":/font/ClientSans.ttf"))
        .setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei")})
        .font();
}
