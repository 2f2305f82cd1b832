/*
 * Collects a font file and fallback families through chained setters, then builds a QFont from
 * them on each call of font. apply sets that font for the whole application, so the application
 * object must exist first.
 */
#include "Tool/FontSetter.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace FontSetter {

FontSetter::FontSetter(QObject* parent) : QObject(parent) {}

FontSetter& FontSetter::setFontFile(const QString& path) {
    fontFile = path;
    return *this;
}

FontSetter& FontSetter::setFamilies(const QStringList& names) {
    families = names;
    return *this;
}

QFont FontSetter::font() const {
    QFont font;
    bool loaded = false;
    QFile file(fontFile);
    if (!fontFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // An id of -1 means Qt rejected the data. That, an unreadable file and a font without
        // families all lead to the fallback list.
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        const QStringList loadedFamilies = id == -1 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!loadedFamilies.isEmpty()) {
            font.setFamily(loadedFamilies.first());
            loaded = true;
        }
    }
    if (!loaded) {
        font.setFamilies(families);
    }
    font.setStyleStrategy(QFont::PreferDefault);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void FontSetter::apply() const {
    QApplication::setFont(font());
}

}  // namespace FontSetter
