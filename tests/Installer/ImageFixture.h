#pragma once

#include <QByteArray>
#include <QString>

namespace InstallerTest {

// The parts of an installer image, laid out as the packer lays them: program, 8 zero bytes,
// archive, 8 zero bytes, block (marker, need space, archive size, archive position, text length,
// text), 8 zero bytes.
struct Image {
    QByteArray program = QByteArray(4096, 'P');
    QByteArray archive = QByteArray(2048, 'A');
    qint64 needSpace = 123456;
    QString json = QStringLiteral("{\"ProductName\":\"Demo\",\"AppId\":\"42\",\"SupportLanguage\":[\"zh-cn\",\"en-us\"],"
                                  "\"DefaultLanguage\":\"en-us\",\"RequestKey\":\"hush-0001\"}");
    // Zero: the configuration key of the build.
    quint64 key = 0;

    qint64 archivePos() const { return program.size() + 8; }
    qint64 blockPos() const { return archivePos() + archive.size() + 8; }
    QByteArray configText() const;
    QByteArray bytes() const;
    // Writes bytes() (or the given bytes) to a file in dir and returns its path.
    QString write(const QString& dir, const QByteArray& bytes = QByteArray()) const;
};

QByteArray int64(qint64 value);

}  // namespace InstallerTest
