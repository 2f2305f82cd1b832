/*
 * Fills the product configuration from JSON, plain or enciphered, and keeps a reduced copy of that
 * JSON for run time. loadEncrypted deciphers and hands over to parseJson, which sets the fields
 * and raises IsLoaded as its last step. encryptedRuntimeConfig goes the other way, with the same
 * key, from the reduced copy. The debug operator prints a chosen set of fields for the log.
 */
#include "InstallerConfig.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include "SimpleCrypt.h"
#include "installer_keys.h"

void InstallerConfig::loadEncrypted(const QString& cipherText) {
    SimpleCrypt crypt(InstallerKeys::kConfigKey);
    // There is no separate report of a failed decipherment: text that is not valid JSON shows up
    // as IsLoaded being false.
    parseJson(crypt.decryptToString(cipherText).toUtf8());
}

void InstallerConfig::parseJson(const QByteArray& json) {
    // Cleared first, so a failed second parse leaves the old fields in place but no longer marked
    // as loaded. Empty input is a parse error too.
    IsLoaded = false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    QVariantMap map = document.object().toVariantMap();
    // A key absent from the JSON gives an empty text. After a successful parse even
    // DefaultLanguage is empty if the JSON does not name it; its initial zh-cn lasts only until
    // then. The lambda refers to map itself, so calls must come before keys are removed below.
    const auto text = [&map](const char* key) { return map.value(QLatin1String(key)).toString(); };

    ProductName = text("ProductName");
    InstallerPath = text("InstallerPath");
    SrcPath = text("SrcPath");
    OutputPath = text("OutputPath");
    OutputFileName = text("OutputFileName");
    InstallerSingleId = text("InstallerSingleId");
    InstallAppendPath = text("InstallAppendPath");
    LauncherExeName = text("LauncherExeName");
    AppSingleId = text("AppSingleId");
    Publisher = text("Publisher");
    WebSiteUrl = text("WebSiteUrl");
    ProtocolUrl = text("ProtocolUrl");
    PrivacyUrl = text("PrivacyUrl");
    ChildrenUrl = text("ChildrenUrl");
    Version = text("Version");
    EnvValue = text("EnvValue");
    RequestKey = text("RequestKey");
    ReportUrl = text("ReportUrl");
    ReportAppId = text("ReportAppId");
    ReportAppName = text("ReportAppName");
    KibanaUrl = text("KibanaUrl");
    AppId = text("AppId");
    GameKey = text("GameKey");
    CPS = text("CPS");
    Channel = text("Channel");
    SubChannel = text("SubChannel");
    ClusterLabel = text("ClusterLabel");
    BuildSha = text("BuildSha");
    DefaultLanguage = text("DefaultLanguage");
    Copyright = text("Copyright");
    ExeCopyright = text("ExeCopyright");
    CompanyName = text("CompanyName");
    AppDataName = text("AppDataName");

    Preview = map.value(QStringLiteral("Preview")).toBool();

    // Emptied so that names from an earlier parse do not mix with the new ones. If I18nName is
    // missing or not an object, the map stays empty.
    I18nNameMap.clear();
    const QVariant names = map.value(QStringLiteral("I18nName"));
    if (names.type() == QVariant::Map) {
        const QVariantMap entries = names.toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            I18nNameMap.insert(it.key(), it.value().toString());
        }
    }
    // A JSON array becomes the list, and a single string becomes a list of one. A missing key
    // gives an empty list in place of the initial one.
    SupportLanguage = map.value(QStringLiteral("SupportLanguage")).toStringList();
    AdditionFirewallRules = map.value(QStringLiteral("AdditionFirewallRules")).toStringList();

    // The four build-time paths are dropped from the run-time copy only; their fields above keep
    // the values.
    for (const char* buildKey : {"InstallerPath", "SrcPath", "OutputPath", "OutputFileName"}) {
        map.remove(QLatin1String(buildKey));
    }
    // Made from the map and not from the fields, so keys this struct does not know are carried
    // along. RequestKey is in it as well, which makes this text as secret as that field.
    RuntimeConfigJson = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    IsLoaded = true;
}

// Uses the key of loadEncrypted, so that method can read the result back; the four build-time
// paths are then empty. Before a successful parse, RuntimeConfigJson is empty.
QString InstallerConfig::encryptedRuntimeConfig() const {
    SimpleCrypt crypt(InstallerKeys::kConfigKey);
    return crypt.encryptToString(RuntimeConfigJson);
}

QDebug operator<<(QDebug debug, const InstallerConfig& c) {
    // Restores the caller's stream settings on return, so nospace() does not leak into what is
    // printed next. RequestKey, GameKey and RuntimeConfigJson, which can hold both, are not
    // printed; keep it so when adding fields.
    QDebugStateSaver saver(debug);
    debug.nospace() << " I18nNameMap=" << c.I18nNameMap << " ProductName=" << c.ProductName
                    << " InstallerSingleId=" << c.InstallerSingleId << " InstallAppendPath=" << c.InstallAppendPath
                    << " LauncherExeName=" << c.LauncherExeName << " AppSingleId=" << c.AppSingleId
                    << " Publisher=" << c.Publisher << " WebSiteUrl=" << c.WebSiteUrl
                    << " ProtocolUrl=" << c.ProtocolUrl << " PrivacyUrl=" << c.PrivacyUrl
                    << " ChildrenUrl=" << c.ChildrenUrl << " Version=" << c.Version << " EnvValue=" << c.EnvValue
                    << " Preview=" << (c.Preview ? "true" : "false") << " AppId=" << c.AppId << " CPS=" << c.CPS
                    << " Channel=" << c.Channel << " SubChannel=" << c.SubChannel
                    << " ClusterLabel=" << c.ClusterLabel << " BuildSha=" << c.BuildSha
                    << " SupportLanguage=" << c.SupportLanguage << " DefaultLanguage=" << c.DefaultLanguage
                    << " Copyright=" << c.Copyright << " ExeCopyRight=" << c.ExeCopyright
                    << " CompanyName=" << c.CompanyName << " AppDataName=" << c.AppDataName
                    << " AdditionFirewallRules=" << c.AdditionFirewallRules;
    return debug;
}
