#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "Business/Operator/BusinessAbstractOperator.h"

namespace dispatcher {
class GetNodesInfoResp;
}

// The ping-server list, the core's measurement of those servers, and the node information the
// dispatcher gives for that measurement.
class PingServerOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit PingServerOperator(QObject* parent);
    ~PingServerOperator() override;

    // The ping-server list.
    void start() override;
    bool handleRetcode(int retcode, QString msg) override;
    bool onApiError(int retcode, QString msg) override;

    // A copy of the nodes reply; false while none is stored.
    bool getNodesInfo(dispatcher::GetNodesInfoResp& out) const;

public slots:
    // The core has measured (or could not): the nodes request goes out with what the handler holds.
    void requestPingServerOnGameServerFinished_slot();

private:
    void startCorePing(const std::string& sdkParam);
    void requestNodesInfo(const QByteArray& node);

    std::unique_ptr<dispatcher::GetNodesInfoResp> nodesInfo;
    // The measurement is taken once, whichever way its end arrives.
    bool measured = false;
    int unmappedCodeReason = 0;
};
