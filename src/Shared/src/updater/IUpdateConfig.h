/*
 * Pairs a setter with a getter for each value that decides when an installed update is offered
 * again. The interface holds no data and applies no rule of its own: an implementation supplies
 * the storage, and the controller that receives the object interprets the values. The getters are
 * not const, so a const reference to the interface cannot read them.
 */
#pragma once

#include <QString>
#include <QtGlobal>

namespace Shared::Updater::Interface {

// The stored reminder state of the self-update. The always-show flag is held by the object only.
class IUpdateConfig {
public:
    virtual ~IUpdateConfig() = default;

    virtual void setInstalledUpdateStrategy(int value) = 0;
    virtual int installedUpdateStrategy() = 0;
    virtual void setInstalledUpdatePeriodType(int value) = 0;
    virtual int installedUpdatePeriodType() = 0;
    virtual void setInstalledTotalNumPeriod(int value) = 0;
    virtual int installedTotalNumPeriod() = 0;
    virtual void setInstalledUpdateRemainingNum(int value) = 0;
    virtual int installedUpdateRemainingNum() = 0;
    virtual void setInstalledUpdatePeriodDay(int value) = 0;
    virtual int installedUpdatePeriodDay() = 0;
    // Seconds since 1970-01-01 UTC.
    virtual void setInstalledUpdatePeriodStart(qint64 value) = 0;
    // 64 bits wide because a count of seconds since 1970 outgrows a signed 32-bit int in 2038.
    virtual qint64 installedUpdatePeriodStart() = 0;
    virtual void setAlwaysShowDialog(int value) = 0;
    virtual int alwaysShowDialog() = 0;
    virtual void setInstalledUpdateVersion(const QString& value) = 0;
    virtual QString installedUpdateVersion() = 0;
    virtual void setInstalledUpdateActivation(bool value) = 0;
    virtual bool installedUpdateActivation() = 0;
};

}  // namespace Shared::Updater::Interface
