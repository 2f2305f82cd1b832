#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <memory>

// The firewall's rule store: rules with the eight properties a program rule carries, kept in a JSON
// file beside the registry store. A rule taken from the store writes every change through at once;
// a created rule stays detached until it is added.
namespace win {

class FirewallPolicy;

class FirewallRule {
public:
    static constexpr int kProtocolAny = 256;
    static constexpr int kActionBlock = 0;
    static constexpr int kActionAllow = 1;
    static constexpr int kProfilesAll = 7;
    static constexpr int kDirectionIn = 1;
    static constexpr int kDirectionOut = 2;

    QString applicationName() const;
    QString name() const;
    QString description() const;
    bool enabled() const;
    int protocol() const;
    int action() const;
    int profiles() const;
    int direction() const;

    // False when the store cannot take the change.
    bool setApplicationName(const QString& value);
    bool setName(const QString& value);
    bool setDescription(const QString& value);
    bool setEnabled(bool value);
    bool setProtocol(int value);
    bool setAction(int value);
    bool setProfiles(int value);
    bool setDirection(int value);

private:
    friend class FirewallPolicy;
    bool put(const QString& property, const QJsonValue& value);

    QJsonObject fields;
    FirewallPolicy* owner = nullptr;
    int index = -1;
};

class FirewallPolicy {
public:
    // Null when the store cannot be read or written (the service is "unavailable").
    static std::unique_ptr<FirewallPolicy> open();
    ~FirewallPolicy();

    // The rules in the order they were added.
    QVector<std::shared_ptr<FirewallRule>> rules();
    static std::shared_ptr<FirewallRule> createRule();
    // Appends a detached rule; false when the store cannot be written.
    bool add(const std::shared_ptr<FirewallRule>& rule);

    static QString storePath();
    // Tests point the store at another file; an empty path returns to the one beside the registry.
    static void setStorePathForTest(const QString& path);

private:
    friend class FirewallRule;
    FirewallPolicy() = default;
    bool save();

    QVector<QJsonObject> stored;
    QVector<std::shared_ptr<FirewallRule>> handed;
};

}  // namespace win
