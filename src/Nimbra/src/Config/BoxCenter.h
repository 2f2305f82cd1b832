#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "Config/RemoteFileRequest.h"

namespace LocalBox {
class LocalBoxCenter;
}

// The remote box configuration: the cached copy from the last run, refreshed on request.
class BoxCenter : public QObject {
    Q_OBJECT
public:
    explicit BoxCenter(QObject* parent = nullptr);
    ~BoxCenter() override;

    // The cached box; false when there is none or it is not a JSON object.
    bool load();
    // Fetches a fresh box unless a fetch is in flight; returns at once.
    void requestBox();
    // Invalid when the key is absent or no box is loaded.
    QVariant value(const QString& key);

    // The centre whose box the remote-configuration getters read; any thread. A centre stops being
    // the current one when it is destroyed.
    static void setCurrent(BoxCenter* center);
    // Invalid also when there is no current centre.
    static QVariant currentValue(const QString& key);

public slots:
    void requestBox_apiSucceed_slot(QByteArray data);
    void requestBox_apiFailed_slot(int errorCode, int statusCode, QString msg);

private:
    RemoteFileRequest request;
    QSharedPointer<LocalBox::LocalBoxCenter> localBox;  // shared with the update jobs
};
