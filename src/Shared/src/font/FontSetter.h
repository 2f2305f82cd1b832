#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

namespace FontSetter {

// Makes the application font from a font file, normally a resource, with fallback families for
// when the file cannot be used.
class FontSetter : public QObject {
    Q_OBJECT
public:
    explicit FontSetter(QObject* parent = nullptr);

    FontSetter& setFamilies(const QStringList& list);
    FontSetter& setFontFile(const QString& path);

    QFont font();
    void apply();

private:
    QStringList families;
    QString fontFile;
};

}  // namespace FontSetter
