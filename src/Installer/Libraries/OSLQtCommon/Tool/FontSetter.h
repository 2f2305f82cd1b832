#pragma once

#include <QFont>
#include <QObject>
#include <QStringList>

namespace FontSetter {

// Makes the application font from a font file, with fallback families when it does not load.
class FontSetter : public QObject {
    Q_OBJECT
public:
    explicit FontSetter(QObject* parent = nullptr);

    FontSetter& setFontFile(const QString& path);
    FontSetter& setFamilies(const QStringList& names);
    QFont font() const;
    void apply() const;

private:
    QStringList families;
    QString fontFile;
};

}  // namespace FontSetter
