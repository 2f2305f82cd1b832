#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Apis {
namespace Gamer {
class GetFunctionShieldNew;
}
}  // namespace Apis

// Which client functions the service has switched off for this client version. The rules of the
// last reply are kept in an enciphered cache for the next start.
class FunctionSwitchCenter : public QObject {
    Q_OBJECT
public:
    explicit FunctionSwitchCenter(QObject* parent = nullptr);
    ~FunctionSwitchCenter() override;

    // Fetches the rules unless a fetch is in flight; a null request makes its own. Returns at once.
    void requestFunctionShield(QSharedPointer<Apis::Gamer::GetFunctionShieldNew> request);
    // True unless the rules in force shield the function.
    virtual bool isFunctionEnabled(int id);
    // Applies the rules cached by an earlier run.
    void loadLocal();

signals:
    void RulesUpdated(bool isSuccess);

private:
    using Rules = QMap<QString, QStringList>;  // switch name → versions in which it is shielded

    void onFinished(bool isSuccess);
    void release();
    void onShieldReply();
    bool saveCache(const Rules& rules);
    bool readCache(Rules& rules);
    void applyRules(const Rules& rules);
    QString cacheFilePath() const;

    QMutex mutex;
    QMap<QString, int> switchTable;
    QSharedPointer<Apis::Gamer::GetFunctionShieldNew> request;
    QMap<int, bool> shieldMap;
};
