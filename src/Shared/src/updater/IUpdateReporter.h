/*
 * Splits telemetry into setters, which hand over what is being downloaded, and report methods,
 * which tell its start, percentage and result; how and when anything is sent is left to the
 * implementation.
 */
#pragma once

#include <QObject>
#include <QString>

namespace Shared::Updater::Interface {

// Receives the facts of one self-update download for telemetry.
class IUpdateReporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setTargetVersion(const QString& version) = 0;
    virtual void setPackageSize(double bytes) = 0;
    virtual void setUrl(const QString& url) = 0;
    virtual void setMd5(const QString& md5) = 0;
    virtual void setForceUpdate(bool force) = 0;
    virtual void reportDownloadStart() = 0;
    virtual void reportProgress(int percent) = 0;
    virtual void reportResult(bool success, int errorCode) = 0;
};

}  // namespace Shared::Updater::Interface
