#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "InstallRegistry.h"
#include "InstallerConfig.h"
#include "Tool/LanguageOperator.h"

// The installer's facts for one run: the configuration and the numbers of the block appended to
// its own file, the chosen install folder, the language state and the registry helper.
class DataCenter : public QObject {
    Q_OBJECT
public:
    // Reads the block of the file win::moduleFileName() names.
    DataCenter();
    ~DataCenter() override;

    // The one of the process, made on first use (before the Qt application exists).
    static DataCenter* instance();
    // Tests read the block again after pointing the module file at another image.
    void reloadForTest();

    InstallerConfig config() const { return configRecord; }
    QString installPath() const { return installDir; }
    void setInstallPath(const QString& path) { installDir = path; }
    qint64 needSpace() const { return needBytes; }
    qint64 archiveSize() const { return archiveBytes; }
    qint64 compressDataPos() const { return archivePos; }

    QString productName() const { return configRecord.ProductName; }
    QString localizedProductName() const;
    QString currentLanguage() const { return language.currentLanguage(); }
    LanguageOperator& languageOperator() { return language; }
    const LanguageOperator& languageOperator() const { return language; }
    InstallRegistry& installRegistry() { return *registry; }
    bool isPreview() const { return configRecord.Preview; }
    // Why nothing can be installed from the file (its block missing or cut, its configuration not
    // deciphered or parsed); empty for a sound image.
    QString imageProblem() const { return problem; }
    // What the player is told about such a file.
    static QString damagedImageNotice();
    // True for every environment name but "testing", "sandbox", "pre" and "prod".
    bool isOsEnvironment() const;

private:
    void ReadConfig();

    QString installDir;
    InstallerConfig configRecord;
    qint64 needBytes = 0;
    qint64 archiveBytes = 0;
    qint64 archivePos = 0;
    QString problem;
    LanguageOperator language;
    std::unique_ptr<InstallRegistry> registry;
};
