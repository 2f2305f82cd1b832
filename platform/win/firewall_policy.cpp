/*
 * Keeps firewall rules as JSON objects in memory and mirrors them to one file, which is rewritten
 * whole on each change. open() loads the file and proves it writable; rules() then hands out rule
 * objects tied to the policy by a back pointer and an index, and their setters go through put()
 * into the stored list and on to save(). Rules without an owner change only their own fields.
 */
#include "win/firewall_policy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include "win/registry.h"

namespace win {

namespace {

// Guards the test path alone; a policy's rule list has no lock of its own.
QMutex& pathMutex() {
    static QMutex mutex;
    return mutex;
}

QString& pathForTest() {
    static QString path;
    return path;
}

}  // namespace

QString FirewallRule::applicationName() const {
    // As in the other getters, a property missing from the JSON reads as a default: an empty text,
    // false or 0.
    return fields.value(QStringLiteral("ApplicationName")).toString();
}
QString FirewallRule::name() const {
    return fields.value(QStringLiteral("Name")).toString();
}
QString FirewallRule::description() const {
    return fields.value(QStringLiteral("Description")).toString();
}
bool FirewallRule::enabled() const {
    return fields.value(QStringLiteral("Enabled")).toBool();
}
int FirewallRule::protocol() const {
    return fields.value(QStringLiteral("Protocol")).toInt();
}
int FirewallRule::action() const {
    return fields.value(QStringLiteral("Action")).toInt();
}
int FirewallRule::profiles() const {
    return fields.value(QStringLiteral("Profiles")).toInt();
}
int FirewallRule::direction() const {
    return fields.value(QStringLiteral("Direction")).toInt();
}

bool FirewallRule::setApplicationName(const QString& v) {
    return put(QStringLiteral("ApplicationName"), v);
}
bool FirewallRule::setName(const QString& v) {
    return put(QStringLiteral("Name"), v);
}
bool FirewallRule::setDescription(const QString& v) {
    return put(QStringLiteral("Description"), v);
}
bool FirewallRule::setEnabled(bool v) {
    return put(QStringLiteral("Enabled"), v);
}
bool FirewallRule::setProtocol(int v) {
    return put(QStringLiteral("Protocol"), v);
}
bool FirewallRule::setAction(int v) {
    return put(QStringLiteral("Action"), v);
}
bool FirewallRule::setProfiles(int v) {
    return put(QStringLiteral("Profiles"), v);
}
bool FirewallRule::setDirection(int v) {
    return put(QStringLiteral("Direction"), v);
}

bool FirewallRule::put(const QString& property, const QJsonValue& value) {
    fields.insert(property, value);
    // A detached rule has no store to write to, so the change succeeds at once. This covers
    // created rules and those whose policy is gone or has called rules() again.
    if (owner == nullptr) {
        return true;
    }
    // The index stays valid because the stored list only grows at its end; the one removal, in
    // add(), takes back the entry just appended.
    owner->stored[index] = fields;
    return owner->save();
}

QString FirewallPolicy::storePath() {
    QMutexLocker lock(&pathMutex());
    if (!pathForTest().isEmpty()) {
        return pathForTest();
    }
    return QFileInfo(registryFilePath()).absolutePath() + QStringLiteral("/firewall.json");
}

void FirewallPolicy::setStorePathForTest(const QString& path) {
    QMutexLocker lock(&pathMutex());
    pathForTest() = path;
}

std::unique_ptr<FirewallPolicy> FirewallPolicy::open() {
    const QString path = storePath();
    std::unique_ptr<FirewallPolicy> policy(new FirewallPolicy);
    QFile file(path);
    // A missing file is not an error: the list stays empty and the save below creates the file
    // with an empty array.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical("Firewall store %s cannot be read: %s", qUtf8Printable(path),
                      qUtf8Printable(file.errorString()));
            return nullptr;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            qCritical("Firewall store %s is malformed.", qUtf8Printable(path));
            return nullptr;
        }
        for (const QJsonValue& rule : document.array()) {
            policy->stored.append(rule.toObject());
        }
    }
    // Writable now, so that a later change does not find it refused half way.
    if (!policy->save()) {
        return nullptr;
    }
    return policy;
}

FirewallPolicy::~FirewallPolicy() {
    // Callers may hold shared pointers that outlive the policy. Clearing the owner detaches those
    // rules, so a later setter does not follow a dangling pointer.
    for (const auto& rule : handed) {
        rule->owner = nullptr;
    }
}

QVector<std::shared_ptr<FirewallRule>> FirewallPolicy::rules() {
    // Rules from an earlier call are detached first, so only the latest set writes through. A
    // caller that keeps an older rule can still read it, but its changes no longer reach the
    // store.
    for (const auto& rule : handed) {
        rule->owner = nullptr;
    }
    handed.clear();
    for (int i = 0; i < stored.size(); ++i) {
        auto rule = std::make_shared<FirewallRule>();
        rule->fields = stored[i];
        rule->owner = this;
        rule->index = i;
        handed.append(rule);
    }
    return handed;
}

std::shared_ptr<FirewallRule> FirewallPolicy::createRule() {
    return std::make_shared<FirewallRule>();
}

bool FirewallPolicy::add(const std::shared_ptr<FirewallRule>& rule) {
    // A rule that still has an owner is already in a store, so adding it again is refused.
    if (!rule || rule->owner != nullptr) {
        return false;
    }
    // Only the fields are copied and the passed rule stays detached. To change the stored entry
    // later, fetch it through rules().
    stored.append(rule->fields);
    if (!save()) {
        // Takes the entry back so that memory matches the file, which still lacks the rule.
        stored.removeLast();
        return false;
    }
    return true;
}

bool FirewallPolicy::save() {
    const QString path = storePath();
    // The folder may not exist on first use. A failure here shows up when the file is opened
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonArray array;
    for (const QJsonObject& rule : stored) {
        array.append(rule);
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed write
    // leaves the previous rules intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        qCritical("Firewall store %s cannot be written: %s", qUtf8Printable(path),
                  qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace win
