#pragma once

#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

#include "Business/Operator/BusinessAbstractOperator.h"
#include "Config/ServerEnvironment.h"
#include "dispatcher/dispatcher.pb.h"

// The two signed dispatcher calls for a chosen node: the pre-dispatch check and
// the dispatch.
class DispatchOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit DispatchOperator(QObject* parent);
    ~DispatchOperator() override;

    void setTargetNode(const dispatcher::NodeInfo& node);
    // The pre-dispatch check.
    void start() override;
    void requestPaaSDispatch(const QString& queueType);
    bool handleRetcode(int retcode, QString msg) override;
    bool onApiError(int retcode, QString msg) override;

    // Copies of the stored replies; false without a reply or a target node. The
    // pair is the target node's (alias, id), the state its queue state.
    bool getPreDispatchCheckResp(dispatcher::PreDispatchCheckResp& out) const;
    bool getPaaSDispatchResp(dispatcher::PaaSDispatchResp& out, QPair<QString, QString>& aliasNRegionID,
                             dispatcher::QueueState& queueState) const;

    // The dispatch has been handed on.
    void succeed() { emit operatorSucceed(); }

    // The request for the node and queue type as the dispatcher takes it, signed;
    // false (nothing to send) when it cannot be signed.
    static bool buildDispatchRequest(const dispatcher::NodeInfo& node, const QString& queueType,
                                     dispatcher::PaaSDispatchReq* out);
    static bool buildPreDispatchCheckRequest(const dispatcher::NodeInfo& node,
                                             dispatcher::PreDispatchCheckReq* out);
    // The environment's name in the dispatch request.
    static QString environmentName(ServerEnvironment env);

signals:
    void preDispatchCheckFinished();
    void dispatchFinished();

private:
    // A request that could not be signed goes nowhere: the step fails as an
    // unsendable one.
    void failUnsigned(const char* what);

    std::unique_ptr<dispatcher::NodeInfo> targetNode;
    std::unique_ptr<dispatcher::PreDispatchCheckResp> preCheckReply;
    std::unique_ptr<dispatcher::PaaSDispatchResp> dispatchReply;
};
