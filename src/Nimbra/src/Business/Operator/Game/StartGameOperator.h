#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "Business/Operator/BusinessAbstractOperator.h"

namespace dispatcher {
class DispatchMaintenanceInfo;
}
namespace wallet {
class GetResp;
}

// The two conversations of the start-game check: the dispatcher's status and the wallet. Its runner
// reads the stored replies after each finished signal.
class StartGameOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit StartGameOperator(QObject* parent);
    ~StartGameOperator() override;

    // The status check.
    void start() override;
    void requestWalletData();
    bool handleRetcode(int retcode, QString msg) override;
    bool onApiError(int retcode, QString msg) override;

    // A copy of the stored reply part; false while none is stored.
    bool getMaintenanceInfo(dispatcher::DispatchMaintenanceInfo& out) const;
    bool getWalletData(wallet::GetResp& out) const;

    // The check has passed.
    void succeed() { emit operatorSucceed(); }

signals:
    void statusCheckFinished();
    void requestWalletDataFinished();

private:
    std::unique_ptr<dispatcher::DispatchMaintenanceInfo> maintenanceInfo;
    std::unique_ptr<wallet::GetResp> walletData;
    // The start-game failure reported for an error code nobody maps, by the request in flight.
    int unmappedCodeReason = 0;
};
