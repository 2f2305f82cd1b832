/*
 * Loads a font file into Qt's font database and builds a font from the first family found in it.
 * If any loading step fails, the fallback families are used instead. The setters only store their
 * values, so they must be called before font() or apply(), and the application object must exist
 * by then.
 */
#include "font/FontSetter.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

#include "Logging/Logging.h"

namespace FontSetter {

FontSetter::FontSetter(QObject* parent) : QObject(parent) {}

FontSetter& FontSetter::setFamilies(const QStringList& list) {
    families = list;
    return *this;
}

FontSetter& FontSetter::setFontFile(const QString& path) {
    fontFile = path;
    return *this;
}

QFont FontSetter::font() {
    QFont result;
    // Every failure is logged and gives an empty name, the single sign the code below tests.
    auto loadFamily = [this]() -> QString {
        if (fontFile.isEmpty()) {
            LOG_ERROR("Font file path is empty.");
            return QString();
        }
        QFile file(fontFile);
        if (!file.open(QIODevice::ReadOnly)) {
            LOG_ERROR("Font file open failed:{}", file.errorString());
            return QString();
        }
        // Each call of font() reads and registers the file again. Qt answers -1 when it cannot use
        // the data.
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        if (id == -1) {
            LOG_ERROR("Add application font from Data failed.");
            return QString();
        }
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        if (loaded.isEmpty()) {
            LOG_ERROR("Application font families is empty, font id: {}, font rc file path: {}.", id,
                      fontFile);
            return QString();
        }
        return loaded.first();
    };
    const QString family = loadFamily();
    if (family.isEmpty()) {
        result.setFamilies(families);
        LOG_INFO("Set default font to application.");
    } else {
        result.setFamily(family);
    }
    result.setStyleStrategy(QFont::PreferDefault);
    // Without hinting, glyph outlines are not shifted to fit the pixel grid.
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

void FontSetter::apply() {
    QApplication::setFont(font());
}

}  // namespace FontSetter
