#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class QDebug;

// The installer's product facts, read from the enciphered JSON of the block appended to its file.
struct InstallerConfig {
    QMap<QString, QString> I18nNameMap;
    QString ProductName;
    QString InstallerPath;
    QString SrcPath;
    QString OutputPath;
    QString OutputFileName;
    QString InstallerSingleId;
    QString InstallAppendPath;
    QString LauncherExeName;
    QString AppSingleId;
    QString Publisher;
    QString WebSiteUrl;
    QString ProtocolUrl;
    QString PrivacyUrl;
    QString ChildrenUrl;
    QString Version;
    QString EnvValue;
    bool Preview = false;
    QString RequestKey;  // secret: never logged
    QString ReportUrl;
    QString ReportAppId;
    QString ReportAppName;
    QString KibanaUrl;
    QString AppId;
    QString GameKey;
    QString RegisterCps;
    QString CPS;
    QString Channel;
    QString SubChannel;
    QString ClusterLabel;
    bool IsLoaded = false;
    QString RuntimeConfigJson;
    QString BuildSha;
    QStringList SupportLanguage{QStringLiteral("zh-cn")};
    QString DefaultLanguage = QStringLiteral("zh-cn");
    QString Copyright;
    QString ExeCopyright;
    QString CompanyName;
    QString AppDataName;
    QStringList AdditionFirewallRules;
    int Env = 0;
    bool DebugMode = false;

    // Deciphers the block's Base64 text with the configuration key and parses it.
    void loadEncrypted(const QString& cipherText);
    // On malformed JSON every field keeps its value and IsLoaded is false.
    void parseJson(const QByteArray& json);
    // RuntimeConfigJson enciphered under the configuration key, as Base64 text.
    QString encryptedRuntimeConfig() const;
};

QDebug operator<<(QDebug debug, const InstallerConfig& config);
