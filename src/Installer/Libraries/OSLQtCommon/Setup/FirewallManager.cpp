/*
 * Makes sure that each listed program has an enabled allow rule for inbound and for outbound
 * traffic. addRules first builds one map per direction, keyed by full program path, then opens the
 * policy, corrects the rules that already exist and marks their entries as present, and finally
 * creates rules for the unmarked entries. The order matters: the last step relies on the marks of
 * the one before, and both need the opened policy.
 */
#include "Setup/FirewallManager.h"

#include "win/firewall_policy.h"

using win::FirewallRule;

FirewallManager::FirewallManager() = default;

FirewallManager::~FirewallManager() = default;

bool FirewallManager::addRules() {
    buildRuleMaps();
    if (!openRules()) {
        return false;
    }
    updateExistingRules();
    addMissingRules();
    return true;
}

void FirewallManager::buildRuleMaps() {
    // Clearing drops the present marks of an earlier run, so addRules can be called again.
    inbound.clear();
    outbound.clear();
    // Native form here: "/" between folder and program, exactly one.
    QString dir = installDir;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (dir.endsWith(QLatin1Char('/'))) {
        dir.chop(1);
    }
    for (QString program : programs) {
        program.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (program.startsWith(QLatin1Char('/'))) {
            program.remove(0, 1);
        }
        // Folder "C:\App\" and program "\bin\a.exe" give "C:/App/bin/a.exe". The two-argument arg
        // fills both places in one pass, so a folder name that contains "%2" is left as it is.
        const QString path = QStringLiteral("%1/%2").arg(dir, program);
        if (!inbound.contains(path)) {
            inbound.insert(path, {false, ruleName});
        }
        if (!outbound.contains(path)) {
            outbound.insert(path, {false, ruleName});
        }
    }
}

bool FirewallManager::openRules() {
    policy = win::FirewallPolicy::open();
    return policy != nullptr;
}

void FirewallManager::updateExistingRules() {
    for (const auto& rule : policy->rules()) {
        const QString application = rule->applicationName();
        if (application.isEmpty()) {
            continue;
        }
        QMap<QString, Entry>& map = rule->direction() == FirewallRule::kDirectionIn ? inbound : outbound;
        // The path must match a key exactly, including case and separators; rules of other
        // programs are left alone.
        auto found = map.find(application);
        if (found == map.end()) {
            continue;
        }
        // Here and below a property is written only when it differs, so a rule that is already
        // right is not modified.
        if (rule->name() != found->ruleName) {
            rule->setName(found->ruleName);
        }
        if (!rule->enabled()) {
            rule->setEnabled(true);
        }
        if (rule->protocol() != FirewallRule::kProtocolAny) {
            rule->setProtocol(FirewallRule::kProtocolAny);
        }
        if (rule->action() != FirewallRule::kActionAllow) {
            rule->setAction(FirewallRule::kActionAllow);
        }
        if (rule->profiles() != FirewallRule::kProfilesAll) {
            rule->setProfiles(FirewallRule::kProfilesAll);
        }
        if (rule->description() != description) {
            rule->setDescription(description);
        }
        // Several rules for one program are all corrected, and any one of them is enough to keep
        // addMissingRules from creating another.
        found->present = true;
    }
}

// The directions are checked separately, so a program that has only an inbound rule still gets an
// outbound one.
void FirewallManager::addMissingRules() {
    for (auto it = inbound.cbegin(); it != inbound.cend(); ++it) {
        if (!it->present) {
            createRule(it.key(), FirewallRule::kDirectionIn);
        }
    }
    for (auto it = outbound.cbegin(); it != outbound.cend(); ++it) {
        if (!it->present) {
            createRule(it.key(), FirewallRule::kDirectionOut);
        }
    }
}

// Sets the same values that updateExistingRules enforces, so a later run finds nothing to correct;
// a property added to one belongs in the other as well.
void FirewallManager::createRule(const QString& path, int direction) {
    auto rule = win::FirewallPolicy::createRule();
    rule->setApplicationName(path);
    rule->setName(ruleName);
    rule->setEnabled(true);
    rule->setProtocol(FirewallRule::kProtocolAny);
    rule->setAction(FirewallRule::kActionAllow);
    rule->setProfiles(FirewallRule::kProfilesAll);
    rule->setDescription(description);
    rule->setDirection(direction);
    policy->add(rule);
}
