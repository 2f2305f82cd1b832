/*
 * Collects the values in the [secrets] section of the deployment file and searches the files of
 * the source folders for each of them.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include "Config/Deployment.h"

namespace {

// Keys built into the client live in the deployment file and nowhere else in the sources.
TEST(DeploymentSecrets, KeyValuesAppearOnlyInTheDeploymentFile) {
    const QString root = QStringLiteral(NIMBRA_SOURCE_DIR);
    const Deployment shipped = Deployment::load(root + "/deployment/deployment.ini");
    ASSERT_TRUE(shipped.isLoaded());
    QStringList secrets;
    QFile ini(root + "/deployment/deployment.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    bool inSecrets = false;
    for (const QByteArray& raw : ini.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            inSecrets = line == "[secrets]";
        } else if (inSecrets && line.contains('=')) {
            // Cuts at the first '=' only, so a value that itself ends in "==" is kept whole.
            secrets << line.mid(line.indexOf('=') + 1).trimmed();
        }
    }
    // With no values to look for, the scan below would pass without checking anything.
    ASSERT_FALSE(secrets.isEmpty());

    int scanned = 0;
    for (const char* folder : {"src", "platform", "tools", "tests", "rtc_apps", "proto", "scripts", "cmake", "bench"}) {
        QDirIterator it(root + "/" + folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray content = f.readAll();
            ++scanned;
            for (const QString& secret : secrets) {
                EXPECT_FALSE(content.contains(secret.toUtf8())) << "a key value is written in " << f.fileName().toStdString();
            }
        }
    }
    // A folder that does not exist simply yields no files, so a wrong root would otherwise go
    // unnoticed.
    EXPECT_GT(scanned, 0);
}

}  // namespace
