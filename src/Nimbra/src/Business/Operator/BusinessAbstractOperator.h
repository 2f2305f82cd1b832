#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Logging/Logging.h"

// One server conversation of a runner. It carries the combo token and reports its outcome by one of
// its signals. Made by its runner with the runner as parent.
class BusinessAbstractOperator : public QObject {
    Q_OBJECT
public:
    // Fills the two codes of a failed request: the transport's error code and the HTTP status.
    using NetworkErrorGetter = std::function<void(int& networkErrorCode, int& statusErrorCode)>;

    explicit BusinessAbstractOperator(QObject* parent) : QObject(parent) {}
    // A request still on its way dies with its operator; its outcome is not reported.
    ~BusinessAbstractOperator() override {
        for (const QPointer<QObject>& request : outstanding) {
            delete request.data();
        }
    }

    virtual void start() = 0;
    virtual void setComboToken(QString token) { comboToken = token; }
    // True when the operator knows the business code (as a rule it then emitted a hitting signal).
    virtual bool handleRetcode(int retcode, QString msg) = 0;
    // A non-zero retcode: the known ones go to handleRetcode, the others end in operatorFailed.
    virtual bool onApiError(int retcode, QString msg) {
        LOG_ERROR("{} error,code:{},msg:{}.", metaObject()->className(), retcode, msg);
        if (handleRetcode(retcode, msg)) {
            return true;
        }
        emit operatorFailed(msg);
        return false;
    }

    // A transport failure, with the codes the getter reads from the failed request.
    void onNetworkError(const NetworkErrorGetter& getter) {
        if (!getter) {
            return;
        }
        int networkErrorCode = 0;
        int statusErrorCode = 0;
        getter(networkErrorCode, statusErrorCode);
        // Taken first: a receiver may delete this operator.
        const QString name = QString::fromLatin1(metaObject()->className());
        emit operatorNetworkError(networkErrorCode, statusErrorCode);
        LOG_ERROR("{} failed, network error: {}, status error code: {}.", name, networkErrorCode,
                  statusErrorCode);
    }

signals:
    void operatorSucceed();
    void operatorFailed(QString errorMsg);
    void operatorNetworkError(int networkErrorCode, int statusErrorCode);
    void hittingAppMaintenance(QString msg);
    void hittingGlobalApplicationMaintenance(QString msg);
    void hittingLoginStateFailed(QString msg);
    void hittingRegisterLimit(QString msg);

protected:
    // The common conversation over one request object of the service requests, made with new and
    // no parent: it gets the combo token and the device model, its finished(bool) is handled on a
    // later turn of the event loop, and it is deleted after its outcome. A reply that succeeded goes
    // to onSucceed(const Request&); a non-zero retcode to onApiError; any other failure to
    // onNetworkError. A request that cannot be sent is deleted at once and ends in
    // onRequestNotSent (operatorFailed("unexpected error!")); the result says whether it was sent.
    template <typename Request, typename OnSucceed>
    bool sendRequest(Request* request, OnSucceed onSucceed) {
        request->comboToken = comboToken;
        request->deviceModel = BusinessDataOperator::getDeviceModel();
        outstanding.append(request);
        connect(
            request, &Request::finished, this,
            [this, request, onSucceed](bool succeed) {
                outstanding.removeAll(request);
                if (dropped.removeAll(request) > 0) {
                    delete request;
                    return;
                }
                if (succeed) {
                    onSucceed(static_cast<const Request&>(*request));
                } else if (static_cast<int>(request->retcode) != 0) {
                    onApiError(static_cast<int>(request->retcode), request->message);
                } else {
                    onNetworkError([request](int& networkErrorCode, int& statusErrorCode) {
                        request->networkError(networkErrorCode, statusErrorCode);
                    });
                }
                delete request;
            },
            Qt::QueuedConnection);
        if (!request->request()) {
            outstanding.removeAll(request);
            delete request;
            onRequestNotSent();
            return false;
        }
        return true;
    }

    // The outcome of a request still on its way is not reported; the object is deleted when it ends.
    void dropOutcomeOf(QObject* request) {
        if (request != nullptr && outstanding.contains(request) && !dropped.contains(request)) {
            dropped.append(request);
        }
    }

    // A request that could not be sent at all; nothing reached the server.
    virtual void onRequestNotSent() { emit operatorFailed(QStringLiteral("unexpected error!")); }

    // The hitting signal of the four business codes that operators share (100 login state,
    // 100002 application maintenance, 100005 registration limit, 104999 global maintenance), for
    // the codes this operator handles; false for any other code.
    bool emitHitting(int retcode, const QString& msg, std::initializer_list<int> handled) {
        bool known = false;
        for (int code : handled) {
            known = known || code == retcode;
        }
        if (!known) {
            return false;
        }
        switch (retcode) {
            case 100:
                emit hittingLoginStateFailed(msg);
                return true;
            case 100002:
                emit hittingAppMaintenance(msg);
                return true;
            case 100005:
                emit hittingRegisterLimit(msg);
                return true;
            case 104999:
                emit hittingGlobalApplicationMaintenance(msg);
                return true;
            default:
                return false;
        }
    }

    QString comboToken;

private:
    QList<QPointer<QObject>> outstanding;
    QList<QObject*> dropped;
};
