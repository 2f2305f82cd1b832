#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace win {
class FirewallPolicy;
}

// Keeps one inbound and one outbound allow rule for every program of an installation: existing
// rules for the same path and direction are brought to the wanted settings, missing ones added.
class FirewallManager {
public:
    FirewallManager();
    ~FirewallManager();

    QString installDir;
    QStringList programs;
    QString ruleName;
    QString description;

    // False when the rule store is unavailable; then nothing is changed.
    bool addRules();

private:
    struct Entry {
        bool present = false;
        QString ruleName;
    };
    void buildRuleMaps();
    bool openRules();
    void updateExistingRules();
    void addMissingRules();
    void createRule(const QString& path, int direction);

    std::unique_ptr<win::FirewallPolicy> policy;
    QMap<QString, Entry> inbound;
    QMap<QString, Entry> outbound;
};
