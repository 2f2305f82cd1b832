#pragma once

#include <QObject>
#include <QString>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Operator/BusinessAbstractOperator.h"
#include "Logging/Logging.h"

// One business step. The business process makes it without a parent, connects its signals, sets its
// flags and calls run(); every outcome of its operator ends it with finishedBusiness, except a success
// while the finish-on-success flag is cleared. A hitting signal always comes before finishedBusiness.
class BusinessAbstractRunner : public QObject {
    Q_OBJECT
public:
    // The parent is ignored: a runner never has one.
    explicit BusinessAbstractRunner(QObject* parent = nullptr);

    // check, buildOperator, connectOperator, startOperator; false (and no signal) when a step refuses.
    bool run();
    // The operator's seven outcomes to the slots of the same outcome.
    void connectOperator();

    void setFinishOnOperatorSucceed(bool finish) { finishOnOperatorSucceed = finish; }
    void setForwardLoginStateFailed(bool forward) { forwardLoginStateFailed = forward; }
    void setForwardAppMaintenance(bool forward) { forwardAppMaintenance = forward; }
    void setForwardGlobalAppMaintenance(bool forward) { forwardGlobalAppMaintenance = forward; }

    // The user text of a transport failure.
    static QString networkErrorText(int networkErrorCode, int statusErrorCode);
    static bool isTooManyRequests(int statusErrorCode);

    BusinessAbstractOperator* currentOperator() const { return businessOperator; }

    // The runner's collaborators are present.
    virtual bool check() = 0;
    // Makes the operator; the base has none to make.
    virtual bool buildOperator();
    virtual void startOperator() = 0;
    virtual void onOperatorSucceed() = 0;
    virtual void onOperatorFailed(QString errorMsg) = 0;
    virtual void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) = 0;
    // For the service's game-maintenance answer with a title and a content.
    virtual void handleGameMaintenance(QString title, QString content);

signals:
    void finishedBusiness();
    void hittingLoginStateFailed(QString msg);
    void hittingAppMaintenance(QString msg);
    void hittingGloalAppMaintenance(QString msg);
    void hittingGameMaintenance(QString title, QString content);
    void hittingRegisterLimit(QString msg);

protected slots:
    virtual void operatorSucceed_slot();
    virtual void hittingLoginStateFailed_slot(QString msg);
    virtual void hittingAppMaintenance_slot(QString msg);
    virtual void hittingGlobalApplicationMaintenance_slot(QString msg);
    virtual void hittingRegisterLimit_slot(QString msg);
    virtual void operatorFailed_slot(QString errorMsg);
    virtual void operatorNetworkError_slot(int networkErrorCode, int statusErrorCode);

protected:
    // The common form of buildOperator: the operator as a child of this runner, given the session's
    // combo token when its requests carry one. Null, with "Business operator exist.", when this
    // runner has one already.
    template <typename Operator>
    Operator* makeOperator(bool withComboToken = true) {
        if (businessOperator != nullptr) {
            LOG_ERROR("Business operator exist.");
            return nullptr;
        }
        auto* made = new Operator(this);
        if (withComboToken) {
            made->setComboToken(BusinessDataSource::instance()->comboToken());
        }
        businessOperator = made;
        return made;
    }

    BusinessAbstractOperator* businessOperator = nullptr;
    bool finishOnOperatorSucceed = true;
    bool forwardLoginStateFailed = true;
    bool forwardAppMaintenance = true;
    bool forwardGlobalAppMaintenance = true;
    bool forwardRegisterLimit = true;  // no setter: always forwarded
};
